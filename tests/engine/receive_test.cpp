// The receive run against a real POP3 server (Dovecot on loopback): storing, duplicates, the server
// clean-up, speech, notifications, failures, and a run killed in the middle.
#include "engine/core/Account.h"
#include "engine/core/Box.h"
#include "engine/core/MailData.h"
#include "engine/core/MailSet.h"
#include "engine/core/ReceiveRun.h"
#include "engine/api/Pvqs.h"
#include "engine/ui/NotifyWindowList.h"
#include "engine/ui/ReceiveDlg.h"
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "platform/ui/Message.h"
#include "shared/MessageDlg.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MailServers.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/SpeechTest.h"

#include <gmock/gmock.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using tv::cp::sj;
using tv::test::MailServers;
using tv::test::SpeechLog;

namespace fs = std::filesystem;

namespace {

// Drives CAccount::RunReceive and compares what has to agree afterwards: the inbox read back from
// the store, the mailbox on the server, the spoken texts and the notifications. This window
// collects the notifications as pairs of code and value; the fixture registers it before the test
// and removes it afterwards. Tests deliver composed mails and call run(), which clears the speech
// log and the notes first, so that expectations speak of the last run alone. The killed-run tests
// start a child that gets account file, port, certificate and batch size through environment
// variables, and then inspect the store and server it worked on.
class Receiver : public QWidget, public tv::ui::MessageTarget {
public:
    tv::ui::LRESULT windowProc(tv::ui::UINT message, tv::ui::WPARAM wParam, tv::ui::LPARAM lParam,
                               bool& handled) override
    {
        // Other messages go back to the caller as unhandled, so that the notes hold nothing but
        // engine notifications.
        if (message != tv::ui::WM_PVQS_NOTIFY) {
            handled = false;
            return 0;
        }
        notes.emplace_back(int(wParam), int(lParam));
        return 0;
    }
    std::vector<std::pair<int, int>> notes;
};

// The default Date and Received times lie five seconds apart, so a test can tell from the seconds
// which of the two headers filled a stored time.
struct TestMail {
    std::string subject; // UTF-8
    std::string body;    // UTF-8, CRLF lines
    std::string date = "Mon, 14 Dec 2026 10:00:00 +0900";
    std::string received = "Mon, 14 Dec 2026 10:00:05 +0900";
    // Left empty, this makes compose() write a Message-ID header without a value; mail() fills it
    // from the tag.
    std::string messageId;
    std::string attachment; // a file to attach, or none
};

// A mail as a sending client writes it (ISO-2022-JP, encoded words), with the test's date, Received
// and Message-ID lines.
std::string compose(const TestMail& m)
{
    // The client serves as a composer here: nothing is sent, and the text it would send is taken
    // from Compose().
    tv::inet::SmtpClient smtp;
    smtp.NewMail();
    smtp.SetFrom("suzuki@example.com");
    smtp.SetFromName(sj("鈴木 一郎"));
    smtp.SetTo(sj("山田 太郎 <taro@example.jp>"));
    smtp.SetCc("hanako@example.jp");
    smtp.SetSubject(sj(m.subject));
    smtp.SetText(sj(m.body));
    if (!m.attachment.empty())
        smtp.AttachFile(tv::cp::fromUtf8(m.attachment));
    std::string raw = smtp.Compose();
    // The pattern stops at the carriage return, so it covers one header line, and
    // format_first_only keeps lines further down, such as body text, as they are. A "$" in the
    // replacement would be read as a group reference.
    raw = std::regex_replace(raw, std::regex("Date: [^\r]*\r\n"), "Date: " + m.date + "\r\n",
                             std::regex_constants::format_first_only);
    raw = std::regex_replace(raw, std::regex("Message-ID: [^\r]*\r\n"), "Message-ID: " + m.messageId + "\r\n",
                             std::regex_constants::format_first_only);
    // The Received line goes on top, where a receiving server puts its own.
    return "Received: from mx.example.com by pop.example.jp; " + m.received + "\r\n" + raw;
}

// Gives each test its own server, account folder and registered window. Tests change the account's
// fields directly and then call run().
class ReceiveTest : public tv::test::SpeechTest {
protected:
    void SetUp() override
    {
        SpeechTest::SetUp();
        // No SMTP server is needed, since deliver() puts mails straight into the mailbox.
        servers = std::make_unique<MailServers>(MailServers::Options{.apop = false, .smtp = false});
        ASSERT_EQ(servers->error(), "");
        // The server's certificate has to be trusted before the first run, or a TLS connection to
        // it could not be verified.
        ASSERT_TRUE(tv::inet::addTrustedCaCertificates(servers->certificateFile()));
        store = (root() / "data" / "@MBX").string() + "/";
        account = std::make_unique<CAccount>();
        account->Title = "Work";
        ASSERT_EQ(account->CreateFolder(store), 0);
        // These settings are made on this object after its folder exists. The child process opens
        // the account from its file and sets them again for itself.
        account->Pop = "127.0.0.1";
        account->PopPort = servers->pop3Port();
        account->PopUser = MailServers::kUser;
        account->Poppass = MailServers::kPassword;
        EngineNotifyWindows().Add(&receiver);
    }

