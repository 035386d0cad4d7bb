// The reply road through the real modules, without the main program: a Japanese mail with an
// attachment is received from a real POP3 server, the mail list (in a stand-in host) replies to it
// with Ctrl+R, the compose module from the product folder takes a typed line and queues it with
// Ctrl+M, and the engine's send run hands it to a real SMTP server.

#include "engine/core/MailData.h"
#include "mllist/MlListFrame.h"
#include "mllist/MlListUi.h"
#include "mllist/core/MailHelper.h"
#include "mllist/MlListView.h"
#include "mlwrite/core/MailSubmit.h"
#include "mlwrite/core/RequestFields.h"
#include "platform/inetpost/MimeMail.h"
#include "platform/inetpost/InetPost.h"
#include "platform/inetpost/MimeText.h"
#include "pmx/PmxModule.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"
#include "tests/mllist/MailListFixture.h"
#include "tests/support/MailServers.h"
#include "tests/support/ModalTest.h"
#include "tests/support/PmxTestHost.h"
#include "tests/support/SpeechLog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QTest>

#include <unistd.h>

using tv::cp::sj;
using tv::test::MailServers;
using namespace tv::ui;

namespace {

std::string encodedWord(const std::string& cp932)
{
    const std::string jis = tv::cp::cp932ToJis(cp932);
    return "=?ISO-2022-JP?B?" + QByteArray(jis.data(), qsizetype(jis.size())).toBase64().toStdString() + "?=";
}

// Keeps the compose request the list hands over instead of opening the compose window.
class RequestUi : public tv::MlListUi {
public:
    bool openCompose(CMlListFrame&, int, const ComposeSession&, const MlListBlock*,
                     const ComposeStrings& request) override
    {
        requests.push_back(request);
        return true;
    }
    std::vector<ComposeStrings> requests;
};

// The compose window's fields as the header and body would hand them to a store.
class FieldsContent : public tv::ComposeContent {
public:
    explicit FieldsContent(ComposeFields f) : fields(std::move(f)) {}
    bool collect(ComposeFields& out) override
    {
        out = fields;
        return true;
    }
    void markStored() override {}
    ComposeFields fields;
};

// The engine with the account "taro" on the test servers, and the mail list in a stand-in host.
class RoadTest : public PvqsTest {
protected:
    void SetUp() override
    {
        PvqsTest::SetUp();
        ASSERT_EQ(servers.error(), "");
        ASSERT_TRUE(tv::inet::addTrustedCaCertificates(servers.certificateFile()));
        const std::string folder = makeAccount("taro", sj("山田太郎"), "taro@example.jp");
        ASSERT_TRUE(useTestServers(folder, servers, [](CAccount& taro) {
            taro.SmtpAuth = 1;
            taro.SmtpAttestationPop = 0;
        }));
    }
    void TearDown() override
    {
        if (list)
            tv::pmx::exportDelete(list);
        QApplication::processEvents();
        host.reset();
        if (speechLoaded)
            FreeSpeechApi();
        PvqsTest::TearDown();
    }
    // Starts the engine, receives what the POP3 server holds and shows the inbox in the list.
    void receiveAndShowInbox()
    {
        ASSERT_EQ(begin(), 0);
        speechLoaded = LoadSpeechApi() != 0;
        account = ev(0, PVQS_EV_GETACCOUNT, 1, 1);
        ASSERT_NE(account, 0);
        ev(account, PVQS_EV_RECEIVE);
        host = std::make_unique<tv::test::PmxTestHost>();
        host->show();
        list = static_cast<CMlListFrame*>(tv::pmx::exportNew([]() -> CPmxFrame* { return new CMlListFrame; }, 0));
        ASSERT_NE(list, nullptr);
        const PmxParentInfo parent{host.get(), host.get(), host.get()};
        PmxContInfo cont;
        cont.flags[0] = 255;
        ASSERT_TRUE(tv::pmx::exportCreateEx(list, host->pane(), PMX_STYLE_VIEW, &parent, &cont));
        PmxContOption option = *list->GetContOption();
        option.HoriChars = 72;
        list->SetContOption(&option);
        PmxBoxInfo box{};
        box.account = int32_t(account);
        box.box = BoxInbox;
        ASSERT_EQ(SendMessage(list, WM_PMX_SELECTBOX, 1, reinterpret_cast<LPARAM>(&box)), 0);
        ASSERT_EQ(list->GetListView()->model()->rowCount(), 1) << "the mail arrived";
        list->GetListView()->setFocus();
        QApplication::processEvents();
    }

