/*
 * Brackets the time a run's window is open. The constructor shows the window and disables the main
 * one, release hands the main window back with notifications off, and restoreNotifications ends
 * that silence. The destructor calls both in this order; the flags make repeated calls harmless,
 * so a run may end the frame early.
 */
#include "engine/ui/RunWindowFrame.h"

#include "shared/KeyOperation.h"
#include "shared/SpeechApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QWindow>

namespace tv {

namespace {
constexpr int kItemNotifications = 28; // the user's "speak notifications" setting
} // namespace

void pumpRunEvents()
{
    static QElapsedTimer last;
    // A call 5 ms after the last pass returns at once, one after 16 ms handles events. The timer
    // restarts after the handling, so time spent there does not count.
    if (last.isValid() && last.elapsed() < 15)
        return;
    QCoreApplication::processEvents();
    last.start();
}

RunWindowFrame::RunWindowFrame(QWidget& window, QWidget* mainWindow) : m_mainWindow(mainWindow)
{
    if (m_mainWindow) {
        QWidget* top = m_mainWindow->window();
        if (top->windowHandle()) {
            // Asking for winId creates the native window; before that windowHandle() may be null
            // and the next line would fail.
            window.winId();
            window.windowHandle()->setTransientParent(top->windowHandle());
        }
        window.adjustSize();
        window.move(top->geometry().center() - window.rect().center());
        m_mainWindow->setEnabled(false);
    }
    window.setProperty(kSpeakingControlProperty, true); // a run speaks its progress itself
    window.show();
    window.setEnabled(true);
}

RunWindowFrame::~RunWindowFrame()
{
    release();
    restoreNotifications();
}

void RunWindowFrame::release()
{
    if (m_released)
        return;
    m_released = true;
    m_notifications = long(SpeechSetStatus(kSpeechSetting, kItemNotifications, 0));
    // m_restored starts as true, so restoreNotifications does nothing until a setting has been
    // saved here.
    m_restored = false;
    if (m_mainWindow) {
        m_mainWindow->setEnabled(true);
        m_mainWindow->activateWindow();
    }
}

void RunWindowFrame::restoreNotifications()
{
    if (m_restored)
        return;
    m_restored = true;
    SpeechSetStatus(kSpeechSetting, kItemNotifications, m_notifications);
}

} // namespace tv
