// The main road of Tavrel by keys: the main program with one account and the real modules of the
// product folder. F5 receives a Japanese mail with an attachment, the list speaks its row, Enter opens
// the viewer, which reads it, Ctrl+R in the viewer replies, a typed line and Ctrl+M queue the reply, F5
// sends it; the SMTP server holds a reply in ISO-2022-JP to the original sender, "Re:" in its subject
// and the original quoted.

#include "engine/core/Account.h"
#include "platform/inetpost/InetPost.h"
#include "platform/inetpost/MimeText.h"
#include "tests/main/ProgramFixture.h"
#include "tests/support/MailServers.h"

#include <QByteArray>
#include <QMenuBar>

#include <cstdlib>

using tv::cp::sj;
using tv::test::MailServers;

namespace {

std::string encodedWord(const std::string& cp932)
{
    const std::string jis = tv::cp::cp932ToJis(cp932);
    return "=?ISO-2022-JP?B?" + QByteArray(jis.data(), qsizetype(jis.size())).toBase64().toStdString() + "?=";
}

bool saidPart(const char* utf8)
{
    const auto texts = tv::test::SpeechLog::texts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(utf8) != std::string::npos; });
}

TEST_F(ProgramTest, MainRoadReceiveReadReplyAndSendByKeys)
{
    ::unsetenv("TAVREL_MAILLIST_MODULE"); // the real mail list of the product folder
    MailServers servers;
    ASSERT_EQ(servers.error(), "");
    ASSERT_TRUE(tv::inet::addTrustedCaCertificates(servers.certificateFile()));
    const std::string folder = makeAccount("taro", sj("山田太郎"), "taro@example.jp");
    ASSERT_TRUE(useTestServers(folder, servers, [](CAccount& account) { account.SmtpAuth = 1; }));
    servers.deliver(
        MailServers::kUser,
        "From: " + encodedWord(sj("花子")) +
            " <hanako@example.jp>\r\nTo: taro@example.jp\r\nSubject: " + encodedWord(sj("会議の件")) +
            "\r\nDate: Thu, 17 Dec 2026 09:00:00 +0900\r\nMessage-ID: <road-2@example.jp>\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
            "--b1\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" +
            tv::cp::cp932ToJis(sj("太郎さん\r\n会議は明日です。\r\n")) +
            "\r\n--b1\r\nContent-Type: text/plain; name=\"memo.txt\"\r\nContent-Disposition: attachment; "
            "filename=\"memo.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\nbWVtbw==\r\n--b1--\r\n");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    pane()->setFocus();
    QTest::qWait(50);

    key(Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane()->item(3)->text().startsWith("受信ボックス\n 1 "); }, 20000));
    key(Qt::Key_4); // the inbox, shown 400 ms after the move
    QTest::qWait(700);
    tv::test::SpeechLog::clear();
    key(Qt::Key_Tab); // into the mail list
    ASSERT_TRUE(QTest::qWaitFor([] { return saidPart("会議の件"); }, 3000)) << "the list speaks the row";

    tv::test::SpeechLog::clear();
    SpeechSetStatus(kSpeechSetting, 28, 1); // the reader asks for the body to be read on opening
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([] { return saidPart("会議は明日です"); }, 5000)) << "the viewer reads the mail";

    // The mail is read to its end (the frame's menus are off while the reading runs and back on after it);
    // then Ctrl+R in the viewer's own window, its body having the focus, replies.
    QWidget* viewer = QApplication::activeWindow();
    ASSERT_NE(viewer, frame()) << "the viewer has a window of its own";
    auto* viewerMenu = viewer->findChild<QMenuBar*>();
    ASSERT_NE(viewerMenu, nullptr);
    ASSERT_FALSE(viewerMenu->actions().isEmpty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewerMenu->actions().front()->isEnabled(); }, 10000))
        << "the reading ended";
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    ASSERT_EQ(QApplication::focusWidget()->window(), viewer) << "the body has the focus";
    QTest::keyClick(viewer->windowHandle(), Qt::Key_R, Qt::ControlModifier);
    auto composeWindow = [] {
        QWidget* w = QApplication::activeWindow();
        return w && w->windowTitle().startsWith(QString::fromUtf8("メール作成")) ? w : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return composeWindow() != nullptr; }, 5000))
        << "the compose window opened over "
        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "-");
    QTest::qWait(100);
    QWidget* compose = composeWindow();
    ASSERT_NE(compose, nullptr);
    tv::test::SpeechLog::clear();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("I will attend."));
    answerModal([](QWidget& box) { click(box, CMessageDlg::kButton1); }); // "送信ボックスに保存し 作成を終了します"
    QTest::keyClick(compose->windowHandle(), Qt::Key_M, Qt::ControlModifier);
    ASSERT_TRUE(modalsDone(1)) << "Ctrl+M asked before storing";
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane()->item(4)->text().startsWith("送信ボックス\n 1 "); }, 5000))
        << pane()->item(4)->text().toStdString();

    pane()->setFocus();
    QTest::qWait(50);
    key(Qt::Key_F5);
    ASSERT_TRUE(servers.waitForMails(MailServers::kOtherUser, 1, 20000));
    const std::string raw = servers.mailbox(MailServers::kOtherUser).front();
    const size_t end = raw.find("\n\n");
    ASSERT_NE(end, std::string::npos);
    const std::string head = raw.substr(0, end);
    EXPECT_NE(head.find("hanako@example.jp"), std::string::npos) << head;
    const size_t subject = head.find("Subject:");
    ASSERT_NE(subject, std::string::npos);
    const size_t subjectEnd = head.find('\n', subject);
    EXPECT_NE(
        tv::cp::toUtf8(tv::inet::decodeHeader(head.substr(subject + 8, subjectEnd - subject - 8))).find("Re: 会議の件"),
        std::string::npos)
        << head;
    EXPECT_NE(head.find("ISO-2022-JP"), std::string::npos) << head;
    const std::string text = tv::cp::toUtf8(tv::cp::jisToCp932(raw.substr(end + 2)));
    EXPECT_NE(text.find("I will attend."), std::string::npos) << text;
    EXPECT_NE(text.find("> 会議は明日です。"), std::string::npos) << text;
}

} // namespace
