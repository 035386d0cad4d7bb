// The reply road through the real modules, without the main program: a Japanese mail with an
// attachment is received from a real POP3 server, the mail list (in a stand-in host) replies to it
// with Ctrl+R, the compose module from the product folder takes a typed line and queues it with
// Ctrl+M, and the engine's send run hands it to a real SMTP server.

#include "mllist/MlListFrame.h"
#include "mllist/MlListView.h"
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

using tv::cp::sj;
using tv::test::MailServers;
using namespace tv::ui;

namespace {

std::string encodedWord(const std::string& cp932)
{
    const std::string jis = tv::cp::cp932ToJis(cp932);
    return "=?ISO-2022-JP?B?" + QByteArray(jis.data(), qsizetype(jis.size())).toBase64().toStdString() + "?=";
}

} // namespace

TEST_F(PvqsTest, AReceivedJapaneseMailIsRepliedToThroughTheListAndTheComposeWindow)
{
    MailServers servers;
    ASSERT_EQ(servers.error(), "");
    ASSERT_TRUE(tv::inet::addTrustedCaCertificates(servers.certificateFile()));
    const std::string folder = makeAccount("taro", sj("山田太郎"), "taro@example.jp");
    ASSERT_TRUE(useTestServers(folder, servers, [](CAccount& account) {
        account.SmtpAuth = 1;
        account.SmtpAttestationPop = 0;
    }));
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
    ASSERT_EQ(begin(), 0);
    LoadSpeechApi();
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 1);
    ASSERT_NE(account, 0);
    ev(account, PVQS_EV_RECEIVE);

    tv::test::PmxTestHost host;
    host.show();
    auto* list = static_cast<CMlListFrame*>(tv::pmx::exportNew([]() -> CPmxFrame* { return new CMlListFrame; }, 0));
    ASSERT_NE(list, nullptr);
    const PmxParentInfo parent{&host, &host, &host};
    PmxContInfo cont;
    cont.flags[0] = 255;
    ASSERT_TRUE(tv::pmx::exportCreateEx(list, host.pane(), PMX_STYLE_VIEW, &parent, &cont));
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

    tv::pmx::exportDelete(list);
    QApplication::processEvents();
    FreeSpeechApi();
}
