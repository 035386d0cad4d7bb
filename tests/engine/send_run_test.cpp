// The send run and the send-and-receive session against real servers (Exim taking SMTP with
// authentication, Dovecot serving the mailboxes it delivers to).

#include "engine/core/Account.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "engine/api/Pvqs.h"
#include "engine/ui/Dialup.h"
#include "engine/ui/NotifyWindowList.h"
#include "engine/ui/SendDlg.h"
#include "engine/core/StoredValues.h"
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "platform/os/Paths.h"
#include "platform/os/Version.h"
#include "platform/ui/Message.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"
#include "tests/engine/NotifyRecorder.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MailServers.h"
#include "tests/support/ModalTest.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/TestEnv.h"

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <sqlite3.h>
#include <memory>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using tv::cp::sj;
using tv::test::MailServers;
using tv::test::SpeechLog;

namespace {

// Runs the engine's send run and combined send-and-receive session end to end and checks what mail
// servers, store, notifications and speech each show afterwards. Set-up starts the servers,
// creates an account pointing at them and registers a recording window; a test then queues mails,
// calls RunSend or SendAndReceive, and reads the mailboxes and the reopened database.
// Notifications and spoken texts pile up in shared recorders, so a test that makes a second run
// clears them first. Part of the notifications is posted, so tests pump the event queue before
// they compare codes. The run blocks its caller, so boxes and cancel keys are answered by handlers
// installed beforehand.
class SendRunTest : public tv::test::TavrelTest {
protected:
    // The servers must be up before newAccount, which copies their port numbers into the account.
    // An ASSERT inside newAccount ends that helper alone, and set-up goes on after it. The speech
    // log is cleared last so that tests see their own texts.
    void SetUp() override
    {
        TavrelTest::SetUp();
        LoadSpeechApi();
        servers = std::make_unique<MailServers>();
        ASSERT_EQ(servers->error(), "");
        ASSERT_TRUE(tv::inet::addTrustedCaCertificates(servers->certificateFile()));
        newAccount();
        EngineNotifyWindows().Add(&window);
        SpeechLog::clear();
    }
    // Undoes the set-up from the user's side down: the window leaves the notification list while
    // it still exists, and the account goes before the servers it points to.
    void TearDown() override
    {
        EngineNotifyWindows().Remove(&window);
        account.reset();
        servers.reset();
        FreeSpeechApi();
        TavrelTest::TearDown();
    }

    // A fresh account in the store that sends through the test server with the POP3 login.
    void newAccount()
    {
        // Tests that call this again count the rows of the new account alone, so each call has to
        // yield an empty store. The servers are not restarted and keep the mails of earlier
        // rounds.
        account = std::make_unique<CAccount>();
        account->Title = "taro";
        ASSERT_EQ(account->CreateFolder(tv::os::fromFsPath(root() / "data" / "@MBX") + "/"), 0);
        account->Smtp = "127.0.0.1";
        account->SmtpPort = servers->smtpPort();
        account->Pop = "127.0.0.1";
        account->PopPort = servers->pop3Port();
        account->PopUser = MailServers::kUser;
        account->Poppass = MailServers::kPassword;
        account->SmtpAuth = 1;
        account->FromName = sj("山田太郎");
        account->FromMail = "taro@example.jp";
    }

    // Queues a mail in the outbox the way the compose window does.
    void queue(const std::string& to, const std::string& subject, const std::string& from = {},
               const std::string& bcc = {})
    {
        CMailData mail;
        mail.Clear();
        mail.To = to;
        mail.Bcc = bcc;
        mail.From = from;
        mail.Subject = subject;
        mail.SetBody(sj("本文 ") + subject + "\r\n");
        // True as the second argument stores the row in box 2 with SendAttr 2, which a send run
        // picks up. False gives SendAttr 3, a draft the run passes over.
        ASSERT_EQ(account->SubmitMail(&mail, true, false), 0);
    }

