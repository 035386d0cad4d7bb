/*
 * Shows and edits the advanced settings of a mail account: server ports, line length, reply
 * address, sending options, dial-up and disconnection. Run keeps the caller's settings pointer,
 * OnInitDialog fills the controls from it and OnOK writes them back, turning text into numbers
 * with DlgTextToInt. Toggling a box or radio button runs updateStates, which enables the fields
 * that depend on it. The dial-up tick is kept apart, in the user's registry settings.
 */
#include "engine/ui/AccountAdvancedDlg.h"

#include "engine/ui/DlgText.h"
#include "engine/ui/ServerAuthDlg.h"
#include "platform/ras/Ras.h"
#include "shared/RegistryAccess.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

constexpr const char* kSettingsKey = tv::reg::kProductSettingsKey;
constexpr char kDialupValue[] = "DialupDlgEnable";

} // namespace

// Skips leading blanks and takes one minus sign if isSigned. Empty text, a stray character or a
// number out of range gives 0, not a partial value: " 25" is 25, "25x" is 0.
int DlgTextToInt(const std::string& text, bool isSigned)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    const bool negative = isSigned && i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    if (i == text.size())
        return 0;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return 0;
        value = value * 10 + (text[i] - '0');
        // Tested after each digit, so value cannot overflow however long the text is. The signed
        // limit is one above INT_MAX to let "-2147483648" through; without the minus, the test
        // after the loop turns 2147483648 into 0.
        if (value > (isSigned ? static_cast<long long>(INT_MAX) + 1 : static_cast<long long>(UINT_MAX)))
            return 0;
    }
    if (negative)
        return static_cast<int>(-value);
    if (isSigned && value > INT_MAX)
        return 0;
    // Unsigned values above INT_MAX keep their bits and come out negative: "4294967295" gives -1.
    return static_cast<int>(static_cast<unsigned>(value));
}

// 10 becomes 30 and 500 becomes 300. An emptied field reads as 0 and so also ends at 30.
int ClampLineLength(int length) { return std::clamp(length, 30, 300); }

