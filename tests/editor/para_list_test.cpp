#include "editor/VelByteBuffer.h"
#include "editor/VelParaList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ParaListTest : ::testing::Test {
    CVelParaList list{1000};
    CVelByteBuffer undo;

    void SetUp() override { undo.Init(64, 1); }

    void Fill(const std::vector<std::string>& paras)
    {
        CVelParaNode* last = nullptr;
        for (const auto& p : paras) {
            last = list.InsertNodeAfter(last);
            last->text.Assign(p.data(), static_cast<int>(p.size()));
        }
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (CVelParaNode* p = list.Head(); p != nullptr; p = p->next)
            out.emplace_back(p->text.Text(), static_cast<size_t>(p->text.Length()));
        return out;
    }
    int Insert(int para, int offset, const std::string& s, VelListPos* start = nullptr, VelListPos* end = nullptr)
    {
        VelListPos a, b;
        return list.InsertText(list.GetNode(para), offset, s.data(), static_cast<int>(s.size()), start ? start : &a,
                               end ? end : &b);
    }
    int Delete(int sp, int so, int ep, int eo)
    {
        VelListPos s;
        CVelParaNode* last = nullptr;
        return list.DeleteRange(list.GetNode(sp), so, list.GetNode(ep), eo, &s, &last, &undo);
    }
    std::string Undone() const { return std::string(undo.Data(), static_cast<size_t>(undo.Length())); }
    uint32_t State(int para) { return list.GetNode(para)->text.Flags() & (kParaCStates | kParaMarkupStates); }
};

} // namespace

TEST_F(ParaListTest, InsertSplitsAtEveryLineEndKind)
{
    Fill({"AB"});
    VelListPos s, e;
    Insert(1, 1,
           "1\n2\r3\n\r4\r\n5\x1A"
           "6",
           &s, &e);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"A1", "2", "3", "4", "5", "6B"}));
    EXPECT_EQ(s.node, list.Head());
    EXPECT_EQ(s.offset, 1);
    EXPECT_EQ(e.node, list.Tail());
    EXPECT_EQ(e.offset, 1);
    EXPECT_TRUE(list.Changed());
    for (CVelParaNode* p = list.Head(); p != nullptr; p = p->next)
        EXPECT_TRUE(p->text.Flags() & kParaChanged);
}

TEST_F(ParaListTest, InsertBeyondTheEndPadsWithSpaces)
{
    Fill({"abcd"});
    VelListPos s, e;
    Insert(1, 10, "x", &s, &e);
    EXPECT_EQ(Texts()[0], "abcd      x");
    EXPECT_EQ(s.offset, 4);
    EXPECT_EQ(e.offset, 11);
}

TEST_F(ParaListTest, MarkFollowsTheTextThroughSplitsAndJoins)
{
    Fill({"one", "two"});
    list.GetNode(1)->text.SetFlags(kParaMarked);
    Insert(1, 0, "\r\n");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"", "one", "two"}));
    EXPECT_FALSE(list.GetNode(1)->text.Flags() & kParaMarked);
    EXPECT_TRUE(list.GetNode(2)->text.Flags() & kParaMarked);

    // removing the empty paragraph again leaves the mark on the text
    Delete(1, 0, 1, 0);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"one", "two"}));
    EXPECT_TRUE(list.GetNode(1)->text.Flags() & kParaMarked);

    // emptying a paragraph through its line end takes over the mark of the paragraph joined to it
    list.ClearMark(-1);
    list.GetNode(2)->text.SetFlags(kParaMarked);
    Delete(1, 0, 1, 3);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"two"}));
    EXPECT_TRUE(list.GetNode(1)->text.Flags() & kParaMarked);
}

TEST_F(ParaListTest, DeleteCases)
{
    struct Case {
        std::vector<std::string> before;
        int sp, so, ep, eo;
        std::vector<std::string> after;
        std::string removed;
    } cases[] = {
        // inside one paragraph; the end character is included, double-byte as a whole
        {{"ab\x95\x5C"
          "cd"},
         1,
         1,
         1,
         2,
         {"acd"},
         "b\x95\x5C"},
        // end on the line end of a middle paragraph joins the next one
        {{"x", "abcd", "ef", "y"}, 2, 2, 2, 4, {"x", "abef", "y"}, "cd\r\n"},
        // in the last paragraph only bytes go
        {{"x", "abcd"}, 2, 2, 2, 4, {"x", "ab"}, "cd"},
        // an empty middle paragraph goes as a whole
        {{"a", "", "b"}, 2, 0, 2, 0, {"a", "b"}, "\r\n"},
        // across paragraphs, end inside the end paragraph
        {{"abc", "mid", "xyz"}, 1, 1, 3, 0, {"ayz"}, "bc\r\nmid\r\nx"},
        // across paragraphs, end on the end paragraph's line end joins the one after
        {{"abc", "mid", "xyz", "tail"}, 1, 1, 3, 3, {"atail"}, "bc\r\nmid\r\nxyz\r\n"},
        // across paragraphs into the last one: nothing to join
        {{"abc", "xyz"}, 1, 3, 2, 3, {"abc"}, "\r\nxyz"},
        // a lead byte at the end of a paragraph is one character
        {{"ab\x82"}, 1, 2, 1, 2, {"ab"}, "\x82"},
    };
    for (const auto& c : cases) {
        list.RemoveAll();
        Fill(c.before);
        Delete(c.sp, c.so, c.ep, c.eo);
        EXPECT_EQ(Texts(), c.after) << c.before[0];
        EXPECT_EQ(Undone(), c.removed) << c.before[0];
    }
}

