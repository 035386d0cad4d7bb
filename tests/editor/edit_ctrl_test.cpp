/*
 * Drives the editor with keys, mouse, wheel and input-method events and checks the text, caret,
 * selection, speech and beeps that follow. Two plain tests check the key tables and the link
 * finder without a widget; the others run on the EditCtrlTest fixture. A typical test sets a text,
 * moves the caret, acts, then compares. Heard and Beeps both empty what they report, so the place
 * of each call decides which actions a check covers, and a bare Heard() throws away the speech of
 * the setup. The typing mode, the key map, the colouring rules and the range unit outlive one
 * widget, so tests that change them put them back.
 */
#include "edit_ctrl_fixture.h"
#include "editor/EditKeyMap.h"
#include "editor/LinkScanner.h"
#include "editor/RepeatReader.h"
#include "platform/keys/Keys.h"

#include <QImage>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace tv::edit;
using Strings = std::vector<std::string>;

// Each row sends one key word, made of modifiers and a virtual key, through the lookup of one of
// the three tables.
TEST(EditKeyMaps, KeyWordsReachTheirCommands)
{
    using namespace tv::keys;
    struct Case {
        unsigned mods;
        int vk;
        int (*lookup)(int);
        int command;
    };
    // Three outcomes are covered: a command, 0 for a key that is not bound, and VECMD_TAKEN for a
    // key that is consumed without doing anything. The quick find numbers are a base for the
    // modifiers plus the digit, with 0 counting as ten: plain 0 gives 10400 + 10, Ctrl+5 gives
    // 10410 + 5, Shift+3 gives 10450 + 3 and Ctrl+Shift+0 gives 10460 + 10.
    const Case cases[] = {
        {0, VK_UP, LookupEditKey, VECMD_UP},
        {kCtrl | kShift, VK_RIGHT, LookupEditKey, VECMD_SEL_NEXTPHRASE},
        {kAlt, VK_RETURN, LookupEditKey, VECMD_RANGEMODE},
        {kCtrl, VK_OEM_PLUS, LookupEditKey, VECMD_READALL},
        {kCtrl | kShift, VK_OEM_PLUS, LookupEditKey, 0}, // Ctrl+Shift+; is not bound
        {kCtrl, VK_BACK, LookupEditKey, VECMD_TAKEN},
        {kCtrl | kShift, 'M', LookupEditKey, VECMD_TAKEN},
        {kShift, VK_INSERT, LookupEditKey, VECMD_PASTE},
        {0, VK_SPACE, LookupReadKey, VECMD_RD_NEXTBLOCK},
        {kShift, VK_TAB, LookupReadKey, VECMD_RD_BACKQUOTE},
        {0, 'I', LookupReadKey, VECMD_RD_BACKQUOTE},
        {0, VK_F1 + 10, LookupReadKey, VECMD_VOLUMETOGGLE},
        {0, '1', LookupQuickFindKey, 10401},
        {0, '0', LookupQuickFindKey, 10410},
        {kCtrl, VK_NUMPAD0 + 5, LookupQuickFindKey, 10415},
        {kShift, '3', LookupQuickFindKey, 10453},
        {kCtrl | kShift, VK_NUMPAD0, LookupQuickFindKey, 10470},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.lookup(keyWord(c.mods, c.vk)), c.command) << c.mods << "+" << c.vk;
    // The sizes are pinned, so adding or dropping a row in a table means changing the number here
    // too.
    EXPECT_EQ(editKeyMap().size(), 64u);
    EXPECT_EQ(readKeyMap().size(), 33u);
    EXPECT_EQ(quickFindKeyMap().size(), 80u);
    // Ctrl with VK_OEM_PLUS reaches the same command, but the reverse lookup gives Alt+F10.
    EXPECT_EQ(CommandKey(VECMD_READALL), keyWord(kAlt, VK_F1 + 9)); // the first row wins
    // Space reaches this command in the reading table, yet the reverse lookup answers 0, so it
    // does not cover that table.
    EXPECT_EQ(CommandKey(VECMD_RD_NEXTBLOCK), 0);
}

// FindLink returns the kind of link and sets two pointers into the text, the second one past the
// link's last byte.
TEST(LinkScanner, FindsUrlsAndMailAddresses)
{
    struct Case {
        const char* utf8;
        LinkKind kind;
        const char* link; // the text found
    };
    // The rows show where a link stops. A bracket ends a URL, and Japanese text at its tail is
    // left out, but it stays in when ASCII such as ".html" follows it. A mail address begins after
    // the double-byte characters before it and needs a dot behind the @.
    const Case cases[] = {
        {"mail taro.y@example.co.jp please", LinkKind::Mail, "taro.y@example.co.jp"},
        {"see http://host.jp/a/b(c)", LinkKind::Url, "http://host.jp/a/b"},
        {"https://x.jp/日本語です", LinkKind::Url, "https://x.jp/"},
        {"http://x.jp/日本.html next", LinkKind::Url, "http://x.jp/日本.html"},
        {"あいuser@host.jp", LinkKind::Mail, "user@host.jp"},
        {"no link @ here", LinkKind::None, ""},
        {"news:fj.comp", LinkKind::Url, "news:fj.comp"},
        {"user@host without dot", LinkKind::None, ""},
    };
    for (const Case& c : cases) {
        // Kept in a named variable because start and end point into its buffer and are read
        // further down.
        const std::string text = tv::cp::sj(c.utf8);
        const char *start = nullptr, *end = nullptr;
        const LinkKind kind = FindLink(text.c_str(), &start, &end);
        EXPECT_EQ(kind, c.kind) << c.utf8;
        // Without a link the pointers may still be null, and a string must not be built from them.
        if (kind != LinkKind::None) {
            EXPECT_EQ(tv::cp::toUtf8(std::string(start, end)), c.link) << c.utf8;
        }
    }
    // The length takes in the colon and both slashes: 8 letters and 3 signs make 11. Capital
    // letters are not recognised, as the next check shows.
    EXPECT_EQ(UrlSchemeLength("prospero://a"), 11);
    EXPECT_EQ(UrlSchemeLength("HTTP://a"), 0);
    EXPECT_EQ(IsUrlChar('('), 0);
    EXPECT_EQ(IsMailChar('/'), 0);
    // The answer for an accepted character is the character itself, not 1.
    EXPECT_EQ(IsMailChar('.'), '.');
}

