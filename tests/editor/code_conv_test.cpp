#include "editor/CodeConv.h"
#include "editor/SjisJis.h"
#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

using tv::cp::sj;

namespace {

std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

const std::string kToTwo = "\x1B$B";
const std::string kToOne = "\x1B(B";

struct Loaded {
    std::string text;
    int bom;
    int type;
    bool replaced;
};

// Runs ConvertToSjis on a malloc'd copy of the file bytes, as the document's load does.
Loaded load(int type, const std::string& file)
{
    char* buffer = static_cast<char*>(std::malloc(file.size() + 4));
    std::memcpy(buffer, file.data(), file.size());
    std::memset(buffer + file.size(), 0, 4);
    const char* original = buffer;
    std::size_t length = file.size();
    const int bom = ConvertToSjis(type, buffer, length);
    Loaded result{std::string(buffer, length), bom, type, buffer != original};
    EXPECT_EQ(std::string(buffer + length, 4), std::string(4, '\0')) << "the text is followed by four NULs";
    std::free(buffer);
    return result;
}

std::string utf8Of(std::u16string_view units)
{
    std::string out;
    Ucs2ToUtf8(units, out);
    return out;
}

} // namespace

TEST(SjisJis, ArithmeticConversionRoundTripsEveryJisCode)
{
    for (unsigned row = 0x21; row <= 0x7E; ++row)
        for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
            const unsigned jis = (row << 8) | cell;
            ASSERT_EQ(SjisToJis(JisToSjis(jis)), jis) << std::hex << jis;
        }
    struct Case {
        unsigned sjis, jis;
    } cases[] = {
        {0x82A0, 0x2422}, // あ
        {0x8740, 0x2D21}, // ① (NEC row 13)
        {0x878A, 0x2D6A}, // ㈱
        {0x8754, 0x2D35}, // Ⅰ
        {0x8160, 0x2141}, // ～
        {0xEEE0, 0x7C62}, // 髙, NEC-selected row
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SjisToJis(c.sjis), c.jis) << std::hex << c.sjis;
        EXPECT_EQ(JisToSjis(c.jis), c.sjis) << std::hex << c.jis;
    }
    EXPECT_EQ(SjisToJis(0xFFFF) & 0x8080, 0u);
}

TEST(SjisJis, Utf8CharDecodeAndEncode)
{
    struct Case {
        std::string in;
        int used;
        char16_t code;
    } cases[] = {
        {bytes({0xE3, 0x81, 0x82}), 3, 0x3042},
        {bytes({0xE3, 0x81, 0x00}), 0, 0},
        {bytes({0xC3, 0xA9}), 2, 0x00E9},
        {"A", 1, 'A'},
        {bytes({0x00, 0x00}), 0, 0},
        {bytes({0x00, 0x41}), 1, 0},
        {bytes({0x80, 0x41}), 0, 0},            // a continuation byte first
        {bytes({0xC3, 0x41}), 0, 0},            // a second byte without the marker
        {bytes({0xE3, 0x81, 0x41}), 3, 0x3041}, // the third byte's marker is not tested
    };
    for (const auto& c : cases) {
        std::string padded = c.in + std::string(3, '\0');
        char16_t code = 0xFFFF;
        EXPECT_EQ(Utf8DecodeChar(padded.data(), &code), c.used) << testing::PrintToString(c.in);
        EXPECT_EQ(code, c.code) << testing::PrintToString(c.in);
    }
    EXPECT_EQ(utf8Of(u"\u00E9"), bytes({0xC3, 0xA9}));
    EXPECT_EQ(utf8Of(u"a\u3042\u07FF"), "a" + bytes({0xE3, 0x81, 0x82, 0xDF, 0xBF}));
}

TEST(CodeConv, ByteOrderMarks)
{
    EXPECT_EQ(HasUtf16Bom("\xFF\xFE", 2), 1);
    EXPECT_EQ(HasUtf16Bom("\xFF", 1), 0);
    EXPECT_EQ(HasUtf8Bom("\xEF\xBB\xBF", 3), 1);
    EXPECT_EQ(HasUtf8Bom("\xEF\xBB\xBF", 2), 0);
    EXPECT_EQ(HasUtf8Bom("\xEF\xBB\xBE", 3), 0);
}

