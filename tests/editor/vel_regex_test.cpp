#include "editor/VelRegex.h"
#include "platform/codepage/CodePage.h"
#include "tests/editor/OnigReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using tv::cp::sj;

namespace {

// The heading patterns the reading commands use.
const char* const kHeadingChapter = "^[　 "
                                    "\\t\\(<\\[（〔［〈《「『【＜☆-▼]*((第[０-９0-9一二三四五六七八九十]+[章節部])|(["
                                    "０-９0-9]+[．－\\.\\-][０-９0-9]*))";
const char* const kHeadingSymbol = "^[　 \\t]*[，-↓!-/:-@\\[-_{-~①-Ⅹ]";
const char* const kHeadingEither = "^[　 "
                                   "\\t\\(<\\[（〔［〈《「『【＜☆-▼]*((第[０-９0-9一二三四五六七八九十]+[章節部])|([０-"
                                   "９0-9]+[．－\\.\\-][０-９0-9]*)|([，-↓!-/:-@\\[-_{-~]))";

struct Case {
    const char* pattern; // UTF-8 in the source, compiled as code page 932
    const char* text;
    int offset; // byte offset of the match in the code page 932 text, -1 for none
    int length;
};

void expectMatches(const Case& c)
{
    CVelRegex regex;
    const std::string pattern = sj(c.pattern);
    ASSERT_EQ(regex.Compile(pattern.c_str()), 1) << c.pattern;
    const std::string text = sj(c.text);
    int length = -1;
    const char* found = regex.Match(text.c_str(), &length, 0);
    if (c.offset < 0) {
        EXPECT_EQ(found, nullptr) << c.pattern << " in " << c.text;
        return;
    }
    ASSERT_NE(found, nullptr) << c.pattern << " in " << c.text;
    EXPECT_EQ(found - text.c_str(), c.offset) << c.pattern << " in " << c.text;
    EXPECT_EQ(length, c.length) << c.pattern << " in " << c.text;
}

} // namespace

TEST(VelRegex, HeadingPatterns)
{
    const Case cases[] = {
        {kHeadingChapter, "第３章　概要\n", 0, 6},
        {kHeadingChapter, "【第12節】本文\n", 0, 8},
        {kHeadingChapter, "　１．はじめに\n", 0, 6},
        {kHeadingChapter, "  3-2 項目\n", 0, 5},
        {kHeadingChapter, "★第一部\n", 0, 8},
        {kHeadingChapter, "これは第3章\n", -1, 0},
        {kHeadingChapter, "本文です\n", -1, 0},
        {kHeadingSymbol, "・項目\n", 0, 2},
        {kHeadingSymbol, "　■見出し\n", 0, 4},
        {kHeadingSymbol, "①注意\n", 0, 2},
        {kHeadingSymbol, "Ⅹ章\n", 0, 2},
        {kHeadingSymbol, "*note\n", 0, 1},
        {kHeadingSymbol, "\\path\n", 0, 1},
        {kHeadingSymbol, "あいう\n", -1, 0},
        {kHeadingSymbol, "abc\n", -1, 0},
        {kHeadingEither, "第２章\n", 0, 6},
        {kHeadingEither, "-- \n", 0, 1},
        {kHeadingEither, "「１．２」\n", 0, 8},
        {kHeadingEither, "普通の文\n", -1, 0},
    };
    for (const auto& c : cases)
        expectMatches(c);
}

TEST(VelRegex, MetacharacterMenuAndSavedSearches)
{
    const Case cases[] = {
        {".", "あい", 0, 2},
        {"あい*う", "あう", 0, 4},
        {"あい+う", "あう", -1, 0},
        {"あい?う", "あいう", 0, 6},
        {"[かき]+", "あかきく", 2, 4},
        {"[^あ]", "ああい", 4, 2},
        {"[ア-オ]+", "テストアイウ", 6, 6},
        {"^本", "日本", -1, 0},
        {"^本", "本文", 0, 2},
        {"文$", "本文\n", 2, 2},
        {"文$", "本文\x1A", 2, 2}, // the end mark after the last paragraph
        {"文$", "文字\n", -1, 0},
        {"猫|犬", "子犬", 2, 2},
        {"(ab|あ)+", "xabあab", 1, 6},
        {"\\.", "a.b", 1, 1},
        {"[[]", "a[b", 1, 1},
        {"a{", "xa{", 1, 2},
        // saved searches and skip patterns
        {"^>", "> 引用\n", 0, 1},
        {"^[>＞|]", "＞引用\n", 0, 2},
        {"^-- $", "-- \n", 0, 3},
        {"https?://[!-~]+", "見て http://example.jp/a?b=1 を", 5, 23},
    };
    for (const auto& c : cases)
        expectMatches(c);
}