    void TearDown() override
    {
        // The window was registered by pointer, so it is taken out while it still exists; the base
        // class is torn down last, in reverse order of SetUp().
        EngineNotifyWindows().Remove(&receiver);
        account.reset();
        servers.reset();
        SpeechTest::TearDown();
    }

    void deliver(const TestMail& m) { servers->deliver(MailServers::kUser, compose(m)); }

    static TestMail mail(const std::string& tag,
                         const std::string& body = "本日の会議の資料です。\r\nよろしくお願いします。\r\n")
    {
        TestMail m;
        m.subject = "会議の件 " + tag;
        m.body = body;
        m.messageId = "<" + tag + "@example.com>";
        return m;
    }

    // The inbox's mails in the order they were stored (full: with bodies and attachment lists).
    std::vector<std::unique_ptr<CMailData>> inbox()
    {
        account->cact9_LoadBoxSet();
        // The set is built anew on each call, so it shows what the store holds now and not what an
        // earlier call saw.
        CMailSet set(account->Folder(), *account->BoxSet(), 1, 1);
        std::vector<std::unique_ptr<CMailData>> out;
        // Mails are numbered from 1, hence the inclusive bound. The unique_ptr takes over the
        // object GetMail returns.
        for (int i = 1; i <= set.GetMailCount(0); ++i)
            out.emplace_back(set.GetMail(i, true));
        // Sorting by MailID gives the order of storing, whatever order the set uses for display.
        std::sort(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a->Record.MailID < b->Record.MailID; });
        return out;
    }

    // Subjects are turned back into UTF-8, so that tests can compare them with plain literals.
    std::vector<std::string> inboxSubjects()
    {
        std::vector<std::string> out;
        for (const auto& m : inbox())
            out.push_back(tv::cp::toUtf8(m->Subject));
        return out;
    }

    // Clears the records of earlier runs, receives, and lets the posted notifications arrive
    // before it returns. Without that last step receiver.notes would lack them, and they could
    // turn up in the middle of the next run.
    int run(bool cancelDisabled = false)
    {
        SpeechLog::clear();
        receiver.notes.clear();
        int result = account->RunReceive(cancelDisabled);
        QCoreApplication::processEvents(); // the posted notifications
        return result;
    }

    std::unique_ptr<MailServers> servers;
    std::string store;
    std::unique_ptr<CAccount> account;
    Receiver receiver;
};

