/*
 * Checks that edits to a document can be undone and redone through CVelUndoMgr, with the
 * document's text, the spoken words, the beeps and the notifications as evidence. The fixture's
 * helpers first change the document directly and then hand the manager an action describing the
 * change, so edit and history stay in step only if both halves run in that order. Undo and redo
 * then reach the same document through RecordingHost. Positions are a paragraph counted from 1 and
 * a byte column counted from 0, and the ranges given to the helpers include their last character.
 */
#include "doc_fixture.h"
#include "editor/VelUndoMgr.h"
#include "platform/codepage/CodePage.h"

#include <gtest/gtest.h>

using tv::cp::sj;
using Strings = std::vector<std::string>;

namespace {

// Records what undo asks of the control.
class RecordingHost : public VelUndoHost {
public:
    explicit RecordingHost(CVelEditDoc& doc) : doc_(doc) {}
    CVelEditDoc& Doc() override { return doc_; }
    void Beep() override { ++beeps; }
    void Speak(const std::string& text) override { spoken.push_back(text); }
    bool KeyDownPending() override { return keyWaiting; }
    void Notify(int code) override { notes.push_back(code); }
    bool Selecting() override { return false; }
    void EndSelection() override {}
    void SetRedraw(bool) override {}
    void PlaceCaret(const VelDisplayPos& pos, bool) override { caret = pos; }
    void RepaintFrom(const VelDisplayPos&, bool) override {}
    void UpdateCaretAndScroll() override {}
    void RederiveCaret() override { ++rederived; }

    int beeps = 0;
    int rederived = 0;
    bool keyWaiting = false;
    Strings spoken;
    std::vector<int> notes;
    VelDisplayPos caret;

private:
    CVelEditDoc& doc_;
};

class UndoTest : public DocTest {
protected:
    RecordingHost host{doc};
    // Members are built in declaration order, so host must stay above mgr, which is given its
    // address.
    CVelUndoMgr mgr{&host, kUndoActionBlock, kUndoEntryBlock, 64000, 1};

    // Inserts as an editing command does and records the action.
    void Type(VelParaPos at, const std::string& text, int kind = 0)
    {
        int column = 0;
        const VelLineRecord rec = LineOf(at, &column);
        VelEditResult r;
        // A fatal assertion returns only from this helper, not from the test that called it; the
        // test goes on with no action recorded.
        ASSERT_EQ(doc.InsertAt(rec, column, text.data(), static_cast<int>(text.size()), &r), 1);
        auto action = mgr.CreateAction(kUndoInsert, kind);
        // The cast holds because the action was created with kUndoInsert; the kind passed there
        // and the class here must change together. The stored range is inclusive, hence
        // LastCharBefore on the end: for "+\r\nnew" typed at {1, 5} it runs from {1, 5} to {2, 2}.
        static_cast<CVelUndoInsert*>(action.get())
            ->SetRange(doc.ParaPosOf(r.start), doc.LastCharBefore(doc.ParaPosOf(r.end)));
        mgr.AddAction(std::move(action), nullptr);
    }
    // Deletes an inclusive range as an editing command does and records the action with its text.
    void Erase(VelParaPos from, VelParaPos to, int kind = 0)
    {
        int c1 = 0, c2 = 0;
        const VelLineRecord s = LineOf(from, &c1);
        const VelLineRecord e = LineOf(to, &c2);
        CVelByteBuffer removed;
        removed.Init(256, 1);
        VelEditResult r;
        // DeleteAt hands back the removed bytes through this pointer, and AddAction needs them to
        // be able to restore the text.
        r.undo = &removed;
        ASSERT_EQ(doc.DeleteAt(s, c1, e, c2, &r), 1);
        auto action = mgr.CreateAction(kUndoDelete, kind);
        static_cast<CVelUndoDelete*>(action.get())->SetPosition(doc.ParaPosOf(r.start));
        mgr.AddAction(std::move(action), &removed);
    }
    // Replaces an inclusive range by text, recorded as one replacement.
    void Replace(VelParaPos from, VelParaPos to, const std::string& text, int kind)
    {
        int c1 = 0, c2 = 0;
        const VelLineRecord s = LineOf(from, &c1);
        const VelLineRecord e = LineOf(to, &c2);
        CVelByteBuffer removed;
        removed.Init(256, 1);
        VelEditResult r;
        r.undo = &removed;
        ASSERT_EQ(doc.DeleteAt(s, c1, e, c2, &r), 1);
        VelLineRecord rec;
        // The records fetched before the deletion describe the old lines, so the line is looked up
        // again at the place where the deletion left off.
        doc.LineRecordOf(r.start, rec);
        // Read out before InsertAt gets the same r for its own result; afterwards r.start and
        // r.end delimit the new text.
        const int column = r.start.column;
        ASSERT_EQ(doc.InsertAt(rec, column, text.data(), static_cast<int>(text.size()), &r), 1);
        auto action = mgr.CreateAction(kUndoReplace, kind);
        static_cast<CVelUndoReplace*>(action.get())
            ->SetInserted(doc.ParaPosOf(r.start), doc.LastCharBefore(doc.ParaPosOf(r.end)));
        mgr.AddAction(std::move(action), &removed);
    }
};

} // namespace