// Columns count from 1, so on "ab" column 3 is the paragraph end, a position of its own that Right
// stops on before it goes to the next line.
TEST_F(EditCtrlTest, CursorMovesSpeakAndBeepAtTheEdges)
{
    SetText("ab\r\ncd");
    Key(Qt::Key_Left);
    // Left at the start of the text cannot move: it beeps, then speaks the character it stays on.
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(Heard(), (Strings{" ", "[a]", "左端"}));
    Key(Qt::Key_Right);
    EXPECT_EQ(Caret(), std::make_pair(1, 2));
    EXPECT_EQ(Heard(), (Strings{"[b]"}));
    Key(Qt::Key_Right); // onto the paragraph end
    EXPECT_EQ(Heard(), (Strings{" ", "[\r]", "右端"}));
    Key(Qt::Key_Right); // to the next line's head
    EXPECT_EQ(Caret(), std::make_pair(2, 1));
    Key(Qt::Key_End);
    // The first three entries belong to the Right before End, because Heard was not called between
    // the two keys.
    EXPECT_EQ(Heard(), (Strings{" ", "[c]", "左端", "行末", "テキストエンド"}));
    Key(Qt::Key_Down);
    // Counted since the last Beeps call, so this also proves that the Rights and End made no sound
    // and only Down on the last line did.
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(Heard(), (Strings{" ", "テキストエンド", "ラスト　"}));
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(Caret(), std::make_pair(1, 1));
    EXPECT_EQ(Heard(), (Strings{"トップポジション1の1", "[a]"}));
    EXPECT_EQ(Beeps(), 0);
}

TEST_F(EditCtrlTest, PageDownSpeaksThePositionAndKeepsTheColumn)
{
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += "line" + std::to_string(i) + "\r\n";
    SetText(text.c_str());
    // Set explicitly so that the distance does not depend on how many lines the window shows.
    Ctrl().SetPageLines(12);
    for (int i = 0; i < 4; ++i)
        Key(Qt::Key_Right);
    Heard();
    Key(Qt::Key_PageDown);
    EXPECT_EQ(Caret(), std::make_pair(12, 5));
    // Column 5 of "line12" is the 1, which is the character spoken after the position.
    EXPECT_EQ(Heard(), (Strings{"ネクスト　12の5", "[1]"}));
    Key(Qt::Key_PageUp);
    EXPECT_EQ(Caret(), std::make_pair(1, 5));
}

// Insert flips a mode shared by the whole process, so the second press of Insert is also the
// cleanup for later tests.
TEST_F(EditCtrlTest, TypingInInsertAndOverwriteMode)
{
    SetText("ab");
    Type("xy");
    EXPECT_EQ(Text(), "xyab");
    Key(Qt::Key_Home);
    Key(Qt::Key_Insert);
    EXPECT_EQ(Heard().back(), "うわがき　");
    Type("123"); // covers x, y, a
    EXPECT_EQ(Text(), "123b");
    // 4 replaces the b; 5 and 6 then meet the paragraph end, which is not overwritten, and are
    // inserted before it.
    Type("456"); // only b is left before the paragraph end
    EXPECT_EQ(Text(), "123456");
    Key(Qt::Key_Insert);
    EXPECT_EQ(Heard().back(), "挿入　");
    // The caret is at the end of the text, so the split leaves an empty second line with the caret
    // at its head.
    Key(Qt::Key_Return);
    EXPECT_EQ(Text(), "123456\r\n");
    EXPECT_EQ(Heard(), (Strings{"分割　改行", "テキストエンド"}));
    EXPECT_EQ(Caret(), std::make_pair(2, 1));
}

// Both keys treat a line break as one thing to delete: Delete removes it from the paragraph end,
// Backspace from the head of the next line.
TEST_F(EditCtrlTest, DeleteAndBackspaceJoinLines)
{
    SetText("ab\r\ncd");
    // Puts the caret on the paragraph end, the place where Delete joins the two lines. It then
    // stands on the c, which the second Delete removes.
    Key(Qt::Key_End);
    Heard();
    Key(Qt::Key_Delete);
    EXPECT_EQ(Text(), "abcd");
    EXPECT_EQ(Heard(), (Strings{"削除　結合", "[c]"}));
    Key(Qt::Key_Delete); // a second Delete speaks only the character
    EXPECT_EQ(Text(), "abd");
    EXPECT_EQ(Heard(), (Strings{"[d]"}));
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Text(), "ad");
    EXPECT_EQ(Heard(), (Strings{"バック　", "[b]"}));
    Key(Qt::Key_Home);
    // At the very start there is nothing to join or delete, so the key beeps and the text stays.
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(Text(), "ad");

    SetText("x\r\ny");
    Key(Qt::Key_Down);
    Key(Qt::Key_Backspace);
    EXPECT_EQ(Text(), "xy");
    EXPECT_EQ(Heard().back(), "結合");
}

// The words name what happens to the text now, not the action being undone: undoing a typed letter
// is spoken as a deletion, undoing a deletion as an insertion.
TEST_F(EditCtrlTest, UndoAndRedoSpeakWhatTheyRestore)
{
    SetText("bc");
    Type("a");
    EXPECT_EQ(Text(), "abc");
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Text(), "bc");
    EXPECT_EQ(Heard().front(), "案ズー　削除　a");
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(Heard().front(), "利ズー　挿入　a");
    Key(Qt::Key_Home);
    Key(Qt::Key_Delete);
    EXPECT_EQ(Text(), "bc");
    // Drops what Home and Delete said, so that the first entry below is the one from undo.
    Heard();
    Key(Qt::Key_Z, Qt::ControlModifier); // undoing a deletion puts the text back
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(Heard().front(), "案ズー　挿入　a");
}

// Every refused edit beeps once, whether it comes from a command key or from a typed character,
// while selecting and copying go on working.
TEST_F(EditCtrlTest, ReadOnlyTextRefusesEditsButCopies)
{
    SetText("abc");
    Ctrl().SetReadOnly(1);
    Key(Qt::Key_Delete);
    Type("x");
    // This key does nothing in an editable text either, but there it is silent; only read-only
    // text makes it beep.
    Key(Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_EQ(Beeps(), 3);
    EXPECT_EQ(Text(), "abc");
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "abc");
    // The input method is switched off as well, so that no composition is offered for a text that
    // cannot change.
    EXPECT_FALSE(view->inputMethodQuery(Qt::ImEnabled).toBool());

    Ctrl().SetReadOnly(0);
    Key(Qt::Key_Backspace, Qt::ControlModifier); // taken, does nothing
    Key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Beeps(), 0);
    EXPECT_EQ(Text(), "abc");
}