    // Reads through a database object of its own, so the result is what was really stored. The
    // records are copied out before the array is freed. The checks are EXPECT because a gtest
    // ASSERT cannot be used in a function that returns a value.
    std::vector<MailRecord> rows()
    {
        CMailDatabase db;
        EXPECT_EQ(db.Open(account->DbPath(), account->DataPath(), 0), 0);
        MailRecord* array = nullptr;
        int count = 0;
        EXPECT_EQ(db.LoadMails(&array, count), 0);
        std::vector<MailRecord> out(array, array + count);
        FreeRecordArray(array);
        return out;
    }

    // Answers the next message box with OK once it shows, keeping its caption and text.
    static void answerNextBox(std::string& title, std::string& text)
    {
        // Must be called before the run that raises the box, since that run does not return until
        // the box is closed. The handler holds references, so both strings have to outlive the
        // box.
        tv::test::onModal<CMessageDlg>([&title, &text](CMessageDlg& box) {
            title = box.m_title;
            text = box.m_text;
            box.done(tv::ui::IDOK);
        });
    }

    std::unique_ptr<MailServers> servers;
    std::unique_ptr<CAccount> account;
    // Keeps the codes in order of arrival, with the time of each at the same index in times.
    Receiver window;
};

TEST_F(SendRunTest, QueuedMailsGoThroughAuthenticatedSmtpIntoTheSentBox)
{
    // One mail with two recipients: together with the second mail, taro's mailbox ends up with 1
    // copy and hanako's with 2, while the run counts 2 mails sent, not 3.
    queue("taro@example.jp;hanako@example.jp", "first", sj("山田 <taro@example.jp>"));
    queue("hanako@example.jp", "second");
    CMailData draft;
    draft.Clear();
    draft.To = "hanako@example.jp";
    draft.Subject = "draft";
    ASSERT_EQ(account->SubmitMail(&draft, false, false), 0);
    account->SendLog = 1;

    EXPECT_EQ(account->RunSend(), 0);
    QCoreApplication::processEvents(); // the posted data change

    ASSERT_TRUE(servers->waitForMails(MailServers::kUser, 1));
    ASSERT_TRUE(servers->waitForMails(MailServers::kOtherUser, 2));
    const std::string toTaro = servers->mailbox(MailServers::kUser)[0];
    EXPECT_THAT(toTaro, HasSubstr("Subject: first"));
    // The semicolon list of the queued mail becomes a comma list in the header, with the second
    // address folded onto a continuation line that starts with a space.
    EXPECT_THAT(toTaro, HasSubstr("To: taro@example.jp,\n hanako@example.jp\n"));
    EXPECT_THAT(toTaro, HasSubstr("<taro@example.jp>"));
    EXPECT_THAT(toTaro, HasSubstr("\nX-XMailer: Tavrel " + std::to_string(TAVREL_VERSION_MAJOR) + "." +
                                  std::to_string(TAVREL_VERSION_MINOR) + "\n"));
    EXPECT_THAT(servers->smtpLog(), HasSubstr("A=")) << "logged in with the POP3 account";

    int sent = 0;
    for (const MailRecord& r : rows()) {
        SCOPED_TRACE(r.Subject);
        if (std::string(r.Subject) == "draft") {
            EXPECT_EQ(r.BoxID, 2);
            EXPECT_EQ(r.SendAttr, 3);
            continue;
        }
        ++sent;
        EXPECT_EQ(r.BoxID, 3);
        EXPECT_EQ(r.SendAttr, 1);
        EXPECT_NE(r.ServerSendTime.wYear, 0);
        // SYSTEMTIME is eight 16-bit fields without padding, so comparing bytes compares the whole
        // time down to the millisecond. Both columns must carry the same stamp.
        EXPECT_EQ(std::memcmp(&r.ServerSendTime, &r.ServerRecvTime, sizeof(SYSTEMTIME)), 0);
    }
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(window.codes, (std::vector<int>{PVQS_NOTIFY_SEND_BEGIN, PVQS_NOTIFY_DATA_CHANGED, PVQS_NOTIFY_SEND_END}))
        << "the posted data change arrives while the result is spoken";
    // This is the count carried by the notification, not how often it came: codes holds a single
    // SEND_END, and the value is 2 for the two mails.
    EXPECT_EQ(window.countOf(PVQS_NOTIFY_SEND_END), 2);
    EXPECT_EQ(SpeechLog::texts(), (std::vector<std::string>{"送信開始", "2件のメールを送信しました"}));
    const std::string log = tv::test::readFile(tv::os::toFsPath(account->Folder() + sj("送信.log")));
    EXPECT_THAT(log, HasSubstr("first"));
    EXPECT_THAT(log, HasSubstr("second"));

    // Nothing queued any more: nothing happens.
    window.codes.clear();
    SpeechLog::clear();
    // With only the draft left in box 2 the run returns 1 and ends before its first notification
    // and its first spoken text.
    EXPECT_EQ(account->RunSend(), 1);
    EXPECT_TRUE(window.codes.empty());
    EXPECT_TRUE(SpeechLog::texts().empty());
}

TEST_F(SendRunTest, RefusedMailsStayQueuedAndTheErrorIsSpoken)
{
    struct Case {
        const char* name;
        int authId; // 1: the SMTP credentials below
        const char* password;
        const char* to;
        int sentToHanako;   // mails that arrive
        const char* spoken; // the error heard
    };
    const Case cases[] = {
        {"unknown recipient", 0, "", "nobody@example.jp", 1, "SMTPサーバーが宛先を受け付けませんでした"},
        {"wrong SMTP password", 1, "wrong", "hanako@example.jp", 0, "SMTP認証に失敗しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newAccount();
        window.codes.clear();
        SpeechLog::clear();
        // The mailbox still holds the mails of the previous case, so arrivals are measured as
        // growth from here.
        const size_t before = servers->mailbox(MailServers::kOtherUser).size();
        // With 0 the run logs in with the POP3 account, so the first case gets as far as the
        // recipient check and its good mail arrives. With 1 it uses the two fields below, and the
        // wrong password stops both mails.
        account->SmtpAuthId = c.authId;
        account->SmtpAuthUser = MailServers::kUser;
        account->SmtpAuthPass = c.password;
        queue("hanako@example.jp", "fine");
        queue(c.to, "refused");

        EXPECT_EQ(account->RunSend(), 0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(servers->waitForMails(MailServers::kOtherUser, before + size_t(c.sentToHanako)));
        // The wait is for the expected number; this exact comparison catches a mail that arrived
        // in addition to it.
        EXPECT_EQ(servers->mailbox(MailServers::kOtherUser).size(), before + size_t(c.sentToHanako));
        int queued = 0;
        for (const MailRecord& r : rows())
            queued += r.BoxID == 2 && r.SendAttr == 2;
        // An unknown recipient leaves 2 - 1 = 1 mail queued, since the good one moved on; a
        // refused login leaves 2 - 0 = 2.
        EXPECT_EQ(queued, 2 - c.sentToHanako);
        const auto texts = SpeechLog::texts();
        // Start, error and result make three texts. The refused login holds back two mails but is
        // spoken once. This is an ASSERT because the next lines index into the list.
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_THAT(texts[1], HasSubstr(c.spoken));
        EXPECT_EQ(texts[2], std::to_string(c.sentToHanako) + "件のメールを送信しました");
        // A failed connection posts no data change.
        EXPECT_EQ(std::count(window.codes.begin(), window.codes.end(), int(PVQS_NOTIFY_DATA_CHANGED)),
                  c.sentToHanako ? 1 : 0);
    }
}

TEST_F(SendRunTest, UnreadableTextOrFailedMoveIsNeverSilent)
{
    // A queued mail whose text block cannot be read is not sent (neither empty nor with cut headers).
    queue("hanako@example.jp", "unreadable");
    {
        CMailDatabase db;
        ASSERT_EQ(db.Open(account->DbPath(), account->DataPath(), 0), 0);
        MailRecord rec{};
        ASSERT_EQ(db.GetMailAt(1, rec), 0);
        // 1 << 24 is an offset of 16,777,216 bytes, far past the end of a data file holding one
        // short mail. The update below passes no text, so the row keeps this position.
        rec.MailBase = 1 << 24; // beyond the data file
        ASSERT_EQ(db.UpdateMail(rec, nullptr, 0), 0);
    }
    // Taken before both runs of this test. The later wait for before + 1 counts on the first run
    // having delivered nothing.
    const size_t before = servers->mailbox(MailServers::kOtherUser).size();
    SpeechLog::clear();
    EXPECT_EQ(account->RunSend(), 0);
    EXPECT_THAT(SpeechLog::texts(), ::testing::Contains(HasSubstr("本文を読み取れないメールは送信しませんでした")));
    EXPECT_EQ(SpeechLog::texts().back(), "0件のメールを送信しました");
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].BoxID, 2);
    EXPECT_EQ(rows()[0].SendAttr, 2);

    // A sent mail that cannot be moved into the sent box is reported: it would go again next time.
    newAccount();
    queue("hanako@example.jp", "sent but not moved");
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(tv::cp::toUtf8(account->DbPath()).c_str(), &raw), SQLITE_OK);
        // A trigger is stored in the database itself, so it also fires for the engine's own
        // connection. It aborts just those updates that put a row into box 3; the mail can still
        // be queued, read and sent.
        const std::string trigger = "CREATE TRIGGER refuse_sent BEFORE UPDATE ON \"メールデータ\" "
                                    "WHEN NEW.\"ボックスＩＤ\" = 3 BEGIN SELECT RAISE(ABORT, 'full'); END";
        // EXPECT lets the test go on to close the handle even if the trigger could not be created.
        EXPECT_EQ(sqlite3_exec(raw, trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(raw);
    }
    SpeechLog::clear();
    EXPECT_EQ(account->RunSend(), 0);
    EXPECT_TRUE(servers->waitForMails(MailServers::kOtherUser, before + 1));
    EXPECT_THAT(SpeechLog::texts(), ::testing::Contains(HasSubstr("送信済みボックスに移せませんでした")));
}

TEST_F(SendRunTest, WithShowComErrorTheErrorIsShownInABox)
{
    account->ShowComError = 1;
    queue("nobody@example.jp", "refused");
    std::string title, text;
    answerNextBox(title, text);
    EXPECT_EQ(account->RunSend(), 0);
    EXPECT_EQ(title, sj("エンコード 送信処理例外"));
    char head[64];
    // The box shows the same code twice, as a signed decimal and as eight hex digits; a code of -1
    // would read "-1 ( FFFFFFFFh )". The cast is there because %X takes an unsigned value.
    std::snprintf(head, sizeof head, "RESULT : %d ( %08Xh )\n\n", int(tv::inet::kErrRecipient),
                  unsigned(tv::inet::kErrRecipient));
    EXPECT_THAT(text, ::testing::StartsWith(head));
    EXPECT_THAT(text, HasSubstr("nobody@example.jp"));
}

TEST_F(SendRunTest, TheSeparateSmtpIdLogsIn)
{
    account->SmtpAuthId = 1;
    account->SmtpAuthUser = MailServers::kSmtpUser;
    account->SmtpAuthPass = MailServers::kSmtpPassword;
    account->Poppass = "not-the-smtp-password"; // a login with the POP3 account would be refused
    queue("hanako@example.jp", "by relay id");

    EXPECT_EQ(account->RunSend(), 0);
    ASSERT_TRUE(servers->waitForMails(MailServers::kOtherUser, 1));
    EXPECT_THAT(servers->mailbox(MailServers::kOtherUser)[0], HasSubstr("Subject: by relay id"));
    // Exim's arrival line gives the login as authenticator, colon and user name, followed by the
    // size field S=. Matching from the colon to S= pins the whole user name.
    EXPECT_TRUE(servers->waitForSmtpLog(std::string(":") + MailServers::kSmtpUser + " S=")) << servers->smtpLog();
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].BoxID, 3);
    EXPECT_EQ(stored[0].SendAttr, 1);
    EXPECT_EQ(SpeechLog::texts().back(), "1件のメールを送信しました");
}