TEST(VelRegex, MatchesOnlyOnCharacterBoundaries)
{
    // ソ is 0x83 0x5C and ア is 0x83 0x41: their trail bytes are a backslash and an A.
    const Case cases[] = {
        {"\\\\", "ソ", -1, 0}, {"\\\\", "ソ\\", 2, 1}, {"[\\\\]", "表示", -1, 0}, {"A", "アイ", -1, 0},
        {"A", "アA", 2, 1},    {"ソ", "ソース", 0, 2}, {"\\x5C", "ソ", -1, 0},    {".A", "アA", 0, 3},
    };
    for (const auto& c : cases)
        expectMatches(c);
}

TEST(VelRegex, StartOffsetAndEmptyText)
{
    CVelRegex regex;
    int length = 0;
    EXPECT_EQ(regex.Match("abc", &length, 0), nullptr) << "nothing compiled";
    ASSERT_EQ(regex.Compile(sj("あ").c_str()), 1);
    const std::string text = sj("あいあ");
    const char* found = regex.Match(text.c_str(), &length, 2);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found - text.c_str(), 4);
    EXPECT_EQ(regex.Match(text.c_str(), &length, 6), nullptr);
    EXPECT_EQ(regex.Match("", &length, 0), nullptr);
}

TEST(VelRegex, CompileKeepsThePreviousPatternOnFailure)
{
    CVelRegex regex;
    EXPECT_EQ(regex.Compile(""), 0);
    ASSERT_EQ(regex.Compile("b+"), 1);
    EXPECT_EQ(regex.Compile("b+"), 1);
    EXPECT_EQ(regex.Compile(""), 0);
    EXPECT_EQ(regex.Compile("(a"), 0);
    EXPECT_EQ(regex.Compile("[]"), 0);
    int length = 0;
    const char* text = "abbc";
    EXPECT_EQ(regex.Match(text, &length, 0), text + 1);
    EXPECT_EQ(length, 2);
}

TEST(VelRegex, PathologicalPatternsEndWithoutMatch)
{
    // Exponential backtracking, and a pattern that rescans a long paragraph from every start.
    const std::string as(30000, 'a');
    std::string abs;
    for (int i = 0; i < 16000; ++i)
        abs += "ab";
    const struct {
        const char* pattern;
        std::string text;
        const char* shortText;
    } cases[] = {
        {"^(a|a?)+$", as + "!", "aaaa"},
        {"a.*b.*c", abs + "!", "abc"},
        {"a[ab]*[ab]*c", abs + "!", "abc"},
        {"^(a|a?)+$", std::string(400, 'a') + "!", "aaaa"}, // a short text: the retry limits alone
        {"(x+x+)+y", std::string(480, 'x'), "xxy"},
    };
    for (const auto& c : cases) {
        CVelRegex regex;
        ASSERT_EQ(regex.Compile(c.pattern), 1);
        int length = 0;
        EXPECT_NE(regex.Match(c.shortText, &length, 0), nullptr) << c.pattern;
        EXPECT_EQ(regex.Match(c.text.c_str(), &length, 0), nullptr) << c.pattern;
    }
}