// The selection runs from a fixed anchor to the caret and leaves out the character under the caret
// at its far end.
TEST_F(EditCtrlTest, ShiftSelectionAndEscape)
{
    SetText("abcdef");
    for (int i = 0; i < 4; ++i)
        Key(Qt::Key_Right);
    Key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), "e");
    // The caret is back on its anchor, and an empty range counts as no selection.
    Key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_FALSE(Ctrl().HasSelection());
    Key(Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(Selected(), "ef");
    // The anchor stays in front of the e while the caret crosses to the other side, so "ef" is
    // dropped and "abcd" is taken instead.
    Key(Qt::Key_Home, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(Selected(), "abcd");
    Heard();
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Ctrl().HasSelection());
    EXPECT_EQ(Heard(), (Strings{"範囲　クリア"}));
}

// The editor holds Shift-JIS with CR LF between lines, the clipboard Unicode with a bare LF; cut
// and paste convert in both directions.
TEST_F(EditCtrlTest, ClipboardConvertsAtTheBoundary)
{
    SetText("日本\r\n語x");
    Key(Qt::Key_A, Qt::ControlModifier);
    Key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("日本\n語x"));
    Heard();
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(), "日本\r\n語x");
    // The size is that of the Shift-JIS text: 4 bytes for the first two characters, 2 for the line
    // break, 2 for the third and 1 for x.
    EXPECT_EQ(Heard().front(), "貼り付け　9バイト　");

    // append; tabs become spaces with tab mode 1
    QGuiApplication::clipboard()->setText(QStringLiteral("p\tq"));
    SetText("z");
    Key(Qt::Key_A, Qt::ControlModifier);
    // With Shift the copied text is added behind what the clipboard already holds instead of
    // replacing it.
    Key(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("p\tqz"));
    Ctrl().SetTabMode(1);
    // Moves to the end and leaves the selection, so the paste follows the z rather than replacing
    // it.
    Key(Qt::Key_End, Qt::ControlModifier);
    Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Text(), "zp qz");
    Key(Qt::Key_Tab);
    EXPECT_EQ(Text(), "zp qz ");
    // In mode 2 the Tab key leaves the text as it is, where mode 1 typed one space.
    Ctrl().SetTabMode(2);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Text(), "zp qz ");
}

TEST_F(EditCtrlTest, RangeSelectionModeMarksByMovingAndConfirmsWithEnter)
{
    SetText("abc\r\ndef\r\nghi");
    Key(Qt::Key_Right);
    Heard();
    Key(Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(Ctrl().RangeModeActive());
    // Composition is off while the range is being marked and comes back once Enter has confirmed
    // it, as checked below.
    EXPECT_FALSE(view->inputMethodQuery(Qt::ImEnabled).toBool());
    EXPECT_EQ(Heard(), (Strings{"範囲指定　文字　1の2から　どこまで"}));
    Key(Qt::Key_Down);
    Key(Qt::Key_Down);
    Key(Qt::Key_Delete); // editing beeps in range mode
    EXPECT_EQ(Beeps(), 1);
    Heard();
    Key(Qt::Key_Return);
    EXPECT_FALSE(Ctrl().RangeModeActive());
    EXPECT_EQ(Selected(), "bc\r\ndef\r\ngh");
    EXPECT_EQ(Heard(), (Strings{"3の2まで　範囲指定"}));
    EXPECT_TRUE(view->inputMethodQuery(Qt::ImEnabled).toBool());

    // Space switches the unit to lines
    Key(Qt::Key_Escape);
    Key(Qt::Key_Home, Qt::ControlModifier);
    Key(Qt::Key_Return, Qt::AltModifier);
    Key(Qt::Key_Down);
    Heard();
    // In this mode Space is not typed; it changes the unit, and the range grows at once to the
    // full lines it touches.
    Key(Qt::Key_Space);
    EXPECT_EQ(Heard(), (Strings{"行　どこまで"}));
    EXPECT_EQ(Selected(), "abc\r\ndef\r\n"); // whole lines with their ends
    Key(Qt::Key_Escape);
    EXPECT_FALSE(Ctrl().RangeModeActive());
    EXPECT_FALSE(Ctrl().HasSelection());
    Key(Qt::Key_Return, Qt::AltModifier);
    // The unit is kept when the mode ends, so it has to be switched back by hand.
    Key(Qt::Key_Space); // the unit goes back to characters for the next test
    Key(Qt::Key_Escape);
}

// The caret only has to stand somewhere inside the link: five Rights bring it to column 6, on the
// second t of "http".
TEST_F(EditCtrlTest, LinksUnderTheCaret)
{
    SetText("go http://ex.jp/a now");
    for (int i = 0; i < 5; ++i)
        Key(Qt::Key_Right);
    Heard();
    Key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Selected(), "http://ex.jp/a");
    EXPECT_EQ(Heard(), (Strings{"URL http://ex.jp/a", "範囲指定"}));
    // The view receives the link as notification 120, which RecordingView stores.
    Key(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view->links, (std::vector<std::pair<int, std::string>>{{120, "http://ex.jp/a"}}));

    SetText("word and more");
    Key(Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Beeps(), 1);
    // With no link at the caret this key falls back to selecting the word, while the key before it
    // beeps.
    Key(Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Selected(), "word");
}

// Width counts cells, and a Japanese character takes two, so ten cells hold five of them.
TEST_F(EditCtrlTest, WrapsAtTheGivenWidthWithKinsoku)
{
    const std::string head = tv::cp::sj("、。");
    Ctrl().SetWrap(10, 4, 1, head.c_str(), "");
    SetText("あいうえお。かき");
    // "。" may not start a line: it stays with the first line
    EXPECT_EQ(Ctrl().Doc().Lines()->Count(), 2);
    VelLineRecord first;
    ASSERT_TRUE(Ctrl().Doc().GetLine(1, first));
    EXPECT_EQ(tv::cp::toUtf8(std::string(first.text, static_cast<size_t>(first.length))), "あいうえお。");
    Key(Qt::Key_Down);
    EXPECT_EQ(Caret(), std::make_pair(2, 1));

    // With no characters barred from a line start, the same 16 cells fall into two lines of
    // exactly 8.
    Ctrl().SetWrap(5, 10, 0, nullptr, nullptr); // 5 reads as 8, the tab width follows it
    EXPECT_EQ(Ctrl().Options().wrapWidth, 8);
    EXPECT_EQ(Ctrl().Options().tabWidth, 8);
    EXPECT_EQ(Ctrl().Doc().Lines()->Count(), 2);
}

