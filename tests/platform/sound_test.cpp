/*
 * Checks which sounds are asked for and that playing them never holds up the program. While a
 * Recording exists, sounds from messageBeep and play are noted in it, in order, and can be
 * compared as a list. The last test makes no recording and plays in a child process, judging it by
 * its exit status.
 */
#include "platform/sound/Sound.h"
#include "tests/support/TestEnv.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace tv::sound;

class SoundTest : public tv::test::TavrelTest {};

TEST_F(SoundTest, MessageBeepTypesAreRecordedAsTheirSounds)
{
    Recording recording;
    struct Case {
        unsigned type;
        Sound sound;
    };
    // The bits of 0xF0 choose the sound and the low ones are ignored: 0x24 counts as 0x20, and
    // 0x01 as 0. The value with all bits set is a case of its own and must be recognised before
    // any masking.
    const Case cases[] = {
        {0, Sound::Default},    {0xFFFFFFFF, Sound::Simple}, {0x10, Sound::Error},    {0x20, Sound::Question},
        {0x30, Sound::Warning}, {0x40, Sound::Information},  {0x24, Sound::Question}, {0x01, Sound::Default},
    };
    std::vector<Sound> expected;
    for (const Case& c : cases) {
        messageBeep(c.type);
        expected.push_back(c.sound);
    }
    play(Sound::Warning);
    expected.push_back(Sound::Warning);
    EXPECT_EQ(recording.sounds(), expected);
    recording.clear();
    EXPECT_TRUE(recording.sounds().empty());
}

TEST_F(SoundTest, NestedRecordingTakesTheSoundsUntilItEnds)
{
    Recording outer;
    {
        Recording inner;
        play(Sound::Error);
        EXPECT_EQ(inner.sounds(), std::vector<Sound>{Sound::Error});
    }
    play(Sound::Default);
    // The error sound stayed with the inner recording, and the outer one resumes once the inner
    // scope ends.
    EXPECT_EQ(outer.sounds(), std::vector<Sound>{Sound::Default});
}

TEST_F(SoundTest, PlayingWithoutASoundServerReturnsAndShutsDownCleanly)
{
    // In a child process, so that the player's shutdown at exit is checked too.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto start = std::chrono::steady_clock::now();
        for (Sound s :
             {Sound::Default, Sound::Simple, Sound::Question, Sound::Warning, Sound::Error, Sound::Information})
            play(s);
        // A call only queues the sound; a second is far beyond that.
        const bool returned = std::chrono::steady_clock::now() - start < std::chrono::seconds(1);
        // A normal exit runs the handlers and static destructors, which is the shutdown under
        // test.
        std::exit(returned ? 0 : 3);
    }
    int status = 0;
    pid_t ended = 0;
    // Polls without blocking, 1000 times 10 ms, so a child that hangs at exit can't hang the test
    // run.
    for (int i = 0; i < 1000 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The stuck child is killed and collected. ended stays 0, so the check below still fails.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_EQ(ended, child) << "the process did not end within ten seconds";
    // A child ended by a signal, such as a crash during shutdown, fails here before its exit code
    // is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: play() held up its caller";
}