TEST(VelRegex, LoneLeadBytesStayInsideTheText)
{
    // A paragraph may hold a lead byte without its trail byte; the search must not read past the
    // text's NUL, the caller's buffer ending right there.
    for (const std::string text : {"a\x83", "a\x83\n", "\x83\x1A", "\xE0", "abcd\x83"}) {
        char* buffer = static_cast<char*>(std::malloc(text.size() + 1));
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        for (const char* pattern : {".", "a.", ".$", "\\n", "$", "\\W"}) {
            CVelRegex regex;
            ASSERT_EQ(regex.Compile(pattern), 1);
            int length = 0;
            for (int start = 0; start <= static_cast<int>(text.size()); ++start) {
                if (const char* found = regex.Match(buffer, &length, start)) {
                    EXPECT_GE(found, buffer);
                    EXPECT_LE(found + length, buffer + text.size());
                }
            }
        }
        std::free(buffer);
    }
    // the lone lead byte is one character: \W takes it alone, not the NUL after it
    CVelRegex regex;
    ASSERT_EQ(regex.Compile("\\W"), 1);
    int length = 0;
    const char* text = "abcd\x83";
    EXPECT_EQ(regex.Match(text, &length, 0), text + 4);
    EXPECT_EQ(length, 1);
}

TEST(VelRegex, MatchesMayEndAnywhereInALongParagraph)
{
    const struct {
        const char* pattern;
        std::string text;
        int offset;
        int length;
    } cases[] = {
        {"abc", std::string(254, '-') + "abc", 254, 3},
        {"x+", std::string(300, 'x'), 0, 300},
        {"^x+abc$", std::string(254, 'x') + "abc", 0, 257},
        {"b.*c", "a" + std::string(600, 'b') + "c", 1, 601},
    };
    for (const auto& c : cases) {
        CVelRegex regex;
        ASSERT_EQ(regex.Compile(c.pattern), 1);
        int length = 0;
        const char* found = regex.Match(c.text.c_str(), &length, 0);
        ASSERT_NE(found, nullptr) << c.pattern;
        EXPECT_EQ(found - c.text.c_str(), c.offset) << c.pattern;
        EXPECT_EQ(length, c.length) << c.pattern;
    }
}

namespace {

// Every match of a text from its start, each search going on after the previous match (one
// character on after an empty one).
Matches allMatches(CVelRegex& regex, const std::string& text)
{
    Matches out;
    int length = 0;
    for (const char* m = regex.Match(text.c_str(), &length, 0); m != nullptr;) {
        const int at = static_cast<int>(m - text.c_str());
        out.emplace_back(at, length);
        const int from = at + std::max(length, 1);
        if (from > static_cast<int>(text.size()))
            break;
        m = regex.Match(text.c_str(), static_cast<int>(text.size()), &length, from);
    }
    return out;
}

} // namespace

TEST(VelRegex, MatchesAcrossLongTextsAreThoseOfOneWholeSearch)
{
    // Texts of several thousand bytes with matches standing across every multiple of 1,024 bytes
    // (and of 256 and 512), with double-byte characters on those bytes.
    const std::string a = sj("あ");
    std::vector<std::string> texts;
    texts.push_back(std::string(3000, 'x'));
    texts.push_back(std::string(1022, '-') + "abc" + std::string(2000, '-') + "abc");
    std::string kana;
    for (int i = 0; i < 511; ++i)
        kana += a;
    texts.push_back(kana + sj("資料") + kana + "x" + sj("資料") + kana + sj("資料"));
    texts.push_back(std::string(200, '-') + "abcxxx" + sj("資料ア") + "abc"); // short texts too
    texts.push_back(sj("アイウ資料") + std::string(100, 'x') + "\n");
    // a needle shifted over each boundary by every offset, in ASCII and in double-byte filler
    for (const std::string& filler : {std::string("."), a}) {
        std::string t;
        int shift = 0;
        while (t.size() < 4200) {
            t += filler;
            if (t.size() % 1024 > 1016 || t.size() % 1024 < 8)
                t += (shift++ % 2 == 0) ? sj("資料abc") : std::string("abcxxxx");
        }
        texts.push_back(t + "\n");
    }
    const char* const patterns[] = {
        "x+",   "abc",    "資料",  "[ァ-ヶー]+", "[^\\x00-\\x7f]{8}", "c?x{3,}", "あ+資",
        "b.*c", "[a-c]+", "料?ab", "$",          "(あ|x)(あ|x)",
    };
    for (const char* pattern : patterns) {
        CVelRegex regex;
        ASSERT_EQ(regex.Compile(sj(pattern).c_str()), 1) << pattern;
        for (size_t i = 0; i < texts.size(); ++i)
            EXPECT_EQ(allMatches(regex, texts[i]), onigReferenceMatches(sj(pattern), texts[i]))
                << pattern << " in text " << i;
    }
}
