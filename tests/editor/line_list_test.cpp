/*
 * Checks how paragraphs are cut into lines of a given column width and how positions map between
 * the two. The text goes into a CVelParaList first; the nodes of CVelLineList then point into it,
 * so the paragraph list has to outlive the line list. Wrap parameters and width are set before
 * RebuildAll, which does the cutting. One test flattens the resulting nodes into vectors to
 * compare whole layouts, the other keeps the lists and queries them.
 */
#include "editor/VelLineList.h"
#include "editor/VelParaList.h"
#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tv::cp::sj;

namespace {

// With kinsoku on, these characters may not start a line and those in kTail may not end one.
const std::string kHead = sj("（、。，．・？！゛゜ヽヾゝゞ々ー）〕］｝〉》」』】!),.:;?]}｡｣､･ｰﾞﾟ）");
const std::string kTail = sj("（（〔［｛〈《「『【([{｢）");

struct Wrapped {
    std::vector<std::string> lines;
    std::vector<int> widths;
};

// Builds both lists afresh for each call and copies the line texts out, because the nodes are gone
// once the function returns. Widths are columns, not bytes: a tab is one byte but can fill several
// columns.
Wrapped wrap(const std::vector<std::string>& paras, int width, int tabWidth, bool kinsoku)
{
    CVelParaList list(1000);
    CVelParaNode* last = nullptr;
    for (const auto& p : paras) {
        last = list.InsertNodeAfter(last);
        last->text.Assign(p.data(), static_cast<int>(p.size()));
    }
    CVelLineList lines(1000, &list);
    lines.SetWrapParams(tabWidth, kinsoku ? 1 : 0, kHead.c_str(), kTail.c_str());
    lines.SetWrapWidth(width);
    lines.RebuildAll();
    Wrapped w;
    for (CVelLineNode* n = lines.Head(); n != nullptr; n = n->next) {
        w.lines.emplace_back(n->text->Text() + n->start, static_cast<size_t>(n->length));
        w.widths.push_back(n->width);
    }
    return w;
}

} // namespace

TEST(VelLineList, Wrapping)
{
    const std::string a = sj("あ");
    const std::string maru = sj("。");
    const std::string kagi = sj("「");
    const std::string tojiKagi = sj("」");
    // Twenty tail characters leave no break that the rules allow, since any line would end in 「.
    // The lines are then cut by width alone, five characters or 10 columns each.
    std::string twentyKagi;
    for (int i = 0; i < 20; ++i)
        twentyKagi += kagi;
    // Three results worked out: with tab stops every 4 columns, a tab at column 8 would end at 12,
    // past the width of 10, so it moves down and makes 4 + 1 = 5 columns with the x. One head
    // character may hang over the edge, 10 + 2 = 12. Two may not, so the 9 goes down with them: 9
    // columns stay, and 1 + 2 + 2 + 1 = 6 follow.
    struct Case {
        const char* name;
        std::string text;
        int width, tab;
        bool kinsoku;
        std::vector<std::string> lines;
        std::vector<int> widths;
    } cases[] = {
        {"exact width", "0123456789", 10, 1, false, {"0123456789"}, {10}},
        {"one over", "0123456789A", 10, 1, false, {"0123456789", "A"}, {10, 1}},
        {"double byte at the edge", "012345678" + a, 10, 1, false, {"012345678", a}, {9, 2}},
        {"tab ends at the width", "abc\tdefg", 8, 4, false, {"abc\tdefg"}, {8}},
        {"tab passes the width", "01234567\tx", 10, 4, false, {"01234567", "\tx"}, {8, 5}},
        {"empty paragraph", "", 10, 1, false, {""}, {0}},
        {"lone lead byte at the end", "012345678\x82", 10, 1, false, {"012345678\x82"}, {10}},
        {"head char stays up", "0123456789" + maru + "x", 10, 1, true, {"0123456789" + maru, "x"}, {12, 1}},
        {"two head chars pull a char down",
         "0123456789" + maru + tojiKagi + "x",
         10,
         1,
         true,
         {"012345678", "9" + maru + tojiKagi + "x"},
         {9, 6}},
        {"head char at the paragraph end", "0123456789" + maru, 10, 1, true, {"0123456789" + maru}, {12}},
        {"tail char goes down", "01234567" + kagi + "x", 10, 1, true, {"01234567", kagi + "x"}, {8, 3}},
        {"budget runs out",
         twentyKagi,
         10,
         1,
         true,
         {twentyKagi.substr(0, 10), twentyKagi.substr(10, 10), twentyKagi.substr(20, 10), twentyKagi.substr(30, 10)},
         {10, 10, 10, 10}},
        {"no rules without kinsoku", "0123456789" + maru, 10, 1, false, {"0123456789", maru}, {10, 2}},
        {"trail byte 0x5C is no tab or break", sj("表表表表表表"), 10, 1, false, {sj("表表表表表"), sj("表")}, {10, 2}},
    };
    for (const auto& c : cases) {
        const Wrapped w = wrap({c.text}, c.width, c.tab, c.kinsoku);
        EXPECT_EQ(w.lines, c.lines) << c.name;
        EXPECT_EQ(w.widths, c.widths) << c.name;
    }
}

TEST(VelLineList, PositionsAndNumbers)
{
    CVelParaList list(1000);
    CVelParaNode* last = nullptr;
    for (const std::string p : {"0123456789abcdefghij12345", "", "xyz"}) {
        last = list.InsertNodeAfter(last);
        last->text.Assign(p.data(), static_cast<int>(p.size()));
    }
    CVelLineList lines(1000, &list);
    // Without a width there is nothing to wrap to: RebuildAll returns 0 and leaves no lines.
    lines.SetWrapWidth(0);
    EXPECT_EQ(lines.RebuildAll(), 0);
    EXPECT_EQ(lines.Count(), 0);
    lines.SetWrapWidth(10);
    ASSERT_EQ(lines.RebuildAll(), 1);
    ASSERT_EQ(lines.Count(), 5); // 10 + 10 + 5, empty, xyz

    // Lines and paragraphs count from 1, so entry 0 is a filler.
    const int paraOf[] = {0, 1, 1, 1, 2, 3};
    for (int line = 5; line >= 1; --line)
        EXPECT_EQ(lines.ParaOfLine(line), paraOf[line]) << line;
    EXPECT_EQ(lines.FirstLineOfPara(3), 5);
    EXPECT_EQ(lines.FirstLineOfPara(1), 1);
    EXPECT_EQ(lines.FirstLineOfPara(2), 4);

    struct Case {
        VelParaPos para;
        VelLinePos line;
    } cases[] = {
        {{1, 10}, {2, 0}}, // a wrap point lies at column 0 of the next line
        {{1, 25}, {3, 5}}, // the paragraph's end lies at the end of its last line
        {{1, 3}, {1, 3}},
        {{3, 2}, {5, 2}},
    };
    for (const auto& c : cases) {
        const VelLinePos lp = lines.ParaToLinePos(c.para);
        EXPECT_EQ(lp.line, c.line.line);
        EXPECT_EQ(lp.column, c.line.column);
    }
    const VelParaPos pp = lines.LineToParaPos({2, 4});
    EXPECT_EQ(pp.para, 1);
    EXPECT_EQ(pp.offset, 14);

    CVelLineNode* third = lines.LineNode(3);
    EXPECT_EQ(CVelLineList::FirstLineOf(third), lines.Head());
    // Counted from the start of the paragraph, across its wrapped lines: 10 + 10 + 2.
    EXPECT_EQ(CVelLineList::ColumnsBefore(third, 2), 22);
}
