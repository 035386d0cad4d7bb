/*
 * Drives an edit document from raw file bytes through loading, editing and saving, and compares
 * the paragraphs, line records or bytes that come out. Tests fill the fixture's doc with
 * LoadBytes, or with Load where a path, code or mark list matters, and each successful load
 * replaces the text before it. Text is held as Shift-JIS whatever the file's encoding, so expected
 * paragraphs are built with sj. Paragraphs are split further into display lines by wrap.wrapWidth,
 * which is set before the text is loaded. Lines, paragraphs and marks count from 1, columns and
 * offsets from 0.
 */
#include "doc_fixture.h"
#include "editor/VelByteBuffer.h"
#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using tv::cp::sj;
using Strings = std::vector<std::string>;

TEST_F(DocTest, LoadSplitsLinesAndReportsTheStyle)
{
    // Both modes turn a NUL into a space, but they differ on byte 1A: with inPlace 0 it becomes
    // A5, with inPlace 1 it splits "x\x1Ay" in two, and at the start of a line it ends the text
    // and sets endMark. The first line end found decides the style, so "a\rb\r\nc" reports 2
    // although a CR LF follows. The second bytes of ソ and 表 are both 5C, a backslash, and must
    // pass as part of their characters.
    struct Case {
        std::string bytes;
        int inPlace;
        Strings paras;
        int style, endMark;
    } cases[] = {
        {"", 0, {""}, 9, 0},
        {"a\r\nb\r\n", 0, {"a", "b", ""}, 0, 0},
        {"a\n\rb", 0, {"a", "b"}, 1, 0},
        {"a\rb\r\nc", 0, {"a", "b", "c"}, 2, 0},
        {"a\nb", 0, {"a", "b"}, 3, 0},
        {std::string("x\0y", 3), 0, {"x y"}, 9, 0},
        {"x\x1Ay", 0, {"x\xA5y"}, 9, 0},
        {std::string("x\0y", 3), 1, {"x y"}, 9, 0},
        {"x\x1Ay", 1, {"x", "y"}, 9, 0},
        {"a\r\n\x1Arest\r\n", 1, {"a", ""}, 0, 1},
        {sj("ソ表") + "\r\n" + sj("ｱｲ"), 0, {sj("ソ表"), sj("ｱｲ")}, 0, 0},
        {sj("ソ表") + "\r\n" + sj("ｱｲ"), 1, {sj("ソ表"), sj("ｱｲ")}, 0, 0},
    };
    for (const auto& c : cases) {
        // 9 is no line-end style: it is still there after loading a text without line ends, which
        // shows that style is written only when one is found. endMark starts at -1 because it must
        // be set to 0 or 1 on every load.
        int style = 9, endMark = -1;
        ASSERT_EQ(LoadBytes(c.bytes, c.inPlace, &style, &endMark), kLoadOk);
        EXPECT_EQ(Paras(), c.paras) << c.bytes;
        EXPECT_EQ(style, c.style) << c.bytes;
        EXPECT_EQ(endMark, c.endMark) << c.bytes;
        // None of these paragraphs is long enough to wrap, so display lines and paragraphs are
        // equal in number.
        EXPECT_EQ(doc.Lines()->Count(), static_cast<int>(c.paras.size()));
    }
}

TEST_F(DocTest, FailedLoadKeepsTheOldText)
{
    LoadBytes("keep\r\nme");
    int code = 0, style = 0, endMark = 0, bom = 0;
    EXPECT_EQ(doc.Load(Path("missing.txt"), code, &style, &endMark, &bom, 0, 0, nullptr), kLoadReadError);
    EXPECT_EQ(Paras(), (Strings{"keep", "me"}));
    // A FIFO or a device is refused before it is opened: neither blocks nor feeds without end.
    ASSERT_EQ(::mkfifo((root() / "pipe.txt").c_str(), 0600), 0);
    // /dev/zero never reports an end and a FIFO without a writer blocks on open, so a regression
    // here would hang the test or fill memory rather than just fail. ReadEditFile is also called
    // directly, to show that the refusal holds without the document around it.
    for (const std::string& path : {Path("pipe.txt"), std::string("/dev/zero")}) {
        EXPECT_EQ(doc.Load(path, code, &style, &endMark, &bom, 0, 0, nullptr), kLoadReadError) << path;
        std::string bytes;
        EXPECT_EQ(ReadEditFile(path, kMaxEditFileBytes, bytes), kLoadReadError) << path;
    }
    EXPECT_EQ(Paras(), (Strings{"keep", "me"}));
}

