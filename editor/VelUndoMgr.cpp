/*
 * Keeps the history of edits and replays it backwards and forwards. The manager owns a list of
 * actions and one store for their texts; the actions hold pointers to that store, to the host and
 * to the description to be spoken. Each replay records the positions the opposite replay needs, so
 * actions must be undone and redone strictly in turn. current_ is the index of the last action
 * done, -1 for none; what lies behind it can be redone. When a text cannot be stored or a replay
 * fails, the whole history is dropped rather than left out of step with the document.
 */
#include "editor/VelUndoMgr.h"

#include "platform/codepage/CodePage.h"

#include <array>

namespace {

// The text area's budget always has its low twelve bits set (at least 4,095 bytes).
constexpr int kBudgetLowBits = 0xFFF;
// Growth step of the buffer that takes the text a replayed deletion removes.
constexpr int kReplayStep = 4096;

// Spoken words of the action kinds, converted once.
struct WordRow {
    int cls;  // 1 insert, 10 delete, 15 replace, 100 group mark
    int kind; // -1: any other kind
    const char* undo;
    const char* redo;
    bool cancel;   // undo adds "　キャンセル"
    bool withText; // the words are followed by the action's text
    bool silent;   // the description is emptied
};

const WordRow kWordRows[] = {
    {1, 1, "結合", "分割　改行", false, false, false},
    {1, 2, "削除　タブ", "挿入　タブ", false, false, false},
    {1, 5, "貼り付け　", "貼り付け　", true, false, false},
    {1, 6, "", "", false, false, true},
    {1, 8, "置換", "置換", true, false, false},
    {1, 10, "行挿入", "行挿入", true, false, false},
    {1, 15, "挿入読み込み", "挿入読み込み", true, false, false},
    {1, -1, "削除　", "挿入　", false, true, false},
    {10, 1, "分割　改行", "結合", false, false, false},
    {10, 2, "挿入　タブ", "削除　タブ", false, false, false},
    {10, 3, "切り取り　", "切り取り　", true, false, false},
    {10, 4, "切り取り　", "切り取り　", true, false, false},
    {10, 7, "", "", false, false, true},
    {10, 8, "置換", "置換", true, false, false},
    {10, 11, "行削除", "行削除", true, false, false},
    {10, 13, "全文削除　", "全文削除　", true, false, false},
    {10, 14, "カーソル行以下 全文削除　", "カーソル行以下 全文削除　", true, false, false},
    {10, -1, "挿入　", "削除　", false, true, false},
    {15, 1, "結合", "分割　改行", false, false, false},
    {15, 2, "削除　タブ", "挿入　タブ", false, false, false},
    {15, 5, "貼り付け　", "貼り付け　", true, false, false},
    {15, 8, "置換", "置換", true, false, false},
    {15, 15, "挿入読み込み", "挿入読み込み", true, false, false},
    {15, 16, "文字変換", "文字変換", true, false, false},
    {15, -1, "フッき　", "挿入　", false, true, false},
    {100, 6, "右インデント", "右インデント", true, false, false},
    {100, 7, "左インデント", "左インデント", true, false, false},
    {100, 8, "すべて置換", "すべて置換", true, false, false},
    {100, 12, "イレース", "イレース", true, false, false},
    {100, -1, "", "", false, false, false},
};
constexpr size_t kRowCount = sizeof(kWordRows) / sizeof(kWordRows[0]);

// undo and redo run parallel to kWordRows: the index from rowOf serves all three.
struct Words {
    std::array<std::string, kRowCount> undo, redo;
    std::string undoLead = tv::cp::sj("案ズー　");
    std::string redoLead = tv::cp::sj("利ズー　");
    std::string cancel = tv::cp::sj("　キャンセル");
    Words()
    {
        for (size_t i = 0; i < kRowCount; ++i) {
            undo[i] = tv::cp::sj(kWordRows[i].undo);
            redo[i] = tv::cp::sj(kWordRows[i].redo);
        }
    }
};

// Built at the first call, so no conversion runs during static initialization.
const Words& words()
{
    static const Words w;
    return w;
}

// Backspace and range deletion share the rows of delete, and a group's end those of its begin. An
// exact kind wins wherever it stands in the table; otherwise the class's -1 row is taken. A delete
// of kind 9, for example, has no row of its own and gets {10, -1}. A class without rows gives row
// 0.
size_t rowOf(int classCode, int kind)
{
    const int cls = classCode == kUndoBackspace || classCode == kUndoDeleteRange ? kUndoDelete
                    : classCode == kUndoGroupEnd                                 ? kUndoGroupBegin
                                                                                 : classCode;
    size_t fallback = 0;
    for (size_t i = 0; i < kRowCount; ++i) {
        if (kWordRows[i].cls != cls)
            continue;
        if (kWordRows[i].kind == kind)
            return i;
        if (kWordRows[i].kind == -1)
            fallback = i;
    }
    return fallback;
}

} // namespace

