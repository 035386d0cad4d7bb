#pragma once
// The box-name dialog: one edit for the name of a box to create or rename.

#include "platform/ui/Dialog.h"
#include "shared/VelGuideTip.h"

#include <string>

class QLineEdit;

class CBoxNameDlg : public tv::ui::Dialog {
public:
    static constexpr int kNameEdit = 1060;
    static constexpr size_t kMaxNameBytes = 30;

    explicit CBoxNameDlg(QWidget* parent = nullptr);

    // Sets the title (code page 932; empty keeps the dialog's own) and runs the dialog modally: IDOK
    // or IDCANCEL.
    int Run(const std::string& title);

    std::string m_title;
    std::string m_name; // shown on entry; after OK the name entered, at most 30 bytes

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void limitName();

    QLineEdit* m_edit;
    CVelGuideTip m_guide;
};