// Mails are delivered as A, B, C and stored as C, B, A, so stored[2] is the one with the
// attachment.
TEST_F(ReceiveTest, StoresEveryNewMailLastFirstWithItsTextsAndEmptiesTheServer)
{
    const fs::path pdf = root() / "資料.pdf";
    tv::test::writeFile(pdf, std::string("%PDF-1.4\n") + std::string(3000, 'x'));
    TestMail first = mail("A");
    first.attachment = pdf.string();
    deliver(first);
    deliver(mail("B", "短い本文\r\n"));
    deliver(mail("C", "①丁目～２番地\r\n㈱テスト\r\n"));
    // Turns on the log file that is read back further down.
    account->ReceiveLog = 1;

    EXPECT_EQ(run(), kReceiveComplete);

    const auto stored = inbox();
    ASSERT_EQ(stored.size(), 3u);
    // The last mail of the server first.
    EXPECT_EQ(stored[0]->Subject, sj("会議の件 C"));
    EXPECT_EQ(stored[1]->Subject, sj("会議の件 B"));
    EXPECT_EQ(stored[2]->Subject, sj("会議の件 A"));
    // The characters ①, ～ and ㈱ are easily lost or swapped in conversions between Japanese
    // encodings, so this body checks the way through ISO-2022-JP and back.
    EXPECT_EQ(stored[0]->GetBody(), sj("①丁目～２番地\r\n㈱テスト\r\n"));
    EXPECT_EQ(stored[1]->GetBody(), sj("短い本文\r\n"));
    const CMailData& one = *stored[2];
    EXPECT_EQ(stored[2]->GetBody(), sj("本日の会議の資料です。\r\nよろしくお願いします。\r\n"));
    EXPECT_EQ(one.From, sj("鈴木 一郎<suzuki@example.com>"));
    EXPECT_EQ(one.To, sj("山田 太郎 <taro@example.jp>"));
    EXPECT_EQ(one.Cc, "hanako@example.jp");
    EXPECT_EQ(one.MessageID, "<A@example.com>");
    EXPECT_EQ(one.Record.BoxID, 1);
    EXPECT_EQ(one.Record.RecvAttr, 2);
    EXPECT_EQ(one.Record.SendAttr, 0);
    EXPECT_EQ(one.Record.Priority, 2);
    // The stored time is local. 10:00 at +0900 is 01:00 UTC, so the expected hour is 10 on a
    // machine set to Japan and 1 on one set to UTC.
    EXPECT_EQ(one.Record.ServerSendTime.wHour,
              QDateTime::fromString("2026-12-14T01:00:00Z", Qt::ISODate).toLocalTime().time().hour());
    // Second 5 comes from the Received line; the Date header has second 0.
    EXPECT_EQ(one.Record.ServerRecvTime.wSecond, 5);
    ASSERT_EQ(stored[2]->GetAttachCount(), 1);
    std::string name;
    stored[2]->GetAttachName(name, 0, false);
    EXPECT_EQ(name, sj("資料.pdf"));
    // The attachment is saved under another name, so that the comparison reads what the store gave
    // back and not the file that was sent.
    const fs::path saved = root() / "saved.pdf";
    ASSERT_EQ(stored[2]->SaveAttachment(0, saved.string()), 0);
    EXPECT_EQ(tv::test::readFile(saved), tv::test::readFile(pdf));

    EXPECT_TRUE(servers->mailbox(MailServers::kUser).empty());
    EXPECT_THAT(tv::test::readFile(fs::path(account->Folder()) / "受信.log"), HasSubstr(sj("会議の件 B")));

    // The spoken numbers count the mails as they are taken: "1" belongs to mail C, the third on
    // the server.
    const std::vector<std::string> spoken = SpeechLog::texts();
    EXPECT_THAT(spoken, ElementsAre("受信開始", "サーバーには 3件のメールがあります　新着メールのチェック開始",
                                    "受信開始", "1", "2", "3", "3件のメールを受信しました"));
    // The end notification carries the number of mails stored, and so does the one for new mail.
    // The order matters: the end comes before the news that data changed.
    EXPECT_THAT(receiver.notes,
                ElementsAre(std::pair(PVQS_NOTIFY_RECV_BEGIN, 0), std::pair(PVQS_NOTIFY_RECV_END, 3),
                            std::pair(PVQS_NOTIFY_DATA_CHANGED, 0), std::pair(PVQS_NOTIFY_NEW_MAIL, 3)));
}

TEST_F(ReceiveTest, UnnamedPartsGetGeneratedNames)
{
    // The mail is written by hand because compose() attaches named files. The first unnamed part
    // is declared as octet-stream and starts with empty lines and blanks before its html tag; it
    // gets its extension from the content. The second gets .txt as text/plain.
    servers->deliver(
        MailServers::kUser,
        "From: a@example.com\r\nTo: taro@example.jp\r\nSubject: parts\r\nMessage-ID: <parts@example.com>\r\n"
        "Date: Mon, 14 Dec 2026 10:00:00 +0900\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nbody\r\n"
        "--b\r\nContent-Type: application/octet-stream\r\n\r\n\r\n\r\n  <HTML><BODY>page</BODY></HTML>\r\n"
        "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment\r\n\r\n11 bytes!!\r\n"
        "--b--\r\n");
    EXPECT_EQ(run(), kReceiveComplete);
    const auto stored = inbox();
    ASSERT_EQ(stored.size(), 1u);
    ASSERT_EQ(stored[0]->GetAttachCount(), 2);
    std::string html, other;
    stored[0]->GetAttachName(html, 0, false);
    stored[0]->GetAttachName(other, 1, false);
    // Never empty, never the temporary file's name: "添付" with the number and the type's extension.
    EXPECT_EQ(html, sj("添付1.htm"));
    EXPECT_EQ(other, sj("添付2.txt"));
    const fs::path saved = root() / "unnamed";
    ASSERT_EQ(stored[0]->SaveAttachment(1, saved.string()), 0);
    EXPECT_EQ(tv::test::readFile(saved), "11 bytes!!");
}