TEST_F(SendRunTest, AFailedConnectionLeavesTheMailQueuedAndReportsIt)
{
    account->SmtpPort = 1; // nothing listens there
    queue("hanako@example.jp", "waits");
    const std::string reason = sj("サーバーに接続できませんでした 127.0.0.1:1");
    // One queued mail serves both rounds, because the failed first round leaves it in the outbox.
    // That is why the row count is still 1 in the second.
    for (const int showComError : {0, 1}) {
        SCOPED_TRACE(showComError);
        account->ShowComError = showComError;
        window.codes.clear();
        SpeechLog::clear();
        std::string title, text;
        if (showComError)
            answerNextBox(title, text);

        EXPECT_EQ(account->RunSend(), 0);
        QCoreApplication::processEvents();
        const auto stored = rows();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].BoxID, 2);
        EXPECT_EQ(stored[0].SendAttr, 2);
        EXPECT_EQ(window.codes, (std::vector<int>{PVQS_NOTIFY_SEND_BEGIN, PVQS_NOTIFY_SEND_END}));
        std::vector<std::string> heard{"送信開始", "0件のメールを送信しました"};
        if (showComError) {
            EXPECT_EQ(title, sj("SMTPサーバー接続処理例外"));
            char head[64];
            std::snprintf(head, sizeof head, "RESULT : %d ( %08Xh )\n\n", int(tv::inet::kErrConnect),
                          unsigned(tv::inet::kErrConnect));
            // The box text is in Shift-JIS like the reason, so it is compared as it is; the speech
            // log holds UTF-8, hence the conversion in the other branch.
            EXPECT_EQ(text, head + reason);
        } else {
            // Without the box the error is spoken between the start and the result, so it goes in
            // at index 1. With the box those two texts are all that is heard.
            heard.insert(heard.begin() + 1, tv::cp::toUtf8(reason));
        }
        EXPECT_EQ(SpeechLog::texts(), heard);
    }
}

