/*
 * Checks the byte-level helpers for Shift-JIS text: finding line ends, searching, folding, width
 * conversion and character classes. The second byte of a double-byte character can equal an ASCII
 * character such as a backslash, so many cases make sure that it is not taken for one. Valid text
 * comes from sj, broken sequences from bytes. The tests share no state, so their order does not
 * matter.
 */
#include "editor/SjisText.h"
#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tv::cp::sj;

namespace {

// Builds sequences that form no valid character, such as a lead byte without its trail byte.
std::string bytes(std::initializer_list<int> list)
{
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

} // namespace

TEST(SjisText, ScanLineEndCodes)
{
    // The code packs a two-byte line end in reading order, so "\r\n" is 0x0D0A. Two equal bytes
    // are two line ends, and only the first is reported. A NUL in the text and the end of the
    // range both give code 0; the length, 1 or 0, tells them apart.
    struct Case {
        std::string text;
        int offset, code, length;
    } cases[] = {
        {"ab\r\ncd", 2, 0x0D0A, 2},
        {"ab\n\rcd", 2, 0x0A0D, 2},
        {"ab\r", 2, 0x0D, 1},
        {"ab\n\ncd", 2, 0x0A, 1},
        {"a\tb\x1A", 3, 0x1A, 1},
        {std::string("a\0b", 3), 1, 0, 1},
        {"abc", 3, 0, 0},
        // a trail byte never looks like a line end: 表 is 0x95 0x5C
        {sj("表") + "\r\n", 2, 0x0D0A, 2},
    };
    for (const auto& c : cases) {
        int code = -1, length = -1;
        const char* p = SjisScanLineEnd(c.text.data(), c.text.data() + c.text.size(), &code, &length);
        EXPECT_EQ(p - c.text.data(), c.offset) << c.text;
        EXPECT_EQ(code, c.code) << c.text;
        EXPECT_EQ(length, c.length) << c.text;
    }
    // the second byte of a pair counts only inside the range
    const std::string crlf = "a\r\n";
    int code = 0, length = 0;
    SjisScanLineEnd(crlf.data(), crlf.data() + 2, &code, &length);
    EXPECT_EQ(code, 0x0D);
    EXPECT_EQ(length, 1);
}

TEST(SjisText, BlankLine)
{
    // The two-byte space counts as blank and a "\r" may follow, but a "\n" makes the result 0.
    EXPECT_EQ(SjisIsBlankLine(("\t  " + sj("　") + "\r").c_str()), 1);
    EXPECT_EQ(SjisIsBlankLine(""), 1);
    EXPECT_EQ(SjisIsBlankLine("\n"), 0);
    EXPECT_EQ(SjisIsBlankLine("  x"), 0);
}

TEST(SjisText, SearchesMatchOnlyOnCharacterBoundaries)
{
    const std::string text = sj("アア"); // 83 41 83 41
    const std::string a = sj("ア");
    EXPECT_EQ(SjisFind(text.data(), 4, a.data(), 2), text.data());
    // "A" is 0x41, the trail byte of ア. It occurs at offsets 1 and 3, but no character starts
    // there.
    EXPECT_EQ(SjisFind(text.data(), 4, "A", 1), nullptr);
    EXPECT_EQ(SjisFindLast(text.c_str(), 3, "A", 1), nullptr);
    // The limit 3 falls inside the second ア, whose start at 2 is still within it.
    EXPECT_EQ(SjisFindLast(text.c_str(), 3, a.data(), 2), text.data() + 2);
    EXPECT_EQ(SjisFind(text.data(), 4, "", 0), nullptr);
    EXPECT_EQ(SjisFind(text.data(), 1, a.data(), 2), nullptr);

    // ソ (83 5C) and 表 (95 5C) hide a backslash trail byte
    const std::string path = sj("ソ表") + "\\x";
    // The bytes are 83 5C 95 5C 5C 78, so the first real backslash is at offset 4. A limit of 3
    // below therefore finds none, while a limit of 10, past the end of the text, does.
    EXPECT_EQ(SjisFindAnyOf(path.data(), static_cast<int>(path.size()), "\\"), path.data() + 4);
    EXPECT_EQ(SjisFindLastAnyOf(path.c_str(), 3, "\\"), nullptr);
    EXPECT_EQ(SjisFindLastAnyOf(path.c_str(), 10, "\\"), path.data() + 4);
    EXPECT_EQ(SjisFindChar(path.c_str(), "\\"), path.data() + 4);
    EXPECT_EQ(SjisFindChar(path.c_str(), sj("表").c_str()), path.data() + 2);
    EXPECT_EQ(SjisFindChar(path.c_str(), ""), nullptr);

    EXPECT_EQ(SjisCharBefore(path.c_str(), 4), 0x955Cu);
    // Offset 3 is inside 表, and the whole character is returned, just as for offset 4 right after
    // it.
    EXPECT_EQ(SjisCharBefore(path.c_str(), 3), 0x955Cu);
    EXPECT_EQ(SjisCharBefore(path.c_str(), 5), 0x5Cu);
    EXPECT_EQ(SjisCharBefore(path.c_str(), 0), 0u);
}

TEST(SjisText, Folding)
{
    const struct {
        std::string source, folded;
    } cases[] = {
        {sj("ＡＢＣ"), "abc"},
        {sj("がっこう"), sj("ｶﾞｯｺｳ")},
        {sj("【注】"), "(" + sj("注") + ")"},
        {"A;'[}" + sj("ｰ"), "a:\"()-"},
        {sj("１ｚ"), "1z"},
        {"ab" + bytes({0x82}), "ab"}, // a lone lead byte before the NUL is dropped
    };
    for (const auto& c : cases) {
        // The returned length bounds the result, so bytes left in the buffer after it do not
        // matter.
        std::vector<char> out(c.source.size() * 2 + 1);
        const int n = SjisFoldCase(c.source.c_str(), out.data());
        EXPECT_EQ(std::string(out.data(), static_cast<size_t>(n)), c.folded) << tv::cp::toUtf8(c.source);
    }
}

TEST(SjisText, FoldedNeedleEdges)
{
    using tv::edit::FoldedNeedle;
    // The pair 99, 99 stands for no match; it lies beyond every text used here, so it cannot be
    // mistaken for a real one.
    const auto first = [](const std::string& needle, const std::string& text, size_t from) {
        const auto m = FoldedNeedle(needle).findFirst(text, from);
        return m ? std::make_pair(m->start, m->end) : std::make_pair(size_t{99}, size_t{99});
    };
    const auto none = std::make_pair(size_t{99}, size_t{99});
    EXPECT_EQ(first("", "abc", 0), none);
    EXPECT_EQ(first("abc", "ab", 0), none); // runs off the end
    EXPECT_EQ(first("b", "abab", 2), std::make_pair(size_t{3}, size_t{4}));
    // a lead byte without its trail is a character of its own and folds to itself
    EXPECT_EQ(first(bytes({0x82}), "a" + bytes({0x82, 0x20}), 0), std::make_pair(size_t{1}, size_t{2}));
    // 0x20 cannot be a trail byte, so this needle is two characters and does not match the single
    // character あ.
    EXPECT_EQ(first(bytes({0x82, 0x20}), sj("あ"), 0), none);
    EXPECT_EQ(first(" ", bytes({0x82, 0x20}), 0), std::make_pair(size_t{1}, size_t{2}));
    // the unused code 0x8280 folds to a lead byte and hides nothing after it
    EXPECT_EQ(first("a", bytes({0x82, 0x80}) + "a", 0), std::make_pair(size_t{2}, size_t{3}));
    // a kanji's lead byte: its trail byte is never a start
    EXPECT_EQ(first("@", sj("院") + "@", 0), std::make_pair(size_t{2}, size_t{3}));
    // ｍｍ is 82 8D 82 8D: the kanji 8D 82 across them starts on a trail byte
    EXPECT_EQ(first(bytes({0x8D, 0x82}), sj("ｍｍｍ"), 0), none);
    // The text is 82 8D 82 8D 8D 82. The pair at 1 straddles two characters; the one at 4 is a
    // real kanji.
    EXPECT_EQ(first(bytes({0x8D, 0x82}), sj("ｍｍ") + bytes({0x8D, 0x82}), 2), std::make_pair(size_t{4}, size_t{6}));

    const auto last = [](const std::string& needle, const std::string& text, size_t limit) {
        const auto m = FoldedNeedle(needle).findLast(text, limit);
        return m ? std::make_pair(m->start, m->end) : std::make_pair(size_t{99}, size_t{99});
    };
    const std::string text = sj("ａbＡB");
    // Offsets refer to the unfolded text, where ＡB takes three bytes, 3 to 6. The limit applies to
    // where a match starts and is inclusive: 3 still allows this match, 2 falls back to the one at
    // 0.
    EXPECT_EQ(last("AB", text, SIZE_MAX), std::make_pair(size_t{3}, size_t{6}));
    EXPECT_EQ(last("AB", text, 3), std::make_pair(size_t{3}, size_t{6}));
    EXPECT_EQ(last("AB", text, 2), std::make_pair(size_t{0}, size_t{3}));
    EXPECT_EQ(last("AB", text, 0), std::make_pair(size_t{0}, size_t{3}));
    EXPECT_EQ(last("", text, SIZE_MAX), none);
}

TEST(SjisText, WidthTables)
{
    auto code = [](const std::string& s) {
        return s.size() == 1
                   ? static_cast<unsigned char>(s[0])
                   : static_cast<unsigned>(static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]));
    };
    EXPECT_EQ(SjisKanaToFull(0xDC), code(sj("ワ")));
    // A voiced half-width kana is a letter and a mark. The code holds the mark in the high byte
    // and the letter in the low one: DE for the mark, B6 for the letter.
    EXPECT_EQ(SjisKanaToFull(0xDEB6), code(sj("ガ")));
    EXPECT_EQ(SjisKanaToHalf(code(sj("ヴ"))), 0xDEB3u);
    EXPECT_EQ(SjisKanaToHalf(code(sj("ポ"))), 0xDFCEu);
    EXPECT_EQ(SjisKanaToHalf(code(sj("ヶ"))), 0xB9u);
    EXPECT_EQ(SjisKanaToHalf(code(sj("ー"))), 0xB0u);
    EXPECT_EQ(SjisKanaToHalf(code(sj("漢"))), 0u);
    EXPECT_EQ(SjisAsciiToHalf(code(sj("￥"))), 0x5Cu);
    EXPECT_EQ(SjisAsciiToFull('z'), code(sj("ｚ")));
    EXPECT_EQ(SjisAsciiToFull(' '), 0u);
    // every full-width katakana converts to half width and back, except the small and old forms
    // that share a half-width letter with a plain one
    for (unsigned c = 0x8340; c <= 0x8396; ++c) {
        // 0x7F is not a valid Shift-JIS trail byte, so there is no character at this code.
        if (c == 0x837F)
            continue;
        const unsigned half = SjisKanaToHalf(c);
        ASSERT_NE(half, 0u) << std::hex << c;
        const unsigned back = SjisKanaToFull(half);
        // These five must still have a half-width form but do not come back: 0x8396, ヶ, becomes
        // 0xB9, which stands for the plain ケ.
        if (c != 0x838E && c != 0x8390 && c != 0x8391 && c != 0x8395 && c != 0x8396) {
            EXPECT_EQ(back, c) << std::hex << c;
        }
    }
}