// ---- store ----

CVelUndoStore::CVelUndoStore(int block, int size, int growable) : block_(block) { area_.Init(size, growable); }

// Returns the entry's index, or -1 with no entry added when the area cannot take the bytes. Only
// start offsets are kept, so appending to the last entry needs no new record: its end is the
// area's length, which has just moved.
int CVelUndoStore::Add(const char* bytes, int count, int append)
{
    const int offset = area_.Length();
    if (area_.Append(bytes, count) == nullptr)
        return -1;
    if (append && !entries_.empty())
        return static_cast<int>(entries_.size()) - 1;
    tv::growInBlocks(entries_, block_);
    entries_.push_back(offset);
    return static_cast<int>(entries_.size()) - 1;
}

// An entry ends where the next one starts, the last at the area's length: with starts 0 and 5 and
// 9 bytes in the area, entry 1 has 4 bytes. The text has no terminator of its own, so use the
// length. The pointer holds until the next Add, which may move the area.
const char* CVelUndoStore::Get(int entry, int* length) const
{
    if (entry < 0 || entry >= static_cast<int>(entries_.size())) {
        *length = 0;
        return nullptr;
    }
    const size_t i = static_cast<size_t>(entry);
    const int end = i + 1 < entries_.size() ? entries_[i + 1] : area_.Length();
    *length = end - entries_[i];
    return area_.Data() + entries_[i];
}

// Entry indexes held by actions mean nothing after this or after Recreate, so the manager discards
// its actions first.
void CVelUndoStore::Reset()
{
    area_.Reset();
    entries_.clear();
}

int CVelUndoStore::Recreate(int size, int growable)
{
    entries_.clear();
    return area_.Init(size, growable);
}

// ---- actions ----

CVelUndoAction::CVelUndoAction(VelUndoHost* host, CVelUndoStore* store, std::string* description, int classCode,
                               int kind)
        : host_(host), store_(store), description_(description), classCode_(classCode), kind_(kind)
{}

// A failed Add leaves -1 in textEntry_, which Get answers with null, so a later replay that needs
// the text stops there.
int CVelUndoAction::StoreText(const CVelByteBuffer& text)
{
    textEntry_ = store_->Add(text.Data(), text.Length(), 0);
    return textEntry_ >= 0;
}

// Without a stored text the lead is removed as well, so nothing is spoken.
void CVelUndoAction::Describe(const std::string& word)
{
    int length = 0;
    const char* text = store_->Get(textEntry_, &length);
    if (text == nullptr) {
        description_->clear();
        return;
    }
    description_->append(word);
    description_->append(text, static_cast<size_t>(length));
}

// Appends to the lead the manager has already put into the description; a silent row removes that
// lead too.
void CVelUndoAction::AddWords(bool undo)
{
    const size_t row = rowOf(classCode_, kind_);
    const WordRow& r = kWordRows[row];
    const std::string& word = undo ? words().undo[row] : words().redo[row];
    if (r.silent)
        description_->clear();
    else if (r.withText)
        Describe(word);
    else
        description_->append(word);
    // The silent test keeps a description that was just emptied from getting the tail alone.
    if (undo && r.cancel && !r.silent)
        description_->append(words().cancel);
}

