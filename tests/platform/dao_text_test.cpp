#include "platform/codepage/CodePage.h"
#include "platform/dao/JetText.h"

#include <gtest/gtest.h>

using tv::cp::sj;
using tv::dao::jetCompare;
using tv::dao::jetLike;
using tv::dao::LikePattern;

TEST(JetLike, Patterns)
{
    struct Case {
        const char* text;    // UTF-8
        const char* pattern; // UTF-8
        bool match;
    };
    const Case cases[] = {
        {"abc", "abc", true},
        {"ABC", "abc", true}, // ASCII letters match either case
        {"abc", "a*", true},
        {"abc", "*c", true},
        {"abc", "*b*", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"", "*", true},
        {"", "?", false},
        {"a1b", "a#b", true},
        {"axb", "a#b", false},
        {"a１b", "a#b", false}, // '#' is an ASCII digit only
        {"b", "[a-c]", true},
        {"B", "[a-c]", true},
        {"d", "[a-c]", false},
        {"d", "[!a-c]", true},
        {"b", "[!a-c]", false},
        {"-", "[-]", true},
        {"!", "[!]", true}, // a lone '!' in brackets is the character itself
        {"x", "[!]", false},
        {"]", "[]]", true},     // "[]" stands for nothing, then a literal ']'
        {"a*b", "a[*]b", true}, // escaped specials
        {"axb", "a[*]b", false},
        {"a?b", "a[?]b", true},
        {"a#b", "a[#]b", true},
        {"a[b", "a[[]b", true},
        // double-byte characters count as one and never split
        {"会議", "??", true},
        {"会議", "?", false},
        {"会議の件", "*議*", true},
        {"表", "*\\*", false}, // 表 = 0x95 0x5C: its trail byte is not a backslash
        {"ソ", "?", true},     // ソ = 0x83 0x5C
        {"ソフト[1]", "ソフト[[]?]", true},
        {"メール", "メ?ル", true}, // ー = 0x81 0x5B: its trail byte is not a '['
        {"a[b", "*ー*", false},
        {"あ", "[あ-お]", true},
        {"か", "[あ-お]", false},
        {"ｱ", "?", true},         // half-width katakana is one byte
        {"ＡＢＣ", "abc", false}, // full-width letters are other characters
        {"ａ", "Ａ", false},      // and keep their case
    };
    for (const Case& c : cases)
        EXPECT_EQ(jetLike(sj(c.text), sj(c.pattern)), c.match) << c.text << " Like " << c.pattern;
}

TEST(JetLike, RefusesAnUnclosedBracket)
{
    LikePattern p;
    EXPECT_FALSE(p.parse("a[bc"));
    EXPECT_FALSE(jetLike("a[bc", "a[bc"));
    EXPECT_TRUE(p.parse("a]bc"));
}

TEST(JetCompare, IgnoresAsciiCaseOnly)
{
    EXPECT_EQ(jetCompare("Subject", "SUBJECT"), 0);
    EXPECT_LT(jetCompare("abc", "Re:"), 0); // 'A' before 'R' without regard to case
    EXPECT_LT(jetCompare("ab", "abc"), 0);
    EXPECT_NE(jetCompare(sj("ａ"), sj("Ａ")), 0);
    EXPECT_LT(jetCompare(sj("z"), sj("ア")), 0);  // single bytes before double-byte characters
    EXPECT_LT(jetCompare(sj("ソ"), sj("会")), 0); // by character code, trail byte included
    EXPECT_EQ(jetCompare(sj("メールＩＤ"), sj("メールＩＤ")), 0);
}
