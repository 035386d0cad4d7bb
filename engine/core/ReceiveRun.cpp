#include "engine/core/ReceiveRun.h"

#include "engine/core/Account.h"
#include "engine/core/AttachLimit.h"
#include "engine/core/MailData.h"
#include "engine/core/MailLog.h"
#include "engine/core/RunCosts.h"
#include "engine/core/StoreLock.h"
#include "engine/core/StoredValues.h"
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <strings.h>
#include <vector>

using tv::cp::sj;
using tv::inet::InetError;

namespace tv {

namespace {

int g_batchMails = 200;
int g_batchMilliseconds = 500;

} // namespace

void ReceiveRun::setBatchLimits(int mails, int milliseconds)
{
    g_batchMails = std::max(1, mails);
    g_batchMilliseconds = std::max(0, milliseconds);
}

ReceiveRun::ReceiveRun(CAccount& account, inet::Pop3Client& client, ReceiveObserver& observer)
        : m_account(account), m_client(client), m_observer(observer)
{}

ReceiveRun::~ReceiveRun() { m_client.SetStatusCallback({}); }

void ReceiveRun::onStatus(const std::string& text)
{
    std::string shown = text;
    std::string announcement;
    int current = 0, total = 0;
    char rest = 0;
    if (m_listing && std::sscanf(text.c_str(), "%d / %d%c", &current, &total, &rest) == 2) {
        if (!progressDue(total, current)) {
            m_observer.pump();
            return;
        }
        if (current == 1) {
            shown = sj(" 新着メールをリストアップしています　") + std::to_string(current) + "/" +
                    std::to_string(total) + " ";
            announcement =
                sj("サーバーには ") + std::to_string(total) + sj("件のメールがあります　新着メールのチェック開始");
        }
        m_observer.progress(total, current);
    }
    m_observer.status(shown);
    if (!announcement.empty())
        m_observer.speak(announcement);
    m_observer.pump();
}

bool ReceiveRun::progressDue(int total, int position)
{
    // Hundreds of mails a second: a window redrawn and a screen reader told for each would cost more
    // than the mail.
    const auto now = std::chrono::steady_clock::now();
    if (position > 1 && position < total && now - m_lastProgress < std::chrono::milliseconds(100))
        return false;
    m_lastProgress = now;
    return true;
}

int ReceiveRun::run()
{
    m_client.SetStatusCallback([this](const std::string& text) { onStatus(text); });
    m_mails.reset();
    m_stored = 0;
    m_storedIds.clear();
    m_pending = 0;
    m_batchLost = false;
    m_unreached = false;
    receiveCosts() = {};
    int result = kReceiveRunning;
    // One connection to the store for the whole run.
    const bool wasOpen = m_account.GetState() == kAccountOpen;
    if (!wasOpen && m_account.SetOpen(1) != kAccountOpen)
        m_account.SetOpen(0); // each store opens it for itself and reports what fails

    bool listed = false;
    m_listing = true;
    try {
        m_client.SetServer(m_account.Pop);
        m_client.SetPort(m_account.PopPort);
        m_client.SetUserID(m_account.PopUser);
        m_client.SetPassword(m_account.Poppass);
        m_client.SetRequireTls(m_account.PopTlsExpected());
        m_client.SetMaxPartBytes(kMaxAttachmentBytes); // the store keeps no larger attachment
        m_observer.pump();
        if (!m_observer.cancelled()) {
            m_observer.connecting(true);
            {
                PhaseTimer timer(receiveCosts().listing);
                m_mails = m_client.GetNewMails();
            }
            m_observer.connecting(false);
            if (m_client.LoggedInWithTls())
                m_account.RememberPopTls();
            m_observer.pump();
            listed = true;
        }
    } catch (const InetError& error) {
        m_observer.connecting(false);
        m_unreached = true;
        m_observer.failure(error, sj("POPサーバー接続 ヘッダ取得処理例外"), false);
    }
    m_listing = false;
    if (listed && m_mails && m_mails->SkippedCount() > 0) {
        // Mails the parser cannot take stay on the server; said once per run.
        const std::string text =
            std::to_string(m_mails->SkippedCount()) + sj("件のメールは読み取れないため受信せずにサーバーに残しました");
        m_observer.status(text);
        m_observer.speak(text);
    }

    if (listed && m_mails) {
        const int received = receiveMails();
        result = m_observer.cancelled() ? kReceiveCancelled : kReceiveComplete;
        if (received == 0) {
            PhaseTimer timer(receiveCosts().cleanup);
            try {
                if (m_account.PopStock)
                    m_client.RemoveOldMails(QDateTime::currentDateTime().addDays(-m_account.PopStockDays));
                else
                    m_mails->Remove();
            } catch (const InetError& error) {
                m_observer.failure(error, sj("受信処理例外"), false);
            }
        }
    } else if (m_observer.cancelled()) {
        result = kReceiveCancelled;
    }
    // The session ends here so that the deletions take effect; a failing goodbye changes nothing. When
    // mails could not be made durable, the connection is dropped without a goodbye: the server deletes
    // nothing.
    try {
        PhaseTimer timer(receiveCosts().cleanup);
        if (!m_batchLost)
            m_client.Disconnect();
        else
            m_client.Drop();
    } catch (const InetError&) {}
    m_mails.reset();
    if (!wasOpen)
        m_account.SetOpen(0);
    m_client.SetStatusCallback({});
    return result;
}

int ReceiveRun::receiveMails()
{
    int n = m_mails->Count();
    int result = n > 0 ? 0 : 1;
    if (n > 0)
        m_observer.progress(n, 0);
    CMailData mail;
    CMailLog log;
    const bool logging = m_account.ReceiveLog == 1;
    if (logging)
        log.Start();

    // The mails are taken in groups, last first: the duplicate test of a group, then its new mails
    // asked for (pipelined when the server allows it) so that the server sends them while the group
    // before is stored into a batch, which is committed before the group's mails are read: the
    // store's locks are never held while the network is waited for.
    Group group = testGroup(n);
    requestGroup(group);
    while (group.top > group.bottom) {
        commitBatch(true, result);
        {
            PhaseTimer timer(receiveCosts().fetch);
            m_mails->Prefetch(group.fetch);
        }
        Group next = testGroup(group.bottom);
        requestGroup(next);
        for (int index = group.top; index > group.bottom; --index) {
            receiveMail(index, group.known[size_t(group.top - index)], mail, logging ? &log : nullptr, result);
            commitBatch(false, result);
        }
        group = std::move(next);
    }
    commitBatch(true, result);

    if (logging) {
        log.WriteFile(m_account.Folder(), true);
        log.Drop();
    }
    return result;
}

ReceiveRun::Group ReceiveRun::testGroup(int top)
{
    // Few mails and few bytes at once: the group's mails are held until they are stored.
    constexpr int kGroupMails = 128;
    PhaseTimer timer(receiveCosts().duplicate);
    Group group{top, top, 0, {}, {}};
    while (group.bottom > 0 && top - group.bottom < kGroupMails && (group.fetch.empty() || group.bytes < kGroupBytes)) {
        const std::shared_ptr<inet::Mail> item = m_mails->Item(group.bottom);
        const bool known = m_account.IsDuplicateMail(item->FieldValue("Message-ID"), LocalSystemTime(item->TimeSent()));
        group.known.push_back(known);
        if (!known) {
            group.fetch.push_back(group.bottom);
            group.bytes += item->Size();
        }
        --group.bottom;
    }
    return group;
}

void ReceiveRun::requestGroup(const Group& group)
{
    // A group over the bound (a large mail in it) is read when its turn comes: the parser's input
    // keeps a large mail in a file, the socket would keep it in memory.
    if (group.bytes <= kGroupBytes)
        m_mails->Request(group.fetch);
}

void ReceiveRun::receiveMail(int index, bool known, CMailData& mail, CMailLog* log, int& result)
{
    m_observer.pump();
    // Any failure of the mail component while one mail is read skips that mail (it stays on the
    // server) and the loop goes on.
    {
        try {
            const std::shared_ptr<inet::Mail> item = m_mails->Item(index);
            const SYSTEMTIME sent = LocalSystemTime(item->TimeSent());
            const std::string messageId = item->FieldValue("Message-ID");
            auto announce = [&] {
                if (m_stored == 0)
                    m_observer.speak(sj("受信開始"));
                m_observer.speak(std::to_string(m_stored + 1));
                m_observer.pump();
            };
            // A copy of a mail stored by this run after its group was tested is found now.
            if (!known && !messageId.empty() && m_storedIds.count(messageId) != 0) {
                PhaseTimer timer(receiveCosts().duplicate);
                known = m_account.IsDuplicateMail(messageId, sent);
            }
            if (!known) {
                // A mail without a Message-ID is compared whole, so it is announced once its text is here.
                if (!messageId.empty())
                    announce();

                mail.Clear();
                {
                    PhaseTimer timer(receiveCosts().fetch);
                    item->GetBody();
                    ++receiveCosts().fetched;
                }
                bool attached = true;
                for (int i = 1, count = item->AttachmentCount(); i <= count && attached; ++i) {
                    const std::string name = item->AttachmentFileName(i);
                    // A large mail's parts are in temporary files, a small one's in memory.
                    const std::string* bytes = item->AttachmentBytes(i);
                    attached = (bytes ? mail.AddAttachmentBytes(*bytes, name)
                                      : mail.AddAttachment(item->AttachmentTempFile(i), name)) == 0;
                    // A part without a name is not named after its temporary file: it gets its
                    // generated name below.
                    if (attached && name.empty() && !bytes)
                        mail.AttachList->GetAt(mail.AttachList->GetCount() - 1)->Name.clear();
                }
                if (attached && mail.AttachList)
                    mail.AttachList->NameUnnamed();
                if (item->FromName().empty())
                    mail.From = item->From();
                else
                    mail.From = item->FromName() + "<" + item->From() + ">";
                mail.ReplyTo = item->ReplyTo();
                mail.To = item->To();
                mail.Cc = item->Cc();
                mail.Subject = item->Subject();
                mail.MessageID = messageId;
                mail.Body = item->Text();
                mail.Priority = item->Priority() + 2;
                mail.ServerRecvTime = mail.Record.ServerRecvTime = LocalSystemTime(item->TimeReceived());
                mail.ServerSendTime = mail.Record.ServerSendTime = sent;
                mail.Record.BoxID = BoxId::Inbox;
                mail.Record.RecvAttr = RecvAttr::Unread;
                mail.Record.SendAttr = SendAttr::None;
                mail.Attribute = RecvAttr::Unread;
                bool duplicate = false;
                if (messageId.empty()) {
                    PhaseTimer timer(receiveCosts().duplicate);
                    duplicate = m_account.IsDuplicateMailWithoutId(mail);
                }
                if (messageId.empty() && !duplicate)
                    announce();

                // A mail whose attachment cannot be kept is not stored without it.
                if (duplicate) {
                } else if (!attached) {
                    const std::string text = sj("添付ファイルを保存できないため、メールを受信できませんでした");
                    m_observer.status(text);
                    m_observer.speak(text);
                    result = -2;
                } else if (PhaseTimer timer(receiveCosts().store); m_account.StoreMailInBatch(&mail) == 0) {
                    if (m_pending++ == 0)
                        m_batchStart = std::chrono::steady_clock::now();
                    ++m_stored;
                    if (!messageId.empty())
                        m_storedIds.insert(messageId);
                    crashPoint("receive-stored");
                    if (log)
                        log->AddMail(mail);
                } else {
                    result = -2;
                }
                // The store holds the attachments now: their temporary files go at once.
                item->ReleaseBody();
            }
        } catch (const InetError& error) {
            m_observer.failure(error, sj("受信処理例外"), true);
            result = -1;
        } catch (const std::bad_alloc&) {
            // The mail stays on the server; the next one may fit.
            mail.Clear();
            const std::string text = sj("メモリが足りないため、メールを受信できませんでした");
            m_observer.status(text);
            m_observer.speak(text);
            result = -2;
        }
    }
    if (progressDue(m_mails->Count(), m_mails->Count() - index + 1))
        m_observer.progress(m_mails->Count(), m_mails->Count() - index + 1);
}

void ReceiveRun::commitBatch(bool final, int& result)
{
    if (m_pending == 0 ||
        (!final && m_pending < g_batchMails &&
         std::chrono::steady_clock::now() - m_batchStart < std::chrono::milliseconds(g_batchMilliseconds)))
        return;
    PhaseTimer timer(receiveCosts().store);
    if (m_account.CommitStoreBatch() != 0) {
        // The batch's mails stay on the server; the next run fetches them again.
        m_stored -= m_pending;
        m_batchLost = true;
        result = -2;
    }
    m_pending = 0;
}

bool ReceiveRun::IsHtmlFile(const std::string& path)
{
    std::ifstream file(std::filesystem::path(tv::cp::toUtf8(path)), std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size <= 12)
        return false;
    bool inDeclaration = false;
    for (std::streamoff blockStart = 0; blockStart < size; blockStart += 128) {
        char block[128] = {};
        file.clear();
        file.seekg(blockStart);
        file.read(block, sizeof block);
        if (file.bad())
            return false;
        for (int i = 0; i < 128; ++i) {
            const char c = block[i];
            if (inDeclaration) {
                if (c == '<')
                    return false;
                if (c == '>')
                    inDeclaration = false;
                continue;
            }
            if (c == '\t' || c == ' ' || c == '\r' || c == '\n')
                continue;
            if (c != '<')
                return false;
            char tag[8] = {};
            file.clear();
            file.seekg(blockStart + i);
            file.read(tag, sizeof tag);
            if (file.bad())
                return false;
            if (strncasecmp(tag, "<html", 5) == 0)
                return true;
            if (tag[1] == '!')
                inDeclaration = true;
        }
    }
    return false;
}
} // namespace tv
