#pragma once
// The advanced settings of an account: mail kept on the server, ports, line length, reply address,
// POP before SMTP, SMTP authentication (with the special server settings behind a button), dial-up
// and disconnect mode, the setting's name and the default flag.

#include "engine/core/Account.h"
#include "platform/ui/Dialog.h"
#include "shared/KeyOperation.h"

#include <string>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The number in an edit's text, as a dialog reads it: optional blanks, a '-' when signed, digits and
// nothing else; any other text, or one out of range, gives 0.
int DlgTextToInt(const std::string& text, bool isSigned);
// The line length kept within 30 to 300.
int ClampLineLength(int length);

class CAccountAdvancedDlg : public tv::ui::Dialog {
public:
    static constexpr int kPopStock = 1031, kPopStockDays = 1032, kPopWarning = 1033, kPopWarningSize = 1034;
    static constexpr int kPopPort = 1036, kLineLength = 1037, kReplyUser = 1038, kReplyMail = 1039;
    static constexpr int kPopBeforeSmtp = 1040, kSmtpAuth = 1043, kSmtpPort = 1041;
    static constexpr int kDialupGroup = 4010, kDialup = 1049;
    static constexpr int kCutNever = 1044, kCutAtEnd = 1045, kCutAfterRun = 1046, kCutWait = 1042;
    static constexpr int kTitle = 1047, kDefault = 1048, kServerAuth = 3;

    explicit CAccountAdvancedDlg(QWidget* parent = nullptr);

    // Shows the settings with the title as caption (code page 932; empty keeps the dialog's own);
    // they are written back only on OK. IDOK or IDCANCEL.
    virtual int Run(const std::string& title, AccountSettings* settings);

    bool OnInitDialog() override;
    bool OnCommand(tv::ui::UINT id, tv::ui::UINT code) override;
    void OnOK() override;
    void OnCancel() override;

private:
    void updateStates();

    CKeyOperation m_keys;
    std::string m_title;
    AccountSettings* m_settings = nullptr;
    QCheckBox* m_popStock;
    QLineEdit* m_popStockDays;
    QCheckBox* m_popWarning;
    QLineEdit* m_popWarningSize;
    QLineEdit* m_popPort;
    QLineEdit* m_lineLength;
    QCheckBox* m_replyUser;
    QLineEdit* m_replyMail;
    QCheckBox* m_popBeforeSmtp;
    QCheckBox* m_smtpAuth;
    QLineEdit* m_smtpPort;
    QGroupBox* m_dialupGroup;
    QCheckBox* m_dialup;
    QRadioButton* m_cut[3];
    QLineEdit* m_cutWait;
    QLineEdit* m_titleEdit;
    QCheckBox* m_default;
    QPushButton* m_serverAuth;
};