TEST_F(DocTest, MarksGoInByNumberAndComeBackOnSave)
{
    tv::test::writeFile(root() / "in.txt", "a\nb\nc\nd");
    const int marks[] = {1, 3};
    int code = 0, style = 0, endMark = 0, bom = 0;
    doc.Load(Path("in.txt"), code, &style, &endMark, &bom, 0, 2, marks);
    // count goes in as the room in the array, here 8, and comes back as the number of marks
    // written, here 2.
    int count = 8, numbers[8] = {};
    doc.GetMarks(&count, numbers);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[1], 3);
    // There is room for one number only, so of the two marks just the first is returned and
    // nothing is written past the array.
    int saved = 1, savedNumbers[1] = {};
    EXPECT_EQ(doc.Save(Path("out.txt"), 0, 3, 0, 0, &saved, savedNumbers), 0);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(savedNumbers[0], 1);

    int line = 0, para = 0;
    const char* text = nullptr;
    int length = 0;
    // A first argument of 0 searches from the start of the text, 1 goes on from the mark found
    // last. The calls therefore depend on their order: paragraph 1, then 3, then null.
    ASSERT_NE(doc.NextMark(0, &line, &para, &text, &length), nullptr);
    EXPECT_EQ(para, 1);
    ASSERT_NE(doc.NextMark(1, &line, &para, &text, &length), nullptr);
    EXPECT_EQ(para, 3);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "c");
    EXPECT_EQ(doc.NextMark(1, &line, &para, &text, &length), nullptr);

    VelLineRecord rec;
    doc.GetLine(1, rec);
    ASSERT_EQ(doc.NextMarkedLine(rec), 1);
    EXPECT_EQ(rec.line, 3);
    EXPECT_EQ(doc.NextMarkedLine(rec), 0);
    ASSERT_EQ(doc.PrevMarkedLine(rec), 1);
    EXPECT_EQ(rec.line, 1);
}

TEST_F(DocTest, ShiftJisRoundTripsInEveryLineEndStyle)
{
    const std::string body = sj("表示ソフト") + "\t" + sj("ｶﾅ") + " ascii \\";
    // The index in this array is the style number that Load reports and Save takes.
    const char* ends[] = {"\r\n", "\n\r", "\r", "\n"};
    for (int style = 0; style < 4; ++style) {
        for (int inPlace = 0; inPlace < 2; ++inPlace) {
            // The doubled line end puts an empty paragraph in the middle. It also tests pairing:
            // "\n\r\n\r" must be read as two LF CR ends, not as LF, CR LF and CR. The final "x"
            // has no line end, and saving must not add one.
            const std::string bytes = body + ends[style] + ends[style] + body + ends[style] + "x";
            int loadedStyle = -1;
            LoadBytes(bytes, inPlace, &loadedStyle);
            EXPECT_EQ(loadedStyle, style);
            ASSERT_EQ(doc.Save(Path("out.txt"), 0, style, 0, 0, nullptr, nullptr), 0);
            EXPECT_EQ(tv::test::readFile(root() / "out.txt"), bytes) << style;
        }
    }
    LoadBytes("a\nb\nc");
    // The style passed to Save decides the line ends, not the one the text was loaded with: LF
    // goes in and CR comes out. An endMark of 1 adds byte 1A after the last paragraph.
    doc.Save(Path("out.txt"), 0, 2, 1, 0, nullptr, nullptr);
    EXPECT_EQ(tv::test::readFile(root() / "out.txt"), "a\rb\rc\x1A");
}

