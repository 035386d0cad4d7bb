#pragma once
// A dialog's choice button that speaks and carries out: bound to a push or radio button, it speaks a
// one-shot prefix and its caption when it takes the focus, moves to the next button of its group with
// Tab, Space, Down and Right (the previous one with Shift, Up and Left; the input method's full-width
// space likewise), wrapping at the ends and checking the target without clicking it when the buttons
// are exclusive, so that a move never chooses; it turns Enter and a left click into the button's
// double-click notification, WM_COMMAND(MAKEWPARAM(id, BN_DOUBLECLICKED), button) posted to the
// dialog, which carries out the choice. A click that comes without the mouse (an assistive
// technology's press action) chooses the same way. The button focused last is the parent's current
// choice.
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

    // Makes the button the current choice and gives it the focus.
    void SetCurrent();
    // The control id of the parent's current choice (the choice button focused last); 0 for none.
    static int CurrentChoice(const QWidget* parent);

    // The key and mouse handling; true consumes the message.
    bool PreTranslateMessage(tv::ui::MSG& msg);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void detach();
    void choose();
    void moveInGroup(bool next);
    static void markCurrent(QAbstractButton* button);
    static constexpr const char* kCurrentChoiceProperty = "tvCurrentChoice";

    QPointer<QAbstractButton> m_button;
    std::string m_focusPrefix;
    bool m_focused = false;   // Qt may repeat a focus-in while the window becomes active
    bool m_mouseDown = false; // a mouse press chose already; its release's click does not again
    QMetaObject::Connection m_clicked;
};
