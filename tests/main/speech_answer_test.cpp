// The answer to the last key is heard at once: the main program and the compose editor speak through
// the product's speech module to a private speech-dispatcher with espeak-ng playing into a private
// PulseAudio null sink. From speech-dispatcher's log: what Tavrel was still saying when the key came
// is cancelled, and the key's answer starts playing within a second of the key.
// Where no voice can be heard, receiving holds no wait on speech.

#include "editor/VelEditView.h"
#include "platform/inetpost/InetPost.h"
#include "tests/main/ProgramFixture.h"
#include "tests/maindata/StoreMail.h"
#include "tests/platform/UiTest.h"
#include "tests/support/HangingSpeechServer.h"
#include "tests/support/MailServers.h"
#include "tests/support/SpeechServers.h"

#include <QStatusBar>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <optional>
#include <regex>
#include <sstream>

using tv::cp::sj;

namespace {

using Clock = std::chrono::system_clock;

// Starts the private servers and loads the product's speech module in place of the recording double.
class RealSpeech {
public:
    RealSpeech()
    {
        if (!tv::test::SpeechServers::missingPackages().empty())
            return;
        servers = std::make_unique<tv::test::SpeechServers>();
        if (!servers->error().empty())
            return;
        FreeSpeechApi(); // the double the fixture loaded
        ::unsetenv("TAVREL_SPEECH_MODULE");
        ::setenv("SPEECHD_ADDRESS", servers->speechAddress().c_str(), 1);
        ::setenv("PULSE_SERVER", servers->pulseServer().c_str(), 1);
        LoadSpeechApi();
    }
    // Empty when the servers run; else why the test is skipped or failed.
    std::string problem() const
    {
        if (const std::string missing = tv::test::SpeechServers::missingPackages(); !missing.empty())
            return "not installed: " + missing;
        return servers ? servers->error() : "no servers";
    }

    std::unique_ptr<tv::test::SpeechServers> servers;
};

// The wall-clock time of a line of speech-dispatcher's log ("[Fri Dec 18 09:01:02 2026 : 123456] ...").
std::optional<Clock::time_point> lineTime(const std::string& line)
{
    static const std::regex stamp(R"(^\[\w+ (\w+) +(\d+) (\d+):(\d+):(\d+) (\d+) : (\d+)\])");
    std::smatch m;
    if (!std::regex_search(line, m, stamp))
        return std::nullopt;
    std::tm tm{};
    std::istringstream(m[1].str() + " " + m[2].str() + " " + m[6].str() + " " + m[3].str() + ":" + m[4].str() + ":" +
                       m[5].str()) >>
        std::get_time(&tm, "%b %d %Y %H:%M:%S");
    tm.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(std::stol(m[7].str()));
}

std::vector<std::string> lines(const std::string& log)
{
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The first log line at or after `from` holding `what`.
std::optional<std::pair<Clock::time_point, std::string>> firstAfter(const std::string& log, Clock::time_point from,
                                                                    const std::string& what)
{
    for (const std::string& line : lines(log)) {
        const auto at = lineTime(line);
        if (at && *at >= from && line.find(what) != std::string::npos)
            return std::make_pair(*at, line);
    }
    return std::nullopt;
}

std::string logAfter(const std::string& log, Clock::time_point from)
{
    std::string out;
    for (const std::string& line : lines(log)) {
        const auto at = lineTime(line);
        if (at && *at >= from)
            out += line.substr(0, 200) + "\n";
    }
    return out;
}

} // namespace

class SpeechAnswerTest : public ProgramTest {};

TEST_F(SpeechAnswerTest, EnterOnARowStillBeingReadCutsItAndTheViewerIsHeardAtOnce)
{
    RealSpeech speech;
    if (!speech.problem().empty() && speech.problem().rfind("not installed", 0) == 0)
        GTEST_SKIP() << speech.problem();
    ASSERT_EQ(speech.problem(), "");
    ::unsetenv("TAVREL_MAILLIST_MODULE"); // the real mail list of the product folder
    const std::string folder = makeAccount("taro", sj("山田太郎"), "taro@example.jp");
    {
        CMailDatabase db;
        ASSERT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
        CMailData mail;
        mail.Subject = sj("来年度の予算案と人員計画および会議室の予約方法の変更についての重要なお知らせと"
                          "全員へのお願い、それから年末年始の休業日程と緊急連絡先の一覧");
        mail.From = sj("佐藤花子 <hanako@example.jp>");
        mail.To = "taro@example.jp";
        mail.Body = sj("おはようございます。\r\n二行目です。\r\n");
        storeMail(db, mail, {2026, 12, 0, 17, 9, 5, 0, 0});
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    pane()->setFocus();
    QTest::qWait(50);
    key(Qt::Key_4); // the inbox
    QTest::qWait(700);
    SpeechSetStatus(kSpeechSetting, 28, 1); // the body is read on opening

    tv::test::SpeechServers& servers = *speech.servers;
    const auto tab = Clock::now();
    key(Qt::Key_Tab); // into the mail list, which reads the row
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstAfter(servers.speechLog(), tab, "よさんあん").has_value(); }, 10000))
        << logAfter(servers.speechLog(), tab);
    QTest::qWait(1500); // the row is playing
    const auto enter = Clock::now();
    key(Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return firstAfter(servers.speechLog(), enter, "おはようございます").has_value(); }, 10000))
        << logAfter(servers.speechLog(), enter);
    QTest::qWait(1500);
    const std::string log = servers.speechLog();
    const auto cancel = firstAfter(log, enter, "CANCEL");
    ASSERT_TRUE(cancel) << "the row's message is cancelled\n" << logAfter(log, enter - std::chrono::seconds(2));
    const auto body = firstAfter(log, enter, "おはようございます");
    ASSERT_TRUE(body);
    EXPECT_LE(cancel->first, body->first);
    const auto begun = firstAfter(log, body->first, "BEGIN");
    ASSERT_TRUE(begun) << "the first line plays";
    std::printf(
        "the first line begins %lld ms after Enter\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(begun->first - enter).count()));
    EXPECT_LT(begun->first - enter, std::chrono::seconds(1));
}

