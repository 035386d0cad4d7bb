#include "engine/core/SendRun.h"

#include "engine/core/Account.h"
#include "engine/core/MailData.h"
#include "engine/core/MailLog.h"
#include "engine/core/MailSet.h"
#include "engine/core/RunCosts.h"
#include "engine/core/SentLog.h"
#include "engine/core/StoreLock.h"
#include "engine/core/StoredValues.h"
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "platform/inetpost/MimeText.h"
#include "platform/os/Paths.h"
#include "platform/os/Version.h"

#include <QDir>

#include <algorithm>
#include <filesystem>
#include <stdlib.h> // mkdtemp
#include <sys/stat.h>
#include <unistd.h>

using tv::cp::sj;
namespace fs = std::filesystem;

namespace {

constexpr int kMaskBoxId = 0x2, kMaskSendAttr = 0x8;
// Sent mails moved to the sent box in one transaction.
constexpr size_t kMoveGroup = 64;
// Named after the process, so that the folder of a killed run is removed by the next one.
constexpr char kSendTempPrefix[] = "tavrel-send-";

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
            std::string tmpl = (fs::path(QDir::tempPath().toStdString()) /
                                (std::string(kSendTempPrefix) + std::to_string(::getpid()) + "-XXXXXX"))
                                   .string();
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

namespace tv {

SendRun::SendRun(CAccount& account, inet::SmtpClient& client, RunObserver& observer)
        : m_account(account), m_client(client), m_observer(observer)
{}

SendRun::~SendRun() = default;

int SendRun::queued()
{
    if (m_account.Smtp.empty())
        return 0;
    recoverSentLog();
    MailRecord filter{};
    filter.BoxID = BoxId::Outbox;
    filter.SendAttr = SendAttr::Queued;
    m_mails = std::make_unique<CMailSet>(m_account.Folder(), filter, kMaskBoxId | kMaskSendAttr, 0);
    m_queued = std::max(0, m_mails->GetMailCount(0));
    return m_queued;
}

void SendRun::recoverSentLog()
{
    SentLog log(m_account.Folder());
    const std::vector<SentLog::Entry> entries = log.read();
    if (entries.empty())
        return;
    std::vector<MailRecord> records;
    for (const SentLog::Entry& entry : entries) {
        MailRecord record{};
        if (!m_account.ReadMailRecord(entry.mailId, record) || record.BoxID != BoxId::Outbox ||
            record.SendAttr != SendAttr::Queued)
            continue; // moved already, or gone
        record.BoxID = BoxId::Sent;
        record.SendAttr = SendAttr::Sent;
        record.ServerSendTime = record.ServerRecvTime = record.SendRecvTime = entry.sent;
        records.push_back(record);
    }
    std::vector<MailRecord*> pointers;
    for (MailRecord& record : records)
        pointers.push_back(&record);
    if (m_account.UpdateMailsTogether(pointers) == 0) {
        log.clear();
        return;
    }
    // They left already: they stay out of this run, and the next one tries to move them again.
    for (const MailRecord& record : records)
        m_leftSent.insert(record.MailID);
    m_observer.status(sj("送信したメールを送信済みボックスに移せませんでした"));
    m_observer.speak(sj("送信したメールを送信済みボックスに移せませんでした"));
}

void SendRun::moveSent(SentLog& log)
{
    if (m_toMove.empty())
        return;
    PhaseTimer timer(sendCosts().move);
    std::vector<MailRecord*> records;
    for (const auto& mail : m_toMove)
        records.push_back(&mail->Record);
    if (m_account.UpdateMailsTogether(records) == 0) {
        log.clear();
    } else {
        // They would go again at the next run: the user must know they left already.
        log.clear();
        for (const auto& mail : m_toMove) {
            m_observer.status(sj("送信したメールを送信済みボックスに移せませんでした"));
            m_observer.speak(
                sj("送信したメールを送信済みボックスに移せませんでした 次の送信でもう一度送られます 件名 ") +
                mail->Subject);
        }
    }
    m_toMove.clear();
}

int SendRun::run()
{
    if (!m_mails)
        queued();
    int n = m_queued;
    m_sent = 0;
    sendCosts() = {};
    inet::removeStaleTempFolders(kSendTempPrefix);
    CMailLog log;
    const bool logging = m_account.SendLog == 1;
    if (logging)
        log.Start();

    bool connected = false;
    try {
        m_client.NewMail();
        m_client.SetServer(m_account.Smtp);
        m_client.SetPort(m_account.SmtpPort);
        if (m_account.SmtpAuth == 1) {
            const bool pop = m_account.SmtpAuthId == 0;
            m_client.SetAuthUser(pop ? m_account.PopUser : m_account.SmtpAuthUser);
            m_client.SetAuthPassword(pop ? m_account.Poppass : m_account.SmtpAuthPass);
        }
        m_client.SetRequireTls(m_account.SmtpTlsExpected());
        m_observer.connecting(true);
        m_client.Connect();
        m_observer.connecting(false);
        if (m_client.LoggedInWithTls())
            m_account.RememberSmtpTls();
        connected = true;
    } catch (const inet::InetError& error) {
        m_observer.connecting(false);
        m_observer.failure(error, sj("SMTPサーバー接続処理例外"), false);
    }

    if (connected) {
        m_observer.progress(n, 0);
        AttachFolder attachFolder;
        SentLog sentLog(m_account.Folder());
        while (!m_observer.cancelled() && n > 0) {
            m_observer.pump();
            std::unique_ptr<CMailData> mail;
            {
                PhaseTimer timer(sendCosts().read);
                mail.reset(m_mails->GetMail(n, true));
            }
            --n;
            if (!mail || m_leftSent.count(mail->Record.MailID))
                continue;
            if (mail->Record.MailSize != 0 && !mail->TextBuffer) {
                // Its text could not be read: the mail is not sent empty or with cut headers, and
                // stays queued.
                m_observer.status(sj("本文を読み取れないメールは送信しませんでした"));
                m_observer.speak(sj("本文を読み取れないメールは送信しませんでした 件名 ") + mail->Subject);
                continue;
            }
            try {
                PhaseTimer timer(sendCosts().transfer);
                m_client.NewMail();
                m_client.SetLineLength(short(m_account.LineLength));
                m_client.SetPriority(mail->Priority - 2);
                m_client.SetSubject(mail->Subject);
                m_client.SetReplyTo(mail->ReplyTo);
                if (mail->From.empty()) {
                    m_client.SetFrom(m_account.FromMail);
                    m_client.SetFromName(m_account.FromName);
                } else {
                    std::string address, name;
                    const bool named = SplitSender(mail->From, address, name);
                    m_client.SetFrom(address);
                    if (named)
                        m_client.SetFromName(name);
                }
                // The client splits the lists at "," and ";" outside quotes.
                m_client.SetTo(mail->To);
                m_client.SetCc(mail->Cc);
                m_client.SetBcc(mail->Bcc);
                m_client.SetText(mail->GetBody());
                // An attachment that cannot be written out is left out.
                const int attachments = mail->GetAttachCount();
                for (int i = 0; i < attachments; ++i)
                    if (const std::string path = saveAttachment(*mail, i, attachFolder); !path.empty())
                        m_client.AttachFile(path);
                m_client.SetFieldValue("X-XMailer", MailerName());
                m_client.Send();
                crashPoint("send-done");
            } catch (const inet::InetError& error) {
                // The mail stays queued for the next run.
                m_observer.failure(error, sj("エンコード 送信処理例外"), true);
                continue;
            }
            ++m_sent;
            m_observer.progress(m_queued, m_sent);
            const SYSTEMTIME now = LocalTimeNow();
            mail->Record.BoxID = BoxId::Sent;
            mail->Record.SendAttr = SendAttr::Sent;
            mail->Record.ServerSendTime = now;
            mail->Record.ServerRecvTime = now;
            mail->Record.SendRecvTime = now;
            if (logging)
                log.AddMail(*mail);
            bool logged = false;
            {
                PhaseTimer timer(sendCosts().move);
                logged = sentLog.add({mail->Record.MailID, now});
            }
            if (logged) {
                m_toMove.push_back(std::move(mail));
                if (m_toMove.size() >= kMoveGroup)
                    moveSent(sentLog);
                continue;
            }
            // Without the log the mail is moved at once.
            if (PhaseTimer timer(sendCosts().move); m_account.StoreMail(mail.get(), true, &now) != 0) {
                // It would go again at the next run: the user must know it left already.
                m_observer.status(sj("送信したメールを送信済みボックスに移せませんでした"));
                m_observer.speak(
                    sj("送信したメールを送信済みボックスに移せませんでした 次の送信でもう一度送られます 件名 ") +
                    mail->Subject);
            }
        }
        moveSent(sentLog);
        m_observer.dataChanged();
    }

    if (logging) {
        log.WriteFile(m_account.Folder(), false);
        log.Drop();
    }
    m_client.Disconnect();
    return m_observer.cancelled() ? 2 : 0;
}

} // namespace tv
