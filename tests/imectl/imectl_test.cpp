/*
 * Checks the phonetic readings and the refused reconversion of the TVIMECTL.DLL module, together
 * with the katakana copy routine behind it. The fixture loads the module for each test and calls
 * its four exports through function pointers, as a host program would. Readings follow a size
 * protocol: a call with no buffer returns the bytes needed including the NUL, a second call fills
 * the buffer and returns the length without it. The last test calls the copy routine directly and
 * needs no module.
 */
#include "imectl/Phonetic.h"
#include "imectl/TvImeCtl.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <string>

using tv::cp::sj;

namespace {

// Resolves the exports by name, so a renamed or missing export shows up in SetUp. The pointers are
// valid only while the module stays loaded, which is why TearDown unloads it after the test body.
class ImeCtlTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        module = tv::os::loadModule("TVIMECTL.DLL");
        ASSERT_NE(module, nullptr);
        canReconvert = reinterpret_cast<TVCanIMEReconvertFn>(tv::os::moduleSymbol(module, "TVCanIMEReconvert"));
        reconvert = reinterpret_cast<TVIMEReconvertFn>(tv::os::moduleSymbol(module, "TVIMEReconvert"));
        canRead = reinterpret_cast<TVCanGetPhoneticStringFn>(tv::os::moduleSymbol(module, "TVCanGetPhoneticString"));
        read = reinterpret_cast<TVGetPhoneticStringFn>(tv::os::moduleSymbol(module, "TVGetPhoneticString"));
        ASSERT_TRUE(canReconvert && reconvert && canRead && read);
    }
    void TearDown() override
    {
        tv::os::unloadModule(module);
        TavrelTest::TearDown();
    }

    // The reading through the export, asking for the size first.
    std::string readingOf(const std::string& text)
    {
        // A size of 0 means that there is no reading; the marker text returned for it then fails
        // the comparison in the caller visibly.
        const int size = read(nullptr, text.c_str(), nullptr, 0);
        if (size <= 0)
            return "<no reading>";
        // Filled with 0xFF so that the NUL checked below must have been written by the export.
        std::string buffer(size, '\xFF');
        const int length = read(nullptr, text.c_str(), buffer.data(), size);
        EXPECT_EQ(length, size - 1) << tv::cp::toUtf8(text);
        EXPECT_EQ(buffer[length], '\0');
        buffer.resize(length);
        return buffer;
    }

    void* module = nullptr;
    TVCanIMEReconvertFn canReconvert = nullptr;
    TVIMEReconvertFn reconvert = nullptr;
    TVCanGetPhoneticStringFn canRead = nullptr;
    TVGetPhoneticStringFn read = nullptr;
};

TEST_F(ImeCtlTest, SizeProtocolCutsOnCharacterBoundary)
{
    const std::string kanji = sj("漢字");
    // Three hiragana of two bytes each and the NUL: 3 * 2 + 1 = 7.
    EXPECT_EQ(read(nullptr, kanji.c_str(), nullptr, 0), 7);

    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    EXPECT_EQ(read(nullptr, kanji.c_str(), buffer, 7), 6);
    EXPECT_EQ(std::string(buffer), sj("かんじ"));

    // Six bytes hold two characters and the NUL, never half of the third.
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // Of six bytes one is kept for the NUL. The five left hold two characters, so the length is 4,
    // the NUL lands at index 4 and index 5 keeps its filler.
    EXPECT_EQ(read(nullptr, kanji.c_str(), buffer, 6), 4);
    EXPECT_EQ(std::string(buffer), sj("かん"));
    EXPECT_EQ(buffer[5], 'x'); // nothing written past the NUL

    std::fill(std::begin(buffer), std::end(buffer), 'x');
    // One byte has room for the NUL alone; the result is an empty string, not an untouched buffer.
    EXPECT_EQ(read(nullptr, kanji.c_str(), buffer, 1), 0);
    EXPECT_EQ(buffer[0], '\0');
}

