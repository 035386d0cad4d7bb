// The editor's message interface: loading and saving through archive blocks, inserting files with
// code detection, find and replace, positions, marks and the text handed out by byte count.

#include "tests/editor/editor_fixture.h"

#include "editor/CodeConv.h"

#include <array>
#include <filesystem>
#include <functional>

using namespace tv::edit;
using namespace tv::ui;
using tv::cp::sj;

namespace {

// One interactive replace: the answers given in order, the value the message returns and the text
// left behind. 10 replaces the match asked about, 20 passes over it, 30 replaces it and the rest
// without asking again, 0 stops.
struct Answers {
    std::vector<int> answers;
    intptr_t result;
    const char* text;
};

} // namespace

TEST_F(EditorTest, LoadAndSaveRoundTripEveryCodeType)
{
    const std::string text = "あいう abc\r\n漢字①～\r\nend";
    SetText(text.c_str());
    for (int code : {VELCODE_SJIS, VELCODE_JIS, VELCODE_EUC, VELCODE_UTF16LE, VELCODE_UTF7, VELCODE_UTF8}) {
        SCOPED_TRACE(code);
        const std::string path = (root() / ("t" + std::to_string(code) + ".txt")).string();
        // The flag is the direction: true opens the archive for saving, false for loading.
        VelArchive out{path, true};
        VelArchiveBlock save;
        save.archive = &out;
        save.codeType = static_cast<int16_t>(code);
        ASSERT_EQ(Send(WM_VELEDIT_SAVE, 0, &save), 1);
        EXPECT_EQ(save.result, 0);
        // Kept to compare with a second save of the reloaded text. Comparing text alone would not
        // show a byte order mark or an escape sequence that is written differently the second
        // time.
        const std::string first = tv::test::readFile(path);
        // Emptied so that the text compared below can come from the load alone.
        Ctrl().SetText("");
        VelArchive in{path, false};
        VelArchiveBlock load;
        load.archive = &in;
        load.codeType = static_cast<int16_t>(code);
        ASSERT_EQ(Send(WM_VELEDIT_LOAD, 0, &load), 1);
        EXPECT_EQ(load.result, 0);
        EXPECT_EQ(Text(), text);
        ASSERT_EQ(Send(WM_VELEDIT_SAVE, 0, &save), 1);
        EXPECT_EQ(tv::test::readFile(path), first); // bytes as before
    }
    // failures: wrong direction 100, unreadable 101, unwritable 102; the text stays
    VelArchive wrong{(root() / "t0.txt").string(), true};
    // One block serves all three failures; each call overwrites the result left by the one before.
    VelArchiveBlock block;
    block.archive = &wrong;
    EXPECT_EQ(Send(WM_VELEDIT_LOAD, 0, &block), 0);
    EXPECT_EQ(block.result, 100);
    VelArchive missing{(root() / "none.txt").string(), false};
    block.archive = &missing;
    EXPECT_EQ(Send(WM_VELEDIT_LOAD, 0, &block), 0);
    EXPECT_EQ(block.result, 101);
    VelArchive nowhere{(root() / "no" / "such" / "dir.txt").string(), true};
    block.archive = &nowhere;
    EXPECT_EQ(Send(WM_VELEDIT_SAVE, 0, &block), 0);
    EXPECT_EQ(block.result, 102);
    // Checked once after all three failures: a load that cleared the editor before finding its
    // archive unusable would show here.
    EXPECT_EQ(Text(), text);
}

TEST_F(EditorTest, SavingACopyKeepsTheFormatAndPath)
{
    SetText("x");
    const std::string path = (root() / "main.txt").string();
    VelArchive out{path, true};
    VelArchiveBlock save;
    save.archive = &out;
    save.codeType = VELCODE_UTF8;
    ASSERT_EQ(Send(WM_VELEDIT_SAVE, 0, &save), 1);
    VelArchive copy{(root() / "copy.txt").string(), true};
    VelArchiveBlock copyBlock;
    copyBlock.archive = &copy;
    copyBlock.codeType = VELCODE_JIS;
    // With wParam 1 the text is written as a copy in the block's own code type, and the document
    // goes on belonging to main.txt. With 0, as above, the save sets the document's format and
    // path.
    ASSERT_EQ(Send(WM_VELEDIT_SAVE, 1, &copyBlock), 1);
    VelDocInfo info{};
    Send(WM_VELEDIT_GETDOCINFO, 0, &info);
    // The code type sits in the low 16 bits, so the rest of the format is masked off before
    // comparing.
    EXPECT_EQ(info.format & 0xFFFF, VELCODE_UTF8);
    EXPECT_EQ(std::string(info.path), path);
}