TEST_F(ReceiveTest, DuplicatesAreSkippedAndKeptMailsLeaveOnlyAfterTheirDays)
{
    account->PopStock = 1;
    // Mails stay on the server for 14 days after they were received.
    account->PopStockDays = 14;
    TestMail old = mail("old");
    // Twenty days is past the limit of 14, so this mail may leave the server as soon as it is
    // stored. Date and Received are moved together to keep the mail consistent.
    old.date = old.received = QDateTime::currentDateTime().addDays(-20).toString(Qt::RFC2822Date).toStdString();
    deliver(old);
    deliver(mail("new"));
    EXPECT_EQ(run(), kReceiveComplete);
    EXPECT_THAT(inboxSubjects(), ElementsAre("会議の件 new", "会議の件 old"));
    // Only the mail received more than 14 days ago left the server.
    ASSERT_EQ(servers->mailbox(MailServers::kUser).size(), 1u);
    EXPECT_THAT(servers->mailbox(MailServers::kUser)[0], HasSubstr("<new@example.com>"));

    // The same mail again is skipped; the same Message-ID with another send time is a new mail.
    TestMail resent = mail("new");
    resent.date = "Tue, 15 Dec 2026 09:30:00 +0900";
    deliver(resent);
    EXPECT_EQ(run(), kReceiveComplete);
    EXPECT_THAT(inboxSubjects(), ElementsAre("会議の件 new", "会議の件 old", "会議の件 new"));
    // The server now offers two mails with this id, but the count is 1: the copy already stored is
    // passed over.
    EXPECT_THAT(receiver.notes,
                ElementsAre(std::pair(PVQS_NOTIFY_RECV_BEGIN, 0), std::pair(PVQS_NOTIFY_RECV_END, 1),
                            std::pair(PVQS_NOTIFY_DATA_CHANGED, 0), std::pair(PVQS_NOTIFY_NEW_MAIL, 1)));

    // Nothing new: nothing stored, nothing posted.
    EXPECT_EQ(run(), kReceiveComplete);
    EXPECT_EQ(inbox().size(), 3u);
    EXPECT_EQ(SpeechLog::texts().back(), "新着メールはありません");
    // Begin and end are still posted, the end with 0; left out are the notifications for changed
    // data and new mail.
    EXPECT_THAT(receiver.notes, ElementsAre(std::pair(PVQS_NOTIFY_RECV_BEGIN, 0), std::pair(PVQS_NOTIFY_RECV_END, 0)));
    EXPECT_EQ(servers->mailbox(MailServers::kUser).size(), 2u);
}

TEST_F(ReceiveTest, AccountWithoutPasswordDoesNothing)
{
    deliver(mail("a"));
    account->Poppass.clear();
    // The run ends before it speaks, notifies or touches the mailbox, so an account that is not
    // fully set up stays silent.
    EXPECT_EQ(run(), 1);
    EXPECT_TRUE(SpeechLog::texts().empty());
    EXPECT_TRUE(receiver.notes.empty());
    EXPECT_EQ(servers->mailbox(MailServers::kUser).size(), 1u);
}