TEST_F(UndoTest, InsertDeleteAndReplaceUndoAndRedoWithTheirWords)
{
    LoadBytes("first\r\nsecond");
    Type({1, 5}, "+\r\nnew");
    // Column 3 lies just past "new" and stands for the paragraph's line break, so the whole second
    // paragraph goes and "second" moves up.
    Erase({2, 0}, {2, 3});
    Replace({1, 0}, {1, 4}, sj("置換後"), 16);
    const Strings edited = Paras();
    EXPECT_EQ(edited, (Strings{sj("置換後") + "+", "second"}));

    ASSERT_EQ(mgr.Undo(), 1);
    EXPECT_EQ(Paras(), (Strings{"first+", "second"}));
    ASSERT_EQ(mgr.Undo(), 1);
    EXPECT_EQ(Paras(), (Strings{"first+", "new", "second"}));
    ASSERT_EQ(mgr.Undo(), 1);
    EXPECT_EQ(Paras(), (Strings{"first", "second"}));
    EXPECT_EQ(mgr.Undo(), 0);
    EXPECT_EQ(host.beeps, 1);
    // Kind 0 speaks what happens to the document together with the text, so undoing the deletion
    // is announced as an insertion (挿入). Kind 16 speaks the command's name without the text, and
    // undo adds キャンセル to it.
    EXPECT_EQ(host.spoken, (Strings{sj("案ズー　文字変換　キャンセル"), sj("案ズー　挿入　new") + "\r\n",
                                    sj("案ズー　削除　+") + "\r\nnew"}));

    host.spoken.clear();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(mgr.Redo(), 1);
    EXPECT_EQ(Paras(), edited);
    EXPECT_EQ(mgr.Redo(), 0);
    EXPECT_EQ(host.beeps, 2);
    EXPECT_EQ(host.spoken,
              (Strings{sj("利ズー　挿入　+") + "\r\nnew", sj("利ズー　削除　new") + "\r\n", sj("利ズー　文字変換")}));

    // the ranges survive a second round
    for (int i = 0; i < 3; ++i)
        mgr.Undo();
    EXPECT_EQ(Paras(), (Strings{"first", "second"}));
    for (int i = 0; i < 3; ++i)
        mgr.Redo();
    EXPECT_EQ(Paras(), edited);
}

TEST_F(UndoTest, ConversionAcrossParagraphsIsOneReplacement)
{
    LoadBytes("ab\r\ncd\r\nef");
    VelLineRecord first, second;
    doc.GetLine(1, first);
    doc.GetLine(2, second);
    CVelByteBuffer converted;
    converted.Init(64, 1);
    doc.ConvertChars(first, 1, second, 2, kConvUpper, converted);
    // {2, 2} is the line break after "cd". It is deleted too, so the converted text has to bring
    // it back, or "ef" would join "CD".
    Replace({1, 1}, {2, 2}, std::string(converted.Data(), static_cast<size_t>(converted.Length())), 16);
    EXPECT_EQ(Paras(), (Strings{"aB", "CD", "ef"}));
    mgr.Undo();
    EXPECT_EQ(Paras(), (Strings{"ab", "cd", "ef"}));
    mgr.Redo();
    EXPECT_EQ(Paras(), (Strings{"aB", "CD", "ef"}));
}

TEST_F(UndoTest, GroupsUndoAsOneStep)
{
    LoadBytes("a\r\nb\r\nc");
    mgr.BeginGroup(6);
    for (int p = 1; p <= 3; ++p)
        Type({p, 0}, "\t", 6);
    mgr.EndGroup(6);
    EXPECT_EQ(Paras(), (Strings{"\ta", "\tb", "\tc"}));
    ASSERT_EQ(mgr.Undo(), 1);
    EXPECT_EQ(Paras(), (Strings{"a", "b", "c"}));
    EXPECT_EQ(host.spoken, (Strings{sj("案ズー　右インデント　キャンセル")}));
    EXPECT_EQ(host.rederived, 1);
    EXPECT_EQ(mgr.DoneCount(), 0);
    ASSERT_EQ(mgr.Redo(), 1);
    EXPECT_EQ(Paras(), (Strings{"\ta", "\tb", "\tc"}));
    EXPECT_EQ(host.spoken.back(), sj("利ズー　右インデント"));
    // Three inserts count as five because the beginning and the end of the group are entries as
    // well. One Undo call takes all of them.
    EXPECT_EQ(mgr.DoneCount(), 5);
    EXPECT_EQ(mgr.Undo(), 1);
    EXPECT_EQ(mgr.Undo(), 0);

    // ending a group that was never begun drops the history
    Type({1, 0}, "x");
    mgr.EndGroup(6);
    EXPECT_FALSE(mgr.CanUndo());
}

