#pragma once
// A dialog's list box that speaks and carries out: bound to the dialog's QListWidget, it speaks a
// one-shot prefix and the current item when the list takes the focus, steps through the items with
// Space (and the input method's full-width space), and turns Enter into the list's double-click
// notification, WM_COMMAND(MAKEWPARAM(id, LBN_DBLCLK), list) posted to the dialog, which carries out
// the choice. Option bit 0 makes Delete act as Enter for the dialog (its own Enter handling, not the
// notification).
//
// Bind before the dialog attaches its keyboard-operation manager (CKeyOperation), which then leaves the
// control to this object.

#include "platform/ui/Message.h"

#include <QObject>
#include <QPointer>

#include <string>

class QListWidget;

class CPmxListBox : public QObject {
public:
    static constexpr int kDeleteAsEnter = 1;

    CPmxListBox();
    ~CPmxListBox() override;
    CPmxListBox(const CPmxListBox&) = delete;
    CPmxListBox& operator=(const CPmxListBox&) = delete;

    // Binds to the list box; one list box per object.
    void Attach(QListWidget* list);
    // Binds to the parent's list box with the control id; false when there is none.
    bool SubclassDlgItem(int id, QWidget* parent);
    QListWidget* GetListBox() const { return m_list.data(); }

    // Spoken before the list's text at its next focus, then forgotten (code page 932).
    void SetFocusPrefix(const char* text);
    int GetOptions() const { return m_options; }
    void SetOptions(int options) { m_options = options; }

    // The key handling; true consumes the message.
    bool PreTranslateMessage(tv::ui::MSG& msg);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void detach();

    QPointer<QListWidget> m_list;
    std::string m_focusPrefix;
    int m_options = 0;
    bool m_focused = false; // Qt may repeat a focus-in while the window becomes active
};
