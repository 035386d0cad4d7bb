#pragma once
// The frame shared by the run windows (receive, send, compaction): the window is placed over the
// application's main window and shown while the main window is disabled; at the end the main window is
// enabled and activated while spoken notifications are held off, so its focus change is not announced
// over the run's result.

#include <QPointer>
#include <QWidget>

namespace tv {

// Handles the thread's waiting events (keys, painting), at most about once a display frame: a run that
// asks for every mail spends its time on the mails rather than on repainting its window.
void pumpRunEvents();

class RunWindowFrame {
public:
    // Shows the window centred over the main window (when there is one), which is disabled meanwhile.
    RunWindowFrame(QWidget& window, QWidget* mainWindow);
    // Releases the main window and puts the notifications back, if not done yet.
    ~RunWindowFrame();
    RunWindowFrame(const RunWindowFrame&) = delete;
    RunWindowFrame& operator=(const RunWindowFrame&) = delete;

    // Holds spoken notifications off and gives the main window back, enabled and active.
    void release();
    // Puts the user's notification setting back.
    void restoreNotifications();

private:
    QPointer<QWidget> m_mainWindow;
    long m_notifications = 0;
    bool m_released = false;
    bool m_restored = true;
};

} // namespace tv