// The text being composed is put into the document itself, so Text() shows it, and it has to be
// taken out again on cancel or commit.
TEST_F(EditCtrlTest, CompositionIsShownInPlaceAndCancelled)
{
    SetText("ab");
    Key(Qt::Key_Right);
    QInputMethodEvent preedit(QString::fromUtf8("かな"),
                              {QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 2, 1)});
    QApplication::sendEvent(view.get(), &preedit);
    EXPECT_TRUE(Ctrl().Composing());
    EXPECT_EQ(Text(), "aかなb");
    const QRect caret = view->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_GT(caret.x(), Ctrl().TextLeft());

    // An event with neither preedit nor commit text is how the input method cancels.
    QInputMethodEvent cancel;
    QApplication::sendEvent(view.get(), &cancel);
    EXPECT_FALSE(Ctrl().Composing());
    EXPECT_EQ(Text(), "ab");
    // The composition came and went without leaving a step in the undo history.
    EXPECT_FALSE(Ctrl().Undo().CanUndo());

    QInputMethodEvent again(QString::fromUtf8("か"), {});
    QApplication::sendEvent(view.get(), &again);
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("課"));
    QApplication::sendEvent(view.get(), &commit);
    EXPECT_EQ(Text(), "a課b");
    // a fills column 1 and the committed character columns 2 and 3, so the caret is on the b in
    // column 4. One undo takes the whole commit back.
    EXPECT_EQ(Caret(), std::make_pair(1, 4));
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Text(), "ab");
}

// Runs each deletion from a given caret, then undoes it. The starting caret is a paragraph counted
// from 1 and an offset counted from 0, but caretAfter is a line and a column that both count from
// 1: offset 1 is column 2.
TEST_F(EditCtrlTest, LineAndTextDeletionsAndTheirUndo)
{
    struct Case {
        const char* what;
        const char* text;
        VelParaPos caret;
        int command;
        const char* after; // the text after the command; null: refused with a beep
        std::pair<int, int> caretAfter;
        const char* word; // what is heard first
    };
    const Case cases[] = {
        {"delete line", "one\r\ntwo\r\nthree", {2, 1}, VECMD_DELETELINE, "one\r\nthree", {2, 2}, "行削除"},
        {"delete the last line", "one\r\ntwo", {2, 0}, VECMD_DELETELINE, "one\r\n", {2, 1}, "行削除"},
        {"delete an empty last line", "one\r\n", {2, 0}, VECMD_DELETELINE, nullptr, {}, nullptr},
        {"erase to the line end", "abcdef\r\nx", {1, 2}, VECMD_ERASE, "ab\r\nx", {1, 3}, "イレース"},
        {"erase from column 1", "abc\r\ndef", {1, 0}, VECMD_ERASE, "\r\ndef", {1, 1}, "イレース"},
        {"erase on a paragraph end", "abc\r\ndef", {1, 3}, VECMD_ERASE, nullptr, {}, nullptr},
        {"delete all", "a\r\nb\r\nc", {2, 0}, VECMD_DELETEALL, "", {1, 1}, "全文削除　"},
        {"delete all of nothing", "", {1, 0}, VECMD_DELETEALL, nullptr, {}, nullptr},
        {"delete below", "a\r\nb\r\nc", {2, 1}, VECMD_DELETEBELOW, "a\r\n", {2, 1}, "削除　"},
        {"delete below the end", "a\r\n", {2, 0}, VECMD_DELETEBELOW, nullptr, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetText(c.text);
        Ctrl().MoveCaretTo(c.caret);
        Heard();
        Ctrl().ExecuteCommand(c.command);
        if (c.after == nullptr) {
            EXPECT_EQ(Beeps(), 1);
            EXPECT_EQ(Text(), c.text);
            // A refused command has no result to compare and nothing of its own to undo.
            continue;
        }
        EXPECT_EQ(Text(), c.after);
        EXPECT_EQ(Caret(), c.caretAfter);
        const std::vector<std::string> heard = Heard();
        ASSERT_FALSE(heard.empty());
        // True only if the speech starts with the word; what follows it is left open.
        EXPECT_EQ(heard.front().rfind(c.word, 0), 0U) << heard.front();
        // A single undo must bring the whole text back, also where several lines were deleted.
        Ctrl().ExecuteCommand(VECMD_UNDO);
        EXPECT_EQ(Text(), c.text);
    }
}

// One commit takes at most 1024 bytes. The x and 511 kanji make 1 + 511 * 2 = 1023; one more kanji
// would end at 1025, so it is dropped whole rather than cut in half.
TEST_F(EditCtrlTest, ALongCommitIsCutOnACharacterBoundary)
{
    SetText("ab");
    Key(Qt::Key_Right);
    QString long600 = QStringLiteral("x");
    for (int i = 0; i < 600; ++i)
        long600 += QString::fromUtf8("漢");
    QInputMethodEvent commit;
    commit.setCommitString(long600); // 1201 bytes: the 1024th is a lead byte
    QApplication::sendEvent(view.get(), &commit);
    std::string kanji;
    for (int i = 0; i < 511; ++i)
        kanji += "漢";
    EXPECT_EQ(Text(), "ax" + kanji + "b"); // 1023 bytes, the b left whole
    EXPECT_EQ(Beeps(), 1);                 // the rest refused
    // Asked as an offset in the paragraph, since line and column would depend on where this long
    // text wraps: 1 byte for the a and 1023 inserted make offset 1024.
    const VelParaPos caret = Ctrl().ParaPosOf(Ctrl().Caret());
    EXPECT_EQ(std::make_pair(caret.para, caret.offset), std::make_pair(1, 1024)); // on the b
}

TEST_F(EditCtrlTest, QuoteCharactersKeepAtMost127Bytes)
{
    const std::string marks(200, '>');
    Ctrl().SetMailRead({marks.c_str(), 1, -4, 1, 1, 0});
    EXPECT_EQ(Ctrl().Options().quoteChars, std::string(127, '>'));
    // 126 marks and one double-byte character are 128 bytes. Cutting at 127 would leave its first
    // half, so the limit falls back to 126.
    const std::string wide = std::string(126, '>') + tv::cp::sj("＞"); // no half character at the end
    Ctrl().SetMailRead({wide.c_str(), 1, -4, 1, 1, 0});
    EXPECT_EQ(Ctrl().Options().quoteChars, std::string(126, '>'));
}

namespace {

// Counts pixels of a colour in the widget's rendering.
int pixelsOf(QWidget& w, QColor colour)
{
    QImage image(w.size(), QImage::Format_RGB32);
    w.render(&image);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)) == colour)
                ++n;
    return n;
}

} // namespace

