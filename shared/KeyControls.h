#pragma once
// The keyboard operation of a dialog's controls, one class per kind of control. A CKeyOperation
// attaches them to the controls and owns them. Each filters its control's keys before the control
// and the dialog see them: a key is either rewritten (the control gets another key in its place) or
// consumed after synthetic keys were posted, which arrive after the current one.
//
//   CKeyPushButton     QPushButton
//   CKeyRadioButton    QRadioButton (auto-exclusive)
//   CKeyCheckBox       QCheckBox (two-state)
//   CKeyDropListCombo  QComboBox without edit
//   CKeyEditCombo      editable QComboBox
//   CKeyListBox        QListView, QListWidget
//   CKeyEdit           single-line QLineEdit; a QAbstractSpinBox as an edit with an up-down buddy
//   CKeyListCtrl       QTreeView, QTreeWidget, QTableView

#include "platform/ui/Message.h"

#include <QPointer>

class CKeyOperation;
class QAbstractItemView;
class QWidget;

class CKeyControl {
public:
    explicit CKeyControl(CKeyOperation* manager) : m_manager(manager) {}
    virtual ~CKeyControl();
    CKeyControl(const CKeyControl&) = delete;
    CKeyControl& operator=(const CKeyControl&) = delete;

    // Starts filtering the control's messages; false for no control.
    bool SubclassWindow(QWidget* control);
    // Gives the control back, when it still exists.
    void UnsubclassWindow();
    QWidget* GetWindow() const { return m_window; }

    // True consumes the message; a key message may leave with another key in wParam.
    virtual bool PreTranslateMessage(tv::ui::MSG& msg) = 0;

protected:
    // The manager's mode flag (on without a manager).
    bool Enabled() const;
    // Posts Tab, or Shift+Tab, whatever modifiers the user holds.
    void Next() const;
    void Previous() const;
    // Posts a press and release of the key without modifiers.
    void PostKey(int vk) const;
    // WM_COMMAND with the control's id and the code to the dialog (the control's parent without one).
    void NotifyParent(unsigned code) const;

    CKeyOperation* m_manager;
    QPointer<QWidget> m_window;

private:
    bool Filter(tv::ui::MSG& msg);
};

class CKeyPushButton : public CKeyControl {
public:
    using CKeyControl::CKeyControl;
    bool PreTranslateMessage(tv::ui::MSG& msg) override;
};

class CKeyRadioButton : public CKeyControl {
public:
    using CKeyControl::CKeyControl;
    bool PreTranslateMessage(tv::ui::MSG& msg) override;

private:
    // Focuses and checks the next radio button of the group (the previous one backward), wrapping.
    void Step(bool backward) const;
};

class CKeyCheckBox : public CKeyControl {
public:
    using CKeyControl::CKeyControl;
    bool PreTranslateMessage(tv::ui::MSG& msg) override;
};

class CKeyDropListCombo : public CKeyControl {
public:
    using CKeyControl::CKeyControl;
    bool PreTranslateMessage(tv::ui::MSG& msg) override;

private:
    // Closes an open list, keeping the row chosen in it.
    void CloseList() const;
};

class CKeyEditCombo : public CKeyControl {
public:
    using CKeyControl::CKeyControl;
    bool PreTranslateMessage(tv::ui::MSG& msg) override;
};

class CKeyListBox : public CKeyControl {
public:
    using CKeyControl::CKeyControl;
    bool PreTranslateMessage(tv::ui::MSG& msg) override;

    // Makes the row current and selected; a multi-selection list keeps its other selected rows.
    void SelectItem(int index);
};

class CKeyListCtrl;
// Enter on a list view: non-zero when it consumed the key.
using KeyListCtrlHandler = int (*)(CKeyListCtrl* list, void* context);

class CKeyListCtrl : public CKeyControl {
public:
    using CKeyControl::CKeyControl;
    bool PreTranslateMessage(tv::ui::MSG& msg) override;

    void SetEnterHandler(KeyListCtrlHandler handler, void* context);
    // The current row, -1 when none.
    int GetFocusedItem() const;
    static int GetFocusedItem(const QAbstractItemView* view);
    // Makes the row (or, out of range, the current one) current and selected and scrolls to it; the
    // row made current, -1 when the list is empty.
    int SelectItem(int index);

private:
    QAbstractItemView* View() const;

    KeyListCtrlHandler m_enterHandler = nullptr;
    void* m_enterContext = nullptr;
};

class CKeyEdit : public CKeyControl {
public:
    using CKeyControl::CKeyControl;
    bool PreTranslateMessage(tv::ui::MSG& msg) override;

    // The edit steps a value with Ctrl+Up and Ctrl+Down (a spin box).
    void SetUpDownBuddy(bool buddy) { m_upDownBuddy = buddy; }

private:
    bool m_upDownBuddy = false;
};
