#include "platform/sound/Sound.h"
#include "tests/support/TestEnv.h"

#include <vector>

using namespace tv::sound;

class SoundTest : public tv::test::TavrelTest {};

TEST_F(SoundTest, MessageBeepTypesAreRecordedAsTheirSounds)
{
    Recording recording;
    struct Case {
        unsigned type;
        Sound sound;
    };
    const Case cases[] = {
        {0, Sound::Default},        {0xFFFFFFFF, Sound::Simple},  {0x10, Sound::Error},
        {0x20, Sound::Question},    {0x30, Sound::Warning},       {0x40, Sound::Information},
        {0x24, Sound::Question},    {0x01, Sound::Default},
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
    EXPECT_EQ(outer.sounds(), std::vector<Sound>{Sound::Default});
}

TEST_F(SoundTest, PlayingWithoutASoundServerReturnsAndShutsDownCleanly)
{
    for (Sound s : {Sound::Default, Sound::Simple, Sound::Question, Sound::Warning, Sound::Error, Sound::Information})
        play(s);
}