TEST_F(SendRunTest, CancelFinishesTheMailInHandAndLeavesTheRestQueued)
{
    for (const char* subject : {"one", "two", "three"})
        queue("hanako@example.jp", subject);
    QMainWindow main;
    main.show();
    bool mainDisabled = false;
    // Escape as soon as the first mail is being handed over.
    QTimer poller;
    // RunSend blocks this function, so the key press has to come from a timer that fires in the
    // run's own event loop. One millisecond keeps the chance of missing the first mail's status
    // text small.
    poller.setInterval(1);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* status = w->findChild<QLineEdit*>(QStringLiteral("1080"));
            if (!status || !w->isVisible() || status->text() != QString::fromUtf8("メールを送信しています..."))
                continue;
            // Noted here because the window is enabled again by the time RunSend returns; the
            // check follows after the run.
            mainDisabled = !main.isEnabled();
            QTest::keyClick(w, Qt::Key_Escape);
            poller.stop();
        }
    });
    poller.start();
    // RunSend returns 2 when cancelled, 1 when nothing is queued, and 0 for other runs, even those
    // in which mails were refused or no connection was made.
    EXPECT_EQ(account->RunSend(), 2);
    ASSERT_TRUE(servers->waitForMails(MailServers::kOtherUser, 1));
    EXPECT_EQ(servers->mailbox(MailServers::kOtherUser).size(), 1u);
    int sent = 0, queued = 0;
    for (const MailRecord& r : rows()) {
        sent += r.BoxID == 3 && r.SendAttr == 1;
        queued += r.BoxID == 2 && r.SendAttr == 2;
        if (r.BoxID == 3) {
            EXPECT_STREQ(r.Subject, "three") << "the last queued mail goes first";
        }
    }
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(queued, 2);
    EXPECT_EQ(SpeechLog::texts().back(), "パス");
    EXPECT_TRUE(mainDisabled) << "the main window is disabled during the run";
    EXPECT_TRUE(main.isEnabled());
}

