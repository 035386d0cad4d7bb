/*
 * Exercises a byte buffer and a paragraph text whose Delete and AppendTo write into such a buffer.
 * The checks cover capacity steps, the flags that outlive an edit, and borrowed text gaining its
 * own storage. A table of short texts drives the marker scans.
 */
#include "editor/VelByteBuffer.h"
#include "editor/VelParaText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(VelByteBuffer, GrowsByWholeStepsOnlyWhenGrowable)
{
    const std::string big(10000, 'x');
    CVelByteBuffer grow;
    ASSERT_EQ(grow.Init(4096, 1), 1);
    ASSERT_NE(grow.Append(big.data(), 10000), nullptr);
    // 10000 bytes need three steps of 4096, and 3 * 4096 is 12288.
    EXPECT_EQ(grow.Capacity(), 12288);
    EXPECT_TRUE(grow.Grown());
    EXPECT_EQ(std::string(grow.Data(), static_cast<size_t>(grow.Length())), big);
    grow.Reset();
    EXPECT_EQ(grow.Capacity(), 4096);
    EXPECT_EQ(grow.Length(), 0);
    EXPECT_FALSE(grow.Grown());

    CVelByteBuffer fixed;
    fixed.Init(4096, 0);
    fixed.Append("ab", 2);
    // A refused append changes nothing: the two bytes already held and the capacity stay.
    EXPECT_EQ(fixed.Append(big.data(), 10000), nullptr);
    EXPECT_EQ(fixed.Length(), 2);
    EXPECT_EQ(fixed.Capacity(), 4096);

    // Detach hands the block to the caller, who releases it with free; the buffer then refuses
    // appends until Init is called again.
    char* block = fixed.Detach();
    EXPECT_EQ(std::string(block, 2), "ab");
    std::free(block);
    EXPECT_EQ(fixed.Append("c", 1), nullptr);
    fixed.Init(16, 0);
    EXPECT_NE(fixed.Append("c", 1), nullptr);
}

TEST(VelParaText, CapacityClassesAndEditsKeepStateBits)
{
    CVelParaText t;
    const std::string s63(63, 'a');
    t.Insert(0, s63.data(), 63);
    // 63 characters and the closing NUL just fill 64, so one more character moves the text to 128.
    EXPECT_EQ(t.Capacity(), 64);
    t.SetFlags(kParaChanged | kParaMarked | kParaInComment | kParaHasLink | kParaScanned | kParaCommentOpen);
    t.Insert(63, "b", 1);
    EXPECT_EQ(t.Capacity(), 128);
    // The insert clears kParaHasLink, kParaScanned and kParaCommentOpen and keeps the other three.
    EXPECT_EQ(t.Flags(), kParaChanged | kParaMarked | kParaInComment);
    EXPECT_EQ(std::string(t.Text()), s63 + "b");
    const std::string more(600, 'c');
    t.Insert(0, more.data(), 600);
    EXPECT_EQ(t.Capacity(), 664 + 64);

    CVelParaText d;
    d.Assign("0123456789", 10);
    CVelByteBuffer removed;
    removed.Init(64, 1);
    d.Delete(8, 2, &removed);
    d.Delete(0, 0, &removed);
    EXPECT_EQ(std::string(d.Text()), "01234567");
    EXPECT_EQ(std::string(removed.Data(), 2), "89");

    CVelByteBuffer out;
    out.Init(64, 1);
    CVelParaText ten;
    ten.Assign("0123456789", 10);
    // A count of -1 takes the rest of the text: 10 - 3 = 7 characters.
    ten.AppendTo(3, -1, out);
    EXPECT_EQ(out.Length(), 7);
    CVelParaText empty;
    empty.AppendTo(0, -1, out);
    EXPECT_EQ(out.Length(), 7);

    const CVelParaText pad(' ', 3);
    EXPECT_EQ(std::string(pad.Text()), "   ");
    EXPECT_STREQ(CVelParaText(' ', 0).Text(), "");
}

TEST(VelParaText, InPlaceTextIsCopiedOnFirstChange)
{
    char file[] = "abc\0def";
    CVelParaText t;
    t.AssignInPlace(file, 3);
    // Capacity 0 shows that the paragraph has no storage of its own yet.
    EXPECT_EQ(t.Capacity(), 0);
    t.Delete(0, 1, nullptr);
    EXPECT_EQ(std::string(t.Text()), "bc");
    EXPECT_EQ(std::string(file), "abc"); // the file buffer is left alone
    CVelParaText u;
    u.AssignInPlace(file + 4, 3);
    u.Insert(3, "!", 1);
    EXPECT_EQ(std::string(u.Text()), "def!");
    EXPECT_EQ(std::string(file + 4), "def");
}

TEST(VelParaText, MarkerScans)
{
    struct Case {
        const char* text;
        int cOpen, cClose, mOpen, mClose, lt, gt;
    } cases[] = {
        {"a /* b */ c /*", 1, 1, 0, 0, 0, 0}, {"*/ x", 0, 1, 0, 0, 0, 0},  {"<!-- x -->", 0, 0, 1, 1, 1, 1},
        {"a < b", 0, 0, 0, 0, 1, 0},          {"plain", 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Two copies keep the scans apart: a answers for the comment markers and b for markup and
        // angles, so neither group runs on a text the other has scanned.
        CVelParaText a, b;
        a.Assign(c.text, static_cast<int>(std::string(c.text).size()));
        b.Assign(c.text, static_cast<int>(std::string(c.text).size()));
        EXPECT_EQ(a.HasCommentOpen(), c.cOpen) << c.text;
        EXPECT_EQ(a.HasCommentClose(), c.cClose) << c.text;
        EXPECT_EQ(b.HasMarkupCommentOpen(), c.mOpen) << c.text;
        EXPECT_EQ(b.HasMarkupCommentClose(), c.mClose) << c.text;
        EXPECT_EQ(b.HasOpenAngle(), c.lt) << c.text;
        EXPECT_EQ(b.HasCloseAngle(), c.gt) << c.text;
    }
}
