// The receive and send runs as tasks without windows, against scripted POP3 and SMTP dialogues.
#include "engine/core/Account.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "engine/core/ReceiveRun.h"
#include "engine/core/SendRun.h"
#include "engine/core/StoredValues.h"
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestEnv.h"

#include <gmock/gmock.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::ElementsAre;
using tv::cp::sj;
using tv::test::ScriptedServer;

namespace {

// Keeps what the run reports.
struct Recorder : tv::ReceiveObserver {
    void status(const std::string& text) override { statuses.push_back(text); }
    // Each report replaces the one before, so after a run this holds the final total and position.
    void progress(int total, int position) override { last = {total, position}; }
    // Spoken texts are kept as UTF-8 and can be compared with plain literals, whereas the status
    // texts stay in the code page and need sj() on the expected side.
    void speak(const std::string& text) override { spoken.push_back(tv::cp::toUtf8(text)); }
    // The result code is enough for the tests; the message and the flag are dropped.
    void failure(const tv::inet::InetError& error, const std::string&, bool) override
    {
        failures.push_back(error.result());
    }
    std::vector<std::string> statuses, spoken;
    std::vector<int32_t> failures;
    std::pair<int, int> last{0, 0};
};

// Provides an account with login data, a POP3 client and a recorder. Tests set up their scripted
// server first and then hand these three to the run; the send test brings its own SMTP client.
class RunTaskTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        account.Title = "Run";
        ASSERT_EQ(account.CreateFolder((root() / "data" / "@MBX").string() + "/"), 0);
        account.Pop = "pop.example.jp";
        account.PopUser = "taro";
        account.Poppass = "secret-pw";
    }

    // Opens a connection of its own, so it counts what is committed and not what a run still
    // holds. The count starts at -1, so a failed query cannot pass for an empty store.
    int storedMails()
    {
        CMailDatabase db;
        int count = -1;
        EXPECT_EQ(db.Open(account.DbPath(), account.DataPath(), 0), 0);
        EXPECT_EQ(db.GetMailCount(count), 0);
        return count;
    }

    CAccount account;
    tv::inet::Pop3Client client;
    Recorder recorder;
};

// PIPELINING allows the client to send commands ahead without waiting for each answer. The test
// with the oversized mail uses a list without it.
const std::string kCaps = "+OK\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n";

std::string mail(const std::string& tag)
{
    return "+OK\r\nSubject: " + tag + "\r\nFrom: a@example.jp\r\nMessage-ID: <" + tag +
           "@example.jp>\r\nDate: Mon, 14 Dec 2026 10:00:00 +0900\r\n\r\nbody " + tag + "\r\n.\r\n";
}

// Login, the listing of two new mails and their bodies (pipelined), then the steps given.
std::vector<ScriptedServer::Step> twoMailsFetched(std::vector<ScriptedServer::Step> then)
{
    // The order of the steps is part of the test: the headers are asked for upwards from 1, the
    // bodies downwards from the last mail.
    std::vector<ScriptedServer::Step> steps = {{"UIDL", "+OK\r\n1 a\r\n2 b\r\n.\r\n"},
                                               {"LIST", "+OK\r\n1 10\r\n2 10\r\n.\r\n"},
                                               {"TOP 1 0", mail("m1")},
                                               {"TOP 2 0", mail("m2")},
                                               {"RETR 2", mail("m2")},
                                               {"RETR 1", mail("m1")}};
    // With an empty list the script ends after the last body, so a command after it is not
    // expected.
    steps.insert(steps.end(), then.begin(), then.end());
    return ScriptedServer::afterLogin(kCaps, steps);
}

TEST_F(RunTaskTest, StoresNewMailsLastFirstAndCleansTheServer)
{
    ScriptedServer server("+OK ready\r\n",
                          twoMailsFetched({{"DELE 1", "+OK\r\n"}, {"DELE 2", "+OK\r\n"}, {"QUIT", "+OK\r\n"}}));
    tv::ReceiveRun run(account, client, recorder);
    EXPECT_EQ(run.run(), kReceiveComplete);
    EXPECT_EQ(run.stored(), 2);
    EXPECT_FALSE(run.unreached());
    EXPECT_EQ(server.mismatch(), "");
    EXPECT_TRUE(server.done());
    // RunReceive in receive_test.cpp speaks one more "受信開始" at the start. It is missing here, so
    // that first one does not come from the run itself.
    EXPECT_THAT(recorder.spoken,
                ElementsAre("サーバーには 2件のメールがあります　新着メールのチェック開始", "受信開始", "1", "2"));
    EXPECT_EQ(recorder.last, std::make_pair(2, 2));
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(storedMails(), 2);
    EXPECT_EQ(account.GetState(), kAccountClosed); // the run's own connection is gone
}