TEST_F(ReceiveTest, FailedLoginIsSpokenOrShownAndLeavesTheServerAlone)
{
    account->Poppass = "wrong-Pass-1";
    // With 0 the error has to be spoken, with 1 it has to appear in a message box and not be
    // spoken. Both ways must leave the mail on the server and the inbox empty.
    for (int showComError : {0, 1}) {
        SCOPED_TRACE(showComError);
        // A fresh server each time: Dovecot slows down repeated failed logins.
        servers = std::make_unique<MailServers>(MailServers::Options{.apop = false, .smtp = false});
        ASSERT_EQ(servers->error(), "");
        ASSERT_TRUE(tv::inet::addTrustedCaCertificates(servers->certificateFile()));
        // The new server listens on a port of its own, so the account has to follow it.
        account->PopPort = servers->pop3Port();
        deliver(mail("a"));
        account->ShowComError = showComError;
        std::string boxText;
        // The message box keeps run() from returning until it is closed. The timer fires in the
        // event loop that runs meanwhile, notes the box's text and answers with OK; without it the
        // test would hang.
        QTimer closer;
        closer.setInterval(10);
        QObject::connect(&closer, &QTimer::timeout, [&] {
            // The cast gives null for other top-level windows, and the visibility check leaves out
            // a box that is already closed.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = dynamic_cast<CMessageDlg*>(w); box && box->isVisible()) {
                    boxText = box->m_text;
                    box->done(tv::ui::IDOK);
                }
        });
        closer.start();
        EXPECT_EQ(run(), 0);
        closer.stop();
        const std::vector<std::string> spoken = SpeechLog::texts();
        const bool spokenError = std::any_of(spoken.begin(), spoken.end(), [](const std::string& s) {
            return s.find("ログインできませんでした") != std::string::npos;
        });
        if (showComError) {
            EXPECT_FALSE(spokenError);
            // Both numbers are one value: 80040205h read as a signed 32-bit integer is
            // -2147220987.
            EXPECT_THAT(boxText, HasSubstr("RESULT : -2147220987 ( 80040205h )\n\n"));
            EXPECT_THAT(boxText, HasSubstr(sj("ログインできませんでした")));
        } else {
            EXPECT_TRUE(spokenError);
            EXPECT_EQ(boxText, "");
        }
        // The error is the last word: "no new mail" would tell that the server was checked.
        EXPECT_THAT(spoken, Not(::testing::Contains("新着メールはありません")));
        // The password must not be heard, not even as part of an error text from the server.
        for (const std::string& s : spoken)
            EXPECT_THAT(s, Not(HasSubstr("wrong-Pass-1")));
        EXPECT_THAT(receiver.notes,
                    ElementsAre(std::pair(PVQS_NOTIFY_RECV_BEGIN, 0), std::pair(PVQS_NOTIFY_RECV_END, 0)));
        EXPECT_EQ(servers->mailbox(MailServers::kUser).size(), 1u);
    }
    EXPECT_TRUE(inbox().empty());
}

TEST_F(ReceiveTest, EscapeBeforeTheListingCancelsTheRun)
{
    deliver(mail("a"));
    // The shot is set up before run(), which does not return until the receive is over. It fires
    // in the run's own event loop, finds the visible receive dialog and presses Escape there.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (dynamic_cast<CReceiveDlg*>(w) && w->isVisible())
                QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_EQ(run(), kReceiveCancelled);
    // The line about the number of mails on the server is missing, which shows that the run
    // stopped before the listing.
    EXPECT_THAT(SpeechLog::texts(), ElementsAre("受信開始", "パス", "新着メールはありません"));
    EXPECT_TRUE(inbox().empty());
    EXPECT_EQ(servers->mailbox(MailServers::kUser).size(), 1u);
}

TEST_F(ReceiveTest, MailThatCannotBeFetchedIsSkippedAndTheServerKeepsEverything)
{
    deliver(mail("first"));
    deliver(mail("second"));
    deliver(mail("third"));
    // Once the mails are listed (before any is fetched), the last one to be processed disappears from
    // the server.
    QTimer remover;
    // The speech log is polled every millisecond, because the spoken count of mails is the sign
    // that the listing is done.
    remover.setInterval(1);
    int removed = 0;
    QObject::connect(&remover, &QTimer::timeout, [&] {
        const auto spoken = SpeechLog::texts();
        const bool listed = std::any_of(spoken.begin(), spoken.end(),
                                        [](const std::string& s) { return s.starts_with("サーバーには 3件"); });
        // The check for 0 ends the removing after the first success; the assertion below makes
        // sure that it took place, as the test would prove nothing otherwise.
        if (removed == 0 && listed)
            removed = servers->removeMails(MailServers::kUser, "<first@example.com>");
    });
    remover.start();
    EXPECT_EQ(run(), kReceiveComplete);
    remover.stop();
    ASSERT_EQ(removed, 1);
    EXPECT_THAT(inboxSubjects(), ElementsAre("会議の件 third", "会議の件 second"));
    // Three were delivered and one was taken away by the test, so two remain: a single failed
    // fetch holds back the deletion of the mails that were stored as well.
    EXPECT_EQ(servers->mailbox(MailServers::kUser).size(), 2u); // nothing deleted
    EXPECT_THAT(receiver.notes.at(1), std::pair(PVQS_NOTIFY_RECV_END, 2));

    // The next run finds the two stored already and deletes them.
    EXPECT_EQ(run(), kReceiveComplete);
    // The count stays at 2 although both mails were offered again.
    EXPECT_EQ(inbox().size(), 2u);
    EXPECT_TRUE(servers->mailbox(MailServers::kUser).empty());
}

