/*
 * Builds the account settings dialog, moves text between its six edits and the caller's
 * AccountSettings, and imports or exports that record as a file. Run stores the caller's pointer,
 * OnInitDialog fills the edits from it, and OnOK or an export reads them back. Leaving the address
 * edit proposes servers and a mail ID through FillFromAddress. Import and export go through a
 * temporary CAccount, with one field list for both directions. Texts in the record are code page
 * 932, so they cross to and from the Qt edits through DlgText.
 */
#include "engine/ui/AccountDlg.h"

#include "engine/core/PathHelpers.h"
#include "engine/ui/AccountAdvancedDlg.h"
#include "engine/ui/DlgText.h"
#include "engine/ui/SpokenNotifier.h"
#include "platform/ui/MessageBoxStyles.h"
#include "shared/ComFileDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using tv::cp::sj;

namespace {

// A title with this text counts as not yet chosen, so OnCommand may replace it with the sender's
// name.
constexpr char kNoName[] = "no name";
constexpr char kFilter[] = "アカウント情報ファイル(*.acd)|*.acd||";

std::string documentsFolder()
{
    std::string folder;
    return GetSpecialFolderPath(folder, kFolderDocuments);
}

// The position of the first at-sign that starts a character, npos when there is none.
size_t findAtSign(const std::string& text)
{
    // The byte 0x40 can also be the second half of a double-byte character. In 0x81 0x40, the
    // full-width space, the lead byte makes the loop skip the 0x40, so it is not taken for an
    // at-sign.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '@')
            return i;
        if (tv::cp::isLeadByte(static_cast<unsigned char>(text[i])))
            ++i;
    }
    return std::string::npos;
}

// The fields an account file holds, between an account and the dialogs' record.
template <typename From, typename To>
void copyAccountFileFields(const From& from, To& to)
{
    // Import and export share this list, so a field added here travels both ways and must have the
    // same name in both types.
    to.Title = from.Title;
    to.Smtp = from.Smtp;
    to.Pop = from.Pop;
    to.PopUser = from.PopUser;
    to.Poppass = from.Poppass;
    to.FromName = from.FromName;
    to.FromMail = from.FromMail;
    to.ReplyMail = from.ReplyMail;
    to.ReplyUser = from.ReplyUser;
    to.PopStock = from.PopStock;
    to.PopWarning = from.PopWarning;
    to.SmtpAttestationPop = from.SmtpAttestationPop;
    to.PopAttestation = from.PopAttestation;
    to.SmtpPort = from.SmtpPort;
    to.PopPort = from.PopPort;
    to.PopStockDays = from.PopStockDays;
    to.PopWarningSize = from.PopWarningSize;
    to.LineLength = from.LineLength;
}

} // namespace

void FillFromAddress(const std::string& address, std::string& pop, std::string& smtp, std::string& popUser)
{
    const size_t at = findAtSign(address);
    if (at == std::string::npos || at == 0)
        return;
    const std::string host = address.substr(at + 1);
    if (pop.empty())
        pop = host;
    if (smtp.empty())
        smtp = host;
    if (popUser.empty())
        popUser = address.substr(0, at);
}

void CopyAccountFileFields(const CAccount& from, AccountSettings& to) { copyAccountFileFields(from, to); }

void CopyAccountFileFields(const AccountSettings& from, CAccount& to) { copyAccountFileFields(from, to); }

CAccountDlg::CAccountDlg(QWidget* parent) : tv::ui::Dialog(parent)
{
    setWindowTitle(QStringLiteral("メールアドレス設定"));
    // The order of this table fixes the index in m_edits: 0 name, 1 address, 2 POP, 3 SMTP, 4 mail
    // ID, 5 password. fillEdits, readEdits, OnCommand and the password echo mode below all count
    // on it.
    static constexpr struct {
        int id;
        const char* label;
    } fields[] = {
        {kName, "あなたの名前"},           {kAddress, "メールアドレス"}, {kPop, "POP サーバー （受信）"},
        {kSmtp, "SMTP サーバー （送信）"}, {kPopUser, "メールID"},       {kPassword, "メールパスワード"},
    };
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(QString::fromUtf8(fields[i].label), this);
        m_edits[i] = new QLineEdit(this);
        tv::ui::SetLabelFor(label, m_edits[i]);
        grid->addWidget(label, i, 0);
        grid->addWidget(m_edits[i], i, 1);
        AddControl(fields[i].id, m_edits[i]);
    }
    m_edits[5]->setEchoMode(QLineEdit::Password);

    static constexpr struct {
        int id;
        const char* text;
    } buttons[] = {
        {tv::ui::IDOK, "OK"},
        {tv::ui::IDCANCEL, "キャンセル"},
        {kAdvanced, "高度な設定(&X)"},
        {kImport, "設定の読み込み(&L)"},
        {kExport, "設定の書き出し(&S)"},
    };
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromUtf8(b.text), this);
        // Qt makes push buttons in a dialog auto-default, which would let another button take the
        // Enter key from OK.
        button->setAutoDefault(false);
        row->addWidget(button);
        AddControl(b.id, button);
        if (b.id == tv::ui::IDOK)
            button->setDefault(true);
    }
}