// A rule is one byte with its type in the low bits and its colour index from bit 3 up, then the
// length of the word, the word and a closing 0.
TEST_F(EditCtrlTest, KeywordRulesColourAndOutliveAClosedEditor)
{
    // one exact rule "int" with keyword colour index 6, which reads as colour 0
    const unsigned char rules[] = {0x01 | (6 << 3), 3, 'i', 'n', 't', 0};
    Ctrl().SetColouring(1, 1, rules, 0);
    const int indexes[5] = {1, 1, 1, 1, 1};
    const COLORREF colours[5] = {RGB(255, 0, 0), RGB(0, 0, 255), 0, 0, 0};
    Ctrl().SetColouringColours(indexes, colours);
    SetText("int x; print");
    EXPECT_GT(pixelsOf(*view, Qt::red), 0);
    EXPECT_EQ(pixelsOf(*view, Qt::blue), 0);

    { // another editor comes and goes
        // This editor is given colours but no rules, and still paints "int" red: the rules are
        // shared by all editors.
        RecordingView other;
        other.resize(200, 100);
        other.show();
        other.Ctrl().SetColouringColours(indexes, colours);
        other.Ctrl().SetText("int");
        EXPECT_GT(pixelsOf(other, Qt::red), 0);
    }
    // The first editor still needs the shared rules, so closing the second must not have released
    // them.
    EXPECT_GT(pixelsOf(*view, Qt::red), 0);
    // Switched off at the end because the rules would otherwise colour the texts of later tests.
    Ctrl().SetColouring(0, 0, nullptr, 0);
    EXPECT_EQ(pixelsOf(*view, Qt::red), 0);
}

TEST_F(EditCtrlTest, ParagraphEndsAndTheEndMarkTakePairSeven)
{
    // pair 7 green on white text; the selection (pair 3) red; the caret line not highlighted
    COLORREF backgrounds[14], texts[14];
    // Every pair starts as black on white, so that a test colour found in the picture can only
    // come from the pair that was given it.
    for (int i = 0; i < 14; ++i) {
        backgrounds[i] = RGB(255, 255, 255);
        texts[i] = RGB(0, 0, 0);
    }
    backgrounds[7] = RGB(0, 200, 0);
    texts[7] = RGB(0, 0, 200);
    backgrounds[3] = RGB(200, 0, 0);
    Ctrl().SetColors(backgrounds, texts);
    // Inverting a colour takes each part from 255: (0, 200, 0) becomes (255, 55, 255).
    const QColor green(0, 200, 0), inverted(255, 55, 255), red(200, 0, 0);
    // with the marks shown or not, the paragraph end's cell is pair 7's
    for (const int marks : {0, 1}) {
        SCOPED_TRACE(marks);
        Ctrl().SetLayout({0, 0, marks, 0, 0, marks, 1, 0, 0, 0});
        SetText("ab\r\ncd");
        EXPECT_GT(pixelsOf(*view, green), 0);
        // a selected paragraph end: pair 7 inverted, not the selection colour
        Ctrl().SelectRange({1, 0}, {1, 2});
        // The end of the range is included, and offset 2 of "ab" is the paragraph end, so this
        // range covers it while the one to offset 1 below stops at the b.
        EXPECT_GT(pixelsOf(*view, inverted), 0);
        EXPECT_GT(pixelsOf(*view, red), 0); // the selected characters
        Ctrl().SelectRange({1, 0}, {1, 1});
        EXPECT_EQ(pixelsOf(*view, inverted), 0);
        Ctrl().ClearSelection();
    }
    // the end mark adds its pair 7 cells to those of the paragraph end
    Ctrl().SetLayout({0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    const int withoutEof = pixelsOf(*view, green);
    // Only the sixth value differs from the layout before, so any added green belongs to the end
    // mark.
    Ctrl().SetLayout({0, 0, 1, 0, 0, 1, 1, 0, 0, 0});
    EXPECT_GT(pixelsOf(*view, green), withoutEof);
}

// Type 2 in the low bits makes a rule a pattern, type 1 a word; the indexes 0, 1 and 2 stand for
// red, blue and green here.
TEST_F(EditCtrlTest, PatternRulesTakeTheirListOrderAndAWholeParagraphColour)
{
    const int indexes[5] = {1, 1, 1, 1, 1};
    const COLORREF colours[5] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 128, 0), 0, 0};
    Ctrl().SetColouringColours(indexes, colours);
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 128, 0);
    // "b+" (red) comes first in the list: of "abb" it takes "bb", and "ab" (blue) gets nothing
    const unsigned char patterns[] = {0x02 | (0 << 3), 2, 'b', '+', 0, 0x02 | (1 << 3), 2, 'a', 'b', 0};
    Ctrl().SetColouring(0, 2, patterns, 0);
    SetText("abb");
    EXPECT_GT(pixelsOf(*view, red), 0);
    // Were the leftmost match to win instead of the first rule, "ab" would show up in blue.
    EXPECT_EQ(pixelsOf(*view, blue), 0);
    // a word rule with the whole-paragraph bit colours the paragraph's plain text too
    const int plainText = [&] {
        const unsigned char word[] = {0x01 | (2 << 3), 3, 'i', 'n', 't', 0};
        Ctrl().SetColouring(0, 1, word, 0);
        SetText("int xyz\r\nxyz");
        return pixelsOf(*view, green);
    }();
    EXPECT_GT(plainText, 0);
    const unsigned char whole[] = {0x01 | (2 << 3) | 0x40, 3, 'i', 'n', 't', 0};
    Ctrl().SetColouring(0, 1, whole, 0);
    // The text is still the one set in the lambda, so the bit 0x40 alone makes the difference: xyz
    // beside the keyword turns green as well.
    const int wholePara = pixelsOf(*view, green);
    EXPECT_GT(wholePara, plainText);
    Ctrl().SetText("xyz\r\nxyz"); // no keyword: no colour
    EXPECT_EQ(pixelsOf(*view, green), 0);
    Ctrl().SetColouring(0, 0, nullptr, 0);
}