TEST(CodeConv, LoadConvertsEachEncodingToShiftJis)
{
    const std::string ext = sj("①㈱Ⅰ髙～");
    struct Case {
        const char* what;
        int type;
        std::string file;
        std::string text;
        int bom;
        int typeAfter;
    } cases[] = {
        {"jis", VELCODE_JIS, kToTwo + "$\"" + kToOne + "a", sj("あa"), 0, VELCODE_JIS},
        {"jis katakana", VELCODE_JIS, "\x1B(I1", "\xB1", 0, VELCODE_JIS},
        // ESC $ D designates JIS X 0212, where 0x2424 is unassigned.
        {"jis other escapes", VELCODE_JIS, "\x1B$@$\"\x1B(Jb\x1B$D$$", sj("あb?"), 0, VELCODE_JIS},
        // 髙 comes in the code the code page writes for it.
        {"jis extension rows", VELCODE_JIS, kToTwo + "-!-j-5!A|b" + kToOne, sj("①㈱Ⅰ～") + "\xFB\xFC", 0, VELCODE_JIS},
        {"jis unknown escape marked", VELCODE_JIS, kToTwo + "$\"\x1B(Zx", sj("あ") + "?(Zx", 0, VELCODE_JIS},
        {"euc", VELCODE_EUC, bytes({0xA4, 0xA2, 0x8E, 0xB1, 'a'}), sj("あｱa"), 0, VELCODE_EUC},
        {"euc extension rows", VELCODE_EUC, bytes({0xAD, 0xA1, 0xAD, 0xEA, 0xAD, 0xB5, 0xA1, 0xC1}), sj("①㈱Ⅰ～"), 0,
         VELCODE_EUC},
        {"utf-16", VELCODE_UTF16LE, bytes({0x42, 0x30, 'a', 0}), sj("あa"), 0, VELCODE_UTF16LE},
        {"utf-16 bom", VELCODE_UTF16LE, bytes({0xFF, 0xFE, 0x42, 0x30}), sj("あ"), 1, VELCODE_UTF16LE},
        {"auto utf-16", VELCODE_AUTO, bytes({0xFF, 0xFE, 0x42, 0x30}), sj("あ"), 1, VELCODE_UTF16LE},
        {"auto shift-jis", VELCODE_AUTO, sj("あ"), sj("あ"), 0, VELCODE_SJIS},
        {"utf-8", VELCODE_UTF8, tv::cp::toUtf8(ext), ext, 0, VELCODE_UTF8},
        {"utf-8 bom", VELCODE_UTF8, "\xEF\xBB\xBF" + tv::cp::toUtf8(ext), ext, 1, VELCODE_UTF8},
        {"utf-7", VELCODE_UTF7, "Hi+MEIwRA-", sj("Hiあい"), 0, VELCODE_UTF7},
        {"utf-7 plus", VELCODE_UTF7, "1+-1", "1+1", 0, VELCODE_UTF7},
        {"other types read as utf-7", 42, "+MEI-", sj("あ"), 0, 42},
    };
    for (const auto& c : cases) {
        const Loaded r = load(c.type, c.file);
        EXPECT_EQ(r.text, c.text) << c.what;
        EXPECT_EQ(r.bom, c.bom) << c.what;
        EXPECT_EQ(r.type, c.typeAfter) << c.what;
    }
}

TEST(CodeConv, LoadKeepsOrEmptiesTheBufferWhenNothingIsDecoded)
{
    // Shift-JIS and empty files are left alone.
    EXPECT_FALSE(load(VELCODE_SJIS, sj("表")).replaced);
    EXPECT_FALSE(load(VELCODE_JIS, "").replaced);
    // Nothing decodable: the file's own bytes are read as Shift-JIS.
    const Loaded junk = load(VELCODE_UTF8, bytes({0x80, 0x81}));
    EXPECT_FALSE(junk.replaced);
    EXPECT_EQ(junk.text, bytes({0x80, 0x81}));
    // A file that holds only a byte-order mark is an empty text, not the mark's bytes.
    for (const auto& [type, file] :
         {std::pair{VELCODE_UTF8, std::string("\xEF\xBB\xBF")}, std::pair{VELCODE_UTF16LE, std::string("\xFF\xFE")}}) {
        const Loaded r = load(type, file);
        EXPECT_EQ(r.text, "") << type;
        EXPECT_EQ(r.bom, 1) << type;
    }
}