TEST_F(SendRunTest, AttachmentsTravelUnderSafeNamesAndTheirFolderGoes)
{
    CMailData mail;
    mail.Clear();
    mail.To = "hanako@example.jp";
    mail.Subject = "files";
    const fs::path a = root() / "a.txt", b = root() / "b.txt";
    tv::test::writeFile(a, "first file");
    tv::test::writeFile(b, "second file");
    // The display name tries to climb two folders up; the receiver must get just the last part,
    // 報告.txt.
    ASSERT_EQ(mail.AddAttachment(tv::os::fromFsPath(a), sj("../../報告.txt")), 0);
    ASSERT_EQ(mail.AddAttachment(tv::os::fromFsPath(b), sj("資料.txt")), 0);
    ASSERT_EQ(account->SubmitMail(&mail, true, false), 0);
    const fs::path temp = root() / "tmp";
    fs::create_directories(temp);
    // Redirected after the mail is submitted, so whatever appears in this empty folder comes from
    // the run itself, and an empty folder afterwards shows that the run cleaned up.
    qputenv("TMPDIR", QByteArray::fromStdString(temp.string()));

    EXPECT_EQ(account->RunSend(), 0);
    qunsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(temp)) << "the run's attachment folder is removed";
    ASSERT_TRUE(servers->waitForMails(MailServers::kOtherUser, 1));
    // Received back, both files keep their contents and the bare name.
    tv::inet::Pop3Client pop;
    pop.SetServer("127.0.0.1");
    pop.SetPort(servers->pop3Port());
    pop.SetUserID(MailServers::kOtherUser);
    pop.SetPassword(MailServers::kPassword);
    auto mails = pop.GetNewMails();
    ASSERT_EQ(mails->Count(), 1);
    auto got = mails->Item(1);
    got->GetBody();
    ASSERT_EQ(got->AttachmentCount(), 2);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(got->AttachmentFileName(i), sj(i == 1 ? "報告.txt" : "資料.txt"));
        EXPECT_EQ(tv::test::readFile(tv::os::toFsPath(got->AttachmentTempFile(i))),
                  i == 1 ? "first file" : "second file");
    }
    pop.Disconnect();
}

} // namespace