    MailServers servers;
    bool speechLoaded = false;
    intptr_t account = 0;
    std::unique_ptr<tv::test::PmxTestHost> host;
    CMlListFrame* list = nullptr;
};

} // namespace

// A received mail whose attachments carry names that try to leave a folder, split a list, move the
// brackets of a hand-over item, overflow a file name, or carry none, is forwarded through the list and
// the compose window's request reading; the SMTP server gets each attachment once, with the bytes it
// arrived with, and never a file of the user's that a name points at.
TEST_F(RoadTest, ForwardedAttachmentsWithHostileNamesReachTheServerAsReceived)
{
    const std::vector<std::string> names = {
        "...zip", "..zip", ".zip", "<x>", "a, b<x>.txt", "\x82/lead.txt", std::string(300, 'n') + ".txt", ""};
    std::string raw = "From: a@example.com\r\nTo: taro@example.jp\r\nSubject: files\r\n"
                      "Date: Thu, 17 Dec 2026 09:00:00 +0900\r\nMessage-ID: <hostile@example.com>\r\n"
                      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                      "--b1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nsee the files\r\n";
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string named = names[i].empty() ? "" : "; filename=\"" + names[i] + "\"";
        raw += "--b1\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment" + named +
               "\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
               QByteArray::fromStdString("bytes of part " + std::to_string(i)).toBase64().toStdString() + "\r\n";
    }
    servers.deliver(MailServers::kUser, raw + "--b1--\r\n");
    // Files of the user's that a name read as a relative path would attach.
    const std::filesystem::path cwd = std::filesystem::current_path();
    ASSERT_EQ(::chdir(root().c_str()), 0);
    tv::test::writeFile(root() / "x", "SECRET x");
    tv::test::writeFile(root() / "x>.txt", "SECRET x.txt");
    RequestUi ui;
    tv::setMlListUi(&ui);
    receiveAndShowInbox();
    if (HasFatalFailure())
        return tv::setMlListUi(nullptr);

    // What the store holds: every part, named (a nameless one by the generated rule).
    std::vector<std::pair<std::string, std::string>> stored;
    {
        MlMailRow row;
        ASSERT_TRUE(list->GetListView()->FetchRow(1, row, true));
        tv::FetchedMail mail = CMlMailHelper::GetMail(row.Block, true);
        ASSERT_TRUE(mail);
        ASSERT_EQ(mail->GetAttachCount(), int(names.size()));
        for (int i = 0; i < mail->GetAttachCount(); ++i) {
            const CAttachInfo* a = mail->AttachList->GetAt(i);
            EXPECT_FALSE(a->Name.empty()) << i;
            stored.push_back({a->Name, std::string(a->Data.begin(), a->Data.end())});
        }
    }
    EXPECT_EQ(stored.back().first, sj("添付8.txt"));

    SendMessage(list, WM_COMMAND, 32780 /* forward, Ctrl+Shift+F */, 0);
    ASSERT_EQ(ui.requests.size(), 1u);
    ComposeFields fields = tv::fieldsFromRequest(ui.requests[0]);
    ASSERT_EQ(fields.Attachments.size(), names.size()) << ui.requests[0].Attachments;
    fields.To = {{"", "", "hanako@example.jp"}};
    tv::PvqsComposeEngine pvqs;
    ASSERT_TRUE(pvqs.bind());
    tv::MailSubmitter submitter(pvqs);
    submitter.setAccount(account);
    FieldsContent content(fields);
    ASSERT_EQ(submitter.store(StoreKind::SendLater, content), tv::SubmitResult::Stored);
    ev(account, PVQS_EV_SEND);
    ASSERT_TRUE(servers.waitForMails(MailServers::kOtherUser, 1));
    const std::string sent = servers.mailbox(MailServers::kOtherUser).front();
    EXPECT_EQ(sent.find("SECRET"), std::string::npos);
    const tv::inet::detail::ParsedMail parsed = tv::inet::detail::parseMail(sent, true);
    std::vector<std::pair<std::string, std::string>> arrived;
    for (const auto& a : parsed.attachments)
        arrived.push_back({a.name, a.data});
    EXPECT_EQ(arrived, stored);
    tv::setMlListUi(nullptr);
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