// With this reading option on, key repeats are paced by speech: a repeat that arrives while
// something is being spoken is dropped, not kept for later.
TEST_F(EditCtrlTest, HeldDownKeyMovesOnlyWhileSpeechIsSilent)
{
    SetText("a\r\nb\r\nc\r\nd");
    Ctrl().SetReading({1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0});
    auto press = [&](bool repeat) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(view.get(), &e);
    };
    press(false);
    press(true); // the first repeat moves and starts pacing
    EXPECT_EQ(Caret().first, 3);
    ASSERT_TRUE(tv::edit::repeatReadingActive());
    tv::test::SpeechLog::simulateSpeaking(5000);
    press(true);
    EXPECT_EQ(Caret().first, 3); // swallowed while speaking
    StopSpeech();
    press(true);
    EXPECT_EQ(Caret().first, 4);
    press(true); // refused on the last line: pacing ends
    EXPECT_TRUE(tv::test::waitFor([] { return !tv::edit::repeatReadingActive(); }));
    EXPECT_EQ(Caret().first, 4);
    // An ordinary press moves again after the pacing has ended.
    Key(Qt::Key_Up);
    EXPECT_EQ(Caret().first, 3);
    Ctrl().SetReading({0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0});
}

// The keyword takes colour 0, red. The five indexes then give both kinds of comment blue, strings
// and tags green, and attribute values magenta.
TEST_F(EditCtrlTest, ColouringModesColourCommentsStringsAndTags)
{
    const unsigned char rules[] = {0x01, 3, 'i', 'n', 't', 0};
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 128, 0), magenta(255, 0, 255);
    const COLORREF colours[5] = {RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 128, 0), RGB(255, 0, 255), 0};
    const int indexes[5] = {1, 2, 2, 1, 3}; // C comment, C string, tag, HTML comment, attribute value
    Ctrl().SetColouringColours(indexes, colours);
    struct Case {
        int mode;
        const char* text;
        bool keyword, comment, string, attribute;
    };
    // Mode 1 reads the text as C and mode 2 as HTML. A comment sign within a string starts no
    // comment, and a block comment carries over into the following paragraphs.
    const Case cases[] = {
        {1, "int x;", true, false, false, false},
        {1, "// int", false, true, false, false},
        {1, "s = \"// int\";", false, false, true, false},
        {1, "/* a\r\nint\r\nb */", false, true, false, false}, // inside a block comment: no keyword
        {2, "<a href=x>int</a>", true, false, true, true},     // tag text takes the string colour here
        {2, "<!-- int -->", false, true, false, false},
    };
    for (const Case& c : cases) {
        Ctrl().SetColouring(c.mode, 1, rules, 1);
        SetText(c.text);
        // Each colour is compared with its flag both ways, so a colour that shows up where it
        // should not also fails.
        EXPECT_EQ(pixelsOf(*view, red) > 0, c.keyword) << c.text;
        EXPECT_EQ(pixelsOf(*view, blue) > 0, c.comment) << c.text;
        EXPECT_EQ(pixelsOf(*view, green) > 0, c.string) << c.text;
        EXPECT_EQ(pixelsOf(*view, magenta) > 0, c.attribute) << c.text;
    }
    Ctrl().SetColouring(0, 0, nullptr, 1);
}

// Calls the caret movements directly on a TextPos of its own, so the editor's caret, speech and
// sounds play no part.
TEST_F(EditCtrlTest, PositionPrimitivesOnTheCellGrid)
{
    Ctrl().SetWrap(30, 4, 0, nullptr, nullptr);
    // lines 1-2: one paragraph wrapped at 30; line 3: a double-byte character, x, a tab, z; line 4: short
    SetText("abcdefghijklmnopqrstuvwxyz0123456789\r\n日x\tz\r\nshort");
    CVelEditCtrl& c = Ctrl();
    // Builds a position by loading the record of a display line and then placing the column on it.
    auto at = [&](int line, int column) {
        TextPos p;
        c.Doc().GetLine(line, p.rec);
        c.SetColumn(true, p, column, false);
        return p;
    };
    TextPos p = at(1, 1);
    // The first line holds 30 of the paragraph's 36 characters and has no paragraph end to stand
    // on, so 99 is pulled back to 30.
    EXPECT_EQ(c.SetColumn(true, p, 99, false), 0xA); // past a wrapped line: its last character
    EXPECT_EQ(p.column, 30);
    EXPECT_EQ(at(3, 2).column, 1);    // inside the double-byte character: its first column
    EXPECT_EQ(at(3, 4).Lead(), '\t'); // the tab spans columns 4
    EXPECT_EQ(at(3, 5).Lead(), 'z');
    p = at(4, 1);
    EXPECT_EQ(c.LineEnd(p), 0x2);
    EXPECT_EQ(p.Lead(), 26u);
    EXPECT_EQ(p.column, 6);
    c.SetCursorOptions(1, 1); // free caret: the right edge is the wrap column in the free area
    p = at(4, 1);
    // "short" ends at column 5, so column 30 is empty space and there is no character to read:
    // Lead gives 0.
    EXPECT_EQ(c.RightEdge(p), 0x8);
    EXPECT_EQ(p.column, 30);
    EXPECT_EQ(p.Lead(), 0u);
    c.SetCursorOptions(0, 1);

    // 20-column stops from column 20 on a double-byte and on a single-byte character
    c.SetWrap(60, 4, 0, nullptr, nullptr);
    // The stops are columns 1, 21 and 41. The double-byte character fills columns 20 and 21, so
    // stop 21 lies inside it and the move goes on to 41; from a single-byte character in column 20
    // it reaches 21.
    SetText((std::string(19, 'a') + "日" + std::string(30, 'b') + "\r\n" + std::string(40, 'c')).c_str());
    p = at(1, 20);
    c.NextColumnStop(p);
    EXPECT_EQ(p.column, 41);
    p = at(2, 20);
    c.NextColumnStop(p);
    EXPECT_EQ(p.column, 21);
    c.PrevColumnStop(p);
    EXPECT_EQ(p.column, 1);

    // phrases: after a run of blanks, and just after the Japanese comma
    SetText("ab cd、ef\r\nnext");
    // The blank is column 3 and the comma fills 6 and 7, so the phrases start at columns 1, 4 and
    // 8.
    p = at(1, 1);
    c.NextPhrase(p);
    EXPECT_EQ(p.column, 4);
    c.NextPhrase(p);
    EXPECT_EQ(p.column, 8);
    c.NextPhrase(p); // the paragraph end goes to the next line's head
    EXPECT_EQ(std::make_pair(p.Line(), p.column), std::make_pair(2, 1));
    // Going back from a line's head lands on the last phrase start of the line before, not on its
    // paragraph end.
    c.PrevPhrase(p);
    EXPECT_EQ(std::make_pair(p.Line(), p.column), std::make_pair(1, 8));

    // blocks of 20 lines
    std::string lines;
    for (int i = 0; i < 50; ++i)
        lines += "x\r\n";
    SetText(lines.c_str());
    c.SetPageLines(20);
    struct Block {
        int from;
        bool next;
        int to;
    };
    for (const Block& b : {Block{1, true, 20}, Block{20, true, 40}, Block{21, false, 20}, Block{15, false, 1}}) {
        p = at(b.from, 1);
        b.next ? c.NextBlock(p) : c.PrevBlock(p);
        EXPECT_EQ(p.Line(), b.to) << b.from;
    }

    // wrapping at the window width: never narrower than 20 columns
    c.SetWrap(0, 4, 0, nullptr, nullptr);
    view->resize(60, 200);
    // The resize has to reach the viewport before the new wrap width can be read.
    ASSERT_TRUE(tv::test::waitFor([&] { return view->viewport()->width() < 60; }));
    EXPECT_EQ(c.Doc().Lines()->WrapWidth(), 20);
}

