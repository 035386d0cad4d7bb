#include "engine/SendDlg.h"
#include "engine/core/StoredValues.h"

#include "engine/Account.h"
#include "engine/MailData.h"
#include "engine/MailLog.h"
#include "engine/MailSet.h"
#include "engine/NotifyWindowList.h"
#include "engine/Pvqs.h"
#include "engine/SpokenNotifier.h"
#include "engine/ui/RunWindowFrame.h"
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "platform/inetpost/MimeText.h"
#include "platform/os/Paths.h"
#include "platform/os/Version.h"
#include "platform/ui/MessageBoxStyles.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdlib.h> // mkdtemp
#include <sys/stat.h>

using tv::cp::sj;
namespace fs = std::filesystem;

namespace {

constexpr int kSpeak = kSpeakForced | kSpeakWaitAfter;
constexpr int kMaskBoxId = 0x2, kMaskSendAttr = 0x8;

long setModeFlags(long value) { return long(SpeechSetStatus(kSpeechModeFlags, value, 0)); }

std::string commaSeparated(std::string list)
{
    std::replace(list.begin(), list.end(), ';', ',');
    return list;
}

// A private folder (0700) for the attachments of one run, removed with the object.
class AttachFolder {
public:
    ~AttachFolder()
    {
        if (!m_path.empty()) {
            std::error_code ec;
            fs::remove_all(m_path, ec);
        }
    }
    // The folder, made on first use; empty when it cannot be made.
    const std::string& path()
    {
        if (m_path.empty() && !m_failed) {
            std::string tmpl = (fs::path(QDir::tempPath().toStdString()) / "tavrel-send-XXXXXX").string();
            if (::mkdtemp(tmpl.data()))
                m_path = tmpl;
            else
                m_failed = true;
        }
        return m_path;
    }

private:
    std::string m_path; // file-system path
    bool m_failed = false;
};

// Writes attachment index of the mail below the folder under its safe name (each in a folder of its
// own, so equal names do not clash); the code page 932 path, or empty when it cannot be written.
std::string saveAttachment(CMailData& mail, int index, AttachFolder& folder)
{
    if (folder.path().empty())
        return {};
    std::string name;
    mail.GetAttachName(name, index, false);
    name = tv::inet::safeBaseName(name);
    if (name.empty())
        name = "attach" + std::to_string(index + 1);
    const fs::path sub = fs::path(folder.path()) / std::to_string(index + 1);
    if (::mkdir(sub.c_str(), 0700) != 0)
        return {};
    const std::string path = tv::os::fromFsPath(sub / tv::os::toFsPath(name));
    return mail.SaveAttachment(index, path) == 0 ? path : std::string();
}

} // namespace

bool SplitSender(const std::string& from, std::string& address, std::string& name)
{
    const size_t open = from.find('<');
    if (open == std::string::npos) {
        address = from;
        name.clear();
        return false;
    }
    const size_t close = from.find('>', open + 1);
    address = close == std::string::npos ? std::string() : from.substr(open + 1, close - open - 1);
    name = from;
    const std::string bracketed = "<" + address + ">";
    for (size_t at; (at = name.find(bracketed)) != std::string::npos;)
        name.erase(at, bracketed.size());
    return true;
}

std::string MailerName()
{
    const tv::os::FileVersion version = tv::os::productVersion();
    if (version.major == 0 && version.minor == 0)
        return "Tavrel";
    return "Tavrel " + std::to_string(version.major) + "." + std::to_string(version.minor);
}

CSendDlg::CSendDlg(QWidget* mainWindow)
    : QDialog(nullptr), m_mainWindow(mainWindow), m_smtp(std::make_unique<tv::inet::SmtpClient>()),
      m_status(new QLineEdit(this)), m_progress(new QProgressBar(this))
{
    setWindowTitle(QString::fromStdString(tv::cp::toUtf8(sj("メール送信"))));
    m_status->setObjectName(QStringLiteral("1080"));
    m_status->setReadOnly(true);
    m_progress->setObjectName(QStringLiteral("1103"));
    m_progress->hide();
    auto* cancel = new QPushButton(QString::fromStdString(tv::cp::toUtf8(sj("キャンセル"))), this);
    cancel->setObjectName(QStringLiteral("2"));
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Status texts are shown; they are spoken while Shift is held down.
    m_smtp->SetStatusCallback([this](const std::string& text) {
        showStatus(text);
        if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
            EngineNotifier().Speak(text, kSpeak);
    });
}

CSendDlg::~CSendDlg() { m_smtp->SetStatusCallback({}); }

void CSendDlg::showStatus(const std::string& cp932)
{
    m_status->setText(QString::fromStdString(tv::cp::toUtf8(cp932)));
    m_status->setAccessibleName(m_status->text());
}

std::string CSendDlg::statusText() const { return tv::cp::fromUtf8(m_status->text().toStdString()); }

void CSendDlg::reportError(const CAccount& account, int result, const std::string& description,
                           const char* caption, bool sending)
{
    if (account.ShowComError == 1) {
        char head[64];
        std::snprintf(head, sizeof head, "RESULT : %d ( %08Xh )\n\n", result, unsigned(result));
        setModeFlags(m_modeFlags);
        EngineNotifier().MessageBox((head + description).c_str(), caption, tv::ui::MB_OK | tv::ui::MB_ICONWARNING);
        setModeFlags(-1);
        return;
    }
    std::string text = statusText();
    if (sending && text == sj("サーバに接続しました。"))
        text = sj("送信できないメールがありました");
    EngineNotifier().Speak(text, kSpeak);
}

