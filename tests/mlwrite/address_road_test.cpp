// Addresses from the address book to the bytes at a real SMTP server: entries whose names hold commas,
// quotes, angle brackets, code page 932 characters (one with a trail byte that is a backslash) or
// nothing are picked into the To row, a group goes into CC, the mail is stored and sent; every name
// arrives with its own address and nobody else gets the mail.

#include "adlist/AddressDatabase.h"
#include "mlwrite/MlToWrtView.h"
#include "mlwrite/MlWriteFrame.h"
#include "mlwrite/MlWriteIds.h"
#include "platform/inetpost/InetPost.h"
#include "platform/inetpost/MimeText.h"
#include "platform/os/Folders.h"
#include "pmx/PmxModule.h"
#include "shared/SpeechApi.h"
#include "tests/adlist/AdFixture.h"
#include "tests/engine/PvqsFixture.h"
#include "tests/support/PmxTestHost.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

using tv::cp::sj;
using tv::test::MailServers;
using namespace tv::ui;

namespace {

// The decoded value of a header field of a raw mail (folded lines joined).
std::string headerValue(const std::string& raw, const std::string& field)
{
    const size_t end = raw.find("\n\n") == std::string::npos ? raw.find("\r\n\r\n") : raw.find("\n\n");
    const std::string head = "\n" + raw.substr(0, end);
    size_t at = head.find("\n" + field + ":");
    if (at == std::string::npos)
        return {};
    at += field.size() + 2;
    std::string value;
    for (;;) {
        size_t nl = head.find('\n', at);
        value += head.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (nl == std::string::npos || nl + 1 >= head.size() || (head[nl + 1] != ' ' && head[nl + 1] != '\t'))
            break;
        at = nl + 1;
    }
    std::erase(value, '\r');
    return tv::inet::decodeAddressHeader(value);
}

std::vector<std::pair<std::string, std::string>> mailboxes(const std::string& list)
{
    std::vector<std::pair<std::string, std::string>> out;
    for (const tv::inet::Address& a : tv::inet::parseAddressList(list, true))
        out.emplace_back(tv::cp::toUtf8(a.name), a.addr);
    return out;
}

} // namespace