TEST(CodeConv, JisLineEndsAreNeverPartOfACharacter)
{
    struct Case {
        const char* what;
        std::string jis;
        std::string sjis;
    } cases[] = {
        // A line end is copied; the mode goes on after it.
        {"crlf after two-byte text", kToTwo + "$\"\r\n$$", sj("あ") + "\r\n" + sj("い")},
        {"lf alone", kToTwo + "$\"\n$\"", sj("あ") + "\n" + sj("あ")},
        {"katakana mode goes on too", "\x1B(I1\r\n1", "\xB1\r\n\xB1"},
        {"half a character before the line end is marked", kToTwo + "$\"$\r\n", sj("あ") + "?\r\n"},
        {"half a character at the end is marked", kToTwo + "$\"$", sj("あ") + "?"},
        {"escape cuts a character", kToTwo + "$\x1B(Bx", "?x"},
        {"katakana mode shifts only katakana bytes", "\x1B(I1\t2", "\xB1\t\xB2"},
    };
    for (const auto& c : cases) {
        std::string out;
        JisToSjisText(c.jis, out);
        EXPECT_EQ(out, c.sjis) << c.what;
    }
}

TEST(CodeConv, EucMalformedAndSupplementaryCharacters)
{
    struct Case {
        const char* what;
        std::string euc;
        std::string sjis;
    } cases[] = {
        // JIS X 0212 and the IBM rows of eucJP-ms go through the code page: 髙 stays 髙.
        {"supplementary kanji held by code page 932", bytes({0x8F, 0xF4, 0xFB}), sj("髙")},
        {"supplementary kanji code page 932 lacks", bytes({0x8F, 0xB0, 0xA1, 'a'}),
         std::string(1, tv::cp::kUnmappable) + "a"},
        // A character cut short is marked; the byte that cut it is read on its own.
        {"a line end is never swallowed", bytes({0xA4, '\r', '\n', 0xA4, 0xA2}), "?\r\n" + sj("あ")},
        {"cut supplementary sequence", bytes({0x8F, 0xB0, '\n'}), "??\n"},
        {"lone byte at the end", bytes({'a', 0xA4}), "a?"},
        {"0x8E at the end", bytes({0x8E}), "?"},
    };
    for (const auto& c : cases) {
        std::string out;
        EucToSjisText(c.euc, out);
        EXPECT_EQ(out, c.sjis) << c.what;
    }
}

TEST(CodeConv, Utf8MalformedAndOutsideSixteenBits)
{
    const std::u16string emoji = u"\U0001F600";
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string units;
    } cases[] = {
        {"stray bytes are dropped", bytes({0x80, 'a', 0xC3}), u"a"},
        {"a cut three-byte form at the end", bytes({'a', 0xE3, 0x81}), u"a"},
        {"four-byte form becomes a surrogate pair", bytes({0xF0, 0x9F, 0x98, 0x80, 'a'}), emoji + u"a"},
        {"variation selector is not a kanji", bytes({0xF3, 0xA0, 0x84, 0x80}), u"\U000E0100"},
        {"nul is kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const auto& c : cases) {
        std::u16string out;
        Utf8ToUcs2(c.utf8, out);
        EXPECT_EQ(out, c.units) << c.what;
    }
    // Loaded, a character outside code page 932 becomes what the code page makes of it.
    EXPECT_EQ(load(VELCODE_UTF8, bytes({0xF0, 0x9F, 0x98, 0x80, 'a'})).text, tv::cp::fromUtf16(emoji) + "a");
}