TEST_F(RoadTest, AReceivedJapaneseMailIsRepliedToThroughTheListAndTheComposeWindow)
{
    const std::string body = tv::cp::cp932ToJis(sj("太郎さん\r\n会議は明日です。\r\n"));
    servers.deliver(
        MailServers::kUser,
        "From: " + encodedWord(sj("花子")) +
            " <hanako@example.jp>\r\n"
            "To: taro@example.jp\r\n"
            "Subject: " +
            encodedWord(sj("会議の件")) +
            "\r\n"
            "Date: Thu, 17 Dec 2026 09:00:00 +0900\r\n"
            "Message-ID: <road-1@example.jp>\r\n"
            "MIME-Version: 1.0\r\n"
            "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
            "--b1\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
            body +
            "\r\n--b1\r\nContent-Type: text/plain; name=\"memo.txt\"\r\n"
            "Content-Disposition: attachment; filename=\"memo.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            "bWVtbw==\r\n--b1--\r\n");
    receiveAndShowInbox();
    if (HasFatalFailure())
        return;

    SendMessage(list, WM_COMMAND, 32779 /* reply, Ctrl+R */, 0);
    CPmxFrame* compose = list->GetNested();
    ASSERT_NE(compose, nullptr) << "the compose window opened";
    compose->activateWindow();
    QApplication::processEvents();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Thanks, I will attend."));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    tv::test::onModalWindow([](QWidget& question) {
        auto* yes = qobject_cast<QAbstractButton*>(GetDescendantWindow(&question, CMessageDlg::kButton1));
        ASSERT_NE(yes, nullptr);
        yes->click();
    });
    QTest::keyClick(compose->windowHandle(), Qt::Key_M, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_TRUE(tv::test::SpeechLog::texts().end() != std::find(tv::test::SpeechLog::texts().begin(),
                                                                tv::test::SpeechLog::texts().end(),
                                                                std::string("保存しました")));

    ev(account, PVQS_EV_SEND);
    ASSERT_TRUE(servers.waitForMails(MailServers::kOtherUser, 1));
    const std::string raw = servers.mailbox(MailServers::kOtherUser).front();
    const std::string head =
        raw.substr(0, raw.find("\n\n") == std::string::npos ? raw.find("\r\n\r\n") : raw.find("\n\n"));
    EXPECT_NE(head.find("hanako@example.jp"), std::string::npos) << head;
    EXPECT_NE(tv::cp::toUtf8(
                  tv::inet::decodeHeader(head.substr(head.find("Subject:") + 8, head.find('\n', head.find("Subject:")) -
                                                                                    head.find("Subject:") - 8)))
                  .find("Re: 会議の件"),
              std::string::npos)
        << head;
    EXPECT_NE(raw.find("ISO-2022-JP"), std::string::npos);
    const std::string text = tv::cp::toUtf8(tv::cp::jisToCp932(raw.substr(raw.find("\n\n") + 2)));
    EXPECT_NE(text.find("Thanks, I will attend."), std::string::npos) << text;
    EXPECT_NE(text.find("> 会議は明日です。"), std::string::npos) << text;
}
