// F5 in the main program against real servers: the counts follow, the status bar tells of the run,
// the new-mail sound plays once; F5 works from the mail list as well.

#include "engine/core/Account.h"
#include "platform/inetpost/InetPost.h"
#include "tests/main/ProgramFixture.h"
#include "tests/support/MailServers.h"

#include <QStatusBar>

#include <gmock/gmock.h>

using tv::test::MailServers;

namespace {

// Two runs in one program instance: the first starts from the box list with two mails waiting, the
// second from the mail list with one more, so the inbox count goes from 2 to 3. Each ASSERT ends
// the test at once, because the steps after it build on what it checked.
TEST_F(ProgramTest, F5ReceivesUpdatesTheCountsAndPlaysTheNewMailSoundOnce)
{
    MailServers servers;
    ASSERT_EQ(servers.error(), "");
    ASSERT_TRUE(tv::inet::addTrustedCaCertificates(servers.certificateFile()));
    const std::string folder = makeAccount("taro", "Taro", "taro@example.jp");
    ASSERT_TRUE(useTestServers(folder, servers));
    // The mails differ in subject and Message-ID (m0 and m1), so they are two separate messages
    // and the expected count is 2.
    for (int i = 0; i < 2; ++i)
        servers.deliver(MailServers::kUser, "From: a@example.jp\r\nTo: taro@example.jp\r\nSubject: m" +
                                                std::to_string(i) + "\r\nMessage-ID: <m" + std::to_string(i) +
                                                "@example.jp>\r\n\r\nbody\r\n");
    tv::sound::Recording sounds;
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    SpeechSetStatus(kSpeechSetting, 28, 0); // the reader's notifications off: the sound plays
    pane()->setFocus();
    QTest::qWait(50);
    std::vector<std::string> statusTexts;
    bool barsOffDuringRun = false;
    // The tool bar is sampled inside the signal handler because the disabled state lasts only for
    // the run; once the wait below returns, it is expected to be enabled again. Texts are
    // collected for the same reason, as a later message replaces an earlier one.
    QObject::connect(frame()->statusBar(), &QStatusBar::messageChanged, [&](const QString& text) {
        statusTexts.push_back(text.toStdString());
        if (text == "送受信中・・・")
            barsOffDuringRun = !frame()->GeneralToolBar()->isEnabled();
    });

    key(Qt::Key_F5);
    // The space after the number is part of the match: without it, a count such as 20 would also
    // pass for 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane()->item(3)->text().startsWith("受信ボックス\n 2 "); }, 20000));
    EXPECT_EQ(pane()->item(3)->text().toStdString(), "受信ボックス\n 2 未読 2 ");
    EXPECT_EQ(pane()->item(2)->text().toStdString(), "未開封メール一覧\n 2 ");
    EXPECT_THAT(statusTexts, ::testing::Contains("送受信中・・・"));
    EXPECT_TRUE(barsOffDuringRun);
    EXPECT_TRUE(frame()->GeneralToolBar()->isEnabled());
    // The whole list is compared, so a second NewMail for the second mail, or another recorded
    // sound, fails the test.
    EXPECT_EQ(sounds.sounds(), std::vector<tv::sound::Sound>{tv::sound::Sound::NewMail});

    // F5 works as well while the mail list has the focus and its keys are the window's.
    servers.deliver(MailServers::kUser, "From: a@example.jp\r\nTo: taro@example.jp\r\nSubject: m2\r\n"
                                        "Message-ID: <m2@example.jp>\r\n\r\nbody\r\n");
    auto* list = dynamic_cast<CPmxFrame*>(frame()->HostView()->MainControl());
    ASSERT_NE(list, nullptr);
    list->GetFirstPane()->setFocus();
    // Focus may arrive only after events are processed, so the test waits for it before going on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetFirstPane()->hasFocus(); }));
    tv::ui::SendMessage(frame(), tv::ui::WM_PMX_NOTIFY, PMXN_MENUCHANGED, 0);
    // This guards the premise of the second half: if the box list's accelerator table were still
    // active, F5 would prove nothing about the mail list.
    ASSERT_NE(frame()->m_hAccelTable, CActCtlView::Accelerators());
    key(Qt::Key_F5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return pane()->item(3)->text().startsWith("受信ボックス\n 3 "); }, 20000));
}

} // namespace

namespace {

// The result of a run is heard whole: the box list's focus announcement when the main window comes
// back queues after it instead of stopping it.
TEST_F(ProgramTest, TheReceiveResultIsHeardWholeBeforeTheFocusAnnouncement)
{
    MailServers servers;
    ASSERT_EQ(servers.error(), "");
    ASSERT_TRUE(tv::inet::addTrustedCaCertificates(servers.certificateFile()));
    const std::string folder = makeAccount("taro", "Taro", "taro@example.jp");
    ASSERT_TRUE(useTestServers(folder, servers));
    servers.deliver(
        MailServers::kUser,
        "From: a@example.jp\r\nTo: taro@example.jp\r\nSubject: m\r\nMessage-ID: <m@example.jp>\r\n\r\nb\r\n");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    SpeechSetStatus(kSpeechSetting, 28, 1); // results are spoken
    pane()->setFocus();
    QTest::qWait(50);
    tv::test::SpeechLog::speakEachFor(600);
    // Speech logged during startup and focusing is dropped, so the events examined below start
    // with the key press.
    tv::test::SpeechLog::clear();
    key(Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane()->item(3)->text().startsWith("受信ボックス\n 1 "); }, 20000));
    // The count can change before the result and the focus announcement are logged, so the log
    // gets another 1.5 seconds to fill.
    QTest::qWait(1500);

    using tv::test::SpeechEvent;
    const std::vector<SpeechEvent> events = tv::test::SpeechLog::events();
    const auto result = std::find_if(events.begin(), events.end(), [](const SpeechEvent& e) {
        return e.kind == SpeechEvent::Kind::Text && e.utf8 == "1件のメールを受信しました";
    });
    ASSERT_NE(result, events.end());
    // The search begins at the result, so a box list announcement spoken earlier in the run is not
    // mistaken for the one that follows it.
    const auto announcement = std::find_if(result, events.end(), [](const SpeechEvent& e) {
        return e.kind == SpeechEvent::Kind::Text && e.utf8.starts_with("ボックス選択");
    });
    ASSERT_NE(announcement, events.end()) << "the box list announces its focus after the run";
    // The range runs from the result up to, but not including, the announcement; a Stop before the
    // result or after the announcement does not count.
    EXPECT_EQ(
        std::count_if(result, announcement, [](const SpeechEvent& e) { return e.kind == SpeechEvent::Kind::Stop; }), 0)
        << "nothing stops the result";
    const std::vector<std::string> texts = spoken();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "受信開始"), 2) << "before the listing and the first mail";
}

} // namespace
