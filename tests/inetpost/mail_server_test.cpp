// The POP3 and SMTP clients against real servers (Dovecot, Exim) on loopback.
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "platform/os/Paths.h"
#include "tests/support/MailServers.h"
#include "tests/support/TestEnv.h"

#include <gmock/gmock.h>

#include <QTimer>

#include <cstdlib>
#include <unistd.h>

using namespace tv::inet;
using ::testing::HasSubstr;
using ::testing::Not;
using tv::cp::sj;
using tv::test::MailServers;

namespace {

// The subject also goes into the Message-ID and the body, so a test can tell from each of them
// which mail it has; it should therefore be a plain word. Extra headers come first, where a relay
// would put its Received line, and must bring their own line ends.
std::string simpleMail(const std::string& subject, const std::string& extraHeaders = {})
{
    return extraHeaders + "From: sender@example.com\r\nTo: taro@example.jp\r\nSubject: " + subject +
           "\r\nMessage-ID: <" + subject + "@example.com>\r\nDate: Mon, 7 Dec 2026 10:00:00 +0900\r\n\r\nbody of " +
           subject + "\r\n";
}

// Runs mail servers for each test and collects the status texts of the clients under test. Both
// configure overloads feed the same list, so expectNoPassword covers POP3 and SMTP together.
class MailServerTest : public tv::test::TavrelTest {
protected:
    // With trust off the server certificate is not made known to the clients, which is how the
    // tests on refused certificates begin.
    void startServers(MailServers::Options options = {}, bool trust = true)
    {
        m_servers = std::make_unique<MailServers>(options);
        ASSERT_EQ(m_servers->error(), "");
        if (trust) {
            ASSERT_TRUE(addTrustedCaCertificates(m_servers->certificateFile()));
        }
    }

    // Sets server and port as well as the login, so a test that needs another address must set it
    // after this call. The callback keeps a pointer to the fixture, which outlives the clients
    // made in the test bodies.
    void configure(Pop3Client& pop, const std::string& password = MailServers::kPassword)
    {
        pop.SetServer("127.0.0.1");
        pop.SetPort(m_servers->pop3Port());
        pop.SetUserID(MailServers::kUser);
        pop.SetPassword(password);
        pop.SetStatusCallback([this](const std::string& text) { m_statuses.push_back(text); });
    }

    void configure(SmtpClient& smtp, SmtpAuth method = SmtpAuth::Auto,
                   const std::string& password = MailServers::kPassword)
    {
        smtp.SetServer("127.0.0.1");
        smtp.SetPort(m_servers->smtpPort());
        smtp.SetAuthUser(MailServers::kUser);
        smtp.SetAuthPassword(password);
        smtp.SetAuthMethod(method);
        smtp.SetStatusCallback([this](const std::string& text) { m_statuses.push_back(text); });
    }

    // Looks through the texts gathered so far, so it belongs after the exchange it is to check.
    void expectNoPassword(const std::string& password = MailServers::kPassword)
    {
        for (const std::string& s : m_statuses)
            EXPECT_THAT(s, Not(HasSubstr(password)));
    }

