// The POP3 and SMTP clients against scripted dialogues: TLS that a server stops offering, pipelined
// listings with mails that cannot be read, errors in mid-list and hang-ups.
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ScriptedServer.h"
#include "tests/support/TestEnv.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

using namespace tv::inet;
using tv::test::ScriptedServer;
using Steps = std::vector<ScriptedServer::Step>;

namespace {

// No STLS in this list, so a client that insists on TLS finds none on offer. A lone dot ends the
// answer, as in every multi-line POP3 reply.
const std::string kCaps = "+OK\r\nUSER\r\nUIDL\r\nPIPELINING\r\n.\r\n";
const std::string kCapsTls = "+OK\r\nUSER\r\nUIDL\r\nSTLS\r\n.\r\n";

// A whole answer to "TOP n 0": status line, two header fields and the closing dot, with no body
// lines.
std::string header(const std::string& subject)
{
    return "+OK\r\nSubject: " + subject + "\r\nFrom: a@example.jp\r\n.\r\n";
}

// requireTls plays the part of an account where TLS was seen before: with it set, a server without
// STLS must be refused rather than given the password.
void configure(Pop3Client& pop, bool requireTls)
{
    pop.SetServer("mail.example.jp");
    pop.SetUserID("taro");
    pop.SetPassword("secret-pw");
    pop.SetRequireTls(requireTls);
}

// Matches by prefix and case, so "AUTH" also finds "AUTH PLAIN ...". With nothing received it
// returns false, so a negative check says something only beside the checks on the script itself.
bool sent(const ScriptedServer& server, const std::string& prefix)
{
    for (const std::string& line : server.received())
        if (line.starts_with(prefix))
            return true;
    return false;
}

TEST(Pop3Protocol, ServerThatNoLongerOffersTlsGetsNoLoginOfAnyKind)
{
    // What follows a successful login to an empty mailbox. The refused cases leave it out, since
    // their dialogue has to stop after CAPA.
    const Steps emptyList = {{"UIDL", "+OK\r\n.\r\n"}, {"LIST", "+OK\r\n.\r\n"}, {"QUIT", "+OK\r\n"}};
    // Takes the steps by value, so the login part is extended in a copy and emptyList can be
    // reused for the next case.
    auto with = [&](Steps first) {
        first.insert(first.end(), emptyList.begin(), emptyList.end());
        return first;
    };
    // In the second case the <1.2@host> stamp in the greeting offers APOP, which never sends the
    // password itself; it must be refused all the same. In the third, CAPA is asked again after
    // STLS and that answer no longer lists STLS, yet login goes ahead: what counts is that TLS was
    // started, not what the second list says.
    struct Case {
        const char* what;
        std::string greeting;
        bool requireTls;
        Steps steps;
        bool refused;
    } cases[] = {
        {"TLS seen before, none now", "+OK ready\r\n", true, {{"CAPA", kCaps}}, true},
        {"TLS seen before, APOP offered now", "+OK ready <1.2@host>\r\n", true, {{"CAPA", kCaps}}, true},
        {"TLS seen before, offered now", "+OK ready\r\n", true,
         with({{"CAPA", kCapsTls},
               {"STLS", "+OK\r\n"},
               {"CAPA", kCaps},
               {"USER taro", "+OK\r\n"},
               {"PASS secret-pw", "+OK\r\n"}}),
         false},
        {"never seen", "+OK ready\r\n", false,
         with({{"CAPA", kCaps}, {"USER taro", "+OK\r\n"}, {"PASS secret-pw", "+OK\r\n"}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.greeting, c.steps);
        {
            // The inner scope destroys the client before the server's record is read below, so
            // anything it sends on its way out is already counted.
            Pop3Client pop;
            configure(pop, c.requireTls);
            try {
                EXPECT_EQ(pop.GetNewMails()->Count(), 0);
                // Reached only when nothing was thrown, so a case that should have been refused
                // but got through fails here; the catch block checks the opposite mistake.
                EXPECT_FALSE(c.refused);
            } catch (const InetError& e) {
                EXPECT_TRUE(c.refused) << e.what();
                EXPECT_EQ(e.result(), kErrTls);
                EXPECT_THAT(pop.StatusText(), ::testing::HasSubstr(tv::cp::sj("パスワード")));
            }
        }
        EXPECT_EQ(server.mismatch(), "");
        EXPECT_TRUE(server.done());
        if (c.refused) {
            // All four ways to log in are looked for, so falling back from one method to another
            // would show up too.
            for (const char* login : {"USER", "PASS", "APOP", "AUTH"})
                EXPECT_FALSE(sent(server, login)) << login;
        }
    }
}

// No EHLO answer here offers STARTTLS while TLS is required, so Connect must throw before any AUTH
// command, whether the method is picked automatically or set by the user. CRAM-MD5 is no
// exception, although it does not send the password in clear.
TEST(SmtpProtocol, ServerThatNoLongerOffersTlsGetsNoLoginOfAnyKind)
{
    struct Case {
        const char* what;
        SmtpAuth method;
        std::string ehlo;
    } cases[] = {
        {"plain and login offered", SmtpAuth::Auto, "250-hi\r\n250 AUTH PLAIN LOGIN\r\n"},
        {"CRAM-MD5 offered", SmtpAuth::Auto, "250-hi\r\n250 AUTH CRAM-MD5 PLAIN\r\n"},
        {"CRAM-MD5 chosen", SmtpAuth::CramMd5, "250-hi\r\n250 AUTH CRAM-MD5\r\n"},
        {"LOGIN chosen", SmtpAuth::Login, "250-hi\r\n250 AUTH LOGIN\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The script ends after EHLO, whose argument is left open by the asterisk because the
        // client chooses the name it gives.
        ScriptedServer server("220 hi\r\n", {{"EHLO *", c.ehlo}});
        {
            SmtpClient smtp;
            smtp.SetServer("mail.example.jp");
            smtp.SetAuthUser("taro");
            smtp.SetAuthPassword("secret-pw");
            smtp.SetAuthMethod(c.method);
            smtp.SetRequireTls(true);
            try {
                smtp.Connect();
                // ADD_FAILURE does not leave the test, so the remaining cases still run.
                ADD_FAILURE() << "logged in without TLS";
            } catch (const InetError& e) {
                EXPECT_EQ(e.result(), kErrTls);
                EXPECT_EQ(e.description(), tv::inet::detail::tlsWithdrawnText());
            }
        }
        EXPECT_EQ(server.mismatch(), "");
        EXPECT_TRUE(server.done());
        EXPECT_FALSE(sent(server, "AUTH"));
    }
}

TEST(Pop3Protocol, UnreadableMailIsSkippedAndTheRunGoesOn)
{
    // Ten characters over the longest line the channel accepts, before any "Subject: " in front of
    // it is counted.
    const std::string overlong(size_t(tv::inet::detail::Channel::kMaxLine) + 10, 'x');
    // The script's order is the order of the calls below. GetNewMails sends UIDL, LIST, the four
    // TOPs and then RETR 3, after the pipelined answers are in; Item(3)->GetBody sends RETR 4,
    // Item(1)->GetBody sends RETR 1, and Remove sends the DELEs.
    ScriptedServer server(
        "+OK ready\r\n",
        ScriptedServer::afterLogin(kCaps, {{"UIDL", "+OK\r\n1 a\r\n2 b\r\n3 c\r\n4 d\r\n.\r\n"},
                                           {"LIST", "+OK\r\n1 10\r\n2 10\r\n3 10\r\n4 10\r\n.\r\n"},
                                           // Pipelined: the answers come in one go.
                                           {"TOP 1 0", header("m1")},
                                           {"TOP 2 0", "+OK\r\nSubject: " + overlong + "\r\n.\r\n"},
                                           {"TOP 3 0", "-ERR not now\r\n"}, // refused in mid-list: fetched whole
                                           {"TOP 4 0", header("m4")},
                                           {"RETR 3", header("m3")},
                                           // A body with an over-long line fails that mail only.
                                           {"RETR 4", "+OK\r\nSubject: m4\r\n\r\n" + overlong + "\r\n.\r\n"},
                                           {"RETR 1", "+OK\r\nSubject: m1\r\n\r\nbody one\r\n.\r\n"},
                                           {"DELE 1", "+OK\r\n"},
                                           {"DELE 3", "+OK\r\n"},
                                           {"DELE 4", "+OK\r\n"},
                                           {"QUIT", "+OK\r\n"}}));
    Pop3Client pop;
    configure(pop, false);
    auto mails = pop.GetNewMails();
    // Items count from 1 without gaps, so they part from the server's numbers after the skipped
    // mail: Item(2) is mail 3 and Item(3) is mail 4.
    ASSERT_EQ(mails->Count(), 3);
    EXPECT_EQ(mails->SkippedCount(), 1);
    EXPECT_EQ(mails->Item(1)->Subject(), "m1");
    EXPECT_EQ(mails->Item(2)->Subject(), "m3");
    EXPECT_EQ(mails->Item(3)->Subject(), "m4");
    // The session has to outlive this error. RETR 1 comes next in the same dialogue, so the rest
    // of the over-long answer must be read up to its dot, or it would be taken for the reply to
    // RETR 1.
    try {
        mails->Item(3)->GetBody();
        FAIL() << "over-long body line accepted";
    } catch (const InetError& e) {
        EXPECT_EQ(e.result(), kErrProtocol);
    }
    mails->Item(1)->GetBody();
    EXPECT_EQ(mails->Item(1)->Text(), "body one\r\n");
    // DELE goes out with the server's numbers 1, 3 and 4, not the item numbers 1 to 3. Mail 4 is
    // among them because it was listed, even though its body failed.
    mails->Remove(); // only the listed mails: the unreadable one stays
    EXPECT_EQ(server.mismatch(), "");
    EXPECT_TRUE(server.done());
}

TEST(Pop3Protocol, AttachmentNameWithAStrayLeadByteIsReceived)
{
    // 0x8F opens a two-byte Shift-JIS character, but "/" (0x2F) cannot be its second byte. The
    // slash must therefore still count as a path separator, leaving "evil.txt". In the literal,
    // the slash also ends the hex escape, which would swallow a following hex digit.
    const std::string mail = "+OK\r\nSubject: x\r\nMIME-Version: 1.0\r\n"
                             "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                             "Content-Type: text/plain\r\n\r\ntext\r\n--b\r\n"
                             "Content-Type: application/octet-stream; name=\x8f/evil.txt\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\nYWJj\r\n--b--\r\n.\r\n";
    ScriptedServer server("+OK ready\r\n", ScriptedServer::afterLogin(kCaps, {{"UIDL", "+OK\r\n1 a\r\n.\r\n"},
                                                                              {"LIST", "+OK\r\n1 10\r\n.\r\n"},
                                                                              {"TOP 1 0", header("x")},
                                                                              {"RETR 1", mail},
                                                                              {"QUIT", "+OK\r\n"}}));
    Pop3Client pop;
    configure(pop, false);
    auto mails = pop.GetNewMails();
    ASSERT_EQ(mails->Count(), 1);
    mails->Item(1)->GetBody();
    ASSERT_EQ(mails->Item(1)->AttachmentCount(), 1);
    EXPECT_EQ(mails->Item(1)->AttachmentFileName(1), "evil.txt");
    // "YWJj" is base64 for "abc".
    EXPECT_EQ(tv::test::readFile(tv::cp::toUtf8(mails->Item(1)->AttachmentTempFile(1))), "abc");
}

TEST(Pop3Protocol, AttachmentFoldersOnlyForAttachmentsGoWithTheirBodyAndThoseOfKilledRunsAtNextListing)
{
    namespace fs = std::filesystem;
    // mkdtemp replaces the six X in place, so the name is kept in a writable string.
    std::string tmp = (fs::temp_directory_path() / "tavrel-protocol-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmp.data()));
    const char* previous = std::getenv("TMPDIR");
    // Copied because setenv may invalidate the pointer getenv returned; afterwards previous is
    // only tested for null.
    const std::string saved = previous ? previous : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    // A child that ends at once and is reaped yields a process number that no longer belongs to a
    // running process. _exit keeps it from running the test program's exit handlers.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ::waitpid(dead, nullptr, 0);
    // The folder name carries the number of the process that owns it, which is how a leftover is
    // told from one in use. The subfolder created below makes sure that a folder with content is
    // removed too.
    const fs::path killedRun = fs::path(tmp) / ("tavrel-mail-" + std::to_string(dead) + "-abc123");
    const fs::path liveRun = fs::path(tmp) / ("tavrel-mail-" + std::to_string(::getpid()) + "-def456");
    fs::create_directories(killedRun / "1");
    fs::create_directories(liveRun);
    // Counts the direct children of the private temp folder. liveRun stays throughout, so 1 means
    // that the client has no folder of its own and 2 that it has one.
    auto entries = [&] { return std::distance(fs::directory_iterator(tmp), fs::directory_iterator()); };
    {
        const std::string attached = "+OK\r\nSubject: y\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                                     "--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n--b\r\n"
                                     "Content-Type: application/octet-stream; name=a.bin\r\n\r\ndata\r\n--b--\r\n.\r\n";
        ScriptedServer server("+OK ready\r\n",
                              ScriptedServer::afterLogin(kCaps, {{"UIDL", "+OK\r\n1 a\r\n2 b\r\n.\r\n"},
                                                                 {"LIST", "+OK\r\n1 10\r\n2 10\r\n.\r\n"},
                                                                 {"TOP 1 0", header("x")},
                                                                 {"TOP 2 0", header("y")},
                                                                 {"RETR 1", "+OK\r\nSubject: x\r\n\r\nbody\r\n.\r\n"},
                                                                 {"RETR 2", attached},
                                                                 {"QUIT", "+OK\r\n"}}));
        Pop3Client pop;
        configure(pop, false);
        auto mails = pop.GetNewMails();
        // The listing alone clears the dead process's folder; the one with this process's number
        // has to stay.
        EXPECT_FALSE(fs::exists(killedRun));
        EXPECT_TRUE(fs::exists(liveRun));
        mails->Item(1)->GetBody(); // no attachment: no folder
        EXPECT_EQ(mails->Item(1)->Text(), "body\r\n");
        EXPECT_EQ(entries(), 1);
        mails->Item(2)->GetBody(); // a small mail's attachment is held in memory
        EXPECT_EQ(entries(), 1);
        ASSERT_EQ(mails->Item(2)->AttachmentCount(), 1);
        ASSERT_NE(mails->Item(2)->AttachmentBytes(1), nullptr);
        // No line break at the end: in MIME the one before a boundary belongs to the boundary.
        EXPECT_EQ(*mails->Item(2)->AttachmentBytes(1), "data");
        // Its file is written when asked for.
        EXPECT_EQ(tv::test::readFile(tv::cp::toUtf8(mails->Item(2)->AttachmentTempFile(1))), "data");
        EXPECT_EQ(entries(), 2);
        mails->Item(2)->ReleaseBody(); // the store holds it now: the folder goes at once
        EXPECT_EQ(entries(), 1);
        EXPECT_EQ(mails->Item(2)->AttachmentCount(), 0);
    }
    // Client and mails are gone by now, and only liveRun may be left.
    EXPECT_EQ(entries(), 1);
    fs::remove_all(tmp);
    // A variable that was not set is removed again, since an empty TMPDIR is not the same as none.
    if (previous)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

TEST(Pop3Protocol, HangUpInMidListFailsTheListing)
{
    // The answer to TOP 1 breaks off without its closing dot. Unlike an unreadable mail, which is
    // skipped, a lost connection must fail the whole listing, so that a partial list is not taken
    // for the full mailbox.
    ScriptedServer server("+OK ready\r\n",
                          ScriptedServer::afterLogin(kCaps, {{"UIDL", "+OK\r\n1 a\r\n2 b\r\n.\r\n"},
                                                             {"LIST", "+OK\r\n1 10\r\n2 10\r\n.\r\n"},
                                                             {"TOP 1 0", "+OK\r\nSubject: m1\r\n", true}}));
    Pop3Client pop;
    configure(pop, false);
    try {
        pop.GetNewMails();
        FAIL() << "listing survived a hang-up";
    } catch (const InetError& e) {
        EXPECT_EQ(e.result(), kErrProtocol);
    }
    EXPECT_FALSE(sent(server, "DELE"));
}

// The resident set of the process, in KiB: its peak, or now.
long residentKb(const char* which)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    // For a line such as "VmRSS:   1234 kB", the text after the label goes to stol, which skips
    // the blanks and stops at the unit, giving 1234. A label that is not found gives 0.
    while (std::getline(in, line))
        if (line.starts_with(which))
            return std::stol(line.substr(std::string_view(which).size()));
    return 0;
}

// Two generated mails, one over the part bound and one under it, streamed from a scripted server:
// the first fails alone as too large, the second's attachment reaches its file, and the memory the
// process takes stays far below the mails' size. Exit code 0 when all holds.
TAVREL_TEST_CHILD(hugeMail)
{
    const size_t overMib = 200, underMib = 96; // encoded; decoded 150 and 72 MiB
    // LIST claims 10 bytes for each mail, so the size limit can only be triggered by the data that
    // really arrives.
    ScriptedServer server("+OK ready\r\n", ScriptedServer::afterLogin("+OK\r\nUSER\r\nUIDL\r\n.\r\n",
                                                                      {{"UIDL", "+OK\r\n1 a\r\n2 b\r\n.\r\n"},
                                                                       {"LIST", "+OK\r\n1 10\r\n2 10\r\n.\r\n"},
                                                                       {"TOP 1 0", header("big")},
                                                                       {"TOP 2 0", header("big")},
                                                                       ScriptedServer::streamedMail("RETR 1", overMib),
                                                                       ScriptedServer::streamedMail("RETR 2", underMib),
                                                                       {"QUIT", "+OK\r\n"}}));
    // Taken once the server is set up, so that what the process already holds is not counted as
    // growth.
    const long before = residentKb("VmRSS:");
    Pop3Client pop;
    configure(pop, false);
    // 100 MiB lies between the decoded sizes, 150 and 72 MiB, so only the first mail exceeds it.
    pop.SetMaxPartBytes(std::uint64_t(100) << 20);
    auto mails = pop.GetNewMails();
    try {
        // Each check returns its own exit code, from 3 to 7, so the parent's failure message shows
        // which one failed.
        mails->Item(1)->GetBody();
        return 3;
    } catch (const InetError& e) {
        if (e.result() != kErrFile)
            return 4;
    }
    // Works only if the session is still usable after the oversized mail was given up.
    mails->Item(2)->GetBody();
    if (mails->Item(2)->Text() != "hello" || mails->Item(2)->AttachmentCount() != 1)
        return 5;
    const auto size = std::filesystem::file_size(tv::cp::toUtf8(mails->Item(2)->AttachmentTempFile(1)));
    if (size != underMib * ScriptedServer::kStreamedBytesPerMib)
        return 6;
    // The peak is compared, not the current size, so memory taken briefly and given back counts as
    // well.
    const long growthKb = residentKb("VmHWM:") - before;
    std::cerr << "memory growth " << growthKb / 1024 << " MiB for mails of " << overMib << " and " << underMib
              << " MiB\n";
    // 64 MiB is less than the smaller attachment's 72 MiB decoded, so holding even that one whole
    // in memory would fail.
    return growthKb < 64 * 1024 ? 0 : 7;
}

} // namespace

// Runs in a process of its own because the peak resident size does not fall again: earlier tests
// in this process would distort it.
TEST(Pop3Protocol, MailsOfAnySizeAreStreamedInBoundedMemory)
{
    // The sanitizer's quarantine of freed blocks would count as the client's memory.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The sanitizer reads its options at program start, so they must be in place before the child
    // is started. The new option is appended after a colon, keeping those already set, and the old
    // value is put back before the first assertion can leave the test.
    const std::string saved = asan ? asan : "";
    ::setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=4").c_str(), 1);
    const pid_t child = tv::test::startChild("hugeMail");
    if (asan)
        ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        ::unsetenv("ASAN_OPTIONS");
    ASSERT_NE(child, -1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The exit code means something only after a normal exit; a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
