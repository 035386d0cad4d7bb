#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

#include <string>

using namespace tv::cp;

namespace {

// Readable form of bytes for failure messages.
std::string hex(std::string_view s)
{
    static const char* digits = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
        h += ' ';
    }
    return h;
}

} // namespace

TEST(CodePage, Cp932RoundTripsThroughUtf8AndUtf16)
{
    struct Case {
        const char* utf8;
        std::string cp932;
    };
    const Case cases[] = {
        {"受信箱", "\x8E\xF3\x90\x4D\x94\xA0"},
        {"Re: 受信箱 (2)", "Re: \x8E\xF3\x90\x4D\x94\xA0 (2)"},
        {"髙橋①㈱Ⅰ～∥－", "\xFB\xFC\x8B\xB4\x87\x40\x87\x8A\x87\x54\x81\x60\x81\x61\x81\x7C"},
        {"ｶﾀｶﾅ", "\xB6\xC0\xB6\xC5"},
        {"￠￡￢―ⅰ￤", "\x81\x91\x81\x92\x81\xCA\x81\x5C\xFA\x40\xFA\x55"},
        {"\\~", "\\~"},
        {"\xEE\x80\x80", "\xF0\x40"}, // user-defined area
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(hex(fromUtf8(c.utf8)), hex(c.cp932));
        EXPECT_EQ(toUtf8(c.cp932), c.utf8);
        const std::u16string u16 = toUtf16(c.cp932);
        EXPECT_EQ(hex(fromUtf16(u16)), hex(c.cp932));
        EXPECT_EQ(toUtf8(fromUtf16(u16)), c.utf8);
        EXPECT_TRUE(canEncode(c.utf8));
    }
}