TEST_F(UndoTest, NewActionDropsTheRedoPartAndNotificationsFollowDoneCount)
{
    LoadBytes("");
    Type({1, 0}, "a");
    Type({1, 1}, "b");
    Type({1, 2}, "c");
    // Code 110 comes only when the count of done actions leaves zero, so three inserts send it
    // once; 111 comes when undo brings the count back to zero.
    EXPECT_EQ(host.notes, (std::vector<int>{110}));
    mgr.Undo();
    mgr.Undo();
    // "b" and "c" are undone at this point, and typing "z" discards both, which is why the Redo
    // below returns 0.
    Type({1, 1}, "z");
    EXPECT_EQ(Paras(), (Strings{"az"}));
    EXPECT_EQ(mgr.Redo(), 0);
    mgr.Undo();
    mgr.Undo();
    EXPECT_EQ(host.notes, (std::vector<int>{110, 111}));
    mgr.Redo();
    EXPECT_EQ(host.notes, (std::vector<int>{110, 111, 110}));

    // nothing is spoken while a key waits
    host.keyWaiting = true;
    host.spoken.clear();
    mgr.Undo();
    EXPECT_TRUE(host.spoken.empty());
}

TEST_F(UndoTest, BudgetOverflowDropsTheHistory)
{
    LoadBytes("x");
    Erase({1, 0}, {1, 0});
    EXPECT_TRUE(mgr.CanUndo());
    // 70,000 bytes exceed the free space: earlier history goes, the area grows to take the text
    LoadBytes(std::string(70000, 'q'));
    Erase({1, 0}, {1, 69999});
    EXPECT_EQ(mgr.ActionCount(), 1);
    Type({1, 0}, "y"); // the grown area is dropped with everything in it
    EXPECT_EQ(mgr.ActionCount(), 1);

    mgr.SetBudget(64000, 0);
    LoadBytes(std::string(70000, 'q'));
    // With growth turned off, 70,000 bytes cannot fit into 64,000. The deletion itself still
    // succeeds, but it leaves nothing to undo.
    Erase({1, 0}, {1, 69999});
    EXPECT_EQ(mgr.ActionCount(), 0);
    EXPECT_EQ(mgr.Undo(), 0);
}

TEST_F(UndoTest, EditsOnAnInPlaceLoadedText)
{
    LoadBytes(sj("表示") + "\r\n" + sj("ソース") + "\r\nend", 1);
    // Columns are bytes: ソ takes columns 0 and 1 of paragraph 2, so 4 + 2 + 2 = 8 bytes are
    // removed. In code page 932 both 表 and ソ end in 0x5C, the backslash, which must not be taken
    // for a character of its own.
    Erase({1, 0}, {2, 1}); // 表示 CR LF ソ
    EXPECT_EQ(Paras(), (Strings{sj("ース"), "end"}));
    mgr.Undo();
    EXPECT_EQ(Paras(), (Strings{sj("表示"), sj("ソース"), "end"}));
    ASSERT_EQ(doc.Save(Path("out.txt"), 0, 0, 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(tv::test::readFile(root() / "out.txt"), sj("表示") + "\r\n" + sj("ソース") + "\r\nend");
}

TEST_F(UndoTest, UndoingAReplacementThatOutgrowsTheBudgetRestoresTheOldText)
{
    mgr.SetBudget(0, 0); // 4,095 bytes, fixed
    LoadBytes(std::string(100, 'a'));
    // Recording needs room only for the 100 old bytes. Undo must also keep the 4,050 new ones for
    // redo, and 4,150 exceeds the 4,095 available.
    Replace({1, 0}, {1, 99}, std::string(4050, 'b'), 5);
    ASSERT_TRUE(mgr.CanUndo());
    mgr.Undo();
    // The new text has no room in the history: the old text is back and the history is gone.
    EXPECT_EQ(Paras(), Strings{std::string(100, 'a')});
    EXPECT_FALSE(mgr.CanUndo());
    EXPECT_FALSE(mgr.CanRedo());
}
