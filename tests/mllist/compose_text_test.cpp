// The texts of the compose hand-over, the address-list splitter, spoken-name lists and the URL filter.

#include "mllist/core/AttachFiles.h"
#include "mllist/core/ComposeText.h"
#include "mllist/core/ItemSpeech.h"
#include "platform/codepage/CodePage.h"
#include "shared/AddressList.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

using tv::cp::sj;

namespace {

std::string quoted(const std::string& body, int width)
{
    std::string out;
    tv::quoteBody(out, body, width);
    return out;
}

} // namespace

TEST(ComposeText, SubjectPrefixes)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"RE: hello", "hello"}, {"Re:hello", "hello"}, {"Fw: Fw: x", "Fw: x"}, {"fw:x", "x"}, {"Reply", "Reply"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tv::stripSubjectPrefix(c.in), c.out) << c.in;
}

TEST(ComposeText, QuoteWrapsJoinsAndKeepsBreaks)
{
    const std::string a30(30, 'a');
    // A long line wraps at the width; the next source line continues the sentence and is joined.
    EXPECT_EQ(quoted(a30 + "\nbbbb\n", 20), "> " + std::string(18, 'a') + "\n> " + std::string(12, 'a') + "bbbb\n");
    // A line ending with a sentence end is never joined.
    const std::string longJa = sj("あいうえおかきくけこさしすせそ。");
    const std::string out = quoted(longJa + "\n" + sj("たちつ") + "\n", 20);
    EXPECT_NE(out.find(sj("。") + "\n> " + sj("たちつ")), std::string::npos) << out;
    // An empty line keeps its break; CR LF stays as it is.
    EXPECT_EQ(quoted("x\r\n\r\ny", 72), "> x\r\n> \r\n> y");
    // A continuation repeats the source line's quote marks behind the new prefix.
    EXPECT_EQ(quoted("> " + std::string(20, 'c'), 16), "> > " + std::string(12, 'c') + "\n> > " + std::string(8, 'c'));
}

TEST(ComposeText, QuoteAlwaysEnds)
{
    // A lone CR, a lead byte at the very end, and a line quoted deeper than the width allows.
    EXPECT_EQ(quoted("a\rb", 72), "> a\r> b");
    EXPECT_EQ(quoted("ab\x82", 72), "> ab\x82");
    // A lead byte before a line break leaves the break a break: every line is quoted.
    EXPECT_EQ(quoted("a\x82\r\nb\x82\nc", 72), "> a\x82\r\n> b\x82\n> c");
    std::string deep;
    for (int i = 0; i < 30; ++i)
        deep += "> ";
    const std::string out = quoted(deep + "text", 10);
    std::string letters;
    for (char c : out)
        if (c != '>' && c != ' ' && c != '\n')
            letters += c;
    EXPECT_EQ(letters, "text");
    for (size_t start = 0, end; start < out.size(); start = end + 1) {
        end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        EXPECT_LE(end - start, 10u) << out;
    }
    EXPECT_EQ(quoted("abc", 3), "");
}

TEST(ComposeText, ForwardHeader)
{
    EXPECT_EQ(tv::forwardHeader("S", "F <f@x>", "t@x", "26/12/04 17:05"),
              sj("-- 転送元のメール --\n題名  : S\n差出人: F <f@x>\n宛先  : t@x\n日時  : 26年12月04日 17時05分\n\n"));
}

TEST(AddressList, SplitterKeepsQuotedAndBracketedCommas)
{
    const std::string list = sj("\"Suzuki, Ichiro\" <s@x.jp>, <a,b@x>, 鈴木 <k@x>,plain@x");
    const auto items = tv::splitAddressList(list);
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(tv::addressOfItem(items[0]), "s@x.jp");
    EXPECT_EQ(tv::displayNameOfItem(items[0]), "Suzuki, Ichiro");
    EXPECT_EQ(tv::displayNameOfItem(items[2]), sj("鈴木"));
    EXPECT_EQ(tv::addressOfItem(items[3]), "plain@x");
    // A trail byte equal to ',' (0x2C is not a trail byte, but '\\' 0x5C is) does not disturb the scan.
    EXPECT_EQ(tv::splitAddressList(sj("表示 <h@x>, y@x")).size(), 2u);
    EXPECT_TRUE(tv::splitAddressList("").empty());
}

