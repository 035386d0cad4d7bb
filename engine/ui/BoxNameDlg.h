#pragma once
// The box-name dialog (#102): asks for the name of a box to create or rename.

#include "platform/ui/Dialog.h"
#include "shared/KeyOperation.h"

#include <string>

class QLineEdit;

class CBoxNameDlg : public tv::ui::Dialog {
public:
    enum { IDC_BOXNAME = 1060 };

    explicit CBoxNameDlg(QWidget* parent = nullptr);

    // Shows the title (code page 932; empty keeps the default caption) and runs the dialog modally.
    virtual int Run(const std::string& title);

    std::string m_title;
    std::string m_boxName; // shown on entry; after OK the name entered (code page 932)

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    QLineEdit* m_edit = nullptr;
    CKeyOperation m_keyOperation;
};
