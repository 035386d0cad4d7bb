#pragma once
// CAdEditView: the entry form of the address book. Six speaking edits (reading, name, mail address,
// notes 1-3) with their byte limits; the input method is allowed everywhere but in the mail field.
// Enter in the last field checks the texts, asks and hands them to the list.

#include "adlist/AddressList.h"
#include "pmxform/PmxFormView.h"

#include <string>

class CAdListFrame;
class CPmxEdit;

enum : int {
    IDC_AD_YOMI = 4001,
    IDC_AD_NAME = 4002,
    IDC_AD_MAIL = 4003,
    IDC_AD_MAILLABEL = 4004,
    IDC_AD_NOTE1 = 4024,
    IDC_AD_NOTE2 = 4025,
    IDC_AD_NOTE3 = 4026,
};

// Rows of the form.
enum class AdFormRow : int { Reading = 0, Name, Mail, Note1, Note2, Note3 };

class CAdEditView : public CPmxFormView {
public:
    explicit CAdEditView(CAdListFrame* frame);
    ~CAdEditView() override;

    // WM_PMX_ADDRFILLFORM: fills the six fields from the item (or clears them), keeps the mode and
    // puts the focus on the reading.
    void Fill(AdFormMode mode, const AddressItem* item);
    AdFormMode GetFormMode() const { return m_mode; }
    bool IsModified() const;
    // The six texts as typed.
    AddressItem Texts() const;
    CPmxEdit* Field(AdFormRow row) const { return m_edits[static_cast<int>(row)]; }

    // The checks before saving: on failure the guide is spoken at the field at fault, which gets the
    // focus; false.
    bool Check();
    // Pure form of the checks: the row at fault and the guide text, or -1.
    static int CheckTexts(const std::string& reading, const std::string& mail, std::string& guide);

    void OnInitialUpdate() override;
    void OnRowFocused(QWidget* field) override;
    BOOL NextRowIfNotLast() override;
    void ApplyFont(const PmxFontZoom* font) override;
    void OnActivateView(bool activate, QWidget* activated, QWidget* deactivated) override;
    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void applyMailLabel();

    CAdListFrame* m_adFrame;
    CPmxEdit* m_edits[6];
    QLabel* m_mailLabel = nullptr;
    AdFormMode m_mode = AdFormMode::None;
};