TEST_F(PvqsTest, PickedNamesWithSpecialsReachTheServerAsTheirOwnRecipients)
{
    MailServers servers;
    ASSERT_EQ(servers.error(), "");
    ASSERT_TRUE(tv::inet::addTrustedCaCertificates(servers.certificateFile()));
    const std::string folder = makeAccount("me", sj("私"), "taro@example.jp");
    ASSERT_TRUE(useTestServers(folder, servers, [](CAccount& account) {
        account.SmtpAuth = 1;
        account.SmtpAttestationPop = 0;
    }));
    ASSERT_EQ(begin(), 0);
    LoadSpeechApi();
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 1);
    ASSERT_NE(account, 0);

    // The book: "Smith" is taro, every other entry one of hanako's spellings (so each stays an item
    // of its own). Group 1 holds two of them.
    const struct {
        const char* name;
        const char* mail;
        bool picked, grouped;
    } entries[] = {
        {"Smith", "taro@example.jp", false, false},
        {"Smith, John", "hanako@example.jp", true, true},
        {"Ichiro \"Ichi\" Suzuki", "Hanako@example.jp", true, false},
        {"A <B> C; D", "hanako@localhost", true, true},
        {"鈴木, 一郎", "HANAKO@example.jp", true, false},
        {"ソフト\\表", "hanako@Example.jp", true, false},
        {"", "hanako@EXAMPLE.jp", true, false},
    };
    const std::string book = tv::os::fromFsPath(tv::os::dataDir() / "MlAddres.mdb");
    std::filesystem::remove(tv::os::toFsPath(book));
    ASSERT_EQ(CAddressDatabase().CreateFromTemplate(tv::test::shippedTemplate().c_str(), book.c_str()), AD_OK);
    std::vector<ComposeItem> picked;
    std::vector<std::pair<std::string, std::string>> wantTo, wantCc;
    {
        CAddressDatabase db;
        ASSERT_EQ(db.Open(book.c_str()), AD_OK);
        for (const auto& e : entries) {
            AddressRow row = tv::test::entry("よみ", e.name, e.mail);
            ASSERT_EQ(db.AddEntry(row), AD_OK);
            if (e.grouped) {
                ASSERT_EQ(db.AddToGroup(1, row.RecNo), AD_OK);
                wantCc.emplace_back(e.name, e.mail);
            }
            if (e.picked) {
                // What the book's picker hands the compose window: reading, name, address.
                picked.push_back({row.Yomi, row.Name, row.Address});
                wantTo.emplace_back(e.name, e.mail);
            }
        }
    }

    tv::test::PmxTestHost host;
    host.show();
    QPointer<CMlWriteFrame> frame =
        static_cast<CMlWriteFrame*>(tv::pmx::exportNew([]() -> CPmxFrame* { return new CMlWriteFrame; }, 1));
    ASSERT_NE(frame, nullptr);
    const PmxParentInfo parent{&host, &host, &host};
    PmxContInfo cont;
    cont.flags[0] = 255;
    cont.flags[1] = 1;
    ASSERT_TRUE(tv::pmx::exportCreateEx(frame, &host, PMX_STYLE_FRAME, &parent, &cont));
    int mode = 1;
    SendMessage(frame, WM_PMX_COMPOSEMODE, 0, reinterpret_cast<LPARAM>(&mode));
    PmxAccountInfo info{account, 2};
    ASSERT_EQ(SendMessage(frame, WM_PMX_COMPOSESESSION, 0, reinterpret_cast<LPARAM>(&info)), 1);
    ComposeRequestRecord request;
    request.Strings[3] = "Addresses";
    request.Strings[6] = "Hello\r\n";
    SendMessage(frame, WM_PMX_COMPOSEDATA, 0, reinterpret_cast<LPARAM>(&request));
    frame->activateWindow();
    QApplication::processEvents();

    CMlToWrtView* header = frame->Header();
    EXPECT_EQ(header->InsertAddresses(picked, CMlToWrtView::RowTo, false), int(picked.size()));
    // Deleting an address beside quoted ones leaves them whole: the last one goes and comes back.
    QLineEdit* to = header->RowEdit(CMlToWrtView::RowTo);
    to->setFocus();
    to->end(false);
    SendMessage(frame, WM_COMMAND, mlw::ID_DELETE_ADDRESS, 0);
    EXPECT_EQ(header->InsertAddresses({picked.back()}, CMlToWrtView::RowTo, false), 1);
    header->ShowRow(CMlToWrtView::RowCc);
    QApplication::processEvents();
    SendMessage(frame, WM_COMMAND, mlw::ID_GROUP_FIRST, 0);
    EXPECT_EQ(header->RowEdit(CMlToWrtView::RowCc)->text().count(QStringLiteral("@")), 2)
        << header->RowEdit(CMlToWrtView::RowCc)->text().toStdString();

    SendMessage(frame, WM_COMMAND, mlw::ID_SEND_LATER, 0);
    QApplication::processEvents();
    ASSERT_TRUE(!frame || frame->IsClosing()) << "stored and closed";
    ev(account, PVQS_EV_SEND);
    ASSERT_TRUE(servers.waitForMails(MailServers::kOtherUser, 1));
    const std::string raw = servers.mailbox(MailServers::kOtherUser).front();
    EXPECT_EQ(mailboxes(headerValue(raw, "To")), wantTo) << raw;
    EXPECT_EQ(mailboxes(headerValue(raw, "Cc")), wantCc) << raw;
    EXPECT_TRUE(servers.mailbox(MailServers::kUser).empty()) << "Smith was never picked";

    if (frame && !frame->IsClosing())
        tv::pmx::exportDelete(frame);
    QApplication::processEvents();
    FreeSpeechApi();
}