// A selection is ended with redraw off, before the caret goes to its new place.
void CVelUndoAction::PlaceCaret(const VelDisplayPos& pos, int fullRepaint)
{
    if (host_->Selecting()) {
        host_->SetRedraw(false);
        host_->EndSelection();
        host_->SetRedraw(true);
    }
    host_->PlaceCaret(pos, fullRepaint != 0);
}

// The position is kept by paragraph and turned into a display position only now, against the
// document's present lines. Returns 0 when there is no such line or the insertion fails.
int CVelUndoAction::ReplayInsert(VelParaPos pos, const char* bytes, int count, VelEditResult* result, int notify)
{
    CVelEditDoc& doc = host_->Doc();
    const VelDisplayPos at = doc.DisplayPosOf(pos);
    VelLineRecord rec;
    if (!doc.LineRecordOf(at, rec))
        return 0;
    const int lines = doc.Lines()->Count();
    const int paras = doc.Paras()->Count();
    if (!doc.InsertAt(rec, at.column, bytes, count, result))
        return 0;
    // A changed count of lines or paragraphs means that the lines below have moved, so more than
    // the edited line must be painted. A text that splits one paragraph in two, for example,
    // raises the paragraph count by one.
    const bool whole = result->repaint || lines != doc.Lines()->Count() || paras != doc.Paras()->Count();
    if (notify)
        host_->RepaintFrom(result->start, whole);
    // Text restored after a plain delete lies behind the caret position, where it was before the
    // deletion; for the other classes, backspace and range deletion included, the caret goes after
    // the text.
    PlaceCaret(classCode_ == kUndoDelete ? result->start : result->end, whole);
    return 1;
}

// start and end both name characters of the range, the end being its last character, as RangeOf
// delivers it. Both positions are resolved before the deletion changes the document.
int CVelUndoAction::ReplayDelete(VelParaPos start, VelParaPos end, VelEditResult* result, int notify,
                                 CVelByteBuffer* removed)
{
    CVelEditDoc& doc = host_->Doc();
    const VelDisplayPos s = doc.DisplayPosOf(start);
    const VelDisplayPos e = doc.DisplayPosOf(end);
    VelLineRecord srec, erec;
    if (!doc.LineRecordOf(s, srec) || !doc.LineRecordOf(e, erec))
        return 0;
    const int lines = doc.Lines()->Count();
    const int paras = doc.Paras()->Count();
    // The deletion collects the removed bytes here; null when the caller already has them in the
    // store.
    result->undo = removed;
    // Gives result->start a value in this case too, since the repaint, the caret and the callers
    // read it.
    if (!doc.DeleteAt(srec, s.column, erec, e.column, result))
        result->start = s;
    const bool whole = result->repaint || lines != doc.Lines()->Count() || paras != doc.Paras()->Count();
    if (notify)
        host_->RepaintFrom(result->start, whole);
    PlaceCaret(result->start, whole);
    return 1;
}

// Turns the result of an insertion into the range ReplayDelete expects. result.end lies behind the
// inserted text, so it is moved back by one character: "abc" inserted at offset 0 ends at 3, and
// the range is 0 to 2. Call it before the document changes again.
void CVelUndoAction::RangeOf(const VelEditResult& result, VelParaPos* start, VelParaPos* end) const
{
    CVelEditDoc& doc = host_->Doc();
    *start = doc.ParaPosOf(result.start);
    *end = doc.LastCharBefore(doc.ParaPosOf(result.end));
}

void CVelUndoInsert::SetRange(VelParaPos start, VelParaPos end)
{
    start_ = start;
    end_ = end;
}