namespace {

TEST_F(SendRunTest, SessionOrdersTheRunsAndAnnouncesThemselves)
{
    struct Case {
        int popFirst;
        std::vector<int> codes;
    };
    // 7 and 8 enclose the session, 3 and 4 the send run, 1 and 2 the receive run, and 6 is the
    // data change. In the second round 1 and 2 therefore come before 3.
    const Case cases[] = {
        // The mail just sent comes back; the receive run's posted 6 and 5 arrive once events are
        // handled after the session.
        {0, {7, 3, 6, 4, 1, 2, 8, 6, 5}},
        {1, {7, 1, 2, 3, 6, 4, 8}}, // nothing new yet; the mail is sent after the pause
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.popFirst);
        account->SmtpAttestationPop = c.popFirst;
        queue("taro@example.jp", "round " + std::to_string(c.popFirst));
        window.codes.clear();
        window.times.clear();
        EXPECT_EQ(account->SendAndReceive(), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(window.codes, c.codes);
        if (c.popFirst == 1) {
            // Looks up the time of a code's first arrival, using the shared index of codes and
            // times. In this round that is the gap between the 2 at index 2 and the 3 at index 3,
            // in milliseconds.
            const auto at = [&](int code) {
                return window
                    .times[size_t(std::find(window.codes.begin(), window.codes.end(), code) - window.codes.begin())];
            };
            EXPECT_GE(at(PVQS_NOTIFY_SEND_BEGIN) - at(PVQS_NOTIFY_RECV_END), 1000) << "a second between the runs";
        }
    }
}

TEST_F(SendRunTest, ACancelledFirstRunSkipsTheSecond)
{
    account->SmtpAttestationPop = 0;
    queue("taro@example.jp", "one");
    QTimer poller;
    poller.setInterval(1);
    QObject::connect(&poller, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* status = w->findChild<QLineEdit*>(QStringLiteral("1080")); status && w->isVisible()) {
                // Button 2 cancels the run as Escape does, here as soon as the dialog is visible,
                // whatever its status line says.
                w->findChild<QAbstractButton*>(QStringLiteral("2"))->click();
                poller.stop();
            }
    });
    poller.start();
    EXPECT_EQ(account->SendAndReceive(), 0);
    QCoreApplication::processEvents();
    // The cancelled send run still closes with 6 and 4 and the session with 8; the missing 1 and 2
    // are the skipped receive run. The session returns 0 all the same.
    EXPECT_EQ(window.codes, (std::vector<int>{7, 3, 6, 4, 8})) << "no receive run";
    EXPECT_EQ(SpeechLog::texts().back(), "パス");
}