TEST_F(EditCtrlTest, MouseAndWheel)
{
    std::string text;
    for (int i = 1; i <= 60; ++i)
        text += "line " + std::to_string(i) + " http://ex.jp/" + std::to_string(i) + "\r\n";
    SetText(text.c_str());
    CVelEditCtrl& c = Ctrl();
    const int pitch = c.LinePitch();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(2, c.TextTop() + pitch * 2 + 2)); // left of the text
    EXPECT_EQ(Caret(), std::make_pair(3, 1));
    // Three cells and one pixel from the left edge of the text is inside the fourth cell, hence
    // column 4.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      QPoint(c.TextLeft() + c.CellWidth() * 3 + 1, c.TextTop() + 1));
    EXPECT_EQ(Caret(), std::make_pair(1, 4));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                       QPoint(c.TextLeft() + c.CellWidth() * 10 + 1, c.TextTop() + 1));
    EXPECT_EQ(view->links, (std::vector<std::pair<int, std::string>>{{120, "http://ex.jp/1"}}));

    auto wheel = [&](int delta) {
        QWheelEvent e(QPointF(20, 20), view->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
    };
    wheel(-240);
    EXPECT_EQ(c.FirstVisibleLine(), 7);
    wheel(120);
    EXPECT_EQ(c.FirstVisibleLine(), 4);
    wheel(60);
    EXPECT_EQ(c.FirstVisibleLine(), 3);
    // The scroll bar's value is the number of the first visible line itself, counted from 1.
    EXPECT_EQ(view->verticalScrollBar()->value(), 3);
}

// The budget is the size times 1000, with the size held between 4 and 2048: 2 is raised to 4, 5000
// lowered to 2048, and 64 stays.
TEST_F(EditCtrlTest, UndoBudgetFollowsItsLimits)
{
    struct Case {
        int kilobytes, budget;
    };
    for (const Case& k : {Case{2, 4000}, Case{5000, 2048000}, Case{64, 64000}}) {
        Ctrl().SetUndoSize(k.kilobytes);
        EXPECT_EQ(Ctrl().Options().undoBudget, k.budget);
    }
    SetText("abc");
    Type("x");
    ASSERT_TRUE(Ctrl().Undo().CanUndo());
    Ctrl().SetWrap(0, 4, 0, nullptr, nullptr); // unchanged values still empty the history
    EXPECT_FALSE(Ctrl().Undo().CanUndo());
}

namespace {

// A control that records the reading commands that reach it.
class ReadingCtrl : public CVelEditCtrl {
public:
    using CVelEditCtrl::CVelEditCtrl;
    // Does not call the base class, so the command is noted and nothing is read aloud.
    void OnReadingCommand(int id) override { ids.push_back(id); }
    std::vector<int> ids;
};

} // namespace

TEST_F(EditCtrlTest, ReadingCommandsReachTheReadingHook)
{
    ReadingCtrl* reader = nullptr;
    // The view takes ownership of the control and reader only borrows it, so reader is good only
    // as long as this view exists.
    view = std::make_unique<RecordingView>([&](VelEditHost* host) {
        auto ctrl = std::make_unique<ReadingCtrl>(host);
        reader = ctrl.get();
        return ctrl;
    });
    // The new view replaces the one SetUp had prepared, so it has to be shown and focused again
    // before keys can reach it.
    view->resize(400, 300);
    ASSERT_TRUE(tv::test::showActive(*view));
    view->setFocus();
    ASSERT_TRUE(tv::test::waitFor([&] { return view->hasFocus(); }));
    Ctrl().SetText("abc def");
    Key(Qt::Key_F8, Qt::AltModifier);
    Key(Qt::Key_Semicolon, Qt::ControlModifier); // VK_OEM_PLUS on the Japanese layout
    Key(Qt::Key_F9);
    EXPECT_EQ(reader->ids, (std::vector<int>{VECMD_READCURLINE, VECMD_READALL, VECMD_READCURPOS}));
    reader->ids.clear();
    Key(Qt::Key_Right, Qt::ShiftModifier); // the Shift release after a move does not read
    EXPECT_TRUE(reader->ids.empty());
    Key(Qt::Key_Shift, Qt::ShiftModifier); // Shift alone with a selection reads it
    EXPECT_EQ(reader->ids, (std::vector<int>{VECMD_READSELECTION}));
}

// The events are posted, not sent, so that all of them are waiting in the queue when the first one
// is handled.
TEST_F(EditCtrlTest, CharactersWaitingTogetherAreTypedAsOneInsertion)
{
    SetText("");
    for (const char* c : {"a", "b", "c"})
        QCoreApplication::postEvent(view.get(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_A + (c[0] - 'a'), Qt::NoModifier, c));
    // Posted behind the letters to show that gathering them does not let a later key overtake: the
    // caret goes to column 4 first, then back to 3.
    QCoreApplication::postEvent(view.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier));
    ASSERT_TRUE(tv::test::waitFor([&] { return Text() == "abc"; }));
    EXPECT_EQ(Caret(), std::make_pair(1, 3)); // the Left came after the typing
    // One undo empties the text, so the three letters are a single step.
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Text(), "");
}