TEST_F(ParaListTest, CopyAndLengthShowLineEndsAsCrLf)
{
    Fill({"ab", "", "c", "d"});
    EXPECT_EQ(list.RangeLength(list.GetNode(1), 0, list.GetNode(3), 1), 9);
    CVelByteBuffer out;
    out.Init(16, 1);
    list.CopyRange(list.GetNode(1), 1, list.GetNode(3), 0, out);
    EXPECT_EQ(std::string(out.Data(), static_cast<size_t>(out.Length())), "b\r\n\r\nc");
    EXPECT_EQ(list.RangeLength(list.GetNode(2), 0, list.GetNode(2), 0), 2);
    EXPECT_EQ(list.RangeLength(list.GetNode(4), 0, list.GetNode(4), 1), 1);
}

TEST_F(ParaListTest, GetNodeWalksFromTheNearestKnownPoint)
{
    std::vector<std::string> many;
    for (int i = 1; i <= 2500; ++i)
        many.push_back(std::to_string(i));
    Fill(many);
    for (int n : {1, 2500, 1250, 1251, 7, 2499})
        EXPECT_EQ(std::string(list.GetNode(n)->text.Text()), std::to_string(n));
    EXPECT_EQ(list.GetNode(0), nullptr);
    EXPECT_EQ(list.GetNode(2501), nullptr);
}

TEST_F(ParaListTest, CCommentStatesFollowEdits)
{
    Fill(std::vector<std::string>(10, "text"));
    list.SetCommentMode(1);
    EXPECT_EQ(Insert(3, 0, "/*"), 1);
    EXPECT_EQ(State(3), 0u);
    for (int p = 4; p <= 10; ++p)
        EXPECT_EQ(State(p), kParaInComment) << p;
    Insert(6, 2, "*/");
    EXPECT_EQ(State(5), kParaInComment);
    EXPECT_EQ(State(6), kParaCommentEnds);
    for (int p = 7; p <= 10; ++p)
        EXPECT_EQ(State(p), 0u) << p;
    // a change that leaves later states alone reports no repaint
    EXPECT_EQ(Insert(8, 0, "x"), 0);
}

TEST_F(ParaListTest, CommentOpenersInsideStringsAndLineComments)
{
    Fill({"s = \"/*\";", "// x /*", "'\\'' /* a", "b"});
    list.SetCommentMode(1);
    EXPECT_EQ(State(2), 0u);
    EXPECT_EQ(State(3), 0u);
    EXPECT_EQ(State(4), kParaInComment);
}

TEST_F(ParaListTest, MarkupStates)
{
    Fill({"<!-- a", "b", "--> <p", "class=x>", "text"});
    list.SetCommentMode(2);
    EXPECT_EQ(State(1), 0u);
    EXPECT_EQ(State(2), kParaInMarkup);
    EXPECT_EQ(State(3), kParaMarkupEnds);
    EXPECT_EQ(State(4), kParaTagEnds);
    EXPECT_EQ(State(5), 0u);
}

TEST_F(ParaListTest, CommentMarkersAfterALeadByteAreFoundByBothScans)
{
    // A lead byte that forms no character with the next byte stands alone, so the marker after it counts.
    Fill({"/* a", "\xE9*/ b /* c", "d */", "\xE9/* e", "f"});
    list.SetCommentMode(1);
    EXPECT_EQ(State(2), kParaCommentEnds);
    EXPECT_EQ(State(3), kParaCommentEnds);
    EXPECT_EQ(State(5), kParaInComment);

    list.RemoveAll();
    Fill({"<!-- f", "\xE9--> <p", "\xE9> g"});
    list.SetCommentMode(2);
    EXPECT_EQ(State(2), kParaMarkupEnds);
    EXPECT_EQ(State(3), kParaTagEnds);
}
