// Mail traffic through the engine module against real servers: a mail written through PVQS_Event,
// sent at once by a send-and-receive session and received back into the inbox.

#include "engine/core/MailSet.h"
#include "platform/inetpost/InetPost.h"
#include "tests/engine/NotifyRecorder.h"
#include "tests/engine/PvqsFixture.h"
#include "tests/support/MailServers.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using tv::cp::sj;
using tv::test::MailServers;

namespace {

// Writes a mail through the event interface, queues it for immediate sending and reads it back
// from the inbox of the same account, so that subject, body, attachment name and attachment bytes
// pass through composing, both servers and the store. The account is made and pointed at the test
// servers before begin(), and the window is registered before the mail is queued, so that it hears
// the session from its start. What comes back is compared with the very strings that were handed
// in. A second mailbox plays the Bcc recipient.
TEST_F(PvqsTest, AJapaneseMailGoesOutAndComesBackByteForByte)
{
    MailServers servers;
    ASSERT_EQ(servers.error(), "");
    ASSERT_TRUE(tv::inet::addTrustedCaCertificates(servers.certificateFile()));
    const std::string folder = makeAccount("taro", sj("山田太郎"), "taro@example.jp");
    ASSERT_TRUE(useTestServers(folder, servers, [](CAccount& account) {
        account.SmtpAuth = 1;
        account.SmtpAttestationPop = 0; // send first, then receive
    }));
    ASSERT_EQ(begin(), 0);
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 0);
    Receiver window;
    ev(window.handle(), PVQS_EV_REGISTERWND);

    const std::string subject = sj("御見積①㈱髙～のご案内");
    const std::string body = sj("髙橋様\r\n①㈱の件、〜ではなく～です。\r\n以上\r\n");
    const std::string name = sj("見積書①髙～.txt");
    // The explicit length 3 is needed: built from the bare literal, the string would end at its
    // first NUL and be empty. The three bytes show that the attachment is not handled as text.
    const std::string bytes = sj("添付①㈱髙～\r\n") + std::string("\0\x01\xff", 3);
    const fs::path file = root() / "upload.bin";
    tv::test::writeFile(file, bytes);
    const std::string path = tv::os::fromFsPath(file);
    // The To address is the account's own, which brings the mail back to it.
    const std::string to = "taro@example.jp", bcc = "hanako@example.jp";

    const intptr_t mail = ev(0, PVQS_EV_CREATEMAIL);
    ev(mail, PVQS_EV_SETRECIPIENTS, str(to), 0, str(bcc));
    ev(mail, PVQS_EV_SETSUBJECT, str(subject));
    ev(mail, PVQS_EV_SETBODY, str(body));
    ev(mail, PVQS_EV_SETATTACHMENT, str(path), str(name), 0);
    EXPECT_EQ(ev(account, PVQS_EV_QUEUEMAIL, 1, mail), 0); // send now
    ev(mail, PVQS_EV_DESTROYMAIL);
    // Notifications reach the window through the event loop; without this turn the list below
    // would be compared too early.
    QCoreApplication::processEvents();
    // The whole sequence is compared, so a missing, extra or swapped notification fails.
    EXPECT_EQ(window.codes, (std::vector<int>{7, 3, 6, 4, 1, 2, 8, 6, 5}));
    EXPECT_EQ(window.countOf(PVQS_NOTIFY_SEND_END), 1);
    EXPECT_EQ(window.countOf(PVQS_NOTIFY_RECV_END), 1);

    // The Bcc recipient got the mail; no header names them.
    ASSERT_TRUE(servers.waitForMails(MailServers::kOtherUser, 1));
    // Cutting at the first empty line leaves the headers. Without such a line find gives npos and
    // the whole mail is searched.
    for (const char* user : {MailServers::kUser, MailServers::kOtherUser})
        for (const std::string& raw : servers.mailbox(user))
            EXPECT_THAT(raw.substr(0, raw.find("\n\n")), Not(HasSubstr("Bcc")));

    MailRecord filter{};
    filter.BoxID = 1;
    CMailSet inbox(folder, filter, 0x2, 0);
    ASSERT_EQ(inbox.GetMailCount(0), 1);
    std::unique_ptr<CMailData> back(inbox.GetMail(1, true));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Subject, subject);
    EXPECT_EQ(back->GetBody(), body);
    EXPECT_EQ(back->Bcc, "");
    EXPECT_THAT(back->From, HasSubstr("taro@example.jp"));
    ASSERT_EQ(back->GetAttachCount(), 1);
    std::string backName;
    back->GetAttachName(backName, 0, false);
    EXPECT_EQ(backName, name);
    const fs::path saved = root() / "saved.bin";
    ASSERT_EQ(back->SaveAttachment(0, tv::os::fromFsPath(saved)), 0);
    EXPECT_EQ(tv::test::readFile(saved), bytes);

    // The sent copy lies in the sent box.
    filter.BoxID = 3;
    filter.SendAttr = 1;
    CMailSet sent(folder, filter, 0x2 | 0x8, 0);
    EXPECT_EQ(sent.GetMailCount(0), 1);
}

} // namespace
