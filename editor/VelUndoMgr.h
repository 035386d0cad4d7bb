#pragma once
// Undo and redo: every change of the text is an action in a list with a current position; groups
// undo as one step; the actions' texts live back to back in one byte area of a fixed budget, and
// when a text does not fit the whole history is dropped instead of trimmed.

#include "editor/VelByteBuffer.h"
#include "editor/VelEditDoc.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Codes of VelUndoHost::Notify: the first edit was recorded; everything was undone.
inline constexpr int kUndoNotifyFirstEdit = 110;
inline constexpr int kUndoNotifyAllUndone = 111;

// What undo needs of the editor control.
class VelUndoHost {
public:
    virtual ~VelUndoHost() = default;
    virtual CVelEditDoc& Doc() = 0;
    virtual void Beep() = 0;
    virtual void Speak(const std::string& text) = 0;
    virtual bool KeyDownPending() = 0;
    virtual void Notify(int code) = 0; // kUndoNotifyFirstEdit or kUndoNotifyAllUndone
    virtual bool Selecting() = 0;
    virtual void EndSelection() = 0;
    virtual void SetRedraw(bool on) = 0;
    // Saves the caret as the previous caret and places it.
    virtual void PlaceCaret(const VelDisplayPos& pos, bool fullRepaint) = 0;
    virtual void RepaintFrom(const VelDisplayPos& pos, bool whole) = 0;
    virtual void UpdateCaretAndScroll() = 0;
    // Re-derives the caret record after an indent group was undone, saving the previous caret
    // when its line or column changed.
    virtual void RederiveCaret() = 0;
};

namespace tv {

// Before an append: a full list gets room for a block of further entries.
template <typename List>
void growInBlocks(List& list, int block)
{
    if (block > 0 && list.size() == list.capacity())
        list.reserve(list.size() + static_cast<size_t>(block));
}

} // namespace tv

class CVelUndoStore {
public:
    // block: entries allocated at a time.
    CVelUndoStore(int block, int size, int growable);
    // The new entry (or the extended last one), or -1 when the area cannot take the bytes.
    int Add(const char* bytes, int count, int append);
    const char* Get(int entry, int* length) const;
    void Reset(); // drops every entry; a grown area shrinks back
    int Recreate(int size, int growable);
    bool Grown() const { return area_.Grown(); }
    int FreeSpace() const { return area_.FreeSpace(); }

private:
    int block_;
    std::vector<int32_t> entries_;
    CVelByteBuffer area_;
};

// Actions and text entries allocated at a time by the editor control.
inline constexpr int kUndoActionBlock = 1000;
inline constexpr int kUndoEntryBlock = 1000;

// Class codes.
inline constexpr int kUndoInsert = 1;
inline constexpr int kUndoDelete = 10;
inline constexpr int kUndoBackspace = 13;   // a deletion by Backspace
inline constexpr int kUndoDeleteRange = 14; // a deletion of a selection or a range
inline constexpr int kUndoReplace = 15;
inline constexpr int kUndoGroupBegin = 100;
inline constexpr int kUndoGroupEnd = 101;

// Group kinds after whose undo the caret is derived anew.
inline constexpr int kUndoKindIndentRight = 6;
inline constexpr int kUndoKindIndentLeft = 7;

// Kinds that choose the spoken words of an action.
inline constexpr int kUndoWordReplace = 8;     // "置換"
inline constexpr int kUndoWordFileInsert = 15; // "挿入読み込み"
inline constexpr int kUndoWordConvert = 16;    // "文字変換"

class CVelUndoAction {
public:
    CVelUndoAction(VelUndoHost* host, CVelUndoStore* store, std::string* description, int classCode, int kind);
    virtual ~CVelUndoAction() = default;
    CVelUndoAction(const CVelUndoAction&) = delete;
    CVelUndoAction& operator=(const CVelUndoAction&) = delete;