// The inserted text is still in the document, so it need not be stored at the time of the edit:
// the first undo picks it up while deleting it.
int CVelUndoInsert::Undo()
{
    CVelByteBuffer removed;
    removed.Init(kReplayStep, 1);
    VelEditResult r;
    if (!ReplayDelete(start_, end_, &r, 1, &removed))
        return 0;
    // Taken after the deletion, so that the position is valid in the document Redo will find.
    reinsert_ = host_->Doc().ParaPosOf(r.start);
    // Later undos reuse the entry, so undoing and redoing in turn does not fill the area. On
    // failure the text is already gone from the document, and the 0 makes the manager drop the
    // history.
    if (textEntry_ < 0 && !StoreText(removed))
        return 0;
    AddWords(true);
    return 1;
}

// Needs the entry that Undo, or AddAction with a text, has stored. An empty text changes nothing
// in the document but is still announced.
int CVelUndoInsert::Redo()
{
    int length = 0;
    const char* text = store_->Get(textEntry_, &length);
    if (text == nullptr)
        return 0;
    VelEditResult r;
    if (length > 0) {
        if (!ReplayInsert(reinsert_, text, length, &r, 1))
            return 0;
        // The next Undo deletes this range.
        RangeOf(r, &start_, &end_);
    }
    AddWords(false);
    return 1;
}

void CVelUndoDelete::SetPosition(VelParaPos pos) { pos_ = pos; }

// The deleted text exists only in the store, so it must have been handed over when the action was
// added. The range it takes up now is kept for Redo.
int CVelUndoDelete::Undo()
{
    int length = 0;
    const char* text = store_->Get(textEntry_, &length);
    if (text == nullptr)
        return 0;
    VelEditResult r;
    if (length > 0) {
        if (!ReplayInsert(pos_, text, length, &r, 1))
            return 0;
        RangeOf(r, &start_, &end_);
    }
    AddWords(true);
    return 1;
}

// The text stays in the store from the first time, so nothing is collected here. The entry is
// looked up for its length: an empty deletion has no range to delete.
int CVelUndoDelete::Redo()
{
    int length = 0;
    if (store_->Get(textEntry_, &length) == nullptr)
        return 0;
    if (length > 0) {
        VelEditResult r;
        if (!ReplayDelete(start_, end_, &r, 1, nullptr))
            return 0;
        pos_ = host_->Doc().ParaPosOf(r.start);
    }
    AddWords(false);
    return 1;
}

void CVelUndoReplace::SetInserted(VelParaPos start, VelParaPos end)
{
    insertedStart_ = start;
    insertedEnd_ = end;
}

// textEntry_ holds the replaced text. Once it is set, further calls succeed without storing
// anything, so the old text cannot be overwritten.
int CVelUndoReplace::StoreText(const CVelByteBuffer& text)
{
    if (textEntry_ >= 0)
        return 1;
    return CVelUndoAction::StoreText(text);
}

// Removes the new text and puts the old one back in its place. The old text is looked up before
// the document is touched, so a missing entry changes nothing.
int CVelUndoReplace::Undo()
{
    int oldLength = 0;
    const char* oldText = store_->Get(textEntry_, &oldLength);
    if (oldText == nullptr)
        return 0;
    CVelByteBuffer removed;
    removed.Init(kReplayStep, 1);
    VelEditResult r;
    if (!ReplayDelete(insertedStart_, insertedEnd_, &r, 1, &removed))
        return 0;
    // When the area cannot take the new text, the old text still comes back; the failure then makes
    // the manager drop the history, which could not redo this step.
    bool stored = newEntry_ >= 0;
    if (!stored) {
        newEntry_ = store_->Add(removed.Data(), removed.Length(), 0);
        stored = newEntry_ >= 0;
        oldText = store_->Get(textEntry_, &oldLength); // the area may have moved
    }
    // The old text goes where the deletion left off, not to a position saved earlier.
    const VelParaPos at = host_->Doc().ParaPosOf(r.start);
    if (oldLength > 0) {
        if (!ReplayInsert(at, oldText, oldLength, &r, 1))
            return 0;
        RangeOf(r, &removedStart_, &removedEnd_);
    }
    if (!stored)
        return 0;
    AddWords(true);
    return 1;
}