// Mails of 2 MiB by the listing make groups of two. The server is asked for the second group (mail
// 2 is a copy of mail 4) before the first is stored: the copy is fetched, found at storing time and
// stored once, and every mail leaves the server.
TEST_F(RunTaskTest, CopyOfAMailOfTheGroupBeingStoredIsAskedForAheadAndStoredOnce)
{
    // 2097152 bytes are 2 MiB. Taken from the end, the groups are mails 4 and 3, then 2 and 1. TOP
    // 2 and RETR 2 answer with the text of m4, which gives mail 2 the Message-ID and date of mail
    // 4.
    ScriptedServer server("+OK ready\r\n",
                          ScriptedServer::afterLogin(kCaps, {{"UIDL", "+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n.\r\n"},
                                                             {"LIST", "+OK\r\n1 2097152\r\n2 2097152\r\n3 "
                                                                      "2097152\r\n4 2097152\r\n.\r\n"},
                                                             {"TOP 1 0", mail("m1")},
                                                             {"TOP 2 0", mail("m4")},
                                                             {"TOP 3 0", mail("m3")},
                                                             {"TOP 4 0", mail("m4")},
                                                             {"RETR 4", mail("m4")},
                                                             {"RETR 3", mail("m3")},
                                                             {"RETR 2", mail("m4")},
                                                             {"RETR 1", mail("m1")},
                                                             {"DELE 1", "+OK\r\n"},
                                                             {"DELE 2", "+OK\r\n"},
                                                             {"DELE 3", "+OK\r\n"},
                                                             {"DELE 4", "+OK\r\n"},
                                                             {"QUIT", "+OK\r\n"}}));
    tv::ReceiveRun run(account, client, recorder);
    EXPECT_EQ(run.run(), kReceiveComplete);
    EXPECT_EQ(server.mismatch(), "");
    EXPECT_TRUE(server.done());
    // Four mails were fetched and m4, m3 and m1 stored. The progress still ends at 4 of 4, since
    // the copy counts as dealt with.
    EXPECT_EQ(run.stored(), 3);
    EXPECT_EQ(storedMails(), 3);
    EXPECT_EQ(recorder.last, std::make_pair(4, 4));
}

TEST_F(RunTaskTest, MailsThatCannotBeMadeDurableAreNeitherDeletedNorSaidGoodbyeTo)
{
    ScriptedServer server("+OK ready\r\n", twoMailsFetched({}));
    // Another reader keeps the database from taking the commit (it gives up after its busy timeout).
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(tv::cp::toUtf8(account.DbPath()).c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    // BEGIN alone takes no lock in SQLite; the SELECT that follows does, and the open transaction
    // holds it while the run tries to commit.
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr), SQLITE_OK);
    tv::ReceiveRun run(account, client, recorder);
    // The result is not looked at; what counts is what the run did to the server and the store.
    run.run();
    // The lock is released before the mails are counted, so that the count is not disturbed by
    // this reader.
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    // Both bodies were fetched, yet the number is 0: a mail counts as stored once its commit has
    // succeeded.
    EXPECT_EQ(run.stored(), 0);
    EXPECT_EQ(server.mismatch(), "");
    EXPECT_TRUE(server.done());
    // In POP3 a QUIT makes the deletions take effect, so neither command may go out while the
    // mails exist nowhere but on the server.
    for (const std::string& line : server.received())
        EXPECT_FALSE(line.starts_with("DELE") || line.starts_with("QUIT")) << line;
    EXPECT_EQ(storedMails(), 0);
}

TEST_F(RunTaskTest, MailTooLargeToStoreStaysOnTheServerAndTheRunGoesOn)
{
    // Mail 2, taken first, has an attachment of 120 MiB: more than the store keeps.
    ScriptedServer server("+OK ready\r\n", ScriptedServer::afterLogin("+OK\r\nUSER\r\nUIDL\r\n.\r\n",
                                                                      {{"UIDL", "+OK\r\n1 a\r\n2 b\r\n.\r\n"},
                                                                       {"LIST", "+OK\r\n1 10\r\n2 10\r\n.\r\n"},
                                                                       {"TOP 1 0", mail("m1")},
                                                                       {"TOP 2 0", mail("m2")},
                                                                       ScriptedServer::streamedMail("RETR 2", 160),
                                                                       {"RETR 1", mail("m1")},
                                                                       {"QUIT", "+OK\r\n"}}));
    tv::ReceiveRun run(account, client, recorder);
    // The oversized mail is reported as a failure but does not end the run: mail 1 is fetched
    // after it and stored. It stays on the server too, since one mail that was not stored holds
    // back the deletion of the others.
    EXPECT_EQ(run.run(), kReceiveComplete);
    EXPECT_EQ(server.mismatch(), "");
    EXPECT_TRUE(server.done()); // no deletion: the server keeps what was not stored
    EXPECT_EQ(run.stored(), 1);
    EXPECT_EQ(storedMails(), 1);
    EXPECT_THAT(recorder.failures, ElementsAre(tv::inet::kErrFile));
    EXPECT_THAT(recorder.statuses,
                ::testing::Contains(sj("添付ファイルが大きすぎるため、メールを受信できませんでした")));
}