TEST(AddressList, NamesAndRemoval)
{
    const std::string list = "Taro <t@x.jp>, b@y.jp";
    EXPECT_EQ(tv::formatAddressList(list, tv::NameJoin::To), "Taro" + sj(" と ") + "b@y.jp");
    EXPECT_EQ(tv::formatAddressList(list, tv::NameJoin::Blank), "Taro b@y.jp");
    EXPECT_EQ(tv::formatAddressList(list, tv::NameJoin::Comma), "Taro, b@y.jp");
    EXPECT_EQ(tv::removeAddressFromList("\"A, B\" <A@X.jp>, b@y.jp", "a@x.jp"), "b@y.jp");
    EXPECT_EQ(tv::removeAddressFromList("b@y.jp, " + sj("　") + "c@z ", "b@y.jp"), "c@z");
}

TEST(ComposeText, ReplyTargets)
{
    struct Asked {
        int mask = -1;
    };
    const struct {
        tv::ReplySource source;
        int answer;
        bool asks, chosen;
        const char* to;
        const char* cc;
        int mask;
    } cases[] = {
        // Only the own address besides the sender: straight to the sender, no question.
        {{"Sato <sato@x.jp>", "ME@mine.jp", "", "", "me@mine.jp"}, 0, false, true, "Sato <sato@x.jp>", "", -1},
        // The sender is removed from the recipients by address, whatever its letter case.
        {{"Sato <sato@x.jp>", "SATO@x.jp, other@x.jp", "me@mine.jp", "", "me@mine.jp"},
         tv::ReplyAll,
         true,
         true,
         "Sato <sato@x.jp>, other@x.jp",
         "",
         tv::ReplyMaskSender | tv::ReplyMaskAll},
        {{"s@x", "o@x", "", "r@x", ""}, tv::ReplyReplyTo, true, true, "r@x", "", 7},
        {{"s@x", "o@x", "c@x", "", ""}, tv::ReplySender, true, true, "s@x", "", 5},
        {{"s@x", "o@x", "", "", ""}, tv::ReplyCancelButton, true, false, "", "", 5},
        {{"s@x", "o@x", "", "", ""}, tv::ReplyCancelled, true, false, "", "", 5},
    };
    for (const auto& c : cases) {
        Asked asked;
        tv::ReplyTarget target;
        const bool chosen = tv::chooseReplyTarget(
            c.source,
            [&](int mask, const std::string&, const std::string&) {
                asked.mask = mask;
                return c.answer;
            },
            target);
        EXPECT_EQ(chosen, c.chosen) << c.source.To;
        EXPECT_EQ(asked.mask, c.mask) << c.source.To;
        if (chosen) {
            EXPECT_EQ(target.To, c.to);
            EXPECT_EQ(target.Cc, c.cc);
        }
    }
}

TEST(ItemSpeech, SimplifiedSubject)
{
    EXPECT_EQ(tv::simplifySubject("[ml:12] Re: hi [x]"), " RE: hi ");
    EXPECT_EQ(tv::simplifySubject("a] [b"), "a] [b");
}

class UrlFilter : public tv::test::TavrelTest {};

TEST_F(UrlFilter, OnlyWebAndFtpUrlsWithAHost)
{
    const struct {
        const char* text;
        bool opens;
    } cases[] = {
        {"http://example.jp/a?b=c", true},
        {"https://example.jp", true},
        {"ftp://ftp.example.jp/pub", true},
        {"HTTP://example.jp", false},
        {"httpfoo", false},
        {"http:/etc/passwd", false},
        {"http://", false},
        {"file:///etc/passwd", false},
        {"ftp", false},
        {"https:///path", false},
        {"javascript://x%0aalert(1)", false},
        {"http://a b", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tv::openableUrl(c.text).has_value(), c.opens) << c.text;
}