TEST(CodePage, WindowsCompatibilityFormsEncodeToTheWindowsCodeAndDecodeToTheWindowsForm)
{
    struct Case {
        const char* other;   // the form other sources use
        const char* windows; // the form Windows decodes to
        std::string cp932;
    };
    const Case cases[] = {
        {"\u301C", "\uFF5E", "\x81\x60"}, {"\u2016", "\u2225", "\x81\x61"}, {"\u2212", "\uFF0D", "\x81\x7C"},
        {"\u00A2", "\uFFE0", "\x81\x91"}, {"\u00A3", "\uFFE1", "\x81\x92"}, {"\u00AC", "\uFFE2", "\x81\xCA"},
        {"\u2014", "\u2015", "\x81\x5C"}, {"\u00A5", "\\", "\x5C"},         {"\u203E", "~", "\x7E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.other);
        EXPECT_EQ(hex(fromUtf8(c.other)), hex(c.cp932));
        EXPECT_EQ(hex(fromUtf8(c.windows)), hex(c.cp932));
        EXPECT_EQ(toUtf8(c.cp932), c.windows);
        EXPECT_TRUE(canEncode(c.other));
        EXPECT_TRUE(canEncode(c.windows));
    }
}

TEST(CodePage, DuplicateCodesDecodeAlikeAndEncodeToTheWindowsChoice)
{
    // NEC-selected IBM 0xEEE0 and IBM 0xFBFC are both 髙; NEC row 13 0x879A and JIS 0x81E6 are both ∵.
    EXPECT_EQ(toUtf8("\xEE\xE0"), "髙");
    EXPECT_EQ(hex(fromUtf8("髙")), hex("\xFB\xFC"));
    EXPECT_EQ(toUtf8("\x87\x9A"), "∵");
    EXPECT_EQ(hex(fromUtf8("∵")), hex("\x81\xE6"));
    EXPECT_EQ(hex(fromUtf8("ⅰ")), hex("\xFA\x40")); // IBM before NEC-selected
}

TEST(CodePage, UnmappableAndMalformedInputGivesTheStatedSubstitute)
{
    struct Decode {
        std::string cp932;
        std::u16string text;
    };
    const Decode decodes[] = {
        {"a\x82", u"a\uFFFD"}, // lead byte cut at the end
        {"\x82\x0A"
         "b",
         u"\uFFFD\nb"}, // lead byte before a non-trail byte keeps that byte
        {"\x80\xA0\xFD\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\x85\x40", u"\uFFFD"}, // unassigned pair
    };
    for (const Decode& d : decodes) {
        SCOPED_TRACE(hex(d.cp932));
        EXPECT_EQ(toUtf16(d.cp932), d.text);
        EXPECT_EQ(fromUtf8(toUtf8(d.cp932)), fromUtf16(d.text));
    }

    struct Encode {
        std::string utf8;
        std::string cp932;
    };
    const Encode encodes[] = {
        {"a\u00E9b", "a?b"},     // é
        {"\U0001F600!", "?!"},   // beyond the BMP: one substitute
        {"\xE3\x81", "?"},       // cut UTF-8 sequence
        {"\xC0\xAF", "??"},      // overlong form
        {"\xED\xA0\x80", "???"}, // encoded surrogate
        {"\uFFFD", "?"},
    };
    for (const Encode& e : encodes) {
        SCOPED_TRACE(hex(e.utf8));
        EXPECT_EQ(fromUtf8(e.utf8), e.cp932);
        EXPECT_FALSE(canEncode(e.utf8));
    }
    EXPECT_EQ(fromUtf16(u"\xD800x\xDC00"), "?x?"); // lone surrogates
    EXPECT_EQ(fromUtf16(u"\U0001F600"), "?");
}

TEST(CodePage, IsoJisRoundTrip)
{
    struct Case {
        const char* utf8;
        std::string jis;
    };
    const Case cases[] = {
        {"受信箱", "\x1B$B<u?.H\"\x1B(B"},
        {"Hi あ\r\nb", "Hi \x1B$B$\"\x1B(B\r\nb"},
        {"①㈱Ⅰ", "\x1B$B-!-j-5\x1B(B"},      // NEC row 13
        {"髙～∥－", "\x1B$B|b!A!B!]\x1B(B"}, // 髙 in the NEC-selected rows
        {"abc", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(hex(cp932ToJis(sj(c.utf8))), hex(c.jis));
        EXPECT_EQ(toUtf8(jisToCp932(c.jis)), c.utf8);
    }
}

TEST(CodePage, IsoJisEncodingWidensHalfWidthKanaAndReplacesWhatItCannotWrite)
{
    struct Case {
        std::string cp932;
        const char* utf8AfterRoundTrip;
    };
    const Case cases[] = {
        {sj("ｶﾀｶﾅ"), "カタカナ"},
        {sj("ｶﾞｷﾞﾊﾟｳﾞﾞ"), "ガギパヴ゛"},
        {sj("ⅰ"), "ⅰ"},        // IBM extension written as its NEC-selected twin
        {sj("\uE000a"), "?a"}, // user-defined area
        {"\x1B$B", "?$B"},     // ESC in the text never opens a mode
        {"\x82", "?"},         // cut lead byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.cp932));
        const std::string jis = cp932ToJis(c.cp932);
        EXPECT_EQ(toUtf8(jisToCp932(jis)), c.utf8AfterRoundTrip);
        for (char b : jis) {
            EXPECT_LT(static_cast<unsigned char>(b), 0x80);
        }
        if (jis.find('\x1B') != std::string::npos) {
            EXPECT_EQ(jis.substr(jis.size() - 3), "\x1B(B");
        }
    }
    EXPECT_EQ(cp932ToJis("\x85\x40"), "?"); // an unassigned code is not written as a JIS pair
}

TEST(CodePage, IsoJisDecodingModes)
{
    struct Case {
        std::string jis;
        std::string cp932;
    };
    const Case cases[] = {
        {"\x1B$B$\"\x1B(Ba", "\x82\xA0"
                             "a"},
        {"\x1B$@$\"\x1B(J\\", "\x82\xA0\\"},
        {"\x1B&@\x1B$B$\"", "\x82\xA0"}, // announcer ignored; text may end in two-byte mode
        {"\x1B(I1\x1B(B1", "\xB1"
                           "1"},
        {"a\x0E"
         "1\x0F"
         "a",
         "a\xB1"
         "a"},                     // SO/SI
        {"\x1B$(Ddi", "\xFA\x5E"}, // JIS X 0212 鍈, an IBM extension kanji
        {"\x1B$(D0!", "?"},        // JIS X 0212 丂, not in code page 932
        {"\x82\xA0", "\x82\xA0"},  // mislabelled Shift-JIS passes
        {"\x1B$B$", "?"},          // pair cut at the end
        {"\x1B(Zab", "?(Zab"},     // unknown escape
        {"\x1B", "?"},
        {"\x1B$B)!\x1B(B", "?"}, // unassigned row 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.jis));
        EXPECT_EQ(hex(jisToCp932(c.jis)), hex(c.cp932));
    }
}

TEST(CodePage, EucJpRoundTripAndSupplementaryKanji)
{
    struct Case {
        const char* utf8;
        std::string euc;
    };
    const Case cases[] = {
        {"受信箱 a", "\xBC\xF5\xBF\xAE\xC8\xA2 a"},
        {"ｶﾀｶﾅ", "\x8E\xB6\x8E\xC0\x8E\xB6\x8E\xC5"},
        {"①㈱", "\xAD\xA1\xAD\xEA"},
        {"髙", "\x8F\xF4\xFB"}, // IBM extension in its 0x8F form
        {"～", "\xA1\xC1"},
        {"鍈", "\x8F\xE4\xE9"}, // IBM extension kanji that JIS X 0212 also holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(hex(cp932ToEuc(sj(c.utf8))), hex(c.euc));
        EXPECT_EQ(toUtf8(eucToCp932(c.euc)), c.utf8);
    }
    // JIS X 0212 丂 is not in code page 932.
    EXPECT_EQ(eucToCp932("\x8F\xB0\xA1"), "?");
    // NEC-selected rows 89-92 decode to the same character.
    EXPECT_EQ(toUtf8(eucToCp932("\xFC\xE2")), "髙");
    // Malformed input.
    EXPECT_EQ(eucToCp932("a\xA4"), "a?");
    EXPECT_EQ(eucToCp932("\x8E"), "?");
    EXPECT_EQ(eucToCp932("\x8F\xB0"), "??");
    EXPECT_EQ(eucToCp932("\xA4\x41"), "?A");
    EXPECT_EQ(cp932ToEuc("\xE0"), "?");
    EXPECT_EQ(cp932ToEuc("\x85\x40"), "?"); // unassigned code
}

TEST(CodePage, Utf7)
{
    struct Case {
        std::u16string text;
        std::string utf7;
    };
    const Case cases[] = {
        {u"Hiあい", "Hi+MEIwRA-"},  {u"1+1", "1+-1"},     {u"あa", "+MEI-a"},          {u"あ b", "+MEI b"},
        {u"受信箱.", "+U9dP4Xux."}, {u"~\\", "+AH4AXA-"}, {u"\U0001F600", "+2D3eAA-"}, {u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf7);
        EXPECT_EQ(utf16ToUtf7(c.text), c.utf7);
        EXPECT_EQ(utf7ToUtf16(c.utf7), c.text);
    }
    EXPECT_EQ(utf7ToUtf16("+MEI"), u"あ"); // run open at the end
    EXPECT_EQ(utf7ToUtf16("+MEI x"), u"あ x");
    EXPECT_EQ(utf7ToUtf16("+MEJ-"), u"あ\uFFFD"); // padding bits not zero
    EXPECT_EQ(utf7ToUtf16("a\xE3"), u"a\uFFFD");
    // Writing every ASCII character as it is: '~', '\\' and controls too; '+' and runs as before.
    EXPECT_EQ(utf16ToUtf7(u"~\\\x01+あa", Utf7Direct::AllAscii), "~\\\x01+-+MEI-a");
    EXPECT_EQ(utf7ToUtf16("~\\"), u"~\\");
}

TEST(CodePage, ConversionByCharsetName)
{
    const std::string text = sj("髙橋①㈱Ⅰ～∥－ ｶﾀｶﾅ abc");
    const std::string full = sj("髙橋①㈱Ⅰ～∥－ カタカナ abc");
    struct Case {
        const char* charset;
        std::string expectedBack; // what decoding the encoded text gives
    };
    const Case cases[] = {
        {"ISO-2022-JP", full}, {"\"iso-2022-jp\"", full}, {"Shift_JIS", text}, {"x-sjis", text},
        {"windows-31j", text}, {"CP932", text},           {"EUC-JP", text},    {"utf-8", text},
        {"UTF-7", text},       {"UTF-16LE", text},        {"utf-16", text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(hex(decodeToCp932(c.charset, encodeFromCp932(c.charset, text))), hex(c.expectedBack));
    }
    EXPECT_EQ(hex(encodeFromCp932("utf-8", sj("受信箱"))), hex("受信箱"));
    EXPECT_EQ(decodeToCp932("iso-8859-1", "caf\xE9"), "caf?");
    EXPECT_EQ(decodeToCp932("iso-8859-1", "\xA5\xA2"), "\x5C\x81\x91");
    EXPECT_EQ(encodeFromCp932("iso-8859-1", sj("a受")), "a?");
    EXPECT_EQ(encodeFromCp932("us-ascii", sj("a受")), "a?");
    // Unlabelled ISO-2022-JP, as Japanese senders often leave it.
    EXPECT_EQ(hex(decodeToCp932("us-ascii", "\x1B$B$\"\x1B(B")), hex("\x82\xA0"));
    EXPECT_EQ(hex(decodeToCp932("", "\x1B$B$\"\x1B(B")), hex("\x82\xA0"));
    EXPECT_EQ(decodeToCp932("x-no-such-charset", "abc"), "abc");
    EXPECT_EQ(encodeFromCp932("x-no-such-charset", sj("a受")), "a?");
    EXPECT_EQ(hex(decodeToCp932("utf-16le", std::string("\x42\x30\x00", 3))), hex("\x82\xA0?"));
}

TEST(CodePage, EveryAssignedCodeKeepsItsCharacterThroughEachEncoding)
{
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!isLeadByte(static_cast<unsigned char>(lead)))
            continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F)
                continue;
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = toUtf8(code);
            if (utf8 == "\uFFFD")
                continue;
            SCOPED_TRACE(hex(code));
            ASSERT_EQ(toUtf8(fromUtf8(utf8)), utf8);
            if (lead >= 0xF0 && lead < 0xFA)
                continue; // the user-defined area has no JIS or EUC-JP form here
            ASSERT_EQ(toUtf8(eucToCp932(cp932ToEuc(code))), utf8);
            ASSERT_EQ(toUtf8(jisToCp932(cp932ToJis(code))), utf8);
        }
    }
}