// Works only after an Undo, which stores the new text. Nothing is added to the store in between,
// so newText stays valid through the deletion.
int CVelUndoReplace::Redo()
{
    int newLength = 0;
    const char* newText = store_->Get(newEntry_, &newLength);
    int oldLength = 0;
    if (newText == nullptr || store_->Get(textEntry_, &oldLength) == nullptr)
        return 0;
    VelEditResult r;
    VelParaPos at = removedStart_;
    if (oldLength > 0) {
        if (!ReplayDelete(removedStart_, removedEnd_, &r, 1, nullptr))
            return 0;
        at = host_->Doc().ParaPosOf(r.start);
    }
    if (newLength > 0) {
        if (!ReplayInsert(at, newText, newLength, &r, 1))
            return 0;
        RangeOf(r, &insertedStart_, &insertedEnd_);
    }
    AddWords(false);
    return 1;
}

// ---- manager ----

CVelUndoMgr::CVelUndoMgr(VelUndoHost* host, int actionBlock, int entryBlock, int budget, int growable)
        : host_(host), actionBlock_(actionBlock), store_(entryBlock, budget | kBudgetLowBits, growable)
{}

// Gives null for group marks, which BeginGroup and EndGroup make themselves, and for unknown
// classes; AddAction ignores null.
std::unique_ptr<CVelUndoAction> CVelUndoMgr::CreateAction(int classCode, int kind)
{
    switch (classCode) {
    case kUndoInsert:
        return std::make_unique<CVelUndoInsert>(host_, &store_, &description_, classCode, kind);
    case kUndoDelete:
    case kUndoBackspace:
    case kUndoDeleteRange:
        return std::make_unique<CVelUndoDelete>(host_, &store_, &description_, classCode, kind);
    case kUndoReplace:
        return std::make_unique<CVelUndoReplace>(host_, &store_, &description_, classCode, kind);
    default:
        return nullptr;
    }
}

// doneCount_ is left alone, because the edits of dropped actions remain in the text. After three
// edits whose history was dropped, one more edit and its undo take it from 3 to 4 and back to 3,
// so the all-undone notice does not come.
void CVelUndoMgr::DiscardActions()
{
    actions_.clear();
    current_ = -1;
    groupOpen_ = 0;
}

void CVelUndoMgr::DiscardAll()
{
    DiscardActions();
    store_.Reset();
}

// The low bits round the size up: 10000 becomes 12287.
void CVelUndoMgr::SetBudget(int size, int growable)
{
    DiscardActions();
    store_.Recreate(size | kBudgetLowBits, growable);
}

// Makes room first, then records the edit as the last one done. With five actions and current_ at
// 2, actions 3 and 4 are dropped and the new one gets index 3. The texts of dropped actions stay
// in the store until it is reset.
void CVelUndoMgr::AddAction(std::unique_ptr<CVelUndoAction> action, const CVelByteBuffer* text)
{
    if (!action)
        return;
    ++doneCount_;
    if (store_.Grown())
        DiscardAll();
    actions_.resize(static_cast<size_t>(current_ + 1)); // drops the redo part (everything when none is done)
    // Old history is given up in favour of the new action, which is not in the list yet and so
    // survives this.
    if (text != nullptr && store_.FreeSpace() < text->Length())
        DiscardAll();
    tv::growInBlocks(actions_, actionBlock_);
    actions_.push_back(std::move(action));
    current_ = static_cast<int>(actions_.size()) - 1;
    // Here the new action is dropped too: without its text it could not be replayed.
    if (text != nullptr && !actions_.back()->StoreText(*text))
        DiscardAll();
    // Tells the host that the document now differs from its starting state, even if the history
    // was just dropped.
    if (doneCount_ == 1)
        host_->Notify(kUndoNotifyFirstEdit);
}

void CVelUndoMgr::BeginGroup(int kind)
{
    AddAction(std::make_unique<CVelUndoGroupMark>(host_, &store_, &description_, kUndoGroupBegin, kind), nullptr);
    // Set after AddAction, which may discard everything and clear the flag.
    groupOpen_ = 1;
}

