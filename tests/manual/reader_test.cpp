/*
 * Drives the sentence reader over short texts and compares the utterances it sends to the voice,
 * the ranges it selects and the caret it returns. A recording voice stands in for the real one,
 * and its onWait hook is where a test acts as the user, calling stop, nextSentence, rewind and the
 * like while an utterance is being spoken. The reader's loop then goes on from the changed
 * position inside the same read call. Positions are indexes into the CR LF text. A last test
 * covers the splitting of text into phrases.
 */
#include "manual/SentenceReader.h"
#include "platform/speech/SpeechAutomation.h"
#include "tests/manual/ManualFixture.h"
#include "tests/support/RecordingAutomation.h"

#include <functional>
#include <map>

using namespace tv::manual;
using namespace Qt::StringLiterals;
using tv::test::RecordingAutomation;

namespace {

// Spoken at the end of a reading, also after stop or abort, so it closes the expected lists below.
const QString kEnd = u"読み 終わり"_s;

// Records what the reader reports to its window. The event pump can stay empty because the tests
// step in through the voice's wait.
class Host : public SentenceReader::Host {
public:
    void showSelection(int start, int length) override
    {
        // Calls with length 0 mark nothing and are left out, so the list holds real selections.
        if (length > 0)
            selections.emplace_back(start, length);
    }
    void runPendingEvents() override {}
    void readingChanged(bool reading) override { states.push_back(reading); }

    std::vector<std::pair<int, int>> selections;
    std::vector<bool> states;
};

class ReaderTest : public ::testing::Test {
protected:
    // Reads text from caret; at the wait after the n-th utterance (1-based) the action runs.
    int read(const QString& text, int caret = 0, std::map<int, std::function<void()>> actions = {})
    {
        reader.setText(text);
        // The hook stays set after read returns, so it holds its own copy of the actions.
        // Utterances are counted from the speech log, which means that a second read in a test
        // needs speech.clear() first for its numbers to start at 1 again.
        speech.onWait = [this, actions] {
            const auto it = actions.find(int(speech.spoken().size()));
            if (it != actions.end())
                it->second();
        };
        return reader.read(caret);
    }