TEST_F(DocTest, FailedSaveReportsAndLeavesTheOldFile)
{
    LoadBytes("text");
    EXPECT_EQ(doc.Save(Path("no/such/folder/out.txt"), 0, 0, 0, 0, nullptr, nullptr), kSaveWriteError);
    tv::test::writeFile(root() / "old.txt", "old");
    // Without write permission on the folder no file can be created or renamed in it, though
    // old.txt itself could still be written. The save must fail here instead of falling back to
    // overwriting old.txt directly.
    std::filesystem::permissions(root(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const int result = doc.Save(Path("old.txt"), 0, 0, 0, 0, nullptr, nullptr);
    // Permission comes back before the checks, since nothing in the folder could be removed
    // without it.
    std::filesystem::permissions(root(), std::filesystem::perms::owner_all);
    if (::geteuid() != 0) { // root writes anywhere
        EXPECT_EQ(result, kSaveWriteError);
        EXPECT_EQ(tv::test::readFile(root() / "old.txt"), "old");
    }
}

TEST_F(DocTest, SaveReplacesTheFileBehindALinkAndKeepsItsMode)
{
    namespace fs = std::filesystem;
    tv::test::writeFile(root() / "real.txt", "old");
    // 0600 is narrower than the mode a new file usually gets, so a replacement that didn't take
    // over the old mode would show in the last check.
    fs::permissions(root() / "real.txt", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(root() / "real.txt", root() / "link.txt");
    LoadBytes("new");
    ASSERT_EQ(doc.Save(Path("link.txt"), 0, 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_TRUE(fs::is_symlink(root() / "link.txt"));
    EXPECT_EQ(tv::test::readFile(root() / "real.txt"), "new");
    EXPECT_EQ(fs::status(root() / "real.txt").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DocTest, SaveNeverWritesThroughALinkAtItsTemporaryName)
{
    namespace fs = std::filesystem;
    tv::test::writeFile(root() / "victim.txt", "victim");
    // This is the name Save would pick first for its temporary file. Opening it for writing would
    // follow the link and overwrite victim.txt.
    fs::create_symlink(root() / "victim.txt", root() / "out.txt.~tvsave");
    LoadBytes("new");
    auto entries = [&] {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(root()))
            ++n;
        return n;
    };
    const int before = entries();
    ASSERT_EQ(doc.Save(Path("out.txt"), 0, 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(tv::test::readFile(root() / "victim.txt"), "victim");
    EXPECT_FALSE(fs::is_symlink(root() / "out.txt"));
    EXPECT_EQ(tv::test::readFile(root() / "out.txt"), "new");
    // A new file gets the usual mode for new files, and no temporary file stays behind.
    EXPECT_EQ(fs::status(root() / "out.txt").permissions() & fs::perms::owner_write, fs::perms::owner_write);
    // The planted link was counted before the save, so the only net addition may be out.txt; a
    // temporary file left behind would make it two.
    EXPECT_EQ(entries(), before + 1);
}

TEST_F(DocTest, LengthsAndStatistics)
{
    LoadBytes("ab\r\nc");
    // The style sets the size of a line end: 2 + 2 + 1 = 5 bytes with CR LF, 2 + 1 + 1 = 4 with
    // LF. An end mark adds one more, giving 6.
    EXPECT_EQ(doc.GetLength(0, 0), 5);
    EXPECT_EQ(doc.GetLength(3, 0), 4);
    EXPECT_EQ(doc.GetLength(0, 1), 6);
    LoadBytes(sj("あ　") + " \tx\r\n" + sj("ｱ"));
    EXPECT_EQ(doc.GetLength(0, 0), 10);
    // A double-byte character counts once, but CR and LF count separately: あ, wide space, space,
    // tab, x, CR, LF and ｱ make 8, against 10 bytes.
    EXPECT_EQ(doc.GetCharCount(0, 0), 8);
    long long total, singles, doubles, spaces, wide, tabs;
    // total is in bytes and includes the line end, which no other counter covers: x and ｱ are the
    // 2 singles, あ the double, and 2 + 2 + 1 + 2 + 1 = 8, plus 2 for CR LF.
    doc.GetStatistics(0, 0, &total, &singles, &doubles, &spaces, &wide, &tabs);
    EXPECT_EQ(total, 10);
    EXPECT_EQ(singles, 2);
    EXPECT_EQ(doubles, 1);
    EXPECT_EQ(spaces, 1);
    EXPECT_EQ(wide, 1);
    EXPECT_EQ(tabs, 1);
    doc.Create();
    EXPECT_EQ(doc.IsEmpty(), 1);
}

TEST_F(DocTest, LineRecordsAndStepping)
{
    wrap.wrapWidth = 10;
    LoadBytes("0123456789abcde\r\n\r\nxyz");
    ASSERT_EQ(doc.Lines()->Count(), 4);
    VelLineRecord rec;
    EXPECT_EQ(doc.GetLine(5, rec), 0);
    ASSERT_EQ(doc.GetLine(1, rec), 1);
    EXPECT_EQ(rec.flags, kLineFirst);
    EXPECT_EQ(std::string(rec.text, static_cast<size_t>(rec.length)), "0123456789");
    ASSERT_EQ(doc.NextLine(rec), 1);
    EXPECT_EQ(rec.flags, kLineLast);
    ASSERT_EQ(doc.NextParaLine(rec), 1);
    EXPECT_EQ(rec.line, 3);
    EXPECT_EQ(rec.flags, kLineFirst | kLineLast);
    ASSERT_EQ(doc.NextParaLine(rec), 1);
    EXPECT_EQ(rec.flags, kLineFirst | kLineLast | kLineDocEnd);
    EXPECT_EQ(doc.NextLine(rec), 0);
    EXPECT_EQ(doc.NextParaLine(rec), 0);
    ASSERT_EQ(doc.PrevParaLine(rec), 1);
    ASSERT_EQ(doc.PrevParaLine(rec), 1);
    EXPECT_EQ(rec.line, 1);
    EXPECT_EQ(doc.PrevLine(rec), 0);
}

TEST_F(DocTest, InsertOnAWrappedLineAndDeleteAcrossLineEnds)
{
    wrap.wrapWidth = 10;
    LoadBytes("0123456789abcdefghij\r\nnext\r\nlast");
    VelLineRecord rec;
    doc.GetLine(2, rec);
    VelEditResult r;
    ASSERT_EQ(doc.InsertAt(rec, 3, "XYZ", 3, &r), 1);
    EXPECT_EQ(Paras()[0], "0123456789abcXYZdefghij");
    EXPECT_EQ(r.start.line, 2);
    EXPECT_EQ(r.start.column, 3);
    EXPECT_EQ(r.end.line, 2);
    EXPECT_EQ(r.end.column, 6);
    EXPECT_EQ(doc.Lines()->Count(), 5);

    // a line end in the text splits the paragraph; the end lies on the new paragraph's line
    doc.GetLine(1, rec);
    ASSERT_EQ(doc.InsertAt(rec, 2, "-\r\n+", 4, &r), 1);
    EXPECT_EQ(Paras(), (Strings{"01-", "+23456789abcXYZdefghij", "next", "last"}));
    EXPECT_EQ(r.end.line, 2);
    EXPECT_EQ(r.end.column, 1);

    // end column on the line end of a non-last paragraph joins the next one
    int column = 0;
    // Both calls write the same column variable, so it holds the end column afterwards and the
    // start column is passed as a plain 1.
    VelLineRecord s = LineOf({3, 1}, &column);
    VelLineRecord e = LineOf({3, 4}, &column);
    CVelByteBuffer undo;
    undo.Init(64, 1);
    r.undo = &undo;
    // The end column is inclusive. Column 4 of "next" is its line end, so "ext" and the CR LF both
    // go, and the undo buffer receives exactly these bytes.
    ASSERT_EQ(doc.DeleteAt(s, 1, e, column, &r), 1);
    EXPECT_EQ(Paras(), (Strings{"01-", "+23456789abcXYZdefghij", "nlast"}));
    EXPECT_EQ(std::string(undo.Data(), static_cast<size_t>(undo.Length())), "ext\r\n");
    // in the last paragraph only bytes go; a range that removes nothing leaves the result zeroed
    s = LineOf({3, 5}, &column);
    EXPECT_EQ(doc.DeleteAt(s, column, s, column + 3, &r), 0);
    EXPECT_EQ(r.start.line, 0);
    EXPECT_EQ(Paras().size(), 3u);

    // deleting across paragraphs returns to the start
    s = LineOf({1, 1}, &column);
    e = LineOf({2, 0}, &column);
    ASSERT_EQ(doc.DeleteAt(s, 1, e, column, &r), 1);
    EXPECT_EQ(Paras(), (Strings{"023456789abcXYZdefghij", "nlast"}));
    EXPECT_EQ(r.start.line, 1);
    EXPECT_EQ(r.start.column, 1);
    EXPECT_EQ(doc.Lines()->Count(), 4);
    EXPECT_EQ(doc.Lines()->ParaOfLine(4), 2);
}

TEST_F(DocTest, CopyAndConvertRanges)
{
    // ｶ and its voiced mark merge into one ガ and split again on the way back. Characters outside a
    // kind pass unchanged: the space in the first case, the half-width full stop, the hiragana.
    // Upper and lower case work on half and full width alike, and the space kinds also take byte
    // A0.
    struct Case {
        std::string text;
        int kind;
        std::string converted;
    } cases[] = {
        {"ab 1", kConvAsciiToFull, sj("ａｂ") + " " + sj("１")},
        {sj("ａｂ（１）") + "x", kConvAsciiToHalf, "ab(1)x"},
        {sj("ｶﾞｷ｡"), kConvKanaToFull, sj("ガキ") + sj("｡")},
        {sj("ガキーあ"), kConvKanaToHalf, sj("ｶﾞｷｰ") + sj("あ")},
        {"a" + sj("Ｂｃ"), kConvUpper, "A" + sj("ＢＣ")},
        {"a" + sj("Ｂｃ"), kConvLower, "a" + sj("ｂｃ")},
        {sj("　") + " \t" + "\xA0", kConvSpaceToHalf, "  \t "},
        {" " + sj("　") + "\xA0", kConvSpaceToFull, sj("　　　")},
    };
    for (const auto& c : cases) {
        LoadBytes(c.text);
        VelLineRecord rec;
        doc.GetLine(1, rec);
        CVelByteBuffer out;
        out.Init(64, 1);
        // The end offset names the last character to convert, so it must be where that character
        // begins: in "aＢｃ", 5 bytes long, it is 3.
        doc.ConvertChars(rec, 0, rec, doc.LastCharBefore({1, rec.length}).offset, c.kind, out);
        EXPECT_EQ(std::string(out.Data(), static_cast<size_t>(out.Length())), c.converted) << c.kind;
    }

    LoadBytes("ab\r\ncd\r\nef");
    VelLineRecord first, second;
    doc.GetLine(1, first);
    doc.GetLine(2, second);
    CVelByteBuffer out;
    out.Init(64, 1);
    doc.ConvertChars(first, 1, second, 2, kConvUpper, out);
    // ConvertChars writes a paragraph end as a single CR, while CopyAt gives CR LF. CopyAt also
    // starts the buffer afresh, as nothing of the converted text remains in it.
    EXPECT_EQ(std::string(out.Data(), static_cast<size_t>(out.Length())), "B\rCD\r");
    doc.CopyAt(first, 1, second, 2, out);
    EXPECT_EQ(std::string(out.Data(), static_cast<size_t>(out.Length())), "b\r\ncd\r\n");
    EXPECT_EQ(doc.LengthAt(first, 1, second, 2), 7);
}

TEST_F(DocTest, OtherEncodingsOnLoadAndSave)
{
    // A code of 100 asks Load to detect the encoding and is replaced by the result: 3 for the
    // UTF-16 text, 0 for plain ASCII. The UTF-16 bytes need an explicit length because they
    // contain NULs.
    struct Case {
        std::string file;
        int code, codeAfter, bom;
        Strings paras;
    } loads[] = {
        {"\xEF\xBB\xBF\xE3\x81\x82\r\nb", 5, 5, 1, {sj("あ"), "b"}},
        {"\xE3\x81\x82\r\nb", 5, 5, 0, {sj("あ"), "b"}},
        {std::string("\xFF\xFE\x42\x30\r\0\n\0b\0", 10), 100, 3, 1, {sj("あ"), "b"}},
        {"\x1B$B$\"\x1B(Ba", 1, 1, 0, {sj("あ") + "a"}},
        {"\xA4\xA2\x8E\xB1", 2, 2, 0, {sj("あｱ")}},
        {"plain", 100, 0, 0, {"plain"}},
    };
    for (const auto& c : loads) {
        tv::test::writeFile(root() / "in.txt", c.file);
        int code = c.code, style = 0, endMark = 0, bom = -1;
        ASSERT_EQ(doc.Load(Path("in.txt"), code, &style, &endMark, &bom, 1, 0, nullptr), kLoadOk);
        EXPECT_EQ(code, c.codeAfter) << c.file;
        EXPECT_EQ(bom, c.bom) << c.file;
        EXPECT_EQ(Paras(), c.paras) << c.file;
    }

    // With code 1, half-width kana are saved as full-width, with ｶ and its voiced mark joined, and
    // each line returns to ASCII before its line end. No 1A is written there even though endMark
    // is 1.
    struct Save {
        std::string text;
        int code, bom, endMark;
        std::string file;
    } saves[] = {
        {sj("あ") + "\r\nb", 5, 1, 0, "\xEF\xBB\xBF\xE3\x81\x82\r\nb"},
        {sj("あ") + "\r\nb", 3, 1, 0, std::string("\xFF\xFE\x42\x30\r\0\n\0b\0", 10)},
        {sj("ｶﾞｷ") + "\r\n" + sj("ｶﾞｷ"), 1, 0, 0, "\x1B$B%,%-\x1B(B\r\n\x1B$B%,%-\x1B(B"},
        {sj("ｶﾞｷ"), 1, 0, 1, "\x1B$B%,%-\x1B(B"},
        {"a\xE0 b", 2, 0, 0, "a? b"}, // a lone lead byte has no EUC-JP form
    };
    for (const auto& c : saves) {
        LoadBytes(c.text);
        ASSERT_EQ(doc.Save(Path("out.txt"), c.code, 0, c.endMark, c.bom, nullptr, nullptr), 0);
        EXPECT_EQ(tv::test::readFile(root() / "out.txt"), c.file) << c.code;
    }
}