// Runs the receive in a child process (this binary again, see CrashChild) and kills it with SIGKILL
// while it stores; nothing may be lost and the next run stores the rest exactly once.
TEST_F(ReceiveTest, RunKilledInTheMiddleLosesNoMail)
{
    constexpr int kMails = 50;
    // Forty lines per mail let the data file grow in steps large enough to tell from its size how
    // far the child has come.
    std::string body;
    for (int line = 0; line < 40; ++line)
        body += "明日の打ち合わせは十時からです。資料をご確認ください。\r\n";
    for (int i = 1; i <= kMails; ++i)
        deliver(mail("m" + std::to_string(i), body));
    const fs::path dataFile = account->DataPath();
    // The size of the data file before any mail is the base from which the child's progress is
    // measured.
    const auto emptySize = fs::file_size(dataFile);

    // The variables have to be set before the child starts, since it inherits the environment as
    // it is then.
    setenv("TAVREL_RECEIVE_CHILD", (account->Folder() + "MBX.acd").c_str(), 1);
    setenv("TAVREL_RECEIVE_PORT", std::to_string(servers->pop3Port()).c_str(), 1);
    setenv("TAVREL_RECEIVE_CA", servers->certificateFile().c_str(), 1);
    setenv("TAVREL_RECEIVE_BATCH", "4", 1); // ten mails in the data file: at least two batches committed
    const pid_t child = tv::test::startChild("receive");
    // Cleared at once, so that a child started by another test does not inherit this account or
    // batch size.
    unsetenv("TAVREL_RECEIVE_CHILD");
    unsetenv("TAVREL_RECEIVE_BATCH");
    ASSERT_NE(child, -1);
    // Kill once about ten mails are in the data file.
    const size_t tenMails = 10 * sj(body).size();
    bool killed = false;
    // The loop looks at the file size about once a millisecond and gives up after 60000 turns, at
    // least a minute, if the file does not grow that far.
    for (int i = 0; i < 60000 && !killed; ++i) {
        std::error_code ec;
        if (fs::file_size(dataFile, ec) > emptySize + tenMails) {
            kill(child, SIGKILL);
            killed = true;
        } else {
            usleep(1000);
        }
    }
    int status = 0;
    // Waiting makes sure that the child is gone, and its file locks with it, before the store is
    // opened here. The status then tells whether the signal ended it or whether it had finished by
    // itself.
    waitpid(child, &status, 0);
    ASSERT_TRUE(killed);
    ASSERT_TRUE(WIFSIGNALED(status));

    const auto partly = inboxSubjects();
    // Both bounds are strict: with no mail stored or with all fifty, the kill did not fall into
    // the middle and the checks below would show nothing.
    ASSERT_GT(partly.size(), 0u);
    ASSERT_LT(partly.size(), size_t(kMails));
    // Nothing left the server that is not stored.
    const auto left = servers->mailbox(MailServers::kUser);
    for (int i = 1; i <= kMails; ++i) {
        const std::string id = "<m" + std::to_string(i) + "@example.com>";
        const bool onServer = std::any_of(left.begin(), left.end(),
                                          [&](const std::string& raw) { return raw.find(id) != std::string::npos; });
        const bool stored = std::find(partly.begin(), partly.end(), "会議の件 m" + std::to_string(i)) != partly.end();
        // A mail may be in both places, stored but not yet deleted from the server. Being in
        // neither is the loss this test looks for.
        EXPECT_TRUE(onServer || stored) << id;
    }

    EXPECT_EQ(run(), kReceiveComplete);
    auto subjects = inboxSubjects();
    ASSERT_EQ(subjects.size(), size_t(kMails));
    // Once sorted, equal subjects are neighbours, and adjacent_find returns the end if there are
    // none. Together with the count of fifty, this shows that each mail was stored exactly once.
    std::sort(subjects.begin(), subjects.end());
    EXPECT_EQ(std::adjacent_find(subjects.begin(), subjects.end()), subjects.end());
    for (const auto& m : inbox())
        EXPECT_EQ(m->GetBody(), sj(body));
    EXPECT_TRUE(servers->mailbox(MailServers::kUser).empty());
}

