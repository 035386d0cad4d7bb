#pragma once
// A dialog's choice button that speaks and carries out: bound to a push or radio button, it speaks a
// one-shot prefix and its caption when it takes the focus, moves to the next button of its group with
// Tab and Space (the previous one with Shift, and the input method's full-width space likewise),
// checking it when the buttons are exclusive, and turns Enter and a left click into the button's
// double-click notification, WM_COMMAND(MAKEWPARAM(id, BN_DOUBLECLICKED), button) posted to the
// dialog, which carries out the choice.
//
// The group of a button is its QButtonGroup, or else the speaking buttons of the same parent, in
// child order.
//
// Bind before the dialog attaches its keyboard-operation manager (CKeyOperation), which then leaves the
// control to this object.

#include "platform/ui/Message.h"

#include <QObject>
#include <QPointer>

#include <string>

class QAbstractButton;

class CPmxButton : public QObject {
public:
    CPmxButton();
    ~CPmxButton() override;
    CPmxButton(const CPmxButton&) = delete;
    CPmxButton& operator=(const CPmxButton&) = delete;

    // Binds to the button; one button per object.
    void Attach(QAbstractButton* button);
    // Binds to the parent's button with the control id; false when there is none.
    bool SubclassDlgItem(int id, QWidget* parent);
    QAbstractButton* GetButton() const { return m_button.data(); }

    // Spoken before the caption at the next focus, then forgotten (code page 932).
    void SetFocusPrefix(const char* text);

    // The key and mouse handling; true consumes the message.
    bool PreTranslateMessage(tv::ui::MSG& msg);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void detach();
    void moveInGroup(bool next);

    QPointer<QAbstractButton> m_button;
    std::string m_focusPrefix;
    bool m_focused = false; // Qt may repeat a focus-in while the window becomes active
};
