/*
 * Edits the SMTP authentication part of an AccountSettings object owned by the caller. Run stores
 * the pointer and opens the dialog, OnInitDialog copies the settings into the controls, and OnOK
 * checks them and copies them back, so cancelling leaves the settings unchanged. The object must
 * outlive the modal call. Texts are code page 932 in the settings and QString in the controls,
 * with DlgText converting both ways.
 */
#include "engine/ui/ServerAuthDlg.h"

#include "engine/ui/DlgText.h"
#include "shared/SpeechApi.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using tv::cp::sj;

CServerAuthDlg::CServerAuthDlg(QWidget* parent)
        : tv::ui::Dialog(parent), m_standard(new QRadioButton(QStringLiteral("標準の方式"), this)),
          m_ownId(new QRadioButton(QStringLiteral("次のメールIDとパスワードを使って認証する"), this)),
          m_user(new QLineEdit(this)), m_password(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("特殊なサーバー設定"));
    m_password->setEchoMode(QLineEdit::Password);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_standard);
    layout->addWidget(new QLabel(QStringLiteral("最初の画面で設定した\n\nメールIDとパスワードを使って認証する"), this));
    layout->addWidget(m_ownId);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    auto* userLabel = new QLabel(QStringLiteral("メールID"), this);
    auto* passwordLabel = new QLabel(QStringLiteral("メールパスワード"), this);
    tv::ui::SetLabelFor(userLabel, m_user);
    tv::ui::SetLabelFor(passwordLabel, m_password);
    grid->addWidget(userLabel, 0, 0);
    grid->addWidget(m_user, 0, 1);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(m_password, 1, 1);
    AddControl(kStandard, m_standard);
    AddControl(kOwnId, m_ownId);
    AddControl(kUser, m_user);
    AddControl(kPassword, m_password);
    // Watching one button is enough: the two radio buttons share a parent and exclude each other,
    // so choosing the standard one also toggles m_ownId.
    QObject::connect(m_ownId, &QRadioButton::toggled, this, [this] { updateStates(); });

    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    // Automatic default is switched off for both buttons, so the default does not move to Cancel
    // when it gets the focus; OK stays the default.
    for (auto [id, button] : {std::pair{tv::ui::IDOK, ok}, {tv::ui::IDCANCEL, cancel}}) {
        button->setAutoDefault(false);
        row->addWidget(button);
        AddControl(id, button);
    }
    ok->setDefault(true);
}

int CServerAuthDlg::Run(const std::string& title, AccountSettings* settings)
{
    m_title = title;
    m_settings = settings;
    return DoModal();
}

int CServerAuthDlg::MissingField(int smtpAuthId, const std::string& user, const std::string& password)
{
    // ID 0 needs no fields. With ID 1, an empty user gives 1003 even if the password is empty too,
    // and a user without a password gives 1004.
    if (smtpAuthId == 0)
        return 0;
    if (user.empty())
        return kUser;
    if (password.empty())
        return kPassword;
    return 0;
}

bool CServerAuthDlg::OnInitDialog()
{
    if (!m_title.empty())
        setWindowTitle(DlgText(m_title));
    // An SmtpAuthId other than 0 or 1 checks neither button. With 2, both fields stay disabled
    // unless the user picks the second button.
    m_standard->setChecked(m_settings->SmtpAuthId == 0);
    m_ownId->setChecked(m_settings->SmtpAuthId == 1);
    m_user->setText(DlgText(m_settings->SmtpAuthUser));
    m_password->setText(DlgText(m_settings->SmtpAuthPass));
    // toggled is emitted only on a change, so when m_ownId stays unchecked this call is what
    // disables the fields.
    updateStates();
    m_keys.Attach(this, 1);
    return tv::ui::Dialog::OnInitDialog();
}

void CServerAuthDlg::updateStates()
{
    m_user->setEnabled(m_ownId->isChecked());
    m_password->setEnabled(m_ownId->isChecked());
}

void CServerAuthDlg::OnOK()
{
    // Starts from the stored value, so a setting that matches neither button is kept when the user
    // chooses none.
    int id = m_settings->SmtpAuthId;
    if (m_standard->isChecked())
        id = 0;
    else if (m_ownId->isChecked())
        id = 1;
    const std::string user = DlgText(m_user->text());
    const std::string password = DlgText(m_password->text());
    // On a missing field the method returns without calling the base OnOK and before anything is
    // written, so the settings stay untouched. The focus goes to the field first, then current
    // speech is stopped to make way for the guide text.
    if (const int missing = MissingField(id, user, password)) {
        const std::string text =
            sj(missing == kUser ? "メールIDを入力してください" : "メールパスワードを入力してください");
        GotoDlgCtrl(GetDlgItem(missing));
        StopSpeech();
        m_keys.ShowGuideById(missing, text.c_str(), text.c_str());
        return;
    }
    // The user and password are stored for the standard method too, so they are there again if the
    // user switches back later.
    m_settings->SmtpAuthId = id;
    m_settings->SmtpAuthUser = user;
    m_settings->SmtpAuthPass = password;
    tv::ui::Dialog::OnOK();
}

void CServerAuthDlg::OnCancel()
{
    DlgSpeak("パス");
    tv::ui::Dialog::OnCancel();
}