TEST_F(EditorTest, InsertingAFileFindsItsCode)
{
    const std::string want = "日本語テキスト";
    std::u16string utf16 = u"\uFEFF日本語テキスト";
    // The string's memory is taken as bytes, which gives UTF-16LE on a little-endian host: seven
    // characters and the mark make 8 units, 16 bytes.
    const std::string utf16le(reinterpret_cast<const char*>(utf16.data()), utf16.size() * 2);
    std::string jis;
    SjisToJisText(sj(want), jis);
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"utf8", want}, {"utf8bom", "\xEF\xBB\xBF" + want}, {"utf16", utf16le}, {"jis", jis}, {"cp932", sj(want)}};
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        SetText("[]");
        // Offset 1 lies between the brackets, so the result shows both that the file went in at
        // the caret and that the text around it survived.
        Ctrl().MoveCaretTo({1, 1});
        const auto path = root() / f.name;
        tv::test::writeFile(path, f.bytes);
        VelArchive in{path.string(), false};
        VelArchiveBlock block;
        block.archive = &in;
        block.codeType = VELCODE_AUTO;
        // wParam 1 inserts at the caret instead of replacing the document.
        ASSERT_EQ(Send(WM_VELEDIT_LOADCONV, 1, &block), 1);
        // Equality also proves that the byte order marks of the utf8bom and utf16 files were used
        // for detection and not inserted as text.
        EXPECT_EQ(Text(), "[" + want + "]");
        EXPECT_EQ(Send(WM_VELEDIT_CANUNDO), 1);
        // The whole insertion is one undo step, whatever the code of the file.
        Ctrl().ExecuteCommand(VECMD_UNDO);
        EXPECT_EQ(Text(), "[]");
    }
}

TEST_F(EditorTest, FindExactFoldedBackwardAndByPattern)
{
    // In WM_VELEDIT_FIND the low word is the direction, 1 forward and 0 backward; the high word is
    // 1 for an exact comparison and 0 for a folded one. A match moves the caret to its start.
    SetText("abc ＡＢＣ\r\nxx abc\r\n漢字の漢字");
    const std::string abc = sj("abc");
    // folded: the full-width form matches too, the one at the caret is skipped
    EXPECT_NE(Send(WM_VELEDIT_FIND, MAKEWPARAM(1, 0), abc.c_str()), 0);
    EXPECT_EQ(Caret(), std::make_pair(1, 5));
    // The full-width match takes six bytes, offsets 4 to 10, and the search goes on behind it into
    // the next paragraph, where "abc" starts at offset 3, column 4.
    EXPECT_NE(Send(WM_VELEDIT_FIND, MAKEWPARAM(1, 0), abc.c_str()), 0);
    EXPECT_EQ(Caret(), std::make_pair(2, 4));
    // exact, backward: the full-width one no longer counts
    EXPECT_NE(Send(WM_VELEDIT_FIND, MAKEWPARAM(0, 1), abc.c_str()), 0);
    EXPECT_EQ(Caret(), std::make_pair(1, 1));
    // The caret already stands on the first match, and the search doesn't wrap round to the end:
    // it answers 0 and beeps.
    EXPECT_EQ(Send(WM_VELEDIT_FIND, MAKEWPARAM(0, 1), abc.c_str()), 0);
    EXPECT_EQ(Beeps(), 1);
    // a kanji text compares bytes; backward finds the one before the caret
    Send(WM_VELEDIT_GOTOLINE, 3);
    Ctrl().ExecuteCommand(VECMD_LINEEND);
    const std::string kanji = sj("漢字");
    EXPECT_NE(Send(WM_VELEDIT_FIND, MAKEWPARAM(0, 0), kanji.c_str()), 0);
    // Three double-byte characters precede the second 漢字, so it starts at offset 6, column 7.
    EXPECT_EQ(Caret(), std::make_pair(3, 7));
    // a pattern ending in a line feed matches at the end of a paragraph only
    Send(WM_VELEDIT_GOTOLINE, 1);
    const std::string pattern = sj("c\n");
    EXPECT_NE(Send(WM_VELEDIT_FINDPATTERN, 1, pattern.c_str()), 0);
    // The c in the first paragraph is followed by a space and so doesn't match. The one closing
    // "xx abc" is at offset 5, column 6.
    EXPECT_EQ(Caret(), std::make_pair(2, 6));
    EXPECT_EQ(Send(WM_VELEDIT_FINDPATTERN, 1, pattern.c_str()), 0);
}

