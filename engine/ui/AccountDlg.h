#pragma once
// The mail address settings dialog: sender, servers, mail ID and password of an account, with the
// advanced settings behind a button and import and export of account files (".acd").

#include "engine/core/Account.h"
#include "platform/ui/Dialog.h"
#include "shared/KeyOperation.h"

#include <string>

class QLineEdit;

// Fills each of pop, smtp and popUser that is empty from an address with an at-sign after at least
// one character: the servers get the text after the first at-sign, the ID the text before it.
// Texts are code page 932; an at-sign is found only at a character start.
void FillFromAddress(const std::string& address, std::string& pop, std::string& smtp, std::string& popUser);

// The settings that travel in an account file: everything except the SMTP authentication, the
// default flag and the disconnect settings.
void CopyAccountFileFields(const CAccount& from, AccountSettings& to);
void CopyAccountFileFields(const AccountSettings& from, CAccount& to);

class CAccountDlg : public tv::ui::Dialog {
public:
    static constexpr int kName = 1005, kAddress = 1006, kPop = 1002, kSmtp = 1001, kPopUser = 1003, kPassword = 1004;
    static constexpr int kAdvanced = 1007, kImport = 1008, kExport = 1009;

    explicit CAccountDlg(QWidget* parent = nullptr);

    // Shows the settings with the title as caption (code page 932; empty keeps "メールアドレス設定");
    // they are written back only on OK. IDOK or IDCANCEL.
    virtual int Run(const std::string& title, AccountSettings* settings);

    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void fillEdits();
    void readEdits();
    void importFile();
    void exportFile();

    CKeyOperation m_keys;
    std::string m_title;
    AccountSettings* m_settings = nullptr;
    QLineEdit* m_edits[6];
};
