#pragma once
// The special server settings: whether SMTP authentication uses the account's mail ID and password
// or an ID and password of its own.

#include "engine/core/Account.h"
#include "platform/ui/Dialog.h"
#include "shared/KeyOperation.h"

#include <string>

class QLineEdit;
class QRadioButton;

class CServerAuthDlg : public tv::ui::Dialog {
public:
    static constexpr int kStandard = 4011, kOwnId = 4012, kUser = 1003, kPassword = 1004;

    explicit CServerAuthDlg(QWidget* parent = nullptr);

    // Shows the settings with the title as caption (code page 932; empty keeps "特殊なサーバー設定");
    // they are written back only on OK. IDOK or IDCANCEL.
    virtual int Run(const std::string& title, AccountSettings* settings);

    // The control that must be filled before OK, 0 when none: with an ID of its own, the ID and
    // then the password.
    static int MissingField(int smtpAuthId, const std::string& user, const std::string& password);

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    void updateStates();

    CKeyOperation m_keys;
    std::string m_title;
    AccountSettings* m_settings = nullptr;
    QRadioButton* m_standard;
    QRadioButton* m_ownId;
    QLineEdit* m_user;
    QLineEdit* m_password;
};