TEST_F(EditCtrlTest, TheViewFollowsTheCaretWithAMargin)
{
    std::string text;
    for (int i = 1; i <= 100; ++i)
        text += "line " + std::to_string(i) + "\r\n";
    SetText(text.c_str());
    CVelEditCtrl& c = Ctrl();
    auto showLines = [&](int lines) {
        const int frame = view->height() - view->viewport()->height();
        // The extra half line keeps the count away from a rounding edge, and frame makes up for
        // the part of the widget that is not viewport.
        view->resize(view->width(), c.TextTop() + lines * c.LinePitch() + c.LinePitch() / 2 + frame);
        return tv::test::waitFor([&] { return c.VisibleLines() == lines; });
    };
    ASSERT_TRUE(showLines(30));
    c.OnVScroll(0, 11); // the thumb: the caret keeps its row
    EXPECT_EQ(c.FirstVisibleLine(), 11);
    while (c.Caret().Line() < 38)
        Key(Qt::Key_Down);
    EXPECT_EQ(c.FirstVisibleLine(), 11);
    Key(Qt::Key_Down);
    EXPECT_EQ(c.FirstVisibleLine(), 12);

    ASSERT_TRUE(showLines(20));
    c.SetPageWindow(1); // half a window
    Key(Qt::Key_Home, Qt::ControlModifier);
    // Half of 20 lines is 10, and view and caret move together by that much, from 1 to 11.
    Key(Qt::Key_PageDown);
    EXPECT_EQ(c.FirstVisibleLine(), 11);
    EXPECT_EQ(Caret().first, 11);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(c.FirstVisibleLine(), 1);
    EXPECT_EQ(Caret().first, 1);
}

// Each step selects one piece and leaves the caret where the same command finds the next one. The
// number spoken is the field's place in the line.
TEST_F(EditCtrlTest, FieldsAndTagsAreWalkedPieceByPiece)
{
    SetText("a,bc,d");
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    Heard();
    Key(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(Selected(), "bc");
    EXPECT_EQ(Caret(), std::make_pair(1, 5)); // on the following comma
    EXPECT_EQ(Heard(), (Strings{"2 bc", "範囲指定"}));
    Key(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(Selected(), "d");
    EXPECT_EQ(Heard(), (Strings{"3 d", "範囲指定"}));

    SetText("x,,y");
    // An empty field has nothing to select, but it is still counted and announced.
    Key(Qt::Key_Right); // on the first comma: the empty field after it
    Heard();
    Key(Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_FALSE(Ctrl().HasSelection());
    EXPECT_EQ(Heard(), (Strings{"2 データ無し"}));

    Ctrl().SetColouring(2, 0, nullptr, 0);
    SetText("x<b>yz<i>");
    Key(Qt::Key_Right);
    Key(Qt::Key_Right);
    // From inside a tag the whole tag is taken first, and only the next step goes on to the text
    // behind it.
    Ctrl().ExecuteCommand(VECMD_NEXTTAG); // inside <b>
    EXPECT_EQ(Selected(), "<b>");
    Ctrl().ExecuteCommand(VECMD_NEXTTAG);
    EXPECT_EQ(Selected(), "yz");

    SetText("ab<b>cd");
    Key(Qt::Key_End);
    Key(Qt::Key_Left); // on d
    Ctrl().ExecuteCommand(VECMD_PREVTAG);
    EXPECT_EQ(Selected(), "<b>");
    // Backwards the steps go from the tag to the text before it; with nothing further in front,
    // the third one beeps.
    Ctrl().ExecuteCommand(VECMD_PREVTAG);
    EXPECT_EQ(Selected(), "ab");
    Ctrl().ExecuteCommand(VECMD_PREVTAG);
    EXPECT_EQ(Beeps(), 1);
    Ctrl().SetColouring(0, 0, nullptr, 0);
}

TEST_F(EditCtrlTest, TheHostsKeyTableComesFirst)
{
    using namespace tv::keys;
    // The row of zeros ends the table. A command of 0 leaves the key unhandled, and the Ctrl+Z row
    // overrides the built-in undo.
    const KeyRow rows[] = {{keyWord(0, VK_F1 + 4), 0}, {keyWord(kCtrl, 'Z'), VECMD_SELECTALL}, {0, 0}};
    CVelEditCtrl::SetKeyMap(rows);
    SetText("abc");
    EXPECT_FALSE(Ctrl().OnKeyDown(VK_F1 + 4, 0, false, false)); // F5 goes on to the host
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Selected(), "abc");
    // The table belongs to the class and not to one editor, so it is taken away again; the
    // built-in keys then work as before.
    CVelEditCtrl::SetKeyMap(nullptr);
    EXPECT_TRUE(Ctrl().OnKeyDown(VK_DELETE, 0, false, false));
}

TEST_F(EditCtrlTest, EnterTabAndLineCommands)
{
    Ctrl().SetColouring(2, 0, nullptr, 0);
    SetText("ab");
    Key(Qt::Key_End);
    // With colouring mode 2 on, Shift+Enter writes a <BR> before the line break; with it off, only
    // the break.
    Key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Text(), "ab<BR>\r\n");
    Ctrl().SetColouring(0, 0, nullptr, 0);
    Key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(Text(), "ab<BR>\r\n\r\n");

    // Tab over three paragraphs, one empty: two tabs in one undoable step; Shift+Tab takes them back
    SetText("one\r\n\r\nthree");
    Key(Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
    Key(Qt::Key_Tab);
    EXPECT_EQ(Text(), "\tone\r\n\r\n\tthree");
    EXPECT_EQ(Heard().back(), "右インデント");
    // Qt reports Shift+Tab as the key Backtab.
    Key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Text(), "one\r\n\r\nthree");
    // One undo for the outdent and one for the indent. If each paragraph were its own step, two
    // undos would not get back to the start.
    Key(Qt::Key_Z, Qt::ControlModifier);
    Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Text(), "one\r\n\r\nthree");
    Key(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Text(), "\tone\r\n\r\n\tthree");

    // Alt+Insert on a wrapped continuation line makes it a paragraph below an empty one
    Ctrl().SetWrap(10, 4, 0, nullptr, nullptr);
    SetText("abcdefghijklmno");
    Key(Qt::Key_Down);
    Key(Qt::Key_Insert, Qt::AltModifier);
    EXPECT_EQ(Text(), "abcdefghij\r\n\r\nklmno");
    EXPECT_EQ(Caret(), std::make_pair(3, 1));

    // Enter in the free area moves to the next line's head without editing
    Ctrl().SetCursorOptions(1, 1);
    SetText("ab\r\ncd");
    // With the free caret on, Alt+End goes past the last character into the empty area, where
    // Enter has nothing to split.
    Key(Qt::Key_End, Qt::AltModifier);
    Key(Qt::Key_Return);
    EXPECT_EQ(Text(), "ab\r\ncd");
    EXPECT_EQ(Caret(), std::make_pair(2, 1));
    Ctrl().SetCursorOptions(0, 1);

    // copy clears the selection when asked to
    Ctrl().SetEditKeys(0, 1, 0);
    Key(Qt::Key_End, Qt::ShiftModifier);
    Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_FALSE(Ctrl().HasSelection());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("cd"));
    Ctrl().SetEditKeys(0, 0, 0);
}