TEST(CodeConv, SaveAsJisAndEuc)
{
    struct Case {
        const char* what;
        std::string sjis;
        std::string jis;
        int closed;
        std::string euc;
    } cases[] = {
        // JIS widens half-width katakana; EUC-JP has a form for them.
        {"half-width kana with voicing mark", sj("ｶﾞｷ"), kToTwo + "%,%-" + kToOne, 1,
         bytes({0x8E, 0xB6, 0x8E, 0xDE, 0x8E, 0xB7})},
        {"ﾜ widens to ワ", sj("ﾜ"), kToTwo + "%o" + kToOne, 1, bytes({0x8E, 0xDC})},
        {"mode switches", sj("aあb"), "a" + kToTwo + "$\"" + kToOne + "b", 0, "a" + bytes({0xA4, 0xA2}) + "b"},
        {"extension characters", sj("①㈱Ⅰ～"), kToTwo + "-!-j-5!A" + kToOne, 1,
         bytes({0xAD, 0xA1, 0xAD, 0xEA, 0xAD, 0xB5, 0xA1, 0xC1})},
        // EUC-JP writes the IBM extension kanji in its 0x8F form.
        {"IBM extension kanji as its NEC-selected twin", bytes({0xFB, 0xFC}), kToTwo + "|b" + kToOne, 1,
         bytes({0x8F, 0xF4, 0xFB})},
        {"lone high bytes become the unmappable mark", bytes({'a', 0xA0, 0xE0}), "a??", 0, "a??"},
        {"empty", "", "", 0, ""},
    };
    for (const auto& c : cases) {
        std::string jis;
        EXPECT_EQ(SjisToJisText(c.sjis, jis), c.closed) << c.what;
        EXPECT_EQ(jis, c.jis) << c.what;
        std::string euc;
        SjisToEucText(c.sjis, euc);
        EXPECT_EQ(euc, c.euc) << c.what;
    }
}

TEST(CodeConv, SavedTextLoadsBackUnchanged)
{
    const std::string text = sj("第１章　①㈱Ⅰ～「髙」ｱｲｳ and ascii ~\\");
    const std::u16string units = tv::cp::toUtf16(text);
    std::string jis, euc, utf8, utf7;
    SjisToJisText(text, jis);
    SjisToEucText(text, euc);
    Ucs2ToUtf8(units, utf8);
    Ucs2ToUtf7(units, utf7);
    // Half-width kana are saved widened in JIS.
    const std::u16string widened = tv::cp::toUtf16(sj("第１章　①㈱Ⅰ～「髙」アイウ and ascii ~\\"));
    EXPECT_EQ(tv::cp::toUtf16(load(VELCODE_JIS, jis).text), widened);
    EXPECT_EQ(load(VELCODE_EUC, euc).text, text);
    EXPECT_EQ(load(VELCODE_UTF8, utf8).text, text);
    EXPECT_EQ(load(VELCODE_UTF7, utf7).text, text);
}

TEST(CodeConv, Utf7Encoding)
{
    struct Case {
        std::u16string units;
        std::string utf7;
    } cases[] = {
        {u"a+b", "a+-b"},
        {u"\u3042a", "+MEI-a"}, // a base64 character after the run: closed with '-'
        {u"\u3042 ", "+MEI "},  // a space ends the run by itself
        {u"\u3042-", "+MEI--"},
        {u"\u3042", "+MEI-"}, // open run at the end
        {u"\u3042\u3044.", "+MEIwRA."},
        {u"\u3042+", "+MEI-+-"},
        {u"~\\\u3042~", "~\\+MEI~"}, // '~' and '\\' are written as they are
    };
    for (const auto& c : cases) {
        std::string out;
        Ucs2ToUtf7(c.units, out);
        EXPECT_EQ(out, c.utf7) << c.utf7;
        std::u16string back;
        Utf7ToUcs2(out, back);
        EXPECT_EQ(back, c.units) << c.utf7;
    }
}

TEST(CodeConv, UserDefinedCharactersSaveAsAVisibleMark)
{
    // JIS and EUC-JP have no rows for them: no control byte or invalid lead byte may stand in.
    const std::string text = "a" + bytes({0xF0, 0x40, 0xF9, 0xFC}) + "b";
    std::string jis, euc;
    SjisToJisText(text, jis);
    SjisToEucText(text, euc);
    EXPECT_EQ(jis, "a??b");
    EXPECT_EQ(euc, "a??b");
}

TEST(CodeConv, JisX0212LoadsThroughTheCodePage)
{
    // 髙 (JIS X 0212 0x747B in the IBM rows of eucJP-ms) is held by code page 932; 0x3021 is not.
    const struct {
        const char* what;
        std::string jis;
    } cases[] = {
        {"standard designation", "\x1B$(Dt{0!\x1B(Ba"},
        {"short designation", "\x1B$Dt{0!\x1B(Ba"},
    };
    for (const auto& c : cases) {
        std::string out;
        JisToSjisText(c.jis, out);
        EXPECT_EQ(tv::cp::toUtf8(out), "髙?a") << c.what;
    }
}