// A run killed inside a group commit (batches of four mails): every mail is stored or still on the
// server, no row is there without its attachment list, and the next run stores the rest once.
TEST_F(ReceiveTest, RunKilledInsideABatchLosesNothingAndLeavesNoRowWithoutItsList)
{
    // With batches of four, ten mails make groups of 4, 4 and 2.
    constexpr int kMails = 10;
    const fs::path attached = root() / "資料.pdf";
    tv::test::writeFile(attached, std::string("%PDF-1.4\n") + std::string(2000, 'x'));
    // The number after # tells at which passing of the point the child dies. For
    // "receive-stored#6", mails five and six belong to the second batch, which is not committed
    // yet, so just the four mails of the first batch count.
    const struct {
        const char* point;
        size_t durable; // mails stored when the process dies
    } cases[] = {
        {"store-list#3", 0},      // third list written, nothing committed yet
        {"batch-synced#2", 4},    // second batch synced but not committed
        {"batch-committed#1", 4}, // first batch committed
        {"receive-stored#6", 4},  // second mail of the second batch stored
    };
    setenv("TAVREL_RECEIVE_PORT", std::to_string(servers->pop3Port()).c_str(), 1);
    setenv("TAVREL_RECEIVE_CA", servers->certificateFile().c_str(), 1);
    setenv("TAVREL_RECEIVE_BATCH", "4", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        // Clears what a failed earlier case may have left; the pattern is the common end of the
        // Message-IDs from mail().
        servers->removeMails(MailServers::kUser, "@example.com>");
        for (int i = 1; i <= kMails; ++i) {
            TestMail m = mail("k" + std::to_string(i));
            // Mails with even numbers carry the attachment, so the check notices a list that is
            // missing as well as one that ended up with the wrong mail.
            if (i % 2 == 0)
                m.attachment = attached.string();
            deliver(m);
        }
        // Each point gets a new account in a folder of its own, so that mails of the case before
        // do not count as duplicates. It replaces the fixture's account, which run() and inbox()
        // work on.
        account = std::make_unique<CAccount>();
        ASSERT_EQ(account->CreateFolder((root() / "data" / c.point / "@MBX").string() + "/"), 0);
        account->Pop = "127.0.0.1";
        account->PopPort = servers->pop3Port();
        account->PopUser = MailServers::kUser;
        account->Poppass = MailServers::kPassword;

        setenv("TAVREL_RECEIVE_CHILD", (account->Folder() + "MBX.acd").c_str(), 1);
        ASSERT_TRUE(tv::test::childKilledAt("receive", c.point));
        unsetenv("TAVREL_RECEIVE_CHILD");

        // Used twice per case: after the kill with the durable count, after the next run with all
        // ten. A failed ASSERT in here leaves the lambda and not the test.
        auto checkStored = [&](size_t expected) {
            const auto stored = inbox();
            ASSERT_EQ(stored.size(), expected);
            const auto left = servers->mailbox(MailServers::kUser);
            for (int i = 1; i <= kMails; ++i) {
                const std::string tag = "k" + std::to_string(i);
                const auto found = std::find_if(stored.begin(), stored.end(), [&](const auto& m) {
                    return m->MessageID == "<" + tag + "@example.com>";
                });
                const bool onServer = std::any_of(left.begin(), left.end(), [&](const std::string& raw) {
                    return raw.find("<" + tag + "@example.com>") != std::string::npos;
                });
                EXPECT_TRUE(onServer || found != stored.end()) << tag;
                if (found == stored.end())
                    continue;
                EXPECT_EQ((*found)->GetBody(), sj("本日の会議の資料です。\r\nよろしくお願いします。\r\n")) << tag;
                // This is where a row without its attachment list would show: an even mail has to
                // have one attachment, an odd one none.
                ASSERT_EQ((*found)->GetAttachCount(), i % 2 == 0 ? 1 : 0) << tag;
                if (i % 2 == 0) {
                    const fs::path saved = root() / "saved.pdf";
                    ASSERT_EQ((*found)->SaveAttachment(0, saved.string()), 0) << tag;
                    EXPECT_EQ(tv::test::readFile(saved), tv::test::readFile(attached)) << tag;
                }
            }
        };
        checkStored(c.durable);
        // Even mails already committed are still on the server, because deleting waits until the
        // mails are fetched and stored. The next run recognises them, stores the rest and then
        // empties the mailbox.
        EXPECT_EQ(servers->mailbox(MailServers::kUser).size(), size_t(kMails)); // nothing deleted

        EXPECT_EQ(run(), kReceiveComplete);
        checkStored(kMails);
        EXPECT_TRUE(servers->mailbox(MailServers::kUser).empty());
    }
    unsetenv("TAVREL_RECEIVE_BATCH");
}