// The expected values pin down the dictionary and the context analysis as well as the conversion
// to hiragana. Text and result pass through Shift-JIS, while the table is kept in UTF-8 for
// readable failures.
TEST_F(ImeCtlTest, ReadingsOfWordsAndNamesInHiragana)
{
    int kind = 0;
    ASSERT_TRUE(canRead(nullptr, &kind));
    EXPECT_EQ(kind, static_cast<int>(ImeKind::LanguageObject));

    const struct {
        const char* text;
        const char* reading;
    } cases[] = {
        {"山田太郎", "やまだたろう"},
        {"佐藤花子", "さとうはなこ"},
        {"長谷川", "はせがわ"},
        {"今日は良い天気です", "きょうはよいてんきです"}, // read in context, not こんにちは
        {"行った", "いった"},
        {"カタカナ", "かたかな"},
        {"ヴァイオリン", "ヴぁいおりん"}, // ヴ has no hiragana form and stays
        {"ABC 123", "ABC 123"},           // no reading: the written form, blanks kept
    };
    for (const auto& c : cases)
        EXPECT_EQ(tv::cp::toUtf8(readingOf(sj(c.text))), c.reading) << c.text;
}

TEST_F(ImeCtlTest, RefusesWhatItCannotRead)
{
    char buffer[16] = {};
    EXPECT_EQ(read(nullptr, nullptr, buffer, sizeof buffer), 0);
    // A null buffer counts as a request for the size only together with size 0; with size 16 it is
    // refused.
    EXPECT_EQ(read(nullptr, sj("漢字").c_str(), nullptr, 16), 0);
    EXPECT_EQ(read(nullptr, sj("漢字").c_str(), buffer, -1), 0);

    // 500 characters are read, 501 are not.
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += sj("あ");
    // 500 characters of two bytes and the NUL make 1001. One character more gives 0 instead of a
    // shortened reading.
    EXPECT_EQ(read(nullptr, text.c_str(), nullptr, 0), 1001);
    text += sj("あ");
    EXPECT_EQ(read(nullptr, text.c_str(), nullptr, 0), 0);
}

TEST_F(ImeCtlTest, ReconversionIsNotOffered)
{
    // 77 is an arbitrary start value that shows the refusing call leaves the output alone.
    int kind = 77;
    EXPECT_FALSE(canReconvert(nullptr, &kind));
    EXPECT_EQ(kind, 77);
    EXPECT_EQ(reconvert(nullptr, sj("漢字").c_str()), 0);
}

// The size includes the NUL, as in the exports. With size 4, "aカ" takes three bytes and the NUL
// the fourth, so b is dropped; with size 3 the two-byte character no longer fits and just "a"
// remains.
TEST(KatakanaCopy, ConvertsAndCutsByTheCodeRule)
{
    const struct {
        const char* source;
        int size;
        const char* expected;
    } cases[] = {
        {"ァアンヴヵヶー", 32, "ぁあんヴヵヶー"}, // 0x8340, 0x8341, 0x8393 move; 0x8394-0x8396 and ー stay
        {"ミム", 32, "みむ"},                     // 0x837E and 0x8380 around the gap of the code table
        {"aカb", 4, "aか"},
        {"aカb", 3, "a"},
    };
    for (const auto& c : cases) {
        const std::string source = sj(c.source);
        char out[32];
        const int n = tv::imectl::katakanaToHiraganaCopy(source.c_str(), out, c.size);
        EXPECT_EQ(tv::cp::toUtf8(out), c.expected) << c.source;
        // The return value is the number of bytes copied, without the NUL.
        EXPECT_EQ(n, static_cast<int>(std::string(out).size()));
    }
    // A lead byte without its trail byte is not copied.
    char out[8];
    EXPECT_EQ(tv::imectl::katakanaToHiraganaCopy("a\x83", out, sizeof out), 1);
    EXPECT_STREQ(out, "a");
}

} // namespace
