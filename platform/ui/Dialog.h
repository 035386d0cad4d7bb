#pragma once
// Dialogs whose controls carry numeric ids. A control added with AddControl reports user actions to
// the dialog as WM_COMMAND(MAKEWPARAM(id, code), control): BN_CLICKED, EN_CHANGE, EN_SETFOCUS,
// EN_KILLFOCUS, CBN_DROPDOWN, CBN_SELCHANGE + CBN_SELENDOK, LBN_SELCHANGE, LBN_DBLCLK. Changes made by
// the program do not notify.

#include "platform/ui/Message.h"

#include <QDialog>

#include <vector>

class QLabel;

namespace tv::ui {

class Dialog : public QDialog, public MessageTarget {
public:
    explicit Dialog(QWidget* parent = nullptr);
    ~Dialog() override;

    // Modal run: OnInitDialog, then the dialog until EndDialog; returns its result.
    int DoModal();
    // Modeless run: OnInitDialog, then shown.
    void Create();
    void EndDialog(int result) { done(result); }

    // Gives the control its id and connects its notifications.
    void AddControl(int id, QWidget* control);
    QWidget* GetDlgItem(int id) const;

    // Focus moves of WM_NEXTDLGCTL: next or previous in the tab chain, or to a control.
    void NextDlgCtrl();
    void PrevDlgCtrl();
    void GotoDlgCtrl(QWidget* control);

    // Before the first show; true gives the focus to the first control of the tab chain.
    virtual bool OnInitDialog();
    // WM_COMMAND from a control or the code; true when handled. The base ends the dialog on IDOK
    // (OnOK) and IDCANCEL (OnCancel).
    virtual bool OnCommand(UINT id, UINT code);
    virtual void OnOK();
    virtual void OnCancel();

    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

    // Escape and the close button send IDCANCEL.
    void reject() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Enter without a default push button sends IDOK.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void notify(QWidget* control, UINT code);
    void initDialog();

    std::vector<QMetaObject::Connection> m_notices;
};

// Windows' dialog-unit conversion for a font: x by a quarter of the average character width, y by an
// eighth of the character height, rounded.
QRect mapDialogUnits(const QFont& font, const QRect& units);

// Ends every modal dialog running inside window (its children at any depth) and deletes window once
// the last of them is gone: a dialog run on the stack of one of the window's handlers returns into
// that handler, which must still find its window (and must not see it delete the dialog).
void deleteAfterModals(QWidget* window);

// Ties a label to its control: the label's text without its '&' mnemonic marker becomes the control's
// accessible name, and the mnemonic moves the focus to the control.
void SetLabelFor(QLabel* label, QWidget* control);
// A label's text without its '&' mnemonic markers.
QString LabelName(const QString& text);

} // namespace tv::ui