TEST_F(RunTaskTest, RefusedLoginLeavesTheServerAndTheStoreAlone)
{
    // The login is written out here and not taken from afterLogin(), because its last answer is
    // the refusal. No step follows, not even a QUIT.
    ScriptedServer server("+OK ready\r\n",
                          {{"CAPA", kCaps}, {"USER taro", "+OK\r\n"}, {"PASS secret-pw", "-ERR no\r\n"}});
    tv::ReceiveRun run(account, client, recorder);
    // The result alone does not name the failure; unreached() tells that the mailbox was not
    // reached, and the recorder holds the login error.
    EXPECT_EQ(run.run(), kReceiveRunning);
    EXPECT_TRUE(run.unreached());
    EXPECT_EQ(run.stored(), 0);
    EXPECT_THAT(recorder.failures, ElementsAre(tv::inet::kErrLogin));
    EXPECT_TRUE(server.done());
    EXPECT_EQ(storedMails(), 0);
}

TEST_F(RunTaskTest, SendRunSendsWhatItCanReadAndKeepsTheRestQueued)
{
    account.Smtp = "smtp.example.jp";
    account.FromMail = "taro@example.jp";
    // The order matters: the readable mail becomes number 1 in the store and the unreadable one
    // number 2, which is how they are looked up below.
    for (const char* subject : {"readable", "unreadable"}) {
        CMailData mail;
        mail.Clear();
        mail.To = "hanako@example.jp";
        mail.Subject = subject;
        mail.SetBody("body\r\n");
        ASSERT_EQ(account.SubmitMail(&mail, true, false), 0);
    }
    {
        // The block closes this connection before the send run opens the store.
        CMailDatabase db;
        ASSERT_EQ(db.Open(account.DbPath(), account.DataPath(), 0), 0);
        MailRecord rec{};
        ASSERT_EQ(db.GetMailAt(2, rec), 0);
        rec.MailBase = 1 << 24; // its text block is beyond the data file
        ASSERT_EQ(db.UpdateMail(rec, nullptr, 0), 0);
    }
    // The script holds a single MAIL FROM. The unreadable mail has to be set aside before the
    // server hears of it, or the dialogue would not match.
    ScriptedServer server("220 hi\r\n", {{"EHLO *", "250 hi\r\n"},
                                         {"MAIL FROM:<taro@example.jp>", "250 ok\r\n"},
                                         {"RCPT TO:<hanako@example.jp>", "250 ok\r\n"},
                                         {"DATA", "354 go\r\n"},
                                         {".", "250 queued\r\n"},
                                         {"QUIT", "221 bye\r\n"}});
    // A killed send run left its attachment folder; this run removes it.
    const std::filesystem::path tmp = root() / "tmp";
    // The child ends at once and is waited for, which yields a process id that has just become
    // free. _exit leaves out the exit handlers and buffers inherited from the test process.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    // The folder's name contains the id of the process that made it. A dead id marks the folder as
    // left over, while one of a living process may still be in use.
    const std::filesystem::path left = tmp / ("tavrel-send-" + std::to_string(dead) + "-abc123");
    std::filesystem::create_directories(left);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    tv::inet::SmtpClient smtp;
    tv::SendRun run(account, smtp, recorder);
    // The damaged mail still counts as queued, since its row is intact; that its text is missing
    // shows when it is read.
    ASSERT_EQ(run.queued(), 2);
    // A mail held back does not make the run fail: the result is 0 and sent() tells how many went
    // out.
    EXPECT_EQ(run.run(), 0);
    EXPECT_EQ(run.sent(), 1);
    ::unsetenv("TMPDIR");
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_EQ(server.mismatch(), "");
    EXPECT_TRUE(server.done());
    EXPECT_THAT(recorder.spoken, ElementsAre("本文を読み取れないメールは送信しませんでした 件名 unreadable"));
    // The rows are read back from the store: the mail that was sent has moved to the sent box, and
    // the other is still queued in the outbox, so it is not lost.
    CMailDatabase db;
    ASSERT_EQ(db.Open(account.DbPath(), account.DataPath(), 0), 0);
    MailRecord first{}, second{};
    ASSERT_EQ(db.GetMailAt(1, first), 0);
    ASSERT_EQ(db.GetMailAt(2, second), 0);
    EXPECT_EQ(first.BoxID, BoxId::Sent);
    EXPECT_EQ(first.SendAttr, SendAttr::Sent);
    EXPECT_EQ(second.BoxID, BoxId::Outbox);
    EXPECT_EQ(second.SendAttr, SendAttr::Queued);
}

} // namespace