    RecordingAutomation speech;
    Host host;
    // Declared last because it is built on speech and host, which must exist before it and outlive
    // it.
    SentenceReader reader{speech, host};
};

TEST_F(ReaderTest, UtterancesEndAtMarksBlanksAndLineBreaks)
{
    // A comma or point between digits does not end an utterance, in half or full width, but
    // between letters it does, and 、 does so even between digits. A line break is spoken as its
    // CR, and the LF is skipped.
    const std::pair<QString, QStringList> cases[] = {
        {u"1,000円と3.5です。"_s, {u"1,000円と3.5です。"_s, kEnd}},
        {u"１，０００円"_s, {u"１，０００円"_s, kEnd}},
        {u"A,B"_s, {u"A,"_s, u"B"_s, kEnd}},
        {u"1、2"_s, {u"1、"_s, u"2"_s, kEnd}},
        {u"x.y．z"_s, {u"x."_s, u"y．"_s, u"z"_s, kEnd}},
        {u"ab cd　e"_s, {u"ab "_s, u"cd　"_s, u"e"_s, kEnd}},
        {u"ab\r\ncd?"_s, {u"ab\r"_s, u"cd?"_s, kEnd}},
        {u"なにもない"_s, {u"なにもない"_s, kEnd}},
    };
    for (const auto& [text, utterances] : cases) {
        speech.clear();
        EXPECT_EQ(read(text, 0), 0) << text.toStdString(); // the end of the text puts the caret at 0
        EXPECT_EQ(speech.spoken(), utterances) << text.toStdString();
    }
}

TEST_F(ReaderTest, SelectsTheUtteranceWithoutItsBlankAndStartsAtTheCaret)
{
    read(u"ab cd。ef"_s, 3);
    EXPECT_EQ(speech.spoken(), (QStringList{u"cd。"_s, u"ef"_s, kEnd}));
    // cd。 starts at 3 and is 3 long. The closing ef is spoken but adds no selection.
    EXPECT_EQ(host.selections, (std::vector<std::pair<int, int>>{{3, 3}}));

    host.selections.clear();
    read(u"ab cd"_s, 0);
    ASSERT_FALSE(host.selections.empty());
    EXPECT_EQ(host.selections.front(), std::make_pair(0, 2)); // the blank is spoken, not selected
    // states is not cleared between the two reads, so each contributes its start and its end.
    EXPECT_EQ(host.states, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ReaderTest, StopKeepsTheCaretAfterTheLastUtterance)
{
    // The action runs while cd。 is spoken, which covers 3 to 5. The caret returned is 6, the start
    // of ef。, and not the start of the interrupted sentence.
    const int caret = read(u"ab。cd。ef。"_s, 0, {{2, [&] { reader.stop(); }}});
    EXPECT_EQ(caret, 6);
    EXPECT_EQ(speech.spoken(), (QStringList{u"ab。"_s, u"cd。"_s, kEnd}));
    EXPECT_FALSE(reader.isReading());

    // The next start goes on from there.
    speech.clear();
    read(u"ab。cd。ef。"_s, caret);
    EXPECT_EQ(speech.spoken(), (QStringList{u"ef。"_s, kEnd}));
}

TEST_F(ReaderTest, NextSentenceOnlyCutsTheUtteranceShort)
{
    read(u"ab。cd。"_s, 0, {{1, [&] { reader.nextSentence(); }}});
    // The same list as without the call: the voice is stopped and the loop takes the next sentence
    // anyway, so nothing is skipped.
    EXPECT_EQ(speech.spoken(), (QStringList{u"ab。"_s, u"cd。"_s, kEnd}));
    EXPECT_GE(speech.count(RecordingAutomation::Call::Stop), 3);
}

TEST_F(ReaderTest, PreviousSentenceGoesBackToTheMarkBeforeIt)
{
    // During cd。 at 9 the reading returns to 2, the mark that closes ww。, and not to the start of
    // xx。 at 3. That is why the mark is heard alone before xx。 follows.
    read(u"ww。xx。ab。cd。"_s, 0, {{4, [&] { reader.previousSentence(); }}});
    EXPECT_EQ(speech.spoken(), (QStringList{u"ww。"_s, u"xx。"_s, u"ab。"_s, u"cd。"_s, u"。"_s, u"xx。"_s, u"ab。"_s,
                                            u"cd。"_s, kEnd}));
}

TEST_F(ReaderTest, RewindGoesBackAboutHundredCharactersToABoundary)
{
    // The marks stand at 150, 299 and 350, so the third utterance starts at 300 and a hundred
    // characters back lies inside the b's.
    const QString text = QString(150, u'a') + u"。"_s + QString(148, u'b') + u"。"_s + QString(50, u'c') + u"。"_s;
    read(text, 0, {{3, [&] { reader.rewind(); }}});
    const QStringList spoken = speech.spoken();
    ASSERT_EQ(spoken.size(), 7);
    EXPECT_EQ(spoken[3], u"。"_s); // the mark at 150, at or before 199, spoken on its own
    EXPECT_EQ(spoken[4], QString(148, u'b') + u"。"_s);

    // Near the start: back to 0.
    speech.clear();
    // The second utterance starts at 80, less than a hundred characters from the beginning, so the
    // jump ends at 0.
    read(QString(79, u'a') + u"。bb。"_s, 0, {{2, [&] { reader.rewind(); }}});
    EXPECT_EQ(speech.spoken().mid(0, 3),
              (QStringList{QString(79, u'a') + u"。"_s, u"bb。"_s, QString(79, u'a') + u"。"_s}));
}

TEST_F(ReaderTest, SkipForwardPassesHundredCharactersOrElevenLines)
{
    // Lines of 28 letters ("aaa…", "bbb…"), then CR LF.
    auto lines = [](int count, int length) {
        QString t;
        for (int i = 0; i < count; ++i)
            t += QString(length, QChar(u'a' + i)) + u"\r\n"_s;
        return t;
    };
    // A line takes 30 characters with its break. A hundred from the start end in the fourth line,
    // which covers 90 to 119, and reading goes on at 120 with the e's.
    read(lines(8, 28), 0, {{1, [&] { reader.skipForward(); }}});
    ASSERT_GE(speech.spoken().size(), 2);
    EXPECT_EQ(speech.spoken()[1], QString(28, u'e') + u'\r'); // behind the fourth line break

    speech.clear();
    // Fourteen lines of 3 characters make 42, so the hundred are never reached and the line limit
    // decides: after eleven breaks comes the twelfth letter, l.
    read(lines(14, 1), 0, {{1, [&] { reader.skipForward(); }}});
    ASSERT_GE(speech.spoken().size(), 2);
    EXPECT_EQ(speech.spoken()[1], u"l\r"_s); // behind the eleventh line break
}

TEST_F(ReaderTest, ClickGoesOnFromTheClickedPlaceExceptAtZero)
{
    // Index 9 is the start of gh。, so cd。 and ef。 are passed over.
    read(u"ab。cd。ef。gh。"_s, 0, {{1, [&] { reader.jumpTo(9); }}});
    EXPECT_EQ(speech.spoken(), (QStringList{u"ab。"_s, u"gh。"_s, kEnd}));

    speech.clear();
    // Position 0 is ignored, and the reading continues with cd。 instead of starting again.
    read(u"ab。cd。"_s, 0, {{1, [&] { reader.jumpTo(0); }}});
    EXPECT_EQ(speech.spoken(), (QStringList{u"ab。"_s, u"cd。"_s, kEnd}));
}

TEST_F(ReaderTest, AbortEndsAtOnceAndASecondStartIsRefused)
{
    const int caret = read(u"ab。cd。ef。"_s, 0, {{1, [&] {
                                                       // The nested call hands back its own caret argument
                                                       // and leaves the running reading as it is.
                                                       EXPECT_EQ(reader.read(5), 5); // refused while reading
                                                       reader.abort();
                                                   }}});
    // Unlike stop, abort does not return the place behind the utterance just spoken, which would
    // be 3.
    EXPECT_EQ(caret, 0);
    EXPECT_EQ(speech.spoken(), (QStringList{u"ab。"_s, kEnd}));
    EXPECT_EQ(speech.count(RecordingAutomation::Call::SendCodes), 1);
}

TEST(SpeechPhrases, PhraseBreaksSplitAndTheEndMarkIsDropped)
{
    const QString pb(QChar(tv::kPhraseBreak));
    const QString end(QChar(tv::kTextEnd));
    // A phrase break closes a phrase and the end mark adds none, so a text made of these two alone
    // yields an empty list.
    const std::pair<QString, QStringList> cases[] = {
        {u"メニュー"_s + pb, {u"メニュー"_s}},
        {u"a"_s + pb + u"b"_s + end, {u"a"_s, u"b"_s}},
        {pb + end, {}},
    };
    for (const auto& [text, phrases] : cases)
        EXPECT_EQ(tv::speechPhrases(text), phrases);
}

} // namespace