    virtual int Undo() = 0;
    virtual int Redo() = 0;
    virtual int StoreText(const CVelByteBuffer& text);

    int ClassCode() const { return classCode_; }
    int Kind() const { return kind_; }
    // Appends the spoken words of this action's kind for an undo or a redo.
    void AddWords(bool undo);

protected:
    int ReplayInsert(VelParaPos pos, const char* bytes, int count, VelEditResult* result, int notify);
    int ReplayDelete(VelParaPos start, VelParaPos end, VelEditResult* result, int notify, CVelByteBuffer* removed);
    void PlaceCaret(const VelDisplayPos& pos, int fullRepaint);
    void Describe(const std::string& word);
    // The inclusive range that text inserted between two display positions occupies.
    void RangeOf(const VelEditResult& result, VelParaPos* start, VelParaPos* end) const;

    VelUndoHost* host_;
    CVelUndoStore* store_;
    std::string* description_;
    int textEntry_ = -1;
    int classCode_;
    int kind_;
};

class CVelUndoGroupMark : public CVelUndoAction {
public:
    using CVelUndoAction::CVelUndoAction;
    int Undo() override { return 1; }
    int Redo() override { return 1; }
};

class CVelUndoInsert : public CVelUndoAction {
public:
    using CVelUndoAction::CVelUndoAction;
    // The inclusive range the inserted text occupies.
    void SetRange(VelParaPos start, VelParaPos end);
    int Undo() override;
    int Redo() override;

private:
    VelParaPos start_, end_, reinsert_;
};

class CVelUndoDelete : public CVelUndoAction {
public:
    using CVelUndoAction::CVelUndoAction;
    // Where the deleted text stood.
    void SetPosition(VelParaPos pos);
    int Undo() override;
    int Redo() override;

private:
    VelParaPos pos_, start_, end_;
};

class CVelUndoReplace : public CVelUndoAction {
public:
    using CVelUndoAction::CVelUndoAction;
    // The inclusive range the new text occupies; the old text comes with AddAction.
    void SetInserted(VelParaPos start, VelParaPos end);
    int Undo() override;
    int Redo() override;
    int StoreText(const CVelByteBuffer& text) override;

private:
    int newEntry_ = -1;
    VelParaPos removedStart_, removedEnd_, insertedStart_, insertedEnd_;
};

class CVelUndoMgr {
public:
    // actionBlock, entryBlock: actions and text entries allocated at a time; budget: bytes of the
    // text area before its low twelve bits are set.
    CVelUndoMgr(VelUndoHost* host, int actionBlock, int entryBlock, int budget, int growable);
    CVelUndoMgr(const CVelUndoMgr&) = delete;
    CVelUndoMgr& operator=(const CVelUndoMgr&) = delete;

    std::unique_ptr<CVelUndoAction> CreateAction(int classCode, int kind);
    void AddAction(std::unique_ptr<CVelUndoAction> action, const CVelByteBuffer* text);
    void BeginGroup(int kind);
    void EndGroup(int kind);
    int Undo();
    int Redo();
    void DiscardActions();
    void DiscardAll();
    void SetBudget(int size, int growable);

    int DoneCount() const { return doneCount_; }
    // The text counts as unchanged from here on (a save point).
    void ResetChangeCount() { doneCount_ = 0; }
    bool CanUndo() const { return current_ >= 0; }
    bool CanRedo() const { return current_ + 1 < static_cast<int>(actions_.size()); }
    int ActionCount() const { return static_cast<int>(actions_.size()); }
    int GroupOpen() const { return groupOpen_; }

private:
    void SpeakDescription();

    VelUndoHost* host_;
    int actionBlock_;
    CVelUndoStore store_;
    std::string description_;
    std::vector<std::unique_ptr<CVelUndoAction>> actions_;
    int current_ = -1; // index of the last entry done
    int doneCount_ = 0;
    int groupOpen_ = 0;
};