TEST_F(EditorTest, FoldedFindComparesFoldedForms)
{
    // A found match as {para, start, para, end}; {0, 0, 0, 0} for none.
    const struct {
        const char* text;
        const char* needle;
        bool forward;
        // Paragraphs count from 1 and offsets are bytes from 0, with the end exclusive. In "ﾒｰﾙ と
        // メール" the half-width word takes 3 bytes, the spaces and と another 4, so the full-width
        // word runs from 7 to 13.
        VelParaPos from;
        std::array<int, 4> found;
    } cases[] = {
        {"xx ＭａＩｌ", "mail", true, {1, 0}, {1, 3, 1, 11}},
        {"AbC", "aBc", true, {1, 0}, {1, 0, 1, 3}},
        {"ﾒｰﾙ と メール", "めーる", true, {1, 0}, {1, 0, 1, 3}},
        {"ﾒｰﾙ と メール", "めーる", true, {1, 1}, {1, 7, 1, 13}},
        {"カタカナ", "かたかな", true, {1, 0}, {1, 0, 1, 8}},
        {"ｶﾞ", "が", true, {1, 0}, {1, 0, 1, 2}},
        {"ｶﾞ", "ｶ", true, {1, 0}, {1, 0, 1, 1}},
        {"ガ", "カ", true, {1, 0}, {1, 0, 1, 2}},  // the plain kana takes the voiced one whole
        {"ガ", "゛", true, {1, 0}, {1, 0, 1, 2}},  // the voicing mark is found inside its kana
        {"ガ", "゛", false, {1, 0}, {0, 0, 0, 0}}, // ... which starts after the kana's first byte
        {"ガ", "゛", false, {1, 2}, {1, 0, 1, 2}},
        {"ｰ ー", "－", true, {1, 0}, {1, 0, 1, 1}},
        {"x ー", "－", true, {1, 1}, {1, 2, 1, 4}},
        {"a；b a：b", "a;b", true, {1, 0}, {1, 0, 1, 4}},
        {"「注」 [注]", "(注)", true, {1, 2}, {1, 7, 1, 11}},
        {"「注」", "{注}", true, {1, 0}, {1, 0, 1, 6}},
        {"ａｂ", "abc", true, {1, 0}, {0, 0, 0, 0}},
        // never on a trail byte: 院 is 0x89 0x40 ('@'), ｍ is 0x82 0x8D
        {"院院@", "＠", true, {1, 0}, {1, 4, 1, 5}},
        {"院@院", "@", false, {1, 6}, {1, 2, 1, 3}},
        // across paragraphs, both ways; backward takes a match starting at the position
        {"ａｂｃ\r\nx\r\nABC", "abc", true, {1, 1}, {3, 0, 3, 3}},
        {"abc ＡＢＣ\r\nabc", "ABC", false, {2, 0}, {2, 0, 2, 3}},
        {"abc ＡＢＣ\r\nabc", "ABC", false, {1, 4}, {1, 4, 1, 10}},
        {"abc ＡＢＣ\r\nabc", "ABC", false, {1, 3}, {1, 0, 1, 3}},
        {"ｍｍ", "MM", false, {1, 4}, {1, 0, 1, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.needle);
        SetText(c.text);
        VelParaPos s{}, e{};
        // Stays all zero when nothing is found, which is the value the table uses for no match.
        std::array<int, 4> got{};
        if (Ctrl().FindText(c.from, sj(c.needle), c.forward, false, false, &s, &e) != 0)
            got = {s.para, s.offset, e.para, e.offset};
        EXPECT_EQ(got, c.found);
    }
}

TEST_F(EditorTest, ReplaceFollowsTheAnswers)
{
    const Answers cases[] = {
        {{20, 20, 10}, 0, "a1 a2 b3"}, {{30}, 3, "b1 b2 b3"}, {{10, 30}, 2, "b1 b2 b3"}, {{0}, -1, "a1 a2 a3"}};
    const std::string find = sj("a"), with = sj("b");
    for (const Answers& c : cases) {
        SetText("a1 a2 a3");
        // Assigning replaces the whole queue, so an answer left unused by one case can't leak into
        // the next.
        view->answers.assign(c.answers.begin(), c.answers.end());
        // The third member, 1, asks for an exact comparison; the fourth, 77, is handed back as the
        // value of each question.
        VelReplaceRequest req{find.c_str(), with.c_str(), 1, 77};
        // The result counts what replace-all changed, not the single replacements: {10, 30}
        // changes all three but answers 2, and {20, 20, 10} changes one but answers 0. Stopping at
        // the first question gives -1.
        EXPECT_EQ(Send(WM_VELEDIT_REPLACE, 0, &req), c.result);
        EXPECT_EQ(Text(), c.text);
        EXPECT_FALSE(view->readyWhileAsked);
        EXPECT_TRUE(view->Ready());
        // One question per answer: 30 ends the asking even though matches remain, and 0 ends the
        // replace itself.
        EXPECT_EQ(view->Count(kNotifyReplaceAsk), static_cast<int>(c.answers.size()));
        EXPECT_NE(std::find(view->notes.begin(), view->notes.end(), std::make_pair(kNotifyReplaceAsk, intptr_t{77})),
                  view->notes.end());
    }
    // the replace-all step is undone as one
    SetText("a1 a2 a3");
    view->answers = {30};
    VelReplaceRequest req{find.c_str(), with.c_str(), 1, 0};
    EXPECT_EQ(Send(WM_VELEDIT_REPLACE, 0, &req), 3);
    Ctrl().ExecuteCommand(VECMD_UNDO);
    EXPECT_EQ(Text(), "a1 a2 a3");
}

TEST_F(EditorTest, ReplaceAllOfEmptyMatchesEnds)
{
    // A pattern that matches nothing, at a place that stays a match after the replacement, must
    // still move on or the replace would never end. The closing CRLF makes a third, empty
    // paragraph, which is why "$" and "^" count 3.
    const struct {
        const char* pattern;
        const char* with;
        intptr_t count;
        const char* text;
    } cases[] = {{"$", "x", 3, "abx\r\ncdx\r\nx"},
                 {"^", "> ", 3, "> ab\r\n> cd\r\n> "},
                 {"b*", "-", 6, "-a-\r\n-c-d-\r\n-"},
                 {"$", "", 0, "ab\r\ncd\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        SetText("ab\r\ncd\r\n");
        view->answers = {30};
        const std::string p = sj(c.pattern), w = sj(c.with);
        VelReplaceRequest req{p.c_str(), w.c_str(), 0, 0};
        // For "b*", "ab" gives 2 matches, the empty one before a and then b, with no further empty
        // match right behind b; "cd" gives 3 and the empty paragraph 1, so 6. Putting nothing in
        // place of nothing counts 0.
        EXPECT_EQ(Send(WM_VELEDIT_REPLACEPATTERN, 0, &req), c.count);
        EXPECT_EQ(Text(), c.text);
    }
}

TEST_F(EditorTest, ReplaceAllOfManyMatchesInAParagraph)
{
    // The cases change lengths both ways and let matches touch paragraph breaks, where offsets
    // worked out before a replacement would be stale. "c\n" takes the break with it and joins
    // paragraphs: "acbc", "cc", "c" become "acb+c+c", and the last c stays because no break
    // follows. A replacement holding "\\n" does the opposite and splits them.
    const struct {
        bool pattern;
        bool exact;
        const char* find;
        const char* with;
        const char* text;
        // Replacements over all paragraphs: "b+" in "abbcb", "bb", "b" matches 2 + 1 + 1 times, so
        // 4.
        intptr_t count;
        const char* result;
    } cases[] = {
        {false, true, "ab", "X", "abcab ab\r\nxab\r\nab", 5, "XcX X\r\nxX\r\nX"},
        {false, false, "ａｂ", "漢", "AB ab ｱ Ａｂ\r\nAb", 4, "漢 漢 ｱ 漢\r\n漢"},
        {true, false, "b+", "", "abbcb\r\nbb\r\nb", 4, "ac\r\n\r\n"},
        {true, false, "c\n", "+", "acbc\r\ncc\r\nc", 2, "acb+c+c"},
        {true, false, "x", "1\\n2", "axbx\r\nx", 3, "a1\r\n2b1\r\n2\r\n1\r\n2"},
        {true, false, "(?<=a)b", "B", "abab\r\nab", 3, "aBaB\r\naB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.find);
        SetText(c.text);
        view->answers = {30};
        const std::string f = sj(c.find), w = sj(c.with);
        VelReplaceRequest req{f.c_str(), w.c_str(), c.exact ? 1 : 0, 0};
        EXPECT_EQ(Send(c.pattern ? WM_VELEDIT_REPLACEPATTERN : WM_VELEDIT_REPLACE, 0, &req), c.count);
        // The lookbehind case needs the character in front of each match to stay visible to the
        // pattern; searching just the remaining text would lose the a and leave b unchanged.
        EXPECT_EQ(Text(), c.result);
        // However many matches and paragraphs were touched, one undo restores the text.
        Ctrl().ExecuteCommand(VECMD_UNDO);
        EXPECT_EQ(Text(), c.text);
    }
    // a long paragraph: every match replaced, the count reported every 5000
    std::string line;
    for (int i = 0; i < 12000; ++i)
        line += "ab-";
    SetText((line + "\r\nab").c_str());
    view->answers = {30};
    view->notes.clear();
    // The strings are plain ASCII, which has the same bytes in UTF-8 and in the editor's code
    // page, so no conversion is needed.
    VelReplaceRequest req{"ab", "c", 1, 0};
    // 12000 matches in the long paragraph and one in the short paragraph after it.
    EXPECT_EQ(Send(WM_VELEDIT_REPLACE, 0, &req), 12001);
    std::string expected;
    for (int i = 0; i < 12000; ++i)
        expected += "c-";
    EXPECT_EQ(Text(), expected + "\r\nc");
    EXPECT_NE(std::find(view->notes.begin(), view->notes.end(), std::make_pair(kNotifyReplaceCount, intptr_t{5000})),
              view->notes.end());
    // Sent at 5000 and 10000; the final 12001 comes as the message's result.
    EXPECT_EQ(view->Count(kNotifyReplaceCount), 2);
}

TEST_F(EditorTest, PatternReplacementEscapes)
{
    // The replacement's escapes are read from left to right: "\\n" becomes a paragraph break and
    // "\\t" a tab, but a doubled backslash is used up first as one backslash, so the n after it
    // stays a letter.
    const struct {
        const char* with;
        const char* text;
    } cases[] = {{"a\\nb", "a\r\nb"}, {"a\\tb", "a\tb"}, {"a\\\\nb", "a\\nb"}};
    for (const auto& c : cases) {
        SetText("X");
        view->answers = {10};
        const std::string p = sj("X"), w = sj(c.with);
        VelReplaceRequest req{p.c_str(), w.c_str(), 0, 0};
        Send(WM_VELEDIT_REPLACEPATTERN, 0, &req);
        EXPECT_EQ(Text(), c.text);
    }
    // the plain replace takes the replacement as it is
    SetText("X");
    view->answers = {10};
    const std::string p = sj("X"), w = sj("a\\nb");
    // The same replacement as in the first case above, now sent through the plain replace:
    // backslash and n stay two characters and the text remains one paragraph.
    VelReplaceRequest req{p.c_str(), w.c_str(), 0, 0};
    Send(WM_VELEDIT_REPLACE, 0, &req);
    EXPECT_EQ(Text(), "a\\nb");
}

TEST_F(EditorTest, GoToLineAndMarks)
{
    SetText("one\r\ntwo\r\nthree\r\nfour");
    Send(WM_VELEDIT_GOTOLINE, 3);
    EXPECT_EQ(Caret(), std::make_pair(3, 1));
    EXPECT_TRUE(Heard("ジャンプ3の1"));
    Send(WM_VELEDIT_GOTOLINE, 0);
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(Caret(), std::make_pair(3, 1));
    Send(WM_VELEDIT_GOTOLINE, 99);
    EXPECT_EQ(Caret(), std::make_pair(4, 1));
    // marks on two and four
    Send(WM_VELEDIT_GOTOLINE, 2);
    Send(WM_VELEDIT_TOGGLEMARK);
    Send(WM_VELEDIT_GOTOLINE, 4);
    Send(WM_VELEDIT_TOGGLEMARK);
    EXPECT_TRUE(Heard("マーク設定"));
    int32_t numbers[4] = {};
    // Room for four numbers; the call sets count to the marks it found, here 2, in line order.
    VelMarkList list{0, 0, 4, numbers};
    Send(WM_VELEDIT_GETMARKLIST, 0, &list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(numbers[0], 2);
    EXPECT_EQ(numbers[1], 4);
    Send(WM_VELEDIT_GOTOLINE, 1);
    Send(WM_VELEDIT_GOTOMARK, 1);
    EXPECT_EQ(Caret(), std::make_pair(2, 1));
    EXPECT_TRUE(Heard("ジャンプ2の1"));
    VelMarkEnum e{};
    // wParam 0 starts the enumeration and 1 continues it; an answer of 0 means there are no more
    // marks.
    ASSERT_NE(Send(WM_VELEDIT_ENUMMARKS, 0, &e), 0);
    // Built from the reported length, so the test doesn't depend on a terminator behind the text.
    EXPECT_EQ(std::string(e.text, static_cast<size_t>(e.length)), "two");
    ASSERT_NE(Send(WM_VELEDIT_ENUMMARKS, 1, &e), 0);
    EXPECT_EQ(e.line, 4);
    EXPECT_EQ(Send(WM_VELEDIT_ENUMMARKS, 1, &e), 0);
    // -1 clears all the marks at once. After that the enumeration finds none, and going to mark 1
    // beeps.
    Send(WM_VELEDIT_CLEARMARK, static_cast<WPARAM>(-1));
    EXPECT_EQ(Send(WM_VELEDIT_ENUMMARKS, 0, &e), 0);
    Send(WM_VELEDIT_GOTOMARK, 1);
    EXPECT_EQ(Beeps(), 1);
    // a selection is dropped with its words; a range being made follows the caret
    Ctrl().SelectRange({1, 0}, {1, 1});
    Send(WM_VELEDIT_GOTOLINE, 2);
    EXPECT_FALSE(Ctrl().HasSelection());
    EXPECT_TRUE(Heard("範囲　クリア"));
    Send(WM_VELEDIT_GOTOLINE, 1);
    // Alt+Enter opens a range at the caret and a plain Enter closes it, turning it into a
    // selection.
    Key(Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(Ctrl().RangeModeActive());
    Send(WM_VELEDIT_GOTOLINE, 3);
    EXPECT_TRUE(Ctrl().RangeModeActive());
    Key(Qt::Key_Return);
    EXPECT_EQ(tv::cp::toUtf8(Ctrl().SelectedText()), "one\r\ntwo\r\nt");
}

TEST_F(EditorTest, UndoNamesReplacementConversionAndFileInsertion)
{
    const auto file = root() / "insert.txt";
    tv::test::writeFile(file, "file");
    VelArchive in{file.string(), false};
    struct Case {
        const char* what;
        // Run later, inside the loop, once SetText has put "abc" back, so each edit starts from
        // the same text. The lambdas capture by reference and use the same archive.
        std::function<void()> edit;
        const char* undone; // what the undo speaks
    };
    const Case cases[] = {
        {"one replacement",
         [&] {
             view->answers = {kReplaceThis, kReplaceStop};
             VelReplaceRequest req{"b", "x", 1, 0};
             Send(WM_VELEDIT_REPLACE, 0, &req);
         },
         "案ズー　置換　キャンセル"},
        {"conversion",
         [&] {
             // The end names the last character selected, so offsets 0 to 2 take all three
             // letters.
             Ctrl().SelectRange({1, 0}, {1, 2});
             Send(WM_VELEDIT_CONVERTSEL, kConvUpper);
         },
         "案ズー　文字変換　キャンセル"},
        {"file insertion",
         [&] {
             VelArchiveBlock block;
             block.archive = &in;
             block.codeType = VELCODE_AUTO;
             Send(WM_VELEDIT_LOADCONV, 1, &block);
         },
         "案ズー　挿入読み込み　キャンセル"},
        {"file insertion over a selection",
         [&] {
             Ctrl().SelectRange({1, 0}, {1, 0});
             VelArchiveBlock block;
             block.archive = &in;
             block.codeType = VELCODE_AUTO;
             Send(WM_VELEDIT_LOADCONV, 1, &block);
         },
         "案ズー　挿入読み込み　キャンセル"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetText("abc");
        c.edit();
        // Guards the undo check: an edit that did nothing would leave "abc" and let the next
        // comparison pass for no reason.
        ASSERT_NE(Text(), "abc");
        // Drops what the edit itself spoke, so the words found below come from the undo.
        tv::test::SpeechLog::clear();
        Ctrl().ExecuteCommand(VECMD_UNDO);
        EXPECT_EQ(Text(), "abc");
        EXPECT_TRUE(Heard(c.undone));
    }
}

TEST_F(EditorTest, TogglingTheTypingModeIsNotified)
{
    const bool insert = CVelEditCtrl::InsertMode();
    Ctrl().ExecuteCommand(VECMD_INSERTTOGGLE);
    Ctrl().ExecuteCommand(VECMD_INSERTTOGGLE);
    // The value is the new mode, 1 for insert. Two toggles give both values in order and leave the
    // shared mode as it was for later tests.
    const std::vector<std::pair<int, intptr_t>> want = {{VEN_TYPINGMODE, insert ? 0 : 1},
                                                        {VEN_TYPINGMODE, insert ? 1 : 0}};
    std::vector<std::pair<int, intptr_t>> got;
    for (const auto& n : view->notes)
        if (n.first == VEN_TYPINGMODE)
            got.push_back(n);
    EXPECT_EQ(got, want);
}

TEST_F(EditorTest, TextIsHandedOutByByteCount)
{
    SetText("");
    const std::string bytes = "ab\tc\x81\x40";
    // Inserted as raw bytes with their count, because the fixture's SetText would take them for
    // UTF-8. The last two bytes form one double-byte character.
    Send(WM_VELEDIT_INSERTTEXT, bytes.size(), bytes.c_str());
    // The end offset 4 is the first byte of the double-byte character, and the selection takes it
    // whole: 6 bytes, not 5.
    Ctrl().SelectRange({1, 0}, {1, 4});
    ASSERT_EQ(Send(WM_VELEDIT_GETSELLENGTH), 6);
    // The filler shows how far a call writes: a byte still holding z was left alone.
    std::string buffer(8, 'z');
    EXPECT_EQ(Send(WM_VELEDIT_GETSELTEXT, 6, buffer.data()), 6); // exactly as long: no terminator
    EXPECT_EQ(buffer, bytes + "zz");
    EXPECT_EQ(Send(WM_VELEDIT_GETSELTEXT, 4, buffer.data()), 4);
    buffer.assign(8, 'z');
    // With room to spare, the six bytes are followed by one terminator at index 6; index 7 keeps
    // its filler.
    EXPECT_EQ(Send(WM_VELEDIT_GETSELTEXT, 8, buffer.data()), 6);
    EXPECT_EQ(buffer, bytes + '\0' + 'z');
    Ctrl().ClearSelection();
    Ctrl().MoveCaretTo({1, 2});
    EXPECT_EQ(Send(WM_VELEDIT_GETPARATEXT, 5, buffer.data()), -1); // one byte short
    buffer.assign(8, 'z');
    // A buffer that just fits is enough, since the text is then given without a terminator. The
    // return value isn't the length but the caret's offset, 2.
    EXPECT_EQ(Send(WM_VELEDIT_GETPARATEXT, 6, buffer.data()), 2); // the caret's offset
    EXPECT_EQ(buffer, bytes + "zz");
    // the line enumeration: the call that returns the last line answers 0, the next leaves the record
    SetText("one\r\ntwo");
    Send(WM_VELEDIT_ENUMSTART, 0);
    VelLineEnum line{};
    EXPECT_NE(Send(WM_VELEDIT_ENUMNEXT, 0, &line), 0);
    EXPECT_EQ(Send(WM_VELEDIT_ENUMNEXT, 0, &line), 0);
    EXPECT_EQ(std::string(line.text, static_cast<size_t>(line.length)), "two");
    // The 42 would be overwritten if the call past the end still filled in the record.
    line = {nullptr, 42};
    EXPECT_EQ(Send(WM_VELEDIT_ENUMNEXT, 0, &line), 0);
    EXPECT_EQ(line.length, 42);
}

TEST_F(EditorTest, TextSearchPositionIsPerControlAndDroppedOnChange)
{
    SetText("k1 k2 k3");
    AnsweringView other;
    other.Editor()->SetText("k9");
    const std::string k = sj("k");
    VelSearchRequest req{k.c_str(), 1, nullptr, 0, 0};
    ASSERT_EQ(Send(WM_VELEDIT_SEARCHTEXT, 0, &req), 1);
    EXPECT_EQ(std::string(req.match, 2), "k1");
    // The same request sent again moves on from k1 to k2: the search continues from the position
    // of the last match.
    ASSERT_EQ(Send(WM_VELEDIT_SEARCHTEXT, 0, &req), 1);
    EXPECT_EQ(std::string(req.match, 2), "k2");
    // the other control keeps its own position
    VelSearchRequest otherReq{k.c_str(), 1, nullptr, 0, 1};
    // Sent directly, because the fixture's Send addresses its own view.
    ASSERT_EQ(tv::ui::SendMessage(&other, WM_VELEDIT_SEARCHTEXT, 0, reinterpret_cast<LPARAM>(&otherReq)), 1);
    EXPECT_EQ(std::string(otherReq.match, 2), "k9");
    // a change of the text drops the position: the search starts again at the text's start
    Ctrl().MoveCaretTo({1, 8});
    // The change lies behind every match, at offset 8, and still resets the search; without the
    // reset the next result would be k3.
    Send(WM_VELEDIT_INSERTTEXT, 1, "!");
    ASSERT_EQ(Send(WM_VELEDIT_SEARCHTEXT, 0, &req), 1);
    EXPECT_EQ(std::string(req.match, 2), "k1");
}

TEST_F(EditorTest, UnlistedMessagesAnswerZeroAndQuestionsAnswer)
{
    SetText("");
    for (unsigned m : {1424u, 1433u, 1500u, 1524u})
        EXPECT_EQ(Send(m, 1, 1), 0);
    EXPECT_EQ(Send(WM_VELEDIT_ISEMPTY), 1);
    EXPECT_EQ(Send(WM_VELEDIT_HASEDITS), 0);
    Send(WM_VELEDIT_INSERTTEXT, 2, "ab");
    EXPECT_EQ(Send(WM_VELEDIT_HASEDITS), 1);
    EXPECT_EQ(Send(WM_VELEDIT_GETLENGTH), 2);
    EXPECT_EQ(Send(WM_VELEDIT_CANUNDO), 1);
    // Marking the text as saved clears the edited state without touching the text.
    Send(WM_VELEDIT_SETSAVED);
    EXPECT_EQ(Send(WM_VELEDIT_HASEDITS), 0);
    // No undo has run in this test, yet the notification has arrived exactly once since SetText.
    EXPECT_EQ(view->Count(VEN_ALLUNDONE), 1);
    Send(WM_VELEDIT_CLEAR);
    EXPECT_EQ(Send(WM_VELEDIT_ISEMPTY), 1);
    // Clearing also empties the undo history, so the removed text can't be brought back.
    EXPECT_EQ(Send(WM_VELEDIT_CANUNDO), 0);
}

TEST_F(EditorTest, ReplaceAllReportsEveryFiveThousand)
{
    std::string text;
    // One match in each of 10001 paragraphs: the running count has to carry over from paragraph to
    // paragraph.
    for (int i = 0; i < 10001; ++i)
        text += "a\r\n";
    // Set on the control itself, as the text is plain ASCII; the notifications are then cleared by
    // hand.
    Ctrl().SetText(text);
    view->notes.clear();
    view->answers = {30};
    const std::string a = sj("a"), b = sj("b");
    VelReplaceRequest req{a.c_str(), b.c_str(), 1, 0};
    EXPECT_EQ(Send(WM_VELEDIT_REPLACE, 0, &req), 10001);
    std::vector<intptr_t> counts;
    for (const auto& n : view->notes)
        if (n.first == kNotifyReplaceCount)
            counts.push_back(n.second);
    EXPECT_EQ(counts, (std::vector<intptr_t>{5000, 10000}));
}

TEST_F(EditorTest, ExtendedLoadAndSaveCarryCaretAndMarks)
{
    const auto path = root() / "marks.txt";
    tv::test::writeFile(path, "one\r\ntwo words\r\nthree\r\n");
    VelArchive in{path.string(), false};
    // Two marks are passed in; markCount below limits the load to them, and the third entry is
    // spare.
    int32_t marks[3] = {2, 3, 0};
    VelArchiveBlock load;
    load.archive = &in;
    load.codeType = VELCODE_AUTO;
    load.line = 2;
    load.column = 5;
    load.markCount = 2;
    load.marks = marks;
    ASSERT_EQ(Send(WM_VELEDIT_LOADEX, 0, &load), 1);
    // The block is written back to: asked to detect, the load replaces VELCODE_AUTO with the code
    // it settled on, and plain ASCII counts as Shift_JIS.
    EXPECT_EQ(load.codeType, VELCODE_SJIS);
    EXPECT_EQ(Caret(), std::make_pair(2, 5));
    VelArchive out{(root() / "saved.txt").string(), true};
    int32_t got[3] = {};
    VelArchiveBlock save;
    save.archive = &out;
    // On the way in this is the room in the array, 3; on return it is the number of marks stored,
    // 2.
    save.markCount = 3;
    save.marks = got;
    ASSERT_EQ(Send(WM_VELEDIT_SAVEEX, 0, &save), 1);
    EXPECT_EQ(save.markCount, 2);
    EXPECT_EQ(got[0], 2);
    EXPECT_EQ(got[1], 3);
    // Line and column were not set in this block: the save fills them from the caret, so they can
    // be handed to a later extended load.
    EXPECT_EQ(save.line, 2);
    EXPECT_EQ(save.column, 5);
    EXPECT_EQ(tv::test::readFile(root() / "saved.txt"), "one\r\ntwo words\r\nthree\r\n");
}

TEST_F(EditorTest, ConvertSelectionRedrawAndSpeechSwitches)
{
    SetText("abc def");
    Send(WM_VELEDIT_CONVERTSEL, kConvUpper);
    EXPECT_EQ(Beeps(), 1); // no selection
    Ctrl().SelectRange({1, 0}, {1, 2});
    Send(WM_VELEDIT_CONVERTSEL, kConvUpper);
    EXPECT_EQ(Text(), "ABC def");
    EXPECT_TRUE(Heard("文字変換"));
    Ctrl().ExecuteCommand(VECMD_UNDO);
    EXPECT_EQ(Text(), "abc def");
    // The switch answers its former state: 1 when turned off here, then 0 when turned on again.
    // The speech switch below does the same.
    EXPECT_EQ(Send(WM_VELEDIT_SETREDRAW, 0, 0), 1);
    EXPECT_EQ(Send(WM_VELEDIT_SETREDRAW, 1, 1), 0);
    EXPECT_EQ(Send(WM_VELEDIT_SETSPEECH, 0, 0), 1);
    // Emptied first, so that any text in the log afterwards was spoken while speech was off.
    tv::test::SpeechLog::clear();
    Send(WM_VELEDIT_GOTOLINE, 1); // silent now
    EXPECT_TRUE(tv::test::SpeechLog::texts().empty());
    EXPECT_EQ(Send(WM_VELEDIT_SETSPEECH, 1, 1), 0);
    EXPECT_FALSE(tv::test::SpeechLog::texts().empty()); // the position, spoken when switched on
}