int CAccountDlg::Run(const std::string& title, AccountSettings* settings)
{
    m_title = title;
    // The pointer must not be null and must stay valid until DoModal returns, because the edits
    // and the commands work directly on this record.
    m_settings = settings;
    return DoModal();
}

bool CAccountDlg::OnInitDialog()
{
    if (!m_title.empty())
        setWindowTitle(DlgText(m_title));
    fillEdits();
    m_keys.Attach(this, 1);
    return tv::ui::Dialog::OnInitDialog();
}

void CAccountDlg::fillEdits()
{
    const AccountSettings& s = *m_settings;
    const std::string* values[] = {&s.FromName, &s.FromMail, &s.Pop, &s.Smtp, &s.PopUser, &s.Poppass};
    for (int i = 0; i < 6; ++i)
        m_edits[i]->setText(DlgText(*values[i]));
}

void CAccountDlg::readEdits()
{
    AccountSettings& s = *m_settings;
    std::string* values[] = {&s.FromName, &s.FromMail, &s.Pop, &s.Smtp, &s.PopUser, &s.Poppass};
    for (int i = 0; i < 6; ++i)
        *values[i] = DlgText(m_edits[i]->text());
}

bool CAccountDlg::OnCommand(tv::ui::UINT id, tv::ui::UINT code)
{
    if (code == tv::ui::EN_KILLFOCUS && id == kAddress) {
        std::string pop = DlgText(m_edits[2]->text());
        std::string smtp = DlgText(m_edits[3]->text());
        std::string user = DlgText(m_edits[4]->text());
        FillFromAddress(DlgText(m_edits[1]->text()), pop, smtp, user);
        // The three results line up with edits 2 to 4. An edit is written only if it is empty and
        // a value was found, so text the user typed stays as it is.
        const std::string* filled[] = {&pop, &smtp, &user};
        for (int i = 0; i < 3; ++i)
            if (m_edits[2 + i]->text().isEmpty() && !filled[i]->empty())
                m_edits[2 + i]->setText(DlgText(*filled[i]));
        return true;
    }
    if (code == tv::ui::EN_KILLFOCUS && id == kName) {
        // The title follows the name only while it is unset. With "no name" stored, entering
        // "Taro" makes the title "Taro"; a later change to "Jiro" leaves it alone.
        if (m_settings->Title.empty() || m_settings->Title == kNoName)
            m_settings->Title = DlgText(m_edits[0]->text());
        return true;
    }
    if (code == tv::ui::BN_CLICKED) {
        switch (id) {
        case kAdvanced: {
            // The advanced dialog works on the same record, so what it writes back is included in
            // a later export from here.
            CAccountAdvancedDlg advanced(this);
            advanced.Run(m_title, m_settings);
            return true;
        }
        case kImport:
            importFile();
            return true;
        case kExport:
            exportFile();
            return true;
        default:
            break;
        }
    }
    return tv::ui::Dialog::OnCommand(id, code);
}

// Only a file with an account's title is taken: an unreadable or foreign file leaves the settings
// as they are.
void CAccountDlg::importFile()
{
    CComFileDialog dialog(1, ".acd", "*.acd", documentsFolder().c_str(), sj(kFilter).c_str(), nullptr);
    dialog.SetWindowText(sj("アカウント情報の読み込み").c_str(), -1);
    if (dialog.DoModal() != 1)
        return;
    CAccount account(dialog.GetPathName(0));
    if (account.Folder().empty()) {
        DlgSpeak("情報を取り込めませんでした");
        EngineNotifier().MessageBox(sj("情報を取り込めませんでした").c_str(), kEngineCaption,
                                    tv::ui::MB_OK | tv::ui::MB_ICONWARNING);
        m_edits[0]->setFocus();
        return;
    }
    // The record is touched only after the check above. Fields without an edit here, such as the
    // ports, arrive in it too; the edits must then be refilled, or OK would write their old text
    // over the imported values.
    CopyAccountFileFields(account, *m_settings);
    fillEdits();
    DlgSpeak("情報を取り込みました");
    m_edits[0]->setFocus();
}

void CAccountDlg::exportFile()
{
    CComFileDialog dialog(0, ".acd", "export.acd", documentsFolder().c_str(), sj(kFilter).c_str(), nullptr);
    dialog.SetWindowText(sj("アカウント情報の書き出し").c_str(), -1);
    if (dialog.DoModal() != 1)
        return;
    // The file is to hold what is on screen, so the edits go into the record before it is copied
    // to the temporary account.
    readEdits();
    CAccount account;
    CopyAccountFileFields(*m_settings, account);
    if (account.Export(dialog.GetPathName(0)) == 0)
        DlgSpeak("アカウント情報を書き出しました");
    else
        DlgSpeak("エラー 書き出しに失敗しました");
    m_edits[0]->setFocus();
}

void CAccountDlg::OnOK()
{
    // The edits are read before the base class finishes the dialog, so the caller finds the new
    // values when Run returns.
    readEdits();
    tv::ui::Dialog::OnOK();
}

// Callers pass UTF-8 literals; the notifier is given code page 932, so the conversion is done once
// here.
void DlgSpeak(const char* utf8) { EngineNotifier().Speak(sj(utf8), kSpeakStopFirst | kSpeakWaitAfter, 4, 1); }

void CAccountDlg::OnCancel()
{
    DlgSpeak("パス");
    tv::ui::Dialog::OnCancel();
}