TEST_F(ReceiveTest, MailsWithoutMessageIdOrDateAreStoredOnceAndNeverMerged)
{
    // compose() writes both headers, so they are cut out of the finished text afterwards. With an
    // empty date the header reads "Date: " and nothing more, which the pattern still matches.
    auto deliverWithout = [&](const std::string& tag, const std::string& body, const std::string& date, bool id) {
        TestMail m = mail(tag, body);
        m.date = date;
        std::string raw = compose(m);
        if (!id)
            raw = std::regex_replace(raw, std::regex("Message-ID: [^\r]*\r\n"), "");
        if (date.empty())
            raw = std::regex_replace(raw, std::regex("Date: [^\r]*\r\n"), "");
        servers->deliver(MailServers::kUser, raw);
    };
    const std::string date = "Mon, 14 Dec 2026 10:00:00 +0900";
    // Each of the six mails differs from the others in text, subject, date or id. A comparison
    // that looked at too few of these would merge two of them, and the count would fall below six.
    deliverWithout("same", "本文一\r\n", date, false);
    deliverWithout("same", "本文二\r\n", date, false); // only the text differs
    deliverWithout("same", "本文一\r\n", "", false);   // no date
    deliverWithout("other", "本文一\r\n", "", false);
    deliverWithout("dated", "本文一\r\n", "", true);             // a Message-ID and no date
    deliverWithout("unreadable", "本文一\r\n", "someday", true); // a Message-ID and a date nobody can read
    account->PopStock = 1;                                       // the mails stay on the server
    // The long stay makes the server offer the same six mails on every pass.
    account->PopStockDays = 3650;
    // The first pass stores the six mails, the second and third must recognise them. A mail
    // without id or date that was not recognised would raise the count with each pass.
    for (int pass = 1; pass <= 3; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(run(), kReceiveComplete);
        EXPECT_EQ(inbox().size(), 6u);
        if (pass > 1) {
            EXPECT_EQ(SpeechLog::texts().back(), "新着メールはありません");
        }
    }
}

TEST_F(ReceiveTest, AccountRemembersTlsAndRefusesAServerThatDropsIt)
{
    deliver(mail("a"));
    ASSERT_EQ(run(), kReceiveComplete);
    // A second object is read from the account file, which shows that the knowledge about TLS was
    // saved and does not live in the first object alone.
    CAccount reloaded(account->Folder() + "MBX.acd");
    EXPECT_TRUE(reloaded.PopTlsExpected());

    // Someone in between strips STLS from the capabilities and offers APOP with a timestamp of his
    // choosing: no login of any kind leaves, and the user hears why.
    tv::test::ScriptedServer stripped("+OK ready <1.2@host>\r\n", {{"CAPA", "+OK\r\nUSER\r\nUIDL\r\n.\r\n"}});
    // CAPA is the one command in the script, and its answer lacks STLS. The account has seen TLS
    // before, so the run has to stop here and not fall back to a plain login.
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(stripped.mismatch(), "");
    EXPECT_TRUE(stripped.done());
    // The lines that reached the server are searched for the start of a login in any of the three
    // forms, as even a user name must not go out unencrypted.
    for (const std::string& line : stripped.received())
        EXPECT_FALSE(line.starts_with("USER") || line.starts_with("PASS") || line.starts_with("APOP")) << line;
    const auto spoken = SpeechLog::texts();
    ASSERT_FALSE(spoken.empty());
    EXPECT_THAT(spoken.back(), HasSubstr("パスワードを守るため接続を中止しました"));
}

// The child of the killed-run tests: receives into the account file's store, in batches of
// TAVREL_RECEIVE_BATCH mails.
TAVREL_TEST_CHILD(receive)
{
    // Without the path this process was not started by one of the tests above, and it ends with a
    // code of its own before touching a store.
    const char* path = std::getenv("TAVREL_RECEIVE_CHILD");
    if (!path)
        return 2;
    // Without the variable the run keeps its usual limits.
    if (const char* batch = std::getenv("TAVREL_RECEIVE_BATCH"))
        tv::ReceiveRun::setBatchLimits(std::atoi(batch), 60000);
    // Certificate and port are taken without a check, so a test has to set both before it starts
    // the child.
    tv::inet::addTrustedCaCertificates(std::getenv("TAVREL_RECEIVE_CA"));
    CAccount account(path);
    account.Pop = "127.0.0.1";
    account.PopPort = std::atoi(std::getenv("TAVREL_RECEIVE_PORT"));
    account.PopUser = MailServers::kUser;
    account.Poppass = MailServers::kPassword;
    // The true is the switch that run() calls cancelDisabled: no one is there to cancel, and the
    // end has to come from the kill.
    account.RunReceive(true);
    return 0;
}

} // namespace
