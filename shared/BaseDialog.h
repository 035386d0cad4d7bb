#pragma once
// The base of the system's own modal dialogs. It adds to the dialog of platform/ui:
// - the keyboard operation shared by the maker's programs (WindowOperation): arrow keys, Space and
//   Enter move through the controls the way they move through a form, Enter on a control goes to
//   OnEnterKey first, and the full-width space of the input method counts as Space;
// - the input method's open state, noted when the dialog starts and set back when it ends;
// - owner-drawn list items with a bitmap before their text.
// Subclasses call CBaseDialog::OnInitDialog first in their own.

#include "platform/ui/Dialog.h"

#include <QPixmap>

#include <cstdint>
#include <string>

class QListWidget;

// One owner-drawn entry: a code page 932 text and, for image kind 1, a bitmap whose RGB(0,128,128)
// pixels are transparent.
struct CBaseDialogItem {
    std::string text;
    int imageKind = 0; // 0 none, 1 bitmap
    QPixmap bitmap;
    int width = 0;
    int height = 0;
};

class CBaseDialog : public tv::ui::Dialog {
public:
    explicit CBaseDialog(QWidget* parent = nullptr);
    ~CBaseDialog() override;

    // Non-zero when the dialog handled Enter on the control itself (the key is then eaten).
    virtual int OnEnterKey(int id);
    // The key handling of a WM_KEYDOWN or WM_KEYUP: may replace msg.wParam by another key, or by 0
    // to eat it.
    virtual void OnDialogKey(tv::ui::MSG& msg);

    // Adds an owner-drawn entry to list box id (QListWidget), registering the list box when it is
    // not yet (ten per dialog): its index, -1 for no such list box or an eleventh one.
    int AddItem(int id, const CBaseDialogItem& item);
    int AddBitmapItem(int id, const std::string& text, const QPixmap& bitmap);
    // The entry's code page 932 text; its length, -1 when there is no such entry.
    int GetItemText(int id, int index, std::string& text) const;
    // The same into a buffer of size bytes; -1 also when the text and its terminating zero do not fit.
    int GetItemText(int id, int index, char* buffer, int size) const;

    bool WindowOperation() const { return m_windowOperation != 0; }

    // Notes the input method's open state; subclasses call it first.
    bool OnInitDialog() override;
    // Sets the input method back, then ends the dialog.
    void done(int result) override;
    bool preTranslateMessage(tv::ui::MSG& msg) override;

private:
    void restoreImeState();

    int m_windowOperation = 0;
    uint16_t m_imeState = 0; // 0 none, 1 open, 2 closed
    int m_ownerDrawCount = 0;
    int m_ownerDrawIds[10] = {};
};