// The child of the killed-run test: sends the queued mails of the account file's store.
TAVREL_TEST_CHILD(send)
{
    const char* path = std::getenv("TAVREL_SEND_CHILD");
    if (!path)
        return 2;
    // Trusted certificates are held per process, so the child adds the test server's one for
    // itself. Paths and port reach it through the environment set by the parent.
    tv::inet::addTrustedCaCertificates(std::getenv("TAVREL_SEND_CA"));
    CAccount account(path);
    account.Smtp = "127.0.0.1";
    account.SmtpPort = std::atoi(std::getenv("TAVREL_SEND_PORT"));
    account.PopUser = MailServers::kUser;
    account.Poppass = MailServers::kPassword;
    account.SmtpAuth = 1;
    account.RunSend();
    return 0;
}

TEST_F(SendRunTest, KilledRunSendsAtMostOneMailAgainAndTheNextRunMovesTheRest)
{
    constexpr int kMails = 5;
    const struct {
        // The number after # is the pass at which the child dies, so #3 lets two mails go through
        // that point first.
        const char* point;
        int again; // mails the next run sends a second time
    } cases[] = {
        {"send-done#3", 1},       // the third mail left, its entry in the sent log not yet written
        {"sent-logged#3", 0},     // the third mail's entry is durable, no mail is in the sent box yet
        {"batch-committed#1", 0}, // the moves are committed, the sent log not yet emptied
    };
    setenv("TAVREL_SEND_PORT", std::to_string(servers->smtpPort()).c_str(), 1);
    setenv("TAVREL_SEND_CA", servers->certificateFile().c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point);
        newAccount();
        for (int i = 1; i <= kMails; ++i)
            queue("hanako@example.jp", std::string(c.point) + "-" + std::to_string(i));
        const size_t before = servers->mailbox(MailServers::kOtherUser).size();

        setenv("TAVREL_SEND_CHILD", (account->Folder() + "MBX.acd").c_str(), 1);
        ASSERT_TRUE(tv::test::childKilledAt("send", c.point));
        unsetenv("TAVREL_SEND_CHILD");

        EXPECT_EQ(account->RunSend(), c.point == std::string("batch-committed#1") ? 1 : 0);
        // With send-done#3 the child hands over 3 mails and the next run 3, making 6. With
        // sent-logged#3 it is 3 + 2, and with batch-committed#1 it is 5 + 0, which is why that
        // last run finds nothing queued and returns 1.
        const size_t expected = before + kMails + size_t(c.again);
        // Everything both runs handed to Exim is in the mailbox.
        ASSERT_TRUE(servers->waitForDeliveries()) << servers->smtpLog();
        const auto mailbox = servers->mailbox(MailServers::kOtherUser);
        EXPECT_EQ(mailbox.size(), expected);
        int twice = 0;
        for (int i = 1; i <= kMails; ++i) {
            // The kill point in the subject keeps the cases apart in the shared mailbox, and the
            // closing newline makes the match cover the whole subject.
            const std::string subject = "Subject: " + std::string(c.point) + "-" + std::to_string(i) + "\n";
            const auto copies = std::count_if(mailbox.begin(), mailbox.end(), [&](const std::string& raw) {
                return raw.find(subject) != std::string::npos;
            });
            EXPECT_GE(copies, 1) << subject;
            twice += copies > 1 ? 1 : 0;
        }
        EXPECT_EQ(twice, c.again);
        // Mails the child sent but had not moved must be in the sent box now too, so no row may be
        // left queued, whichever of the two runs delivered it.
        for (const MailRecord& r : rows()) {
            SCOPED_TRACE(r.Subject);
            EXPECT_EQ(r.BoxID, BoxId::Sent);
            EXPECT_EQ(r.SendAttr, SendAttr::Sent);
        }
    }
}

} // namespace