CAccountAdvancedDlg::CAccountAdvancedDlg(QWidget* parent) : tv::ui::Dialog(parent)
{
    setWindowTitle(QStringLiteral("メールアドレス設定"));
    auto* layout = new QVBoxLayout(this);
    // Allows empty text as well as digits, so a number field can be cleared.
    auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
    auto check = [&](int id, const char* text) {
        auto* box = new QCheckBox(QString::fromUtf8(text), this);
        layout->addWidget(box);
        AddControl(id, box);
        // updateStates uses controls made further down, so nothing may be checked inside this
        // constructor: the signal would reach pointers not yet set.
        QObject::connect(box, &QCheckBox::toggled, this, [this] { updateStates(); });
        return box;
    };
    QLabel* text = nullptr; // the label of the last edit
    auto edit = [&](int id, const char* label, bool number) {
        auto* row = new QHBoxLayout;
        text = new QLabel(QString::fromUtf8(label), this);
        auto* line = new QLineEdit(this);
        if (number)
            line->setValidator(digits);
        tv::ui::SetLabelFor(text, line);
        row->addWidget(text);
        row->addWidget(line);
        layout->addLayout(row);
        AddControl(id, line);
        return line;
    };

    m_popStock = check(kPopStock, "受信したメールをサーバーにも残しておく");
    m_popStockDays = edit(kPopStockDays, "残す日数", true);
    m_popWarning = check(kPopWarning, "大きなメールを受信する時は警告を出す");
    m_popWarningSize = edit(kPopWarningSize, "サイズ(KB)", true);
    // The large-mail warning is kept in the settings but not offered.
    m_popWarning->hide();
    m_popWarningSize->hide();
    // text still points to the label of the size field, because that was the last call of edit.
    // Another edit in between would hide the wrong label.
    text->hide();
    m_popPort = edit(kPopPort, "受信サーバーのポート番号", true);
    m_lineLength = edit(kLineLength, "１行の文字数 （30～300）", true);
    m_replyUser = check(kReplyUser, "差出人とは別のメールアドレスを返信先にする");
    m_replyMail = edit(kReplyMail, "メールアドレス", false);
    m_popBeforeSmtp = check(kPopBeforeSmtp, "送信する前に受信する　（POP before SMTP）");
    m_smtpAuth = check(kSmtpAuth, "SMTP認証を使う");
    m_smtpPort = edit(kSmtpPort, "送信サーバーのポート番号", true);

    m_dialupGroup = new QGroupBox(QStringLiteral("接続"), this);
    auto* dialupLayout = new QVBoxLayout(m_dialupGroup);
    // Made inside the group, so hiding the group hides it too. It has no toggled handler because
    // no other field depends on it.
    m_dialup = new QCheckBox(QStringLiteral("送受信時に必ずダイヤルする"), m_dialupGroup);
    dialupLayout->addWidget(m_dialup);
    layout->addWidget(m_dialupGroup);
    AddControl(kDialupGroup, m_dialupGroup);
    AddControl(kDialup, m_dialup);

    // The group's title names it for a screen reader, as 接続 names the dial-up group.
    auto* cutGroup = new QGroupBox(QStringLiteral("切断"), this);
    auto* cutLayout = new QVBoxLayout(cutGroup);
    const char* cutTexts[] = {"タヴレルでは切断しない", "タヴレル終了時に切断する", "送受信完了時に切断する"};
    for (int i = 0; i < 3; ++i) {
        m_cut[i] = new QRadioButton(QString::fromUtf8(cutTexts[i]), cutGroup);
        cutLayout->addWidget(m_cut[i]);
        // The three control IDs must be consecutive, and the index doubles as the CutMode value: 0
        // never, 1 at program end, 2 after a transfer.
        AddControl(kCutNever + i, m_cut[i]);
        QObject::connect(m_cut[i], &QRadioButton::toggled, this, [this] { updateStates(); });
    }
    layout->addWidget(cutGroup);
    m_cutWait = edit(kCutWait, "切断までの待ち時間（秒）", true);
    // Two digits limit what can be typed to 99 seconds.
    m_cutWait->setMaxLength(2);
    m_titleEdit = edit(kTitle, "この設定に付ける名前", false);
    m_default = check(kDefault, "この設定を通常使用するメールアドレスとする");

    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("キャンセル"), this);
    m_serverAuth = new QPushButton(QStringLiteral("特殊なサーバー設定"), this);
    for (auto [id, button] : {std::pair{tv::ui::IDOK, ok}, {tv::ui::IDCANCEL, cancel}, {kServerAuth, m_serverAuth}}) {
        // Qt makes a focused auto-default button the one Enter presses. Turning that off keeps
        // Enter on OK wherever the focus is.
        button->setAutoDefault(false);
        row->addWidget(button);
        AddControl(id, button);
    }
    ok->setDefault(true);
}

// The settings are used through the pointer while the dialog runs, so they must outlive this call.
int CAccountAdvancedDlg::Run(const std::string& title, AccountSettings* settings)
{
    m_title = title;
    m_settings = settings;
    return DoModal();
}

bool CAccountAdvancedDlg::OnInitDialog()
{
    if (!m_title.empty())
        setWindowTitle(DlgText(m_title));
    const AccountSettings& s = *m_settings;
    m_popStock->setChecked(s.PopStock == 1);
    m_popStockDays->setText(QString::number(s.PopStockDays));
    m_popWarning->setChecked(s.PopWarning == 1);
    m_popWarningSize->setText(QString::number(s.PopWarningSize));
    m_popPort->setText(QString::number(s.PopPort));
    m_lineLength->setText(QString::number(s.LineLength));
    m_replyUser->setChecked(s.ReplyUser == 1);
    m_replyMail->setText(DlgText(s.ReplyMail));
    m_popBeforeSmtp->setChecked(s.SmtpAttestationPop == 1);
    m_smtpAuth->setChecked(s.SmtpAuth == 1);
    m_smtpPort->setText(QString::number(s.SmtpPort));
    // A CutMode outside 0 to 2 checks no button, and OnOK then leaves the value as it was.
    for (int i = 0; i < 3; ++i)
        m_cut[i]->setChecked(s.CutMode == i);
    m_cutWait->setText(QString::number(static_cast<unsigned>(s.CutWaitingTime)));
    m_titleEdit->setText(DlgText(s.Title));
    m_default->setChecked(s.DefaultAccount == 1);

    // Without dial-up support the group is hidden and the registry value is not read.
    const bool dialup = tv::ras::isAvailable();
    m_dialupGroup->setVisible(dialup);
    if (dialup) {
        CRegistryAccess registry;
        registry.SetKey(HKEY_CURRENT_USER, kSettingsKey, KEY_READ);
        m_dialup->setChecked(registry.GetInt(kDialupValue, 0) != 0);
    }
    // Needed although the boxes signal changes: setting an unchecked box to unchecked emits
    // nothing, so its field would stay enabled.
    updateStates();
    m_keys.Attach(this, 1);
    return tv::ui::Dialog::OnInitDialog();
}