// Seven quick Down keys in the compose editor: each line cuts the one before, and the last is heard
// within a second of its key.
TEST_F(SpeechAnswerTest, QuickCaretMovesInTheEditorCutTheLineBefore)
{
    RealSpeech speech;
    if (!speech.problem().empty() && speech.problem().rfind("not installed", 0) == 0)
        GTEST_SKIP() << speech.problem();
    ASSERT_EQ(speech.problem(), "");
    CVelEditView view(nullptr);
    view.resize(640, 400);
    ASSERT_TRUE(tv::test::showActive(view));
    view.setFocus();
    std::string text;
    for (const char* line :
         {"会議の議事録を送ります", "一行目は予算の話です", "二行目は人員の話です", "三行目は日程の話です",
          "四行目は場所の話です", "五行目は費用の話です", "六行目は連絡先の話です", "最後の行は締め切りの話です"})
        text += sj(line) + "\r\n";
    view.Ctrl().SetText(text);

    tv::test::SpeechServers& servers = *speech.servers;
    // The module connects to this test's server and its output module starts.
    SpeakText("ready", 4, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return servers.speechLog().find("|ready|") != std::string::npos; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([] { return SpeechGetVStatus() == 0; }, 10000));
    Clock::time_point last;
    for (int i = 0; i < 7; ++i) {
        last = Clock::now();
        tv::test::keyInto(view, Qt::Key_Down);
        QTest::qWait(80);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstAfter(servers.speechLog(), last, "しめきり").has_value(); }, 10000))
        << logAfter(servers.speechLog(), last);
    QTest::qWait(1500);
    const std::string log = servers.speechLog();
    const auto cancel = firstAfter(log, last, "CANCEL SELF");
    ASSERT_TRUE(cancel) << "the line before is cancelled";
    const auto line = firstAfter(log, last, "しめきり");
    ASSERT_TRUE(line);
    EXPECT_LE(cancel->first, line->first);
    const auto begun = firstAfter(log, line->first, "BEGIN");
    ASSERT_TRUE(begun);
    std::printf(
        "last line begins %lld ms after its key\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(begun->first - last).count()));
    EXPECT_LT(begun->first - last, std::chrono::seconds(1));
}

// speech-dispatcher that takes a text and then answers nothing more (as it did when the sound server
// stopped): the program's spoken waits (a result, then the wait after it) end within the module's
// short bound instead of running to their limits, and the texts after the hang are dropped.
TEST_F(SpeechAnswerTest, AHungSpeechServerHoldsNoWait)
{
    tv::test::HangingSpeechServer server(1);
    for (int i = 0; i < 4; ++i)
        FreeSpeechApi(); // every use of the double
    ::unsetenv("TAVREL_SPEECH_MODULE");
    ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + server.socketPath()).c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + server.socketPath()).c_str(), 1); // counts as a sound server
    LoadSpeechApi();
    SpeakText("ready", 4, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.textsTaken() == 1; }, 10000));
    const auto start = std::chrono::steady_clock::now();
    for (const char* text : {"受信開始", "2件のメールを受信しました", "メール 終わり"}) {
        SpeakText(sj(text).c_str(), 4, 1);
        WaitWhileSpeaking(10);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("three spoken waits on a hung server: %.2f s\n", seconds);
    EXPECT_EQ(server.textsTaken(), 1);
    EXPECT_LT(seconds, 4.0); // each wait ran to its 10 s before
    EXPECT_EQ(SpeechGetVStatus(), 0);
}