TEST(SjisText, CharacterClasses)
{
    // The upper half of a result gives the bytes taken, 0x10000 for one and 0x20000 for two; the
    // lower half gives the class, so ア and ｱ share the 2. A lead byte with an invalid trail is not
    // counted as a pair: E0 20 gives 0 and 81 20 gives the one-byte result that "-" has.
    struct Case {
        std::string ch;
        unsigned result;
    } cases[] = {
        {sj("々"), 0x20003},
        {"\t", 0x14000},
        {"\r", 0},
        {sj("あ"), 0x20001},
        {sj("ア"), 0x20002},
        {sj("ｱ"), 0x10002},
        {sj("｡"), 0x10004},
        {sj("ー"), 0x20002},
        {sj("漢"), 0x20008},
        {"_", 0x10030},
        {sj("Ａ"), 0x20030},
        {"-", 0x10040},
        {sj("α"), 0x20100},
        {sj("Ж"), 0x20200},
        {sj("　"), 0x28000},
        {" ", 0x18000},
        {bytes({0xA0}), 0x18000},
        {bytes({0xE0, 0x20}), 0},
        {bytes({0x81, 0x20}), 0x10040},
        {sj("─"), 0x20040},
        {bytes({0x7F}), 0x10040},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SjisCharClass(c.ch.c_str()), c.result) << tv::cp::toUtf8(c.ch);
    EXPECT_EQ(SjisCharClass(nullptr), 0u);
}