int CSendDlg::Run(CAccount& account)
{
    if (account.Smtp.empty())
        return 1;
    MailRecord filter{};
    filter.BoxID = BoxId::Outbox;
    filter.SendAttr = SendAttr::Queued;
    CMailSet mails(account.Folder(), filter, kMaskBoxId | kMaskSendAttr, 0);
    int n = mails.GetMailCount(0);
    if (n <= 0)
        return 1;

    m_modeFlags = setModeFlags(-1);
    EngineNotifier().Speak(sj("送信開始"), kSpeak);
    SendEngineNotify(PVQS_NOTIFY_SEND_BEGIN);

    m_sentCount = 0;
    showStatus(sj("接続準備中..."));
    tv::RunWindowFrame frame(*this, m_mainWindow);
    m_result = 0;
    CMailLog log;
    const bool logging = account.SendLog == 1;
    if (logging)
        log.Start();

    bool connected = false;
    try {
        m_smtp->NewMail();
        m_smtp->SetServer(account.Smtp);
        m_smtp->SetPort(account.SmtpPort);
        if (account.SmtpAuth == 1) {
            const bool pop = account.SmtpAuthId == 0;
            m_smtp->SetAuthUser(pop ? account.PopUser : account.SmtpAuthUser);
            m_smtp->SetAuthPassword(pop ? account.Poppass : account.SmtpAuthPass);
        }
        m_smtp->SetRequireTls(account.SmtpTlsExpected());
        setModeFlags(m_modeFlags);
        m_smtp->Connect();
        setModeFlags(-1);
        if (m_smtp->LoggedInWithTls())
            account.RememberSmtpTls();
        connected = true;
    } catch (const tv::inet::InetError& error) {
        setModeFlags(-1);
        reportError(account, error.result(), error.description(), sj("SMTPサーバー接続処理例外").c_str(), false);
    }

    if (connected) {
        m_progress->setRange(0, n);
        m_progress->setValue(0);
        m_progress->show();
        AttachFolder attachFolder;
        while (m_result == 0 && n > 0) {
            QCoreApplication::processEvents();
            std::unique_ptr<CMailData> mail(mails.GetMail(n, true));
            --n;
            if (!mail)
                continue;
            if (mail->Record.MailSize != 0 && !mail->TextBuffer) {
                // Its text could not be read: the mail is not sent empty or with cut headers, and
                // stays queued.
                showStatus(sj("本文を読み取れないメールは送信しませんでした"));
                EngineNotifier().Speak(sj("本文を読み取れないメールは送信しませんでした 件名 ") + mail->Subject,
                                       kSpeak);
                continue;
            }
            try {
                m_smtp->NewMail();
                m_smtp->SetLineLength(short(account.LineLength));
                m_smtp->SetPriority(mail->Priority - 2);
                m_smtp->SetSubject(mail->Subject);
                m_smtp->SetReplyTo(mail->ReplyTo);
                if (mail->From.empty()) {
                    m_smtp->SetFrom(account.FromMail);
                    m_smtp->SetFromName(account.FromName);
                } else {
                    std::string address, name;
                    const bool named = SplitSender(mail->From, address, name);
                    m_smtp->SetFrom(address);
                    if (named)
                        m_smtp->SetFromName(name);
                }
                m_smtp->SetTo(commaSeparated(mail->To));
                m_smtp->SetCc(commaSeparated(mail->Cc));
                m_smtp->SetBcc(commaSeparated(mail->Bcc));
                m_smtp->SetText(mail->GetBody());
                // An attachment that cannot be written out is left out.
                const int attachments = mail->GetAttachCount();
                for (int i = 0; i < attachments; ++i)
                    if (const std::string path = saveAttachment(*mail, i, attachFolder); !path.empty())
                        m_smtp->AttachFile(path);
                m_smtp->SetFieldValue("X-XMailer", MailerName());
                m_smtp->Send();
            } catch (const tv::inet::InetError& error) {
                // The mail stays queued for the next run.
                reportError(account, error.result(), error.description(), sj("エンコード 送信処理例外").c_str(), true);
                continue;
            }
            ++m_sentCount;
            m_progress->setValue(m_sentCount);
            const SYSTEMTIME now = LocalTimeNow();
            mail->Record.BoxID = BoxId::Sent;
            mail->Record.SendAttr = SendAttr::Sent;
            mail->Record.ServerSendTime = now;
            mail->Record.ServerRecvTime = now;
            if (account.StoreMail(mail.get(), true, &now) != 0) {
                // It would go again at the next run: the user must know it left already.
                showStatus(sj("送信したメールを送信済みボックスに移せませんでした"));
                EngineNotifier().Speak(
                    sj("送信したメールを送信済みボックスに移せませんでした 次の送信でもう一度送られます 件名 ") +
                        mail->Subject,
                    kSpeak);
            }
            if (logging)
                log.AddMail(*mail);
        }
        PostEngineNotify(PVQS_NOTIFY_DATA_CHANGED);
    }

    if (logging) {
        log.WriteFile(account.Folder(), false);
        log.Drop();
    }
    m_smtp->Disconnect();
    frame.release();
    if (m_result == 2) {
        EngineNotifier().Speak(sj("パス"), kSpeak);
    } else {
        EngineNotifier().Speak(std::to_string(m_sentCount) + sj("件のメールを送信しました"), kSpeak);
    }
    setModeFlags(m_modeFlags);
    hide();
    frame.restoreNotifications();
    SendEngineNotify(PVQS_NOTIFY_SEND_END, m_sentCount);
    return m_result;
}