    std::unique_ptr<MailServers> m_servers;
    std::vector<std::string> m_statuses;
};

// Runs the same fetch against a server that offers APOP and one that does not, then reads from
// Dovecot's log which login was used and that it went over TLS. The client is configured alike
// both times, so the choice is its own.
TEST_F(MailServerTest, Pop3LogsInWithApopOrUserPassAlwaysOverStls)
{
    struct Case {
        bool apop;
        const char* method;
    };
    for (const Case& c : {Case{true, "method=APOP"}, Case{false, "method=PLAIN"}}) {
        SCOPED_TRACE(c.method);
        startServers({.apop = c.apop, .smtp = false});
        m_servers->deliver(MailServers::kUser, simpleMail("first"));
        m_servers->deliver(MailServers::kUser, simpleMail("second"));
        Pop3Client pop;
        configure(pop);
        // Drops the texts of the previous round, which would otherwise satisfy the progress check
        // below.
        m_statuses.clear();
        const auto mails = pop.GetNewMails();
        ASSERT_EQ(mails->Count(), 2);
        // Items count from 1 and follow the order of delivery.
        EXPECT_EQ(mails->Item(1)->Subject(), "first");
        EXPECT_EQ(mails->Item(2)->Subject(), "second");
        EXPECT_THAT(m_statuses, ::testing::IsSupersetOf({"1 / 2", "2 / 2"}));
        pop.Disconnect();
        EXPECT_TRUE(m_servers->waitForPop3Log(c.method)) << m_servers->pop3Log();
        EXPECT_TRUE(m_servers->waitForPop3Log(", TLS,")) << m_servers->pop3Log(); // STLS was used
        expectNoPassword();
        // Ends the servers before the next round. startServers alone would build the new set first
        // and release the old one afterwards.
        m_servers.reset();
    }
}

// The error must reach the caller in two ways, as an exception and as the status text, with the
// same wording and without the password that was tried.
TEST_F(MailServerTest, Pop3WrongPasswordFailsWithJapaneseStatusAndNoPassword)
{
    startServers({.apop = true, .smtp = false});
    Pop3Client pop;
    const std::string wrong = "Wrong-Pass-42";
    configure(pop, wrong);
    try {
        pop.GetNewMails();
        FAIL() << "login accepted";
    } catch (const InetError& e) {
        EXPECT_EQ(e.result(), kErrLogin);
        EXPECT_EQ(pop.StatusText(), e.description());
        EXPECT_THAT(e.description(), HasSubstr(sj("ログイン")));
        EXPECT_THAT(e.description(), Not(HasSubstr(wrong)));
    }
    expectNoPassword(wrong);

    // A line break in the password would smuggle a command to the server.
    configure(pop, std::string(MailServers::kPassword) + "\r\nDELE 1");
    try {
        pop.GetNewMails();
        FAIL() << "line break sent";
    } catch (const InetError& e) {
        // An argument error, not a login error: the password is turned down for its content
        // instead of being tried at the server.
        EXPECT_EQ(e.result(), kErrArgument);
    }
}

// The list is made from headers, and a body is loaded when GetBody is called. Remove then deletes
// the three listed mails and leaves one that came in later.
TEST_F(MailServerTest, HeadersFirstBodyOnDemandDeletesExactlyTheListedMails)
{
    startServers({.apop = true, .smtp = false});
    for (const char* s : {"one", "two", "three"})
        m_servers->deliver(MailServers::kUser, simpleMail(s));
    Pop3Client pop;
    configure(pop);
    const auto mails = pop.GetNewMails();
    ASSERT_EQ(mails->Count(), 3);
    auto two = mails->Item(2);
    EXPECT_EQ(two->Text(), ""); // headers only so far
    EXPECT_EQ(two->FieldValue("Message-ID"), "<two@example.com>");
    // The comparison is between points in time, so the zone in which the client reports the date
    // does not matter.
    EXPECT_EQ(two->TimeSent(), QDateTime::fromString("2026-12-07T10:00:00+09:00", Qt::ISODate));
    two->GetBody();
    EXPECT_EQ(two->Text(), "body of two\r\n");
    // Valid positions are 1 to 3; both neighbours throw instead of returning an empty item.
    EXPECT_THROW(mails->Item(4), InetError);
    EXPECT_THROW(mails->Item(0), InetError);

    // A mail arriving during the session is not deleted with the listed ones.
    m_servers->deliver(MailServers::kUser, simpleMail("late"));
    mails->Remove();
    // POP3 carries out deletions when the session is closed with QUIT, so finding them done here
    // shows that Remove has also ended the session.
    const auto left = m_servers->mailbox(MailServers::kUser);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_THAT(left[0], HasSubstr("Subject: late"));
    // Dovecot sums up a session when it ends. Three TOP commands match the three headers fetched
    // for the list.
    EXPECT_TRUE(m_servers->waitForPop3Log("top=3/")) << m_servers->pop3Log();
}

// Waiting for the server runs the event loop, so a timer can call back into the client in the
// middle of a command. Such a call has to fail at once, because its command would mix with the one
// still under way on the same connection.
TEST_F(MailServerTest, ACallMadeByAnEventDuringAWaitIsRefusedAndTheWaitGoesOn)
{
    startServers({.apop = true, .smtp = false});
    for (const char* s : {"first", "second"})
        m_servers->deliver(MailServers::kUser, simpleMail(s));
    Pop3Client pop;
    configure(pop);
    const auto mails = pop.GetNewMails();
    ASSERT_EQ(mails->Count(), 2);
    std::int32_t nested = 0;
    // A delay of 0 makes the timer fire as soon as events are handled, which happens inside the
    // GetBody call below.
    QTimer::singleShot(0, [&] {
        try {
            // The exception is caught inside the callback, so it does not pass through the event
            // loop, and its code is kept for the check.
            mails->Item(1)->GetBody();
        } catch (const InetError& e) {
            nested = e.result();
        }
    });
    mails->Item(2)->GetBody();
    EXPECT_EQ(nested, kErrProtocol);
    EXPECT_EQ(mails->Item(2)->Text(), "body of second\r\n");
    // The refusal leaves no lasting state behind: the same call succeeds once the wait is over.
    mails->Item(1)->GetBody();
    EXPECT_EQ(mails->Item(1)->Text(), "body of first\r\n");
}

// Message numbers hold for one POP3 session, whereas the UIDL stays with the mail. Items kept
// after Disconnect must therefore be looked up again by UIDL when a new session is opened for
// them.
TEST_F(MailServerTest, AfterTheSessionEndsMailsAreFoundAgainByUidl)
{
    startServers({.apop = true, .smtp = false});
    for (const char* s : {"alpha", "beta"})
        m_servers->deliver(MailServers::kUser, simpleMail(s));
    Pop3Client pop;
    configure(pop);
    const auto mails = pop.GetNewMails();
    ASSERT_EQ(mails->Count(), 2);
    pop.Disconnect();
    // Numbers shift: alpha goes, gamma comes.
    ASSERT_EQ(m_servers->removeMails(MailServers::kUser, "Subject: alpha"), 1);
    m_servers->deliver(MailServers::kUser, simpleMail("gamma"));

    // Still item 2 in the kept list, although beta is now the first message on the server and
    // gamma the second. Going by the old number would fetch gamma.
    auto beta = mails->Item(2);
    beta->GetBody();
    EXPECT_EQ(beta->Text(), "body of beta\r\n");
    EXPECT_THROW(mails->Item(1)->GetBody(), InetError); // alpha is gone
    // Alpha is listed but no longer there; that must not stop the removal of beta, and gamma,
    // which was not listed, has to survive.
    mails->Remove();
    const auto left = m_servers->mailbox(MailServers::kUser);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_THAT(left[0], HasSubstr("Subject: gamma"));
}

// The age is taken from the Received line. With a limit of 14 days the mail of 20 days ago goes
// and the one of 2 days ago stays. The third has a Date header but no Received line, so its age
// counts as unknown and it stays too.
TEST_F(MailServerTest, RemoveOldMailsDeletesOnlyMailsKnownToBeOlder)
{
    startServers({.apop = true, .smtp = false});
    const QDateTime now = QDateTime::currentDateTime();
    // Yields a complete header line including its CRLF, as simpleMail puts it in front unchanged.
    auto received = [](const QDateTime& when) {
        return "Received: from relay.example.com by mx.example.jp; " + when.toString(Qt::RFC2822Date).toStdString() +
               "\r\n";
    };
    m_servers->deliver(MailServers::kUser, simpleMail("old", received(now.addDays(-20))));
    m_servers->deliver(MailServers::kUser, simpleMail("recent", received(now.addDays(-2))));
    m_servers->deliver(MailServers::kUser, simpleMail("undated"));
    Pop3Client pop;
    configure(pop);
    pop.RemoveOldMails(now.addDays(-14));
    const auto left = m_servers->mailbox(MailServers::kUser);
    ASSERT_EQ(left.size(), 2u);
    for (const std::string& mail : left)
        EXPECT_THAT(mail, Not(HasSubstr("Subject: old")));
    // Nothing that old: nothing happens, also after the session ended.
    pop.RemoveOldMails(now.addDays(-30));
    EXPECT_EQ(m_servers->mailbox(MailServers::kUser).size(), 2u);
}

// A failed certificate check must end the attempt for both protocols. The server logs prove the
// other half: no login was made, so the password did not travel over an unencrypted connection
// instead.
TEST_F(MailServerTest, UntrustedCertificateIsRefusedWithoutFallingBackToClearText)
{
    startServers({}, /*trust=*/false);
    Pop3Client pop;
    configure(pop);
    try {
        pop.GetNewMails();
        FAIL() << "untrusted certificate accepted";
    } catch (const InetError& e) {
        EXPECT_EQ(e.result(), kErrTls);
        EXPECT_THAT(pop.StatusText(), HasSubstr(sj("証明書")));
    }
    EXPECT_THAT(m_servers->pop3Log(), Not(HasSubstr("Login:")));

    SmtpClient smtp;
    configure(smtp);
    try {
        smtp.Connect();
        FAIL() << "untrusted certificate accepted";
    } catch (const InetError& e) {
        EXPECT_EQ(e.result(), kErrTls);
    }
    // Exim marks an authenticated session with A= in its log.
    EXPECT_THAT(m_servers->smtpLog(), Not(HasSubstr("A=")));
}

// Two connection attempts in one process with the bundle changed in between: the first must fail,
// the second succeed. A client that read the system bundle once and kept it would fail the second
// time.
TEST_F(MailServerTest, AuthorityAddedToTheSystemBundleIsTrustedFromTheNextConnectionBesideTheExtras)
{
    // The server's authority only where OpenSSL looks for the system's bundle, added there while the
    // process runs; an unrelated extra authority is configured as well and must not replace the
    // system's.
    startServers({}, /*trust=*/false);
    const std::string other = (root() / "other-ca.pem").string();
    // Creates a self-signed authority unrelated to the mail servers, valid for one day and without
    // a passphrase on its key.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other-ca -keyout '" +
                             (root() / "other-key.pem").string() + "' -out '" + other + "' 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_TRUE(addTrustedCaCertificates(other));
    const std::string bundle = (root() / "system-bundle.pem").string();
    // At first the bundle holds just the unrelated authority, so it is a valid file that does not
    // vouch for the server.
    tv::test::writeFile(bundle, tv::test::readFile(other));
    // OpenSSL takes the path of its default certificate file from this variable, so the test can
    // stand in for the system bundle without touching the real one.
    ASSERT_EQ(::setenv("SSL_CERT_FILE", bundle.c_str(), 1), 0);
    m_servers->deliver(MailServers::kUser, simpleMail("trusted"));
    {
        Pop3Client pop;
        configure(pop);
        try {
            pop.GetNewMails();
            FAIL() << "certificate accepted before its authority was added";
        } catch (const InetError& e) {
            EXPECT_EQ(e.result(), kErrTls);
        }
    }

    // Now the bundle vouches for the server as well. The path is the same as before; only the
    // content has changed.
    tv::test::writeFile(bundle, tv::test::readFile(other) + tv::test::readFile(m_servers->certificateFile()));
    Pop3Client pop;
    configure(pop);
    EXPECT_EQ(pop.GetNewMails()->Count(), 1);
    // Success alone could also come from a session without encryption, so the use of TLS is asked
    // for separately.
    EXPECT_TRUE(pop.LoggedInWithTls());
    pop.Disconnect();
    SmtpClient smtp;
    configure(smtp);
    smtp.Connect();
    EXPECT_TRUE(smtp.LoggedInWithTls());
    smtp.Disconnect();
    ::unsetenv("SSL_CERT_FILE");
}

// On these ports the TLS handshake comes first, with no greeting in clear text and no STARTTLS or
// STLS command. One mail is sent through 465 and fetched through 995.
TEST_F(MailServerTest, Ports995And465SpeakTlsFromTheStart)
{
    // Ports below 1024 are normally reserved for root, so the test is skipped for other users
    // instead of failing.
    if (::geteuid() != 0)
        GTEST_SKIP() << "ports 995 and 465 need root";
    startServers({.tlsPorts = true});
    SmtpClient smtp;
    configure(smtp);
    // Replaces the loopback address and port that configure has just set.
    smtp.SetServer(m_servers->tlsAddress());
    smtp.SetPort(465);
    smtp.Connect();
    smtp.NewMail();
    smtp.SetFrom("sender@example.com");
    smtp.SetTo("taro@example.jp");
    smtp.SetSubject("over 465");
    smtp.Send();
    smtp.Disconnect();
    EXPECT_TRUE(m_servers->waitForSmtpLog("X=TLS")) << m_servers->smtpLog();
    // Exim delivers after it has accepted the mail, so the mailbox has to be awaited before the
    // POP3 client looks into it.
    ASSERT_TRUE(m_servers->waitForMails(MailServers::kUser, 1));

    Pop3Client pop;
    configure(pop);
    pop.SetServer(m_servers->tlsAddress());
    pop.SetPort(995);
    const auto mails = pop.GetNewMails();
    ASSERT_EQ(mails->Count(), 1);
    EXPECT_EQ(mails->Item(1)->Subject(), "over 465");
    pop.Disconnect();
    EXPECT_TRUE(m_servers->waitForPop3Log(", TLS,")) << m_servers->pop3Log();
}

// Forces each login method in turn and checks in Exim's log that this very method was used.
// Afterwards a wrong password must fail already in Connect, before a mail is composed.
TEST_F(MailServerTest, SmtpAuthenticatesWithEachMethodOverStartTls)
{
    startServers();
    struct Case {
        SmtpAuth method;
        const char* logged;
    };
    for (const Case& c : {Case{SmtpAuth::CramMd5, "A=cram:taro"}, Case{SmtpAuth::Login, "A=login:taro"},
                          Case{SmtpAuth::Plain, "A=plain:taro"}}) {
        SCOPED_TRACE(c.logged);
        SmtpClient smtp;
        configure(smtp, c.method);
        smtp.Connect();
        EXPECT_EQ(smtp.StatusText(), sj("サーバに接続しました。"));
        smtp.NewMail();
        smtp.SetFrom("sender@example.com");
        smtp.SetTo("taro@example.jp");
        smtp.SetSubject(c.logged);
        smtp.SetText("hello");
        smtp.Send();
        smtp.Disconnect();
        EXPECT_TRUE(m_servers->waitForSmtpLog(c.logged)) << m_servers->smtpLog();
    }
    // One mail from each of the three rounds.
    EXPECT_TRUE(m_servers->waitForMails(MailServers::kUser, 3));
    EXPECT_TRUE(m_servers->waitForSmtpLog("X=TLS")) << m_servers->smtpLog();
    expectNoPassword();

    SmtpClient wrong;
    configure(wrong, SmtpAuth::Auto, "Wrong-Pass-42");
    try {
        wrong.Connect();
        FAIL() << "login accepted";
    } catch (const InetError& e) {
        EXPECT_EQ(e.result(), kErrLogin);
        EXPECT_EQ(wrong.StatusText(), e.description());
    }
    expectNoPassword("Wrong-Pass-42");
}

// The server rejects EHLO, so the client has to fall back to HELO. Extensions such as STARTTLS and
// AUTH are announced in the reply to EHLO, so none are available here, and the client is set up
// without a login.
TEST_F(MailServerTest, ServerRefusingEhloIsGreetedWithHelo)
{
    startServers({.heloOnly = true});
    SmtpClient smtp;
    smtp.SetServer("127.0.0.1");
    smtp.SetPort(m_servers->smtpPort());
    smtp.Connect();
    smtp.NewMail();
    smtp.SetFrom("sender@example.com");
    smtp.SetTo("taro@example.jp");
    smtp.SetSubject("helo");
    smtp.Send();
    smtp.Disconnect();
    ASSERT_TRUE(m_servers->waitForMails(MailServers::kUser, 1));
    EXPECT_TRUE(m_servers->waitForSmtpLog("rejected EHLO")) << m_servers->smtpLog();
    // Exim logs a HELO session as plain smtp and an EHLO session as esmtp, so this tells the two
    // greetings apart.
    EXPECT_TRUE(m_servers->waitForSmtpLog(" P=smtp ")) << m_servers->smtpLog();
}

// One refused recipient stops the whole mail, including the copy for the valid address, and the
// error names the refused one. The connection stays usable and so does the composed mail: a second
// Send with a corrected recipient needs neither Connect nor NewMail.
TEST_F(MailServerTest, RefusedRecipientFailsTheMailAndTheSessionGoesOn)
{
    startServers();
    SmtpClient smtp;
    configure(smtp);
    smtp.Connect();
    smtp.NewMail();
    smtp.SetFrom("sender@example.com");
    smtp.SetTo("taro@example.jp, nobody@example.jp");
    smtp.SetText("x");
    try {
        smtp.Send();
        FAIL() << "refused recipient not reported";
    } catch (const InetError& e) {
        EXPECT_EQ(e.result(), kErrRecipient);
        EXPECT_THAT(e.description(), HasSubstr("nobody@example.jp"));
    }
    smtp.SetTo("taro@example.jp");
    smtp.Send();
    smtp.Disconnect();
    ASSERT_TRUE(m_servers->waitForMails(MailServers::kUser, 1));
    // Exactly one mail proves that the failed attempt did not reach the valid recipient.
    EXPECT_EQ(m_servers->mailbox(MailServers::kUser).size(), 1u);
}

// In SMTP and POP3 a line holding a single dot ends the mail, so a leading dot is doubled on the
// way and taken off again by the receiver. The text has such a line at the start, one with a word
// after the dot, one that already begins with two dots, and a lone dot at the very end without a
// line break.
TEST_F(MailServerTest, DotStuffedLinesArriveUnchanged)
{
    startServers();
    const std::string text = ".\r\n.hidden\r\n..two\r\nend\r\n.";
    SmtpClient smtp;
    configure(smtp);
    smtp.Connect();
    smtp.NewMail();
    smtp.SetFrom("sender@example.com");
    smtp.SetTo("taro@example.jp");
    smtp.SetText(text);
    smtp.Send();
    smtp.Disconnect();
    ASSERT_TRUE(m_servers->waitForMails(MailServers::kUser, 1));
    // The mailbox file uses bare LF. Seeing the dots unchanged here checks the sending side by
    // itself, before the POP3 client takes part.
    EXPECT_THAT(m_servers->mailbox(MailServers::kUser)[0], HasSubstr("\n.\n.hidden\n..two\nend\n.\n"));

    Pop3Client pop;
    configure(pop);
    const auto mails = pop.GetNewMails();
    ASSERT_EQ(mails->Count(), 1);
    mails->Item(1)->GetBody();
    // The text was sent without a final line break, and one comes back at its end.
    EXPECT_EQ(mails->Item(1)->Text(), text + "\r\n");
}

// Four megabytes do not pass through the connection in one piece, so both directions have to cope
// with partial writes and reads.
TEST_F(MailServerTest, LargeAttachmentArrivesWhole)
{
    startServers();
    std::string data(4 * 1024 * 1024, '\0');
    // The pattern is cheap to compute and runs through very different byte values, so a lost or
    // swapped piece shows up in the comparison.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7919) >> 3);
    const auto path = root() / "big.bin";
    tv::test::writeFile(path, data);
    SmtpClient smtp;
    configure(smtp);
    smtp.Connect();
    smtp.NewMail();
    smtp.SetFrom("sender@example.com");
    smtp.SetTo("taro@example.jp");
    smtp.AttachFile(tv::os::fromFsPath(path));
    smtp.Send();
    smtp.Disconnect();
    ASSERT_TRUE(m_servers->waitForMails(MailServers::kUser, 1));

    Pop3Client pop;
    configure(pop);
    const auto mails = pop.GetNewMails();
    ASSERT_EQ(mails->Count(), 1);
    mails->Item(1)->GetBody();
    ASSERT_EQ(mails->Item(1)->AttachmentCount(), 1);
    EXPECT_EQ(mails->Item(1)->AttachmentFileName(1), "big.bin");
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(tv::test::readFile(tv::os::toFsPath(mails->Item(1)->AttachmentTempFile(1))) == data);
}

// Sends Japanese text through real servers and compares it byte for byte after fetching: subject,
// body, names, a private header and an attachment. A second user is named in Bcc, which must lead
// to a delivery but leave no trace in the mail the first user receives.
TEST_F(MailServerTest, JapaneseMailRoundTripKeepsEveryByteAndHidesBcc)
{
    startServers();
    // Characters such as ① and ㈱ are vendor extensions to Shift-JIS that are missing from the JIS
    // X 0208 standard set, so a strict conversion to a mail charset would lose them.
    const std::string subject = sj("会議の資料①㈱Ⅰ髙～について（ご確認ください）長い件名が続きます");
    const std::string text = sj("山田様\r\n\r\n①㈱Ⅰ髙～の件、資料を添付します。\r\nよろしくお願いします。\r\n");
    const std::string attachName = sj("資料①髙.txt");
    // The explicit length is needed because the data contains a NUL. Together with 0xFF it shows
    // that the attachment is carried as binary data, not as text.
    const std::string attachData = sj("添付の中身①\r\n") + std::string("\0\x01\xff", 3);
    const auto attachPath = root() / "out" / tv::os::toFsPath(attachName);
    tv::test::writeFile(attachPath, attachData);

    SmtpClient smtp;
    configure(smtp);
    smtp.Connect();
    smtp.NewMail();
    smtp.SetLineLength(72);
    smtp.SetPriority(2);
    smtp.SetFrom("sender@example.com");
    smtp.SetFromName(sj("送信 太郎"));
    // The comma stands inside the quoted name and must not split the entry into two recipients.
    smtp.SetTo(sj("\"山田, 太郎\" <taro@example.jp>"));
    smtp.SetBcc("hanako@example.jp");
    smtp.SetSubject(subject);
    smtp.SetText(text);
    smtp.AttachFile(tv::os::fromFsPath(attachPath));
    smtp.SetFieldValue("X-XMailer", "Tavrel 1.0");
    smtp.Send();
    smtp.Disconnect();

    ASSERT_TRUE(m_servers->waitForMails(MailServers::kUser, 1));
    // The delivery to the second mailbox proves that the Bcc address was passed to the server,
    // although the header checks below must not find it.
    ASSERT_TRUE(m_servers->waitForMails(MailServers::kOtherUser, 1));
    const std::string raw = m_servers->mailbox(MailServers::kUser)[0];
    EXPECT_THAT(raw, Not(HasSubstr("hanako")));
    EXPECT_THAT(raw, Not(HasSubstr("Bcc")));

    Pop3Client pop;
    configure(pop);
    const auto mails = pop.GetNewMails();
    ASSERT_EQ(mails->Count(), 1);
    const auto mail = mails->Item(1);
    mail->GetBody();
    EXPECT_EQ(mail->Subject(), subject);
    EXPECT_EQ(mail->Text(), text);
    EXPECT_EQ(mail->FromName(), sj("送信 太郎"));
    EXPECT_EQ(mail->From(), "sender@example.com");
    EXPECT_EQ(mail->To(), sj("\"山田, 太郎\" <taro@example.jp>"));
    // An absent header field reads as an empty string.
    EXPECT_EQ(mail->FieldValue("Bcc"), "");
    EXPECT_EQ(mail->FieldValue("X-XMailer"), "Tavrel 1.0");
    EXPECT_EQ(mail->Priority(), 2);
    ASSERT_EQ(mail->AttachmentCount(), 1);
    EXPECT_EQ(mail->AttachmentFileName(1), attachName);
    const auto temp = tv::os::toFsPath(mail->AttachmentTempFile(1));
    EXPECT_EQ(tv::test::readFile(temp), attachData);
    // Attachments are unpacked to temporary files that hold private mail, so the file may be read
    // and written by its owner alone, and the directory two levels up is closed to other users.
    EXPECT_EQ(std::filesystem::status(temp).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(std::filesystem::status(temp.parent_path().parent_path()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    EXPECT_TRUE(mail->TimeReceived().isValid()); // Exim's Received line
}

} // namespace