// A closed flag means that the begin mark was lost to a discard inside the group. What remains is
// only the group's tail, which must not be undone on its own, so it is dropped as well.
void CVelUndoMgr::EndGroup(int kind)
{
    if (!groupOpen_) {
        DiscardAll();
        return;
    }
    AddAction(std::make_unique<CVelUndoGroupMark>(host_, &store_, &description_, kUndoGroupEnd, kind), nullptr);
    groupOpen_ = 0;
}

// With a key press pending the words are dropped, not put off; the description is empty afterwards
// in either case.
void CVelUndoMgr::SpeakDescription()
{
    if (!description_.empty() && !host_->KeyDownPending())
        host_->Speak(description_);
    description_.clear();
}

// Undoes one action, or a whole group as one step. Returns 0 only when there is nothing to undo; a
// failed replay drops the history and still returns 1.
int CVelUndoMgr::Undo()
{
    if (current_ < 0) {
        host_->Beep();
        return 0;
    }
    host_->EndSelection();
    CVelUndoAction* action = actions_[static_cast<size_t>(current_--)].get();
    if (action->ClassCode() == kUndoGroupEnd) {
        host_->SetRedraw(false);
        CVelUndoAction* begin = nullptr;
        // Walks back from the end mark to the begin mark. For begin, A, B, end it undoes B, then
        // A; the loop counts down three and the end mark is counted below, four in all, as
        // AddAction counted them.
        while (current_ >= 0) {
            CVelUndoAction* a = actions_[static_cast<size_t>(current_--)].get();
            --doneCount_;
            if (a->ClassCode() == kUndoGroupBegin) {
                begin = a;
                break;
            }
            const int ok = a->Undo();
            // The single actions' words are thrown away; the group is announced once, with the
            // words of its begin mark.
            description_.clear();
            if (!ok) {
                DiscardAll();
                break;
            }
        }
        const int beginKind = begin != nullptr ? begin->Kind() : 0;
        if (beginKind == kUndoKindIndentRight || beginKind == kUndoKindIndentLeft)
            host_->RederiveCaret();
        host_->SetRedraw(true);
        description_ = words().undoLead;
        // begin is null after a failure, when the marks are already destroyed.
        if (begin != nullptr)
            begin->AddWords(true);
    } else {
        description_ = words().undoLead;
        if (!action->Undo())
            DiscardAll();
    }
    host_->UpdateCaretAndScroll();
    if (--doneCount_ == 0)
        host_->Notify(kUndoNotifyAllUndone);
    SpeakDescription();
    return 1;
}

// The mirror of Undo: moves current_ forward and replays from a begin mark up to its end mark.
int CVelUndoMgr::Redo()
{
    if (!CanRedo()) {
        host_->Beep();
        return 0;
    }
    host_->EndSelection();
    // Kept because a group raises doneCount_ by several, so a test for 1 at the end would miss the
    // first edit.
    const int before = doneCount_;
    CVelUndoAction* action = actions_[static_cast<size_t>(++current_)].get();
    if (action->ClassCode() == kUndoGroupBegin) {
        host_->SetRedraw(false);
        while (CanRedo()) {
            CVelUndoAction* a = actions_[static_cast<size_t>(++current_)].get();
            ++doneCount_;
            if (a->ClassCode() == kUndoGroupEnd)
                break;
            const int ok = a->Redo();
            description_.clear();
            if (!ok) {
                DiscardAll();
                break;
            }
        }
        host_->SetRedraw(true);
        description_ = words().redoLead;
        // After a failure the list is empty and action has been destroyed with it, so it must not
        // be used.
        if (!actions_.empty())
            action->AddWords(false);
    } else {
        description_ = words().redoLead;
        if (!action->Redo())
            DiscardAll();
    }
    host_->UpdateCaretAndScroll();
    ++doneCount_;
    if (before == 0)
        host_->Notify(kUndoNotifyFirstEdit);
    SpeakDescription();
    return 1;
}
