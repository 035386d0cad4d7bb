// A mail-list row holding kanji, spoken through the speech binding and the product's speech module by
// a real speech-dispatcher with espeak-ng into a private PulseAudio null sink: the sink's recording
// is speech of a plausible length, and what speech-dispatcher received is readings, not kanji.

#include "mllist/core/ItemSpeech.h"
#include "platform/codepage/CodePage.h"
#include "platform/speech/ReaderState.h"
#include "platform/speech/SpeechAutomation.h"
#include "shared/SpeechApi.h"
#include "tests/support/SpeechServers.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using tv::cp::sj;

// Waits up to `seconds` for the condition.
template <typename F>
bool waitUntil(F&& done, int seconds)
{
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Audio {
    double seconds = 0; // from the first to the last loud sample
    int peak = 0;
    double loudShare = 0; // share of 10 ms frames above the threshold within that span
};

Audio measure(const std::string& pcm)
{
    constexpr int kThreshold = 500;
    constexpr int kFrame = tv::test::SpeechServers::kRate / 100;
    const size_t count = pcm.size() / 2;
    Audio a;
    long first = -1, last = -1;
    size_t loudFrames = 0;
    for (size_t frame = 0; frame * kFrame < count; ++frame) {
        int framePeak = 0;
        for (size_t i = frame * kFrame; i < std::min(count, (frame + 1) * kFrame); ++i) {
            int16_t s = 0;
            std::memcpy(&s, pcm.data() + 2 * i, 2);
            framePeak = std::max(framePeak, std::abs(int(s)));
        }
        a.peak = std::max(a.peak, framePeak);
        if (framePeak > kThreshold) {
            if (first < 0)
                first = long(frame);
            last = long(frame);
            ++loudFrames;
        }
    }
    if (first >= 0) {
        a.seconds = double(last - first + 1) / 100;
        a.loudShare = double(loudFrames) / double(last - first + 1);
    }
    return a;
}

class SpeechEndToEndTest : public tv::test::TavrelTest {
protected:
    // Starts the private servers and loads the product's speech module, talking to them only. The
    // test is skipped when the packages are missing; check IsSkipped() and HasFatalFailure() after.
    void startSpeech(tv::test::SpeechServers::Options options = {})
    {
        if (const std::string missing = tv::test::SpeechServers::missingPackages(); !missing.empty())
            GTEST_SKIP() << "not installed: " << missing;
        m_servers = std::make_unique<tv::test::SpeechServers>(options);
        ASSERT_EQ(m_servers->error(), "");
        ::unsetenv("TAVREL_SPEECH_MODULE");
        ::setenv("SPEECHD_ADDRESS", m_servers->speechAddress().c_str(), 1);
        if (options.sound)
            ::setenv("PULSE_SERVER", m_servers->pulseServer().c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
        ASSERT_EQ(LoadSpeechApi() & 1, 0);
        m_loaded = true;
    }

    void TearDown() override
    {
        if (m_loaded)
            m_servers.reset();
        tv::test::TavrelTest::TearDown();
    }

    std::unique_ptr<tv::test::SpeechServers> m_servers;

private:
    bool m_loaded = false;
};

TEST_F(SpeechEndToEndTest, MailListRowWithKanjiIsHeardAsItsReadings)
{
    startSpeech();
    if (IsSkipped() || HasFatalFailure())
        return;
    tv::test::SpeechServers& servers = *m_servers;

    MlMailRow row;
    row.Subject = sj("12月20日の会議について");
    row.From = sj("山田太郎 <yamada@example.jp>");
    row.Date = "24/12/18 09:30";
    tv::ItemSpeechInput in;
    in.Row = &row;
    const std::string spoken = tv::buildItemSpeech(in, ReadingMode::Standard);
    ASSERT_NE(tv::cp::toUtf8(spoken).find("山田太郎"), std::string::npos); // the list's own text

    ASSERT_TRUE(servers.startRecording());
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the recorder connects
    const auto start = Clock::now();
    EXPECT_EQ(SpeakText(spoken.c_str(), 4, 1), 1);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100)); // the caller never waits
    EXPECT_TRUE(waitUntil([] { return SpeechGetVStatus() == 1; }, 10));
    EXPECT_TRUE(waitUntil([] { return SpeechGetVStatus() == 0; }, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string pcm = servers.stopRecording();

    const Audio audio = measure(pcm);
    std::printf("recorded %.2f s, speech %.2f s, peak %d, loud frames %.0f%%\n",
                double(pcm.size()) / 2 / tv::test::SpeechServers::kRate, audio.seconds, audio.peak,
                audio.loudShare * 100);
    EXPECT_GT(audio.peak, 2000);
    // About forty morae of Japanese; the row read as "Chinese letter" after "Chinese letter" took
    // over half a minute.
    EXPECT_GT(audio.seconds, 2.0);
    EXPECT_LT(audio.seconds, 15.0);
    EXPECT_GT(audio.loudShare, 0.4);

    const std::string log = servers.speechLog();
    if (const size_t at = log.find("Command sent to output module: |<speak>"); at != std::string::npos)
        std::printf("%s\n", log.substr(at, log.find('\n', at) - at).c_str());
    EXPECT_NE(log.find("やまだたろう"), std::string::npos);
    EXPECT_NE(log.find("12がつ20にちのかいぎについて"), std::string::npos);
    EXPECT_EQ(log.find("山田"), std::string::npos);
    EXPECT_EQ(log.find("会議"), std::string::npos);
}

// A speech server with no sound server to play on accepts texts and never finishes them: the module
// must not count them as speaking, or every spoken wait would run to its limit.
TEST_F(SpeechEndToEndTest, WithoutSoundServerNoWaitHolds)
{
    startSpeech({.sound = false});
    if (IsSkipped() || HasFatalFailure())
        return;
    tv::test::SpeechServers& servers = *m_servers;

    EXPECT_EQ(SpeakText(sj("受信しました").c_str(), 4, 1), 1);
    ASSERT_TRUE(waitUntil([&] { return servers.speechLog().find("じゅしんしました") != std::string::npos; }, 10));
    const auto start = Clock::now();
    WaitWhileSpeaking(5);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(SpeechGetVStatus(), 0);
}

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// Texts replaced one after another (a key held in a list) cost the server a cancel and a text, not a
// round trip each: a cancel stands for every cancel still queued, and replaced texts never leave.
TEST_F(SpeechEndToEndTest, ReplacedTextsReachTheServerOnce)
{
    startSpeech();
    if (IsSkipped() || HasFatalFailure())
        return;
    tv::test::SpeechServers& servers = *m_servers;
    SpeakText("ready", 4, 1);
    ASSERT_TRUE(waitUntil([&] { return servers.speechLog().find("|ready|") != std::string::npos; }, 10));
    const size_t cancelsBefore = occurrences(servers.speechLog(), "CANCEL");

    for (int i = 0; i < 300; ++i) {
        StopSpeech();
        SpeakText(("row " + std::to_string(i)).c_str(), 4, 1);
    }
    ASSERT_TRUE(waitUntil([&] { return servers.speechLog().find("|row 299|") != std::string::npos; }, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string log = servers.speechLog();
    const size_t cancels = occurrences(log, "CANCEL") - cancelsBefore;
    std::printf("cancels %zu, texts %zu\n", cancels, occurrences(log, "Queueing message |row"));
    EXPECT_LT(cancels, 30u);
    EXPECT_LT(occurrences(log, "Queueing message |row"), 30u);
}

// The manual viewer speaks through its own connection; its texts get readings the same way, at
// Tavrel's priority, and it tells the screen reader's script while it speaks for itself.
TEST_F(SpeechEndToEndTest, ManualViewerSpeechGetsReadingsAndTellsTheScreenReader)
{
    startSpeech();
    if (IsSkipped() || HasFatalFailure())
        return;
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toStdString().c_str(), 1);
    const std::filesystem::path state = tv::speech::readerStateFile(::getpid());
    auto stateLine = [&] {
        std::string line;
        std::getline(std::ifstream(state), line);
        return line;
    };
    std::unique_ptr<tv::SpeechAutomation> automation = tv::createSpeechAutomation();
    ASSERT_NE(automation, nullptr);
    automation->TakeOverReading();
    EXPECT_TRUE(stateLine().starts_with("focus=1 voice=1 start=")) << stateLine();
    automation->Speak(QString::fromUtf8("受信箱の設定"));
    EXPECT_TRUE(
        waitUntil([&] { return m_servers->speechLog().find("|じゅしんばこのせってい|") != std::string::npos; }, 10));
    EXPECT_NE(m_servers->speechLog().find("|SET SELF PRIORITY MESSAGE"), std::string::npos);
    EXPECT_EQ(m_servers->speechLog().find("|SET SELF PRIORITY TEXT"), std::string::npos);
    automation->HandBackReading();
    EXPECT_TRUE(stateLine().starts_with("focus=0 voice=1 ")) << stateLine();
    automation->StopUtterance();
    automation.reset();
    EXPECT_FALSE(std::filesystem::exists(state)) << "withdrawn at the end";
    if (saved)
        ::setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

// A lone kanji handed to the character guide is said by its reading; kana stays a character.
TEST_F(SpeechEndToEndTest, CharacterGuideSaysALoneKanjiByItsReading)
{
    startSpeech();
    if (IsSkipped() || HasFatalFailure())
        return;
    SpeakCharGuide(sj("山").c_str(), 0);
    SpeakCharGuide(sj("ア").c_str(), 0);
    EXPECT_TRUE(waitUntil([&] { return m_servers->speechLog().find("|やま|") != std::string::npos; }, 10));
    EXPECT_TRUE(waitUntil([&] { return m_servers->speechLog().find("CHAR ア") != std::string::npos; }, 10));
    EXPECT_EQ(m_servers->speechLog().find("山"), std::string::npos);
}

} // namespace