// F5 with the product's speech module where no voice can be heard: the run stores the mails and ends
// within a bound far below one held spoken wait (10 s each, three in a run), whatever the speech
// server does.
enum class NoSound { SpeechServerWithoutSoundServer, SpeechServerThatHangs, NoSpeechServer };

class ReceiveWithoutSoundTest : public ProgramTest, public ::testing::WithParamInterface<NoSound> {};

TEST_P(ReceiveWithoutSoundTest, ReceivingStoresTheMailsAndHoldsNoWait)
{
    std::unique_ptr<tv::test::SpeechServers> speechd;
    std::unique_ptr<tv::test::HangingSpeechServer> hanging;
    std::string speechAddress = "unix_socket:/nonexistent/tavrel-speechd.sock";
    std::string pulseServer = "unix:/nonexistent/tavrel-pulse.sock"; // a sound server that stopped
    switch (GetParam()) {
    case NoSound::SpeechServerWithoutSoundServer:
        if (const std::string missing = tv::test::SpeechServers::missingPackages(); !missing.empty())
            GTEST_SKIP() << "not installed: " << missing;
        speechd = std::make_unique<tv::test::SpeechServers>(tv::test::SpeechServers::Options{.sound = false});
        ASSERT_EQ(speechd->error(), "");
        speechAddress = speechd->speechAddress();
        pulseServer = speechd->pulseServer(); // nobody serves it
        break;
    case NoSound::SpeechServerThatHangs:
        hanging = std::make_unique<tv::test::HangingSpeechServer>(2);
        speechAddress = "unix_socket:" + hanging->socketPath();
        break;
    case NoSound::NoSpeechServer:
        break;
    }
    FreeSpeechApi(); // the double the fixture loaded
    ::unsetenv("TAVREL_SPEECH_MODULE");
    ::setenv("SPEECHD_ADDRESS", speechAddress.c_str(), 1);
    ::setenv("PULSE_SERVER", pulseServer.c_str(), 1);
    LoadSpeechApi();

    tv::test::MailServers servers;
    ASSERT_EQ(servers.error(), "");
    ASSERT_TRUE(tv::inet::addTrustedCaCertificates(servers.certificateFile()));
    const std::string folder = makeAccount("taro", "Taro", "taro@example.jp");
    ASSERT_TRUE(useTestServers(folder, servers));
    constexpr int kMails = 5;
    for (int i = 0; i < kMails; ++i)
        servers.deliver(tv::test::MailServers::kUser, "From: a@example.jp\r\nTo: taro@example.jp\r\nSubject: m" +
                                                          std::to_string(i) + "\r\nMessage-ID: <m" + std::to_string(i) +
                                                          "@example.jp>\r\n\r\nbody\r\n");
    ASSERT_EQ(start(), CTAVRELApp::Start::Running);
    SpeechSetStatus(kSpeechSetting, 28, 1); // results are spoken
    pane()->setFocus();
    QTest::qWait(50);
    bool running = false;
    QObject::connect(frame()->statusBar(), &QStatusBar::messageChanged,
                     [&](const QString& text) { running = running || text == "送受信中・・・"; });

    const auto f5 = std::chrono::steady_clock::now();
    key(Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return running && frame()->GeneralToolBar()->isEnabled() &&
                   pane()->item(3)->text().startsWith("受信ボックス\n 5 ");
        },
        40000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - f5).count();
    std::printf("receiving %d mails: %.2f s\n", kMails, seconds);
    EXPECT_LT(seconds, 12.0); // a run that held its spoken waits (10 s each) took 30 s; room for a loaded machine
    stop();
    CMailDatabase db;
    ASSERT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
    int stored = -1;
    ASSERT_EQ(db.GetMailCount(stored), 0);
    EXPECT_EQ(stored, kMails);
}

INSTANTIATE_TEST_SUITE_P(, ReceiveWithoutSoundTest,
                         ::testing::Values(NoSound::SpeechServerWithoutSoundServer, NoSound::SpeechServerThatHangs,
                                           NoSound::NoSpeechServer),
                         [](const ::testing::TestParamInfo<NoSound>& setup) {
                             switch (setup.param) {
                             case NoSound::SpeechServerWithoutSoundServer:
                                 return "SpeechServerWithoutSoundServer";
                             case NoSound::SpeechServerThatHangs:
                                 return "SpeechServerThatHangs";
                             case NoSound::NoSpeechServer:
                                 break;
                             }
                             return "NoSpeechServer";
                         });