// Only blocks typing. OnOK reads disabled fields too, so a value survives while its option is off.
// The waiting time applies to the third choice, disconnecting after a transfer.
void CAccountAdvancedDlg::updateStates()
{
    m_popStockDays->setEnabled(m_popStock->isChecked());
    m_popWarningSize->setEnabled(m_popWarning->isChecked());
    m_replyMail->setEnabled(m_replyUser->isChecked());
    m_cutWait->setEnabled(m_cut[2]->isChecked());
    m_serverAuth->setEnabled(m_smtpAuth->isChecked());
}

bool CAccountAdvancedDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    if (code == tv::ui::BN_CLICKED && id == kServerAuth) {
        CServerAuthDlg serverAuth(this);
        // The nested dialog gets the same settings object, not a copy, so both dialogs fill one
        // record.
        serverAuth.Run(m_title, m_settings);
        return true;
    }
    return tv::ui::Dialog::OnCommand(id, code);
}

void CAccountAdvancedDlg::OnOK()
{
    AccountSettings& s = *m_settings;
    auto number = [](QLineEdit* edit, bool isSigned) { return DlgTextToInt(DlgText(edit->text()), isSigned); };
    s.PopStockDays = number(m_popStockDays, true);
    s.PopWarningSize = number(m_popWarningSize, true);
    s.PopPort = number(m_popPort, true);
    s.LineLength = ClampLineLength(number(m_lineLength, true));
    s.SmtpPort = number(m_smtpPort, true);
    s.ReplyMail = DlgText(m_replyMail->text());
    s.Title = DlgText(m_titleEdit->text());
    // An account has to have something to show in lists, so an empty title is replaced.
    if (s.Title.empty())
        s.Title = "no name";
    s.PopStock = m_popStock->isChecked() ? 1 : 0;
    s.PopWarning = m_popWarning->isChecked() ? 1 : 0;
    s.ReplyUser = m_replyUser->isChecked() ? 1 : 0;
    s.SmtpAttestationPop = m_popBeforeSmtp->isChecked() ? 1 : 0;
    s.SmtpAuth = m_smtpAuth->isChecked() ? 1 : 0;
    s.DefaultAccount = m_default->isChecked() ? 1 : 0;
    for (int i = 0; i < 3; ++i)
        if (m_cut[i]->isChecked())
            s.CutMode = i;
    s.CutWaitingTime = number(m_cutWait, false);

    CRegistryAccess registry;
    registry.SetKey(HKEY_CURRENT_USER, kSettingsKey, KEY_ALL_ACCESS);
    // isVisibleTo asks whether the group would show along with the dialog, so the answer does not
    // depend on the dialog itself being on screen. With the group hidden, 0 is written.
    registry.WriteInt(kDialupValue, m_dialupGroup->isVisibleTo(this) && m_dialup->isChecked() ? 1 : 0);
    tv::ui::Dialog::OnOK();
}

// Leaves the settings as they are, since the controls are copied back only in OnOK.
void CAccountAdvancedDlg::OnCancel()
{
    DlgSpeak("パス");
    tv::ui::Dialog::OnCancel();
}
