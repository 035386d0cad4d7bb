// Editing commands, the clipboard, range-selection mode and the input method's composition.

#include "editor/CodeConv.h"
#include "editor/EditPhrases.h"
#include "editor/LinkScanner.h"
#include "editor/SjisText.h"
#include "editor/VelEditCtrl.h"
#include "editor/VelRangeMode.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "shared/SpeechApi.h"

#include <QClipboard>
#include <QGuiApplication>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace tv::edit;
using tv::cp::sj;

namespace {

// The most bytes one input-method commit inserts.
constexpr size_t kCommitLimit = 1024;

// Orders two display positions by line, then by column, so it depends on the current wrapping.
// Equal positions give false, which lets callers use it both to swap selection ends and to detect
// a backward selection.
bool lessPos(const TextPos& a, const TextPos& b)
{
    return a.Line() < b.Line() || (a.Line() == b.Line() && a.column < b.column);
}

// Orders positions by paragraph and byte offset, so the result stays the same however the text is
// wrapped.
bool paraLess(VelParaPos a, VelParaPos b) { return a.para < b.para || (a.para == b.para && a.offset < b.offset); }

std::string bufferText(const CVelByteBuffer& b) { return std::string(b.Data(), static_cast<size_t>(b.Length())); }

int g_rangeUnit = 1; // 1 characters, 0 lines; process-wide, kept from one range mode to the next

} // namespace

// ---- selection ----

void CVelEditCtrl::ClearSelection()
{
    selActive_ = false;
    caretAfter_ = false;
    selKind_ = 0;
    lineSelection_ = false;
    anchor_ = selStart_ = selEnd_ = caret_; // no stale line records survive an edit
    if (rangeMode_ != nullptr)
        EndRangeMode();
}

// Turns the two selection ends, in either order, into an inclusive pair: first is the first
// selected character and last is where the last selected character starts, not the position after
// it. The outputs mean something only when the result is true; a selection that covers no
// character gives false although selActive_ is set.
bool CVelEditCtrl::SelectionRange(VelParaPos* first, VelParaPos* last) const
{
    if (!selActive_)
        return false;
    TextPos a = selStart_, b = selEnd_;
    if (lessPos(b, a))
        std::swap(a, b);
    if (a.ch[0] == 0 && a.offset >= a.rec.length) { // on nothing: from the next line's head
        if (!doc_->NextLine(a.rec))
            return false;
        SetColumn(true, a, 1, false);
        // Moving the start to the next line can carry it past the end, as when both ends lay in
        // the free area of one line; then nothing is selected.
        if (lessPos(b, a))
            return false;
    }
    *first = ParaPosOf(a);
    VelParaPos end = ParaPosOf(b);
    // An end that rests on nothing is pulled back to the last real character before it. An empty
    // first line of a paragraph is kept instead as offset 0 of that paragraph, because stepping
    // back from there would leave the paragraph.
    if (b.ch[0] == 0 && b.offset >= b.rec.length) {
        if (b.rec.length == 0 && (b.rec.flags & kLineFirst) != 0)
            return !paraLess(end, *first) && (end = {end.para, 0}, *last = end, true);
        end = doc_->LastCharBefore({end.para, end.offset});
    }
    *last = end;
    // Pulling the end back may have put it before the start, so the order is checked once more.
    return !paraLess(*last, *first);
}

// Returns the selected bytes with the document unchanged, or an empty string when the selection
// covers nothing. The range is translated to line records first, since CopyAt works on those and
// not on paragraph positions.
std::string CVelEditCtrl::SelectedText() const
{
    VelParaPos a, b;
    if (!SelectionRange(&a, &b))
        return {};
    const RangeRecs rr = RecordsOf(a, b);
    CVelByteBuffer out;
    out.Init(256, 1);
    doc_->CopyAt(rr.start, rr.startColumn, rr.end, rr.endColumn, out);
    return bufferText(out);
}

// Selects between two paragraph positions and leaves the caret at the second. In the forward case
// selEnd_ stays on the caret's own position, which SelectionRange counts as selected when a
// character is there; a caller that wants it left out moves selEnd_ back itself, as IndentLines
// does. Backward example: anchor 5 and caret 2 select offsets 2 to 4.
void CVelEditCtrl::SelectRange(VelParaPos anchor, VelParaPos caret)
{
    ClearSelection();
    anchor_ = PosOfPara(anchor);
    MoveCaretTo(caret);
    selActive_ = true;
    if (paraLess(caret, anchor)) { // backward: caret on the first character, anchor just past the last
        selEnd_ = caret_;
        selStart_ = anchor_;
        StepBack(selStart_);
    } else {
        selStart_ = anchor_;
        selEnd_ = caret_;
    }
}

// Keeps the old caret in prevCaret_, which AfterEdit uses to decide how far up to repaint, and
// resets the column that vertical movement aims for. It draws nothing.
void CVelEditCtrl::MoveCaretTo(VelParaPos pos)
{
    prevCaret_ = caret_;
    caret_ = PosOfPara(pos);
    desiredColumn_ = caret_.column;
}

// ---- editing core ----

CVelEditCtrl::RangeRecs CVelEditCtrl::RecordsOf(VelParaPos a, VelParaPos b) const
{
    RangeRecs r;
    const VelDisplayPos da = doc_->DisplayPosOf(a), db = doc_->DisplayPosOf(b);
    doc_->LineRecordOf(da, r.start);
    doc_->LineRecordOf(db, r.end);
    r.startColumn = da.column;
    r.endColumn = db.column;
    return r;
}

// Records an insertion that has already been made, so positions are read from the changed
// document. The end in r lies just past the new text, while the undo action wants the last
// inserted character, hence LastCharBefore. Kind 0 means no undo entry; any other kind must create
// a CVelUndoInsert, because the cast is unchecked.
void CVelEditCtrl::RecordInsert(const VelEditResult& r, int kind, int sub)
{
    if (kind == 0)
        return;
    auto action = undo_->CreateAction(kind, sub);
    static_cast<CVelUndoInsert*>(action.get())
        ->SetRange(doc_->ParaPosOf(r.start), doc_->LastCharBefore(doc_->ParaPosOf(r.end)));
    undo_->AddAction(std::move(action), nullptr);
}

// Records a deletion that has already been made: the action holds only the place, and the removed
// bytes go along in the buffer. Kind 0 records nothing. The kinds passed here must create a
// CVelUndoDelete, since the cast is unchecked.
void CVelEditCtrl::RecordDelete(const VelEditResult& r, int kind, int sub, CVelByteBuffer* removed)
{
    if (kind == 0)
        return;
    auto action = undo_->CreateAction(kind, sub);
    static_cast<CVelUndoDelete*>(action.get())->SetPosition(doc_->ParaPosOf(r.start));
    undo_->AddAction(std::move(action), removed);
}

// Brings the view up to date after an edit. The caret must already be at its new place, and
// oldLines must have been counted before the edit, because comparing it with the present count
// shows whether lines have shifted.
void CVelEditCtrl::AfterEdit(const VelEditResult& r, int oldLines)
{
    if (!selActive_)
        anchor_ = selStart_ = selEnd_ = caret_;
    if (!drawing_)
        return;
    HideCaret();
    // When the number of display lines changed, everything below the edit has moved, so painting
    // runs to the bottom. Otherwise the lines between the edit's start, its end and the caret are
    // enough.
    if (oldLines != doc_->Lines()->Count() || r.repaint != 0)
        RepaintLines(std::min(r.start.line, prevCaret_.Line()), INT_MAX);
    else
        RepaintLines(std::min(r.start.line, caret_.Line()), std::max(caret_.Line(), r.end.line));
    ScrollCaretIntoView();
    UpdateScrollBars();
    ShowCaret();
}

// Inserts at the caret without looking at the selection, records the undo entry and puts the caret
// after the new text. Callers with an active selection go through ReplaceSelection instead. If the
// document refuses the insertion, the caret and undo history stay as they were.
void CVelEditCtrl::InsertAtCaret(const std::string& bytes, int undoKind, int subKind)
{
    if (bytes.empty())
        return;
    const int oldLines = doc_->Lines()->Count();
    int column = caret_.offset;
    // With the caret in the free area past a paragraph's last line, the insertion offset is pushed
    // beyond the text by the width of the gap. With a length of 3, Columns giving 3 and the caret
    // at column 6, e is 4 and the offset becomes 3 + 2 = 5.
    if (caret_.offset >= caret_.rec.length && caret_.ch[0] == 0 && (caret_.rec.flags & kLineLast) != 0) {
        const int e = doc_->Lines()->Columns(caret_.rec.text, caret_.rec.length) + 1;
        column = caret_.rec.length + std::max(0, caret_.column - e);
    }
    VelEditResult r;
    if (!doc_->InsertAt(caret_.rec, column, bytes.data(), static_cast<int>(bytes.size()), &r))
        return;
    RecordInsert(r, undoKind, subKind);
    MoveCaretTo(doc_->ParaPosOf(r.end));
    AfterEdit(r, oldLines);
}

// Deletes the one character under the caret and leaves the caret there. It returns false with
// nothing changed when the caret is on no character (0) or on the end-of-text mark (26). A
// paragraph end (13) is accepted, and deleting it joins two paragraphs.
bool CVelEditCtrl::DeleteCharAtCaret(int undoKind, int subKind, std::string* removed)
{
    if (caret_.ch[0] == 0 || caret_.ch[0] == 26)
        return false;
    const int oldLines = doc_->Lines()->Count();
    const VelParaPos at = ParaPosOf(caret_);
    // Both ends are the same position because DeleteAt takes an inclusive range; this covers
    // exactly one character.
    const RangeRecs rr = RecordsOf(at, at);
    CVelByteBuffer gone;
    gone.Init(64, 1);
    VelEditResult r;
    r.undo = &gone;
    if (!doc_->DeleteAt(rr.start, rr.startColumn, rr.end, rr.endColumn, &r))
        return false;
    if (removed != nullptr)
        *removed = bufferText(gone);
    RecordDelete(r, undoKind, subKind, &gone);
    MoveCaretTo(doc_->ParaPosOf(r.start));
    // Nothing of the deleted range is left to paint, so the end is drawn back to the start before
    // AfterEdit reads it.
    r.end = r.start;
    AfterEdit(r, oldLines);
    return true;
}

// Deletes the selected range, with subKind 3 or 4 also placing the bytes on the clipboard as a cut
// or an appending cut. It returns false when there was no selection or when the selection held no
// character; in the latter case the highlight is still removed.
bool CVelEditCtrl::DeleteSelection(int undoKind, int subKind)
{
    VelParaPos a, b;
    // The range has to be read before ClearSelection, which overwrites both ends with the caret.
    const bool have = SelectionRange(&a, &b);
    if (!selActive_)
        return false;
    ClearSelection();
    if (!have) {
        RepaintAll();
        return false;
    }
    const int oldLines = doc_->Lines()->Count();
    const RangeRecs rr = RecordsOf(a, b);
    work_.Reset();
    VelEditResult r;
    r.undo = &work_;
    if (!doc_->DeleteAt(rr.start, rr.startColumn, rr.end, rr.endColumn, &r))
        return false;
    RecordDelete(r, undoKind, subKind, &work_);
    MoveCaretTo(doc_->ParaPosOf(r.start));
    const std::string text = bufferText(work_);
    if (subKind == 3 || subKind == 4) {
        SetClipboardText(text, subKind == 4);
        if (SpeechOn())
            say::SayWordBytes(subKind == 3 ? say::kCut : say::kCutAppend, static_cast<long long>(text.size()),
                              caret_.Lead(), caret_.Trail());
    }
    r.end = r.start;
    AfterEdit(r, oldLines);
    RepaintAll();
    return true;
}

// Converts foreign bytes to the editor's encoding and inserts them over the selection or at the
// caret. It returns false for a read-only control, empty input, a failed allocation or text that
// is empty after conversion.
bool CVelEditCtrl::InsertConverted(std::string bytes, int& codeType, bool undoable)
{
    if (ReadOnly() != 0 || bytes.empty())
        return false;
    size_t length = bytes.size();
    char* buffer = static_cast<char*>(std::malloc(length + 4));
    if (buffer == nullptr)
        return false;
    std::memcpy(buffer, bytes.data(), length);
    // Four zero bytes follow the text as a terminator for the converter; length does not count
    // them.
    std::memset(buffer + length, 0, 4);
    ConvertToSjis(codeType, buffer, length);
    std::string text(buffer, length);
    std::free(buffer);
    // A zero in TextPos::ch means that there is no character, so a zero byte inside the text would
    // be taken for the free area. Tabs become single spaces when tabMode_ is set, as they do when
    // pasting.
    for (char& c : text)
        if (c == '\0' || (c == '\t' && tabMode_ != 0))
            c = ' ';
    if (text.empty())
        return false;
    // The recorded positions would no longer match the text after an unrecorded change, so the
    // history is dropped before inserting.
    if (!undoable)
        undo_->DiscardAll();
    if (HasSelection())
        ReplaceSelection(text, undoable ? kUndoReplace : 0, kUndoWordFileInsert);
    else
        InsertAtCaret(text, undoable ? kUndoInsert : 0, kUndoWordFileInsert);
    NotifyCursorStatus();
    return true;
}

// Deletes the selection and inserts the new bytes as one undo action holding both the removed
// bytes and the inserted range, so a single undo restores the old text. It returns false when no
// selection is active or the deletion fails. An active selection that covers no character becomes
// a plain insertion at the caret.
bool CVelEditCtrl::ReplaceSelection(const std::string& bytes, int undoKind, int subKind)
{
    VelParaPos a, b;
    const bool have = SelectionRange(&a, &b);
    if (!selActive_)
        return false;
    ClearSelection();
    if (!have) {
        InsertAtCaret(bytes, kUndoInsert, subKind);
        return true;
    }
    const int oldLines = doc_->Lines()->Count();
    const RangeRecs rr = RecordsOf(a, b);
    CVelByteBuffer removed;
    removed.Init(256, 1);
    VelEditResult r;
    r.undo = &removed;
    if (!doc_->DeleteAt(rr.start, rr.startColumn, rr.end, rr.endColumn, &r))
        return false;
    // The deletion has changed the layout, so the record in rr is out of date and the insertion
    // line is looked up again from the result.
    VelLineRecord rec;
    doc_->LineRecordOf(r.start, rec);
    const int column = r.start.column;
    if (!bytes.empty())
        doc_->InsertAt(rec, column, bytes.data(), static_cast<int>(bytes.size()), &r);
    else
        r.end = r.start;
    if (undoKind != 0) {
        auto action = undo_->CreateAction(undoKind, subKind);
        static_cast<CVelUndoReplace*>(action.get())
            ->SetInserted(doc_->ParaPosOf(r.start), doc_->LastCharBefore(doc_->ParaPosOf(r.end)));
        undo_->AddAction(std::move(action), &removed);
    }
    MoveCaretTo(doc_->ParaPosOf(r.end));
    AfterEdit(r, oldLines);
    RepaintAll();
    return true;
}

// Enters typed bytes by one of three ways: over the selection, inserted at the caret, or in
// overwrite mode by selecting the characters to be replaced and calling ReplaceSelection. At a
// paragraph end, at the end of the text or in the free area, overwrite mode inserts too, since
// there is nothing to replace.
void CVelEditCtrl::TypeText(const std::string& bytes)
{
    if (bytes.empty())
        return;
    if (selActive_) {
        ReplaceSelection(bytes, kUndoReplace, 0);
    } else if (InsertMode() || caret_.ch[0] == 0 || caret_.ch[0] == 13 || caret_.ch[0] == 26) {
        InsertAtCaret(bytes, kUndoInsert, 0);
    } else {
        // overwrite as many characters as typed, never past the paragraph end
        int typed = 0;
        // Characters are counted, not bytes, so a double-byte character replaces one character
        // whatever its width.
        for (size_t i = 0; i < bytes.size(); i += static_cast<size_t>(SjisCharLen(bytes.c_str() + i)))
            ++typed;
        const VelParaPos start = ParaPosOf(caret_);
        const CVelParaNode* para = caret_.rec.node->para;
        const char* t = para->text.Text();
        const int n = para->text.Length();
        int off = start.offset, last = start.offset;
        // Here last ends up on the start of the final character to replace, because selection ends
        // are inclusive. In "abcd" with the caret at offset 1 and "XY" typed, last becomes 2,
        // offsets 1 and 2 are replaced, and the result is "aXYd".
        for (int i = 0; i < typed && off < n; ++i) {
            last = off;
            off += (off + 1 < n && SjisIsLead(static_cast<unsigned char>(t[off]))) ? 2 : 1;
        }
        anchor_ = caret_;
        selStart_ = caret_;
        selEnd_ = PosOfPara({start.para, last});
        selActive_ = true;
        ReplaceSelection(bytes, kUndoReplace, 9);
    }
    NotifyCursorStatus();
}

// Handles Enter, Ctrl+Enter and Tab, each of which may turn into a movement, an indentation or an
// edit. The option enterMovesDown swaps the two Enter keys: whichever does not break the line
// moves to the head of the next one.
void CVelEditCtrl::TypeControl(char c, unsigned mods)
{
    if (c == '\n') { // Ctrl+Enter
        if (opt_.enterMovesDown != 0)
            c = '\r';
        else {
            ExecuteCommand(VECMD_NEXTLINEHEAD);
            return;
        }
    } else if (c == '\r') {
        if (opt_.enterMovesDown != 0) {
            ExecuteCommand(VECMD_NEXTLINEHEAD);
            return;
        }
        if (opt_.colouringMode == 2 && (mods & 1) != 0) {
            TypeText("<BR>\r\n");
            if (SpeechOn()) {
                say::SayWord(say::kBrTag);
                say::SayWordThenChar(say::kSplitNewLine, caret_.Lead(), caret_.Trail());
            }
            return;
        }
    }
    if (c == '\r' && !selActive_ && caret_.ch[0] == 0 && caret_.offset >= caret_.rec.length) {
        ExecuteCommand(VECMD_NEXTLINEHEAD); // Enter in the free area past the text
        return;
    }
    if (c == '\t' && selActive_) {
        // A selection that spans lines or touches column 1 is indented by Tab; one inside a single
        // line is replaced by the tab. Columns 1 to 5 of a line indent it, while columns 3 to 5
        // are overwritten.
        const bool oneLine = selStart_.Line() == selEnd_.Line() && std::min(selStart_.column, selEnd_.column) != 1;
        if (!oneLine) {
            const bool unindent = (mods & 1) != 0;
            if (!IndentLines(unindent)) {
                Beep();
                return;
            }
            if (SpeechOn())
                say::SayWord(unindent ? say::kUnindent : say::kIndent);
            return;
        }
    }
    const std::string bytes = c == '\r' ? std::string("\r\n") : std::string(1, c);
    if (selActive_)
        ReplaceSelection(bytes, kUndoReplace, c == '\t' ? 2 : 1);
    else if (c == '\t' && !InsertMode() && caret_.ch[0] != 0 && caret_.ch[0] != 13 && caret_.ch[0] != 26)
        TypeText(bytes);
    else
        InsertAtCaret(bytes, kUndoInsert, c == '\t' ? 2 : 1);
    NotifyCursorStatus();
    if (!SpeechOn())
        return;
    if (c == '\r') {
        say::SayWordThenChar(say::kSplitNewLine, caret_.Lead(), caret_.Trail());
    } else {
        int line = 0, column = 0;
        GetCaretLineColumn(&line, &column);
        say::SayCharNumber('\t', 0, column);
    }
}

// Adds or removes one leading tab per paragraph, not per display line, so a wrapped paragraph is
// changed once at its head. Empty paragraphs are skipped, and when unindenting so are those
// without a leading tab. If nothing changes it returns false, and the selection may by then have
// been cleared.
bool CVelEditCtrl::IndentLines(bool unindent)
{
    VelParaPos a, b;
    if (!SelectionRange(&a, &b))
        return false;
    // The direction must be noted before ClearSelection makes both ends equal; it is used to
    // rebuild the selection the same way round.
    const bool backward = lessPos(selEnd_, selStart_);
    ClearSelection();
    bool changed = false;
    for (int p = a.para; p <= b.para; ++p) {
        CVelParaNode* node = doc_->Paras()->GetNode(p);
        if (node == nullptr || node->text.Length() == 0)
            continue;
        if (unindent && node->text.Text()[0] != '\t')
            continue;
        // The undo group opens at the first real change, so a run without changes leaves no empty
        // group. For "\tab", "cd", "\tef" the first and third paragraphs are unindented inside one
        // group.
        if (!changed)
            undo_->BeginGroup(unindent ? 7 : 6);
        changed = true;
        const RangeRecs rr = RecordsOf({p, 0}, {p, 0});
        VelEditResult r;
        if (unindent) {
            CVelByteBuffer gone;
            gone.Init(16, 1);
            r.undo = &gone;
            // Start and end are both offset 0, which as an inclusive range removes just the tab
            // checked above.
            doc_->DeleteAt(rr.start, 0, rr.start, 0, &r);
            auto action = undo_->CreateAction(kUndoDelete, 7);
            static_cast<CVelUndoDelete*>(action.get())->SetPosition(doc_->ParaPosOf(r.start));
            undo_->AddAction(std::move(action), &gone);
        } else {
            doc_->InsertAt(rr.start, 0, "\t", 1, &r);
            RecordInsert(r, kUndoInsert, 6);
        }
    }
    if (!changed)
        return false;
    undo_->EndGroup(unindent ? 7 : 6);
    const CVelParaNode* last = doc_->Paras()->GetNode(b.para);
    // The new selection is widened to whole paragraphs, from the head of the first to the end of
    // the last, so that Tab can be pressed again on the same block.
    const VelParaPos from{a.para, 0}, to{b.para, last != nullptr ? last->text.Length() : 0};
    if (backward)
        SelectRange({to.para, to.offset}, from);
    else {
        SelectRange(from, to);
        // SelectRange leaves a forward end on the caret position, which lies past the text; moving
        // it back keeps the following position out of the selection.
        selEnd_ = PosOfPara(doc_->LastCharBefore(to));
    }
    RepaintAll();
    ShowCaret();
    return true;
}

// ---- commands ----

void CVelEditCtrl::DispatchEdit(int id)
{
    switch (id) {
    case VECMD_DELETE:
        DeleteCommand();
        break;
    case VECMD_BACKSPACE:
        BackspaceCommand();
        break;
    case VECMD_CUT:
        CutCommand(false);
        break;
    case VECMD_CUTAPPEND:
        CutCommand(true);
        break;
    case VECMD_COPY:
        CopyCommand(false);
        break;
    case VECMD_COPYAPPEND:
        CopyCommand(true);
        break;
    case VECMD_PASTE:
        PasteCommand();
        break;
    case VECMD_INSERTLINE:
        InsertLineCommand();
        break;
    case VECMD_DELETELINE:
        DeleteLineCommand();
        break;
    case VECMD_ERASE:
        EraseCommand();
        break;
    case VECMD_DELETEALL:
        DeleteRestCommand(true);
        break;
    case VECMD_DELETEBELOW:
        DeleteRestCommand(false);
        break;
    case VECMD_UNDO:
    case VECMD_REDO:
        if (!SpeechOn()) {
            id == VECMD_UNDO ? undo_->Undo() : undo_->Redo();
            break;
        }
        id == VECMD_UNDO ? undo_->Undo() : undo_->Redo();
        RederiveCaret();
        UpdateCaretAndScroll();
        break;
    case VECMD_RANGEMODE:
        StartRangeMode(0);
        break;
    case VECMD_SELECTALL:
        SelectAllCommand();
        break;
    case VECMD_NEXTFIELD:
        FieldCommand(true);
        break;
    case VECMD_PREVFIELD:
        FieldCommand(false);
        break;
    case VECMD_NEXTTAG:
        TagCommand(true);
        break;
    case VECMD_PREVTAG:
        TagCommand(false);
        break;
    // Colouring mode 2 steps from tag to tag, any other mode from one comma-separated field to the
    // next.
    case VECMD_NEXTITEM:
        opt_.colouringMode == 2 ? TagCommand(true) : FieldCommand(true);
        break;
    case VECMD_PREVITEM:
        opt_.colouringMode == 2 ? TagCommand(false) : FieldCommand(false);
        break;
    case VECMD_SELECTLINK:
        SelectLinkCommand();
        break;
    case VECMD_OPENLINK:
        OpenLinkCommand(true);
        break;
    default:
        break;
    }
}

// Deletes the selection if there is one, else the character under the caret. lastDeletion_ holds
// 46 after this command and 8 after a backspace, so that a repeated key is spoken in a shorter
// form; a failed deletion resets it to 0.
void CVelEditCtrl::DeleteCommand()
{
    if (selActive_) {
        DeleteSelection(kUndoDeleteRange, 0);
        NotifyCursorStatus();
        if (SpeechOn())
            say::SayWordThenChar(say::kRangeDeleted, caret_.Lead(), caret_.Trail());
        lastDeletion_ = 0;
        return;
    }
    // Whether this is a paragraph end has to be read now, because after the deletion the caret
    // holds the character that moved up.
    const bool paraEnd = caret_.ch[0] == 13;
    const int sub = paraEnd ? 1 : caret_.ch[0] == '\t' ? 2 : 0;
    if (!DeleteCharAtCaret(kUndoDelete, sub, nullptr)) {
        Beep();
        lastDeletion_ = 0;
        return;
    }
    NotifyCursorStatus();
    const bool again = lastDeletion_ == 46;
    lastDeletion_ = 46;
    if (!SpeechOn())
        return;
    if (again) {
        if (paraEnd)
            say::SayWordThenChar(say::kJoin, caret_.Lead(), caret_.Trail());
        else
            say::SayCharAgain(caret_.Lead(), caret_.Trail(), true);
    } else {
        say::SayWordThenChar(paraEnd ? say::kDeleteJoin : say::kDelete, caret_.Lead(), caret_.Trail());
    }
}

// Steps the caret one position left and then deletes what it stands on, so both deletion keys
// share DeleteCharAtCaret. With a selection it does the same as Delete.
void CVelEditCtrl::BackspaceCommand()
{
    if (selActive_) {
        DeleteCommand();
        return;
    }
    TextPos pos = caret_;
    if (pos.column > 1) {
        SetColumn(true, pos, pos.column - 1, opt_.freeCaret != 0);
    } else {
        // From column 1 it goes to the end of the line above. INT_MAX without free movement is cut
        // to that line's last position; on the first line there is nowhere to go, so it beeps.
        if (!doc_->PrevLine(pos.rec)) {
            Beep();
            lastDeletion_ = 0;
            return;
        }
        SetColumn(true, pos, INT_MAX, false);
    }
    prevCaret_ = caret_;
    caret_ = pos;
    desiredColumn_ = caret_.column;
    // Having landed on nothing, as in the free area, the key only moves the caret and no text is
    // removed.
    if (caret_.ch[0] == 0 || caret_.ch[0] == 26) {
        if (SpeechOn())
            say::SayCharAgain(caret_.Lead(), caret_.Trail(), true);
        HideCaret();
        ScrollCaretIntoView();
        ShowCaret();
        NotifyCursorStatus();
        return;
    }
    // Kept for speech: the caret will hold the next character once this one is gone, but the
    // removed one is to be announced.
    const unsigned lead = caret_.Lead(), trail = caret_.Trail();
    const bool paraEnd = lead == 13;
    if (!DeleteCharAtCaret(kUndoBackspace, paraEnd ? 1 : lead == '\t' ? 2 : 0, nullptr)) {
        Beep();
        lastDeletion_ = 0;
        return;
    }
    NotifyCursorStatus();
    // A value of -1 silences the speech for this one deletion and is then reset.
    if (lastDeletion_ == -1) {
        lastDeletion_ = 0;
        return;
    }
    const bool again = lastDeletion_ == 8;
    lastDeletion_ = 8;
    if (!SpeechOn())
        return;
    if (!again)
        say::SayWord(say::kBack);
    if (paraEnd) {
        say::SayWord(say::kNewLine);
        say::SayWord(say::kJoin);
    } else {
        say::SayCharAgain(lead, trail, false);
    }
}

void CVelEditCtrl::CutCommand(bool append)
{
    if (!selActive_) {
        Beep();
        return;
    }
    // The sub-kind makes DeleteSelection write the clipboard and speak the result, so neither is
    // done here.
    DeleteSelection(kUndoDelete, append ? 4 : 3);
    NotifyCursorStatus();
}

void CVelEditCtrl::CopyCommand(bool append)
{
    if (!selActive_) {
        Beep();
        return;
    }
    const std::string text = SelectedText();
    SetClipboardText(text, append);
    if (SpeechOn())
        say::SayWordBytes(append ? say::kCopyAppend : say::kCopy, static_cast<long long>(text.size()), caret_.Lead(),
                          caret_.Trail());
    // In range mode copying completes the operation, and ClearSelection also ends the mode.
    // Otherwise the selection stays unless the option says to drop it.
    if (rangeMode_ != nullptr || opt_.copyClearsSelection != 0) {
        ClearSelection();
        RepaintAll();
        ShowCaret();
    }
}

// Pastes over the selection or at the caret as one undo step. With no text on the clipboard
// nothing changes, so the selection survives. The spoken size counts bytes after line breaks have
// been widened to CR LF.
void CVelEditCtrl::PasteCommand()
{
    std::string text;
    if (!GetClipboardText(&text))
        return;
    if (selActive_)
        ReplaceSelection(text, kUndoReplace, 5);
    else
        InsertAtCaret(text, kUndoInsert, 5);
    NotifyCursorStatus();
    if (SpeechOn())
        say::SayWordBytes(say::kPaste, static_cast<long long>(text.size()), caret_.Lead(), caret_.Trail());
}

// Finishes a line command by putting the caret on the given line and column. The line is bound
// afresh because the records held before the edit are out of date. Callers must pass a line that
// exists.
void CVelEditCtrl::LandAfterLineEdit(int line, int column, std::string_view word)
{
    TextPos pos;
    BindLine(pos, line);
    SetColumn(true, pos, column, opt_.freeCaret != 0);
    caret_ = pos;
    desiredColumn_ = caret_.column;
    RepaintAll();
    ShowCaret();
    NotifyCursorStatus();
    if (SpeechOn())
        say::SayWordThenChar(word, caret_.Lead(), caret_.Trail());
}

// Opens an empty line above the caret's display line. The caret stays with its text, which moves
// down by one line, and keeps its column.
void CVelEditCtrl::InsertLineCommand()
{
    ClearSelection();
    const int column = caret_.column;
    const bool first = (caret_.rec.flags & kLineFirst) != 0;
    const int line = caret_.Line();
    TextPos head = caret_;
    SetColumn(true, head, 1, false);
    prevCaret_ = caret_;
    caret_ = head;
    // At the head of a paragraph one line break makes the empty line. On a wrapped continuation
    // line two are needed: the first ends the text above, the second forms the empty line.
    InsertAtCaret(first ? "\r\n" : "\r\n\r\n", kUndoInsert, 10);
    LandAfterLineEdit(line + 1, column, say::kInsertLine);
}

// Deletes the caret's display line, including the paragraph end when it is a paragraph's last
// line. The selection ends are set directly, because both are inclusive and b already lies on the
// last thing to remove.
void CVelEditCtrl::DeleteLineCommand()
{
    ClearSelection();
    const int column = caret_.column;
    const int line = caret_.Line();
    TextPos a = caret_, b = caret_;
    SetColumn(true, a, 1, false);
    SetColumn(true, b, INT_MAX, false); // the paragraph end on a paragraph's last line
    if ((b.rec.flags & kLineLast) == 0 && b.ch[0] == 0) {
        Beep();
        return;
    }
    if (a.rec.length == 0 && b.ch[0] == 26) {
        Beep();
        return;
    }
    anchor_ = selStart_ = a;
    selEnd_ = b;
    if (b.ch[0] == 26) // nothing past the end of the text
        StepBack(selEnd_);
    selActive_ = true;
    if (!DeleteSelection(kUndoDelete, 11)) {
        Beep();
        return;
    }
    // Deleting the last line can leave fewer lines than the caret's old number, so it is limited
    // to the present count.
    LandAfterLineEdit(std::min(line, doc_->Lines()->Count()), column, say::kDeleteLine);
}

// Clears from the caret to the end of the display line but keeps the lines below from moving up
// into the gap. The deletion and any line breaks added in its place form one undo group.
void CVelEditCtrl::EraseCommand()
{
    if (caret_.ch[0] == 0 || caret_.ch[0] == 13 || caret_.ch[0] == 26) {
        Beep();
        return;
    }
    const bool first = (caret_.rec.flags & kLineFirst) != 0;
    const bool last = (caret_.rec.flags & kLineLast) != 0;
    const bool columnOne = caret_.column == 1;
    const int line = caret_.Line();
    undo_->BeginGroup(12);
    TextPos end = caret_;
    SetColumn(true, end, INT_MAX, false);
    // On a paragraph's last line the end rests on the paragraph end or the end-of-text mark, which
    // must survive, so it is moved back by one.
    if ((end.rec.flags & kLineLast) != 0)
        StepBack(end);
    anchor_ = selStart_ = caret_;
    selEnd_ = end;
    selActive_ = true;
    DeleteSelection(kUndoDelete, 12);
    // A line that is a whole paragraph, or the tail of a last line, needs no break, as its own end
    // remains. Cutting off the tail of a wrapped line takes one, to hold the text after it below.
    // Clearing a middle line from column 1 takes two: one ends the text above, one keeps the
    // emptied line.
    if ((columnOne || !last) && !(first && last)) {
        InsertAtCaret(columnOne && !first && !last ? "\r\n\r\n" : "\r\n", kUndoInsert, 12);
        TextPos pos;
        BindLine(pos, std::min(line, doc_->Lines()->Count()));
        SetColumn(true, pos, INT_MAX, false);
        caret_ = pos;
    }
    undo_->EndGroup(12);
    RepaintAll();
    ShowCaret();
    NotifyCursorStatus();
    if (SpeechOn())
        say::SayWordThenChar(say::kErase, caret_.Lead(), caret_.Trail());
}

void CVelEditCtrl::DeleteRestCommand(bool all)
{
    if (doc_->IsEmpty()) {
        Beep();
        return;
    }
    TextPos start = caret_;
    if (all) {
        BindLine(start, 1);
    }
    SetColumn(true, start, 1, false);
    if (start.ch[0] == 26) {
        Beep();
        return;
    }
    TextPos end = start;
    DocEnd(end);
    // DocEnd lies behind the last character, and the selection end is inclusive, so it is moved
    // back by one.
    StepBack(end);
    // While drawing_ is off AfterEdit skips its painting and scrolling, which are made up for
    // below. It must be turned on again on the way out.
    drawing_ = false;
    anchor_ = selStart_ = start;
    selEnd_ = end;
    selActive_ = true;
    DeleteSelection(kUndoDeleteRange, all ? 13 : 14);
    drawing_ = true;
    RepaintAll();
    UpdateScrollBars();
    ShowCaret();
    NotifyCursorStatus();
    if (SpeechOn()) {
        say::SayWord(all ? say::kDeleteAll : say::kDelete);
        say::WaitForSpeech();
        int line = 0, column = 0;
        GetCaretLineColumn(&line, &column);
        say::SayPosition(line, column);
        say::SayChar(caret_.Lead(), caret_.Trail());
    }
}

// Selects everything by placing the caret at the end and running the ordinary select-to-top
// command, so that command's selection rules apply here too. Drawing and speech are off during the
// move and restored after it, leaving one repaint and one announcement.
void CVelEditCtrl::SelectAllCommand()
{
    if (doc_->IsEmpty()) {
        Beep();
        return;
    }
    ClearSelection();
    TextPos end = caret_;
    DocEnd(end);
    prevCaret_ = caret_;
    caret_ = end;
    const int saved = speech_;
    drawing_ = false;
    speech_ = 0;
    SelectMoveCommand(VECMD_SEL_TEXTTOP, false);
    speech_ = saved;
    drawing_ = true;
    RepaintAll();
    ShowCaret();
    if (SpeechOn()) {
        say::SayWord(say::kSelectAll);
        say::WaitForSpeech();
        // The position is left out when a key is already waiting, so the speech does not hold up
        // the next command.
        if (!say::KeyWaiting()) {
            int line = 0, column = 0;
            GetCaretLineColumn(&line, &column);
            say::SayPosition(line, column);
        }
    }
}

// Selects the run of characters around a position that share its class. The anchor goes to the end
// of the run and the caret to its start. It returns false on no character, on a paragraph end and
// on a character of class 0.
bool CVelEditCtrl::SelectWordAt(const TextPos& at)
{
    if (at.ch[0] == 0 || at.ch[0] == 13 || at.ch[0] == 26)
        return false;
    const VelParaPos pp = ParaPosOf(at);
    const CVelParaNode* para = at.rec.node->para;
    const char* t = para->text.Text();
    const int n = para->text.Length();
    const unsigned cls = SjisCharClass(t + pp.offset);
    if (cls == 0)
        return false;
    // Classes are bit sets, and a neighbour must have every bit of the starting character but may
    // have more. Starting from class 1, a neighbour of class 3 matches; starting from 3, one of
    // class 1 does not.
    auto same = [&](int off) { return (SjisCharClass(t + off) & cls) == cls; };
    int end = pp.offset;
    while (end < n && same(end))
        end += SjisCharLen(t + end);
    int start = pp.offset;
    while (start > 0) {
        const unsigned prev = SjisCharBefore(t, start);
        // SjisCharBefore returns both bytes of a double-byte character in one value, so anything
        // above 0xFF means stepping back two bytes.
        const int len = prev > 0xFF ? 2 : 1;
        if (!same(start - len))
            break;
        start -= len;
    }
    SelectRange({pp.para, end}, {pp.para, start});
    return true;
}

// Selects the web or mail address at the caret, and where there is none falls back to the word.
// The offsets so and eo are bytes within the paragraph, eo being exclusive, and the caret ends at
// the start of the address.
void CVelEditCtrl::SelectLinkCommand()
{
    const VelParaPos pp = ParaPosOf(caret_);
    const CVelParaNode* para = caret_.rec.node->para;
    const std::string text(para->text.Text(), static_cast<size_t>(para->text.Length()));
    int so = 0, eo = 0;
    const LinkKind kind = FindLinkAt(text.c_str(), pp.offset, &so, &eo);
    if (kind != LinkKind::None) {
        SelectRange({pp.para, eo}, {pp.para, so});
        RepaintAll();
        ShowCaret();
        NotifyCursorStatus();
        if (SpeechOn()) {
            SpeakText((sj(kind == LinkKind::Url ? say::kUrl : say::kMailAddress) + text.substr(so, eo - so)).c_str(), 4,
                      1);
            say::SayWord(say::kRangeMade);
        }
        return;
    }
    if (!SelectWordAt(caret_)) {
        Beep();
        return;
    }
    RepaintAll();
    ShowCaret();
    NotifyCursorStatus();
    if (SpeechOn())
        say::SaySelectionText(SelectedText());
}

// Hands an address in the caret's paragraph to the host and returns whether the host accepted it.
// With a selection, only a link that the selection starts on and that holds the caret qualifies.
// The flag beep makes failure audible.
bool CVelEditCtrl::OpenLinkCommand(bool beep)
{
    const VelParaPos pp = ParaPosOf(caret_);
    const CVelParaNode* para = caret_.rec.node->para;
    const std::string text(para->text.Text(), static_cast<size_t>(para->text.Length()));
    const char *s = nullptr, *e = nullptr;
    VelParaPos a{}, b{};
    const bool sel = SelectionRange(&a, &b);
    for (size_t from = 0; from < text.size();) {
        const LinkKind kind = FindLink(text.c_str() + from, &s, &e);
        if (kind == LinkKind::None)
            break;
        const int so = static_cast<int>(s - text.c_str()), eo = static_cast<int>(e - text.c_str());
        from = static_cast<size_t>(eo);
        if (sel) {
            if (!(a.para == pp.para && b.para == pp.para && a.offset == so && b.offset + 1 >= eo - 1 &&
                  pp.offset >= so && pp.offset < eo))
                continue;
            ClearSelection();
            RepaintAll();
        } else if (eo <= pp.offset) {
            continue;
        }
        const std::string link = text.substr(static_cast<size_t>(so), static_cast<size_t>(eo - so));
        // The pointer refers to a local string and is valid only during this call.
        const intptr_t answer =
            host_->Notify(kind == LinkKind::Url ? VEN_URL : VEN_MAIL, reinterpret_cast<intptr_t>(link.c_str()));
        if (answer == 0 && beep)
            Beep();
        return answer != 0;
    }
    if (beep)
        Beep();
    return false;
}

void CVelEditCtrl::RefuseSpan()
{
    if (selActive_) {
        ClearSelection();
        RepaintAll();
    }
    Beep();
}

// Selects the bytes from start up to but not including end. The selection end goes on the last
// character, while the caret goes to end itself, so a repeated "next" command continues from the
// separator or mark behind the span.
void CVelEditCtrl::SelectSpan(int para, int start, int end)
{
    anchor_ = PosOfPara({para, start});
    selStart_ = anchor_;
    selEnd_ = PosOfPara(doc_->LastCharBefore({para, end}));
    selActive_ = true;
    MoveCaretTo({para, end});
    RevealCaret();
}

// Selects the next or previous comma-separated field of the paragraph, without its commas. In
// "ab,cd,ef" with the caret at 0, "next" selects offsets 0 and 1 and leaves the caret on the comma
// at 2; again, it selects 3 and 4. "Previous" takes the field that ends at the last comma before
// the caret.
void CVelEditCtrl::FieldCommand(bool next)
{
    const CVelParaNode* para = caret_.rec.node->para;
    const char* t = para->text.Text();
    const int n = para->text.Length();
    const VelParaPos pp = ParaPosOf(caret_);
    if (n == 0 || (next && (caret_.ch[0] == 0 || caret_.ch[0] == 13 || caret_.ch[0] == 26)) ||
        (!next && pp.offset == 0)) {
        RefuseSpan();
        return;
    }
    int start = 0, end = n; // end exclusive
    if (next) {
        // The comma under the caret counts as already passed, so from a comma the field to its
        // right is chosen.
        for (int i = 0; i <= pp.offset && i < n; i += SjisCharLen(t + i))
            if (t[i] == ',')
                start = i + 1;
        for (int i = pp.offset + SjisCharLen(t + pp.offset); i < n; i += SjisCharLen(t + i))
            if (t[i] == ',') {
                end = i;
                break;
            }
    } else {
        int lastComma = -1;
        for (int i = 0; i < pp.offset; i += SjisCharLen(t + i))
            if (t[i] == ',')
                lastComma = i;
        if (lastComma < 0) {
            RefuseSpan();
            return;
        }
        end = lastComma;
        start = 0;
        for (int i = 0; i < lastComma; i += SjisCharLen(t + i))
            if (t[i] == ',')
                start = i + 1;
    }
    // The field number counts from 1: in "ab,cd,ef" a start of 3 has one comma before it and gives
    // 2.
    int number = 1;
    for (int i = 0; i < start; i += SjisCharLen(t + i))
        if (t[i] == ',')
            ++number;
    // Two adjacent commas enclose an empty field. In "a,,b" with the caret at 1, start and end are
    // both 2; the caret moves there without a selection, and the next step goes on from it.
    if (end <= start) {
        ClearSelection();
        MoveCaretTo({pp.para, start});
        RepaintAll();
        ShowCaret();
        NotifyCursorStatus();
        if (SpeechOn())
            SpeakText((std::to_string(number) + " " + sj(say::kNoData)).c_str(), 4, 1);
        return;
    }
    ClearSelection();
    SelectSpan(pp.para, start, end);
    if (SpeechOn()) {
        SpeakText((std::to_string(number) + " " + std::string(t + start, static_cast<size_t>(end - start))).c_str(), 4,
                  1);
        say::SayWord(say::kRangeMade);
    }
}

// Steps through the paragraph by alternating spans: a tag with its angle brackets, or the text
// between two tags. In "<b>hi</b>" repeated "next" from offset 0 selects 0 to 2, then 3 to 4, then
// 5 to 8. Brackets are matched within the paragraph only, and an unclosed tag runs to its end.
void CVelEditCtrl::TagCommand(bool next)
{
    const CVelParaNode* para = caret_.rec.node->para;
    const char* t = para->text.Text();
    const int n = para->text.Length();
    const VelParaPos pp = ParaPosOf(caret_);
    if (n == 0 || (next && (caret_.ch[0] == 0 || caret_.ch[0] == 13 || caret_.ch[0] == 26))) {
        RefuseSpan();
        return;
    }
    int start = 0, end = n;
    auto lastMarkAtOrBefore = [&](int off) {
        int mark = -1;
        for (int i = 0; i <= off && i < n; i += SjisCharLen(t + i))
            if (t[i] == '<' || t[i] == '>')
                mark = i;
        return mark;
    };
    auto nextMarkAfter = [&](int off, char c) {
        for (int i = off; i < n; i += SjisCharLen(t + i))
            if (t[i] == c || (c == 0 && (t[i] == '<' || t[i] == '>')))
                return i;
        return -1;
    };
    if (next) {
        const int o = pp.offset;
        int m = t[o] == '<' || t[o] == '>' ? o : lastMarkAtOrBefore(o);
        if (t[o] == '<' || (t[o] != '>' && m >= 0 && t[m] == '<')) { // a tag
            start = t[o] == '<' ? o : m;
            const int close = nextMarkAfter(start + 1, '>');
            end = close < 0 ? n : close + 1;
        } else if (t[o] == '>') {
            int open = -1;
            for (int i = 0; i < o; i += SjisCharLen(t + i))
                if (t[i] == '<')
                    open = i;
            start = open < 0 ? 0 : open;
            end = o + 1;
        } else {
            // Outside a tag the span is the text from behind the last mark to the next "<", or to
            // the paragraph's limits.
            start = m < 0 ? 0 : m + 1;
            const int open = nextMarkAfter(o, '<');
            end = open < 0 ? n : open;
        }
    } else {
        int from = pp.offset;
        bool fromSelection = false;
        VelParaPos a, b;
        // SelectSpan leaves the caret behind its span, so going back from the caret would find the
        // same span again. For a forward selection the search therefore begins at its start.
        if (SelectionRange(&a, &b) && !lessPos(selEnd_, selStart_) && a.para == pp.para) {
            from = a.offset;
            fromSelection = true;
        }
        if (from <= 0) {
            RefuseSpan();
            return;
        }
        const unsigned prev = SjisCharBefore(t, from);
        int o = from - (prev > 0xFF ? 2 : 1);
        // In "<b>hi</b>" with "</b>" selected, from is 5 and the character before it is "i", so o
        // stays on the "<" and "hi" is chosen. In "<a><b>" no text lies between the tags, so from
        // 3 the step goes to the ">" at 2 and selects "<a>".
        if (fromSelection && t[from] == '<' && t[from - 1] != '>')
            o = from; // a "<" that does not follow a ">" is not stepped over
        int m = (t[o] == '<' || t[o] == '>') ? o : -1;
        if (m < 0) {
            for (int i = 0; i < o; i += SjisCharLen(t + i))
                if (t[i] == '<' || t[i] == '>')
                    m = i;
            // No mark to the left, or only a "<" at the very head, means there is no earlier span.
            if (m < 0 || (t[m] == '<' && m == 0)) {
                RefuseSpan();
                return;
            }
        }
        if (t[m] == '>') {
            end = m + 1;
            int open = -1;
            for (int i = 0; i < m; i += SjisCharLen(t + i))
                if (t[i] == '<')
                    open = i;
            start = open < 0 ? 0 : open;
        } else {
            end = m;
            int close = -1;
            for (int i = 0; i < m; i += SjisCharLen(t + i))
                if (t[i] == '>')
                    close = i;
            start = close < 0 ? 0 : close + 1;
        }
    }
    ClearSelection();
    // The span can be empty where two tags touch. In "<a><b>", "previous" from offset 5 finds the
    // "<" at 3 and the ">" at 2, so start and end are both 3; the caret moves there and a beep
    // tells that nothing was selected.
    if (end <= start) {
        MoveCaretTo({pp.para, start});
        RepaintAll();
        ShowCaret();
        Beep();
        return;
    }
    SelectSpan(pp.para, start, end);
    if (SpeechOn())
        say::SaySelectionText(std::string(t + start, static_cast<size_t>(end - start)));
}

// ---- clipboard ----

void CVelEditCtrl::SetClipboardText(const std::string& cp932, bool append)
{
    QClipboard* clip = QGuiApplication::clipboard();
    if (clip == nullptr)
        return;
    std::string text;
    text.reserve(cp932.size());
    for (size_t i = 0; i < cp932.size(); ++i)
        if (!(cp932[i] == '\r' && i + 1 < cp932.size() && cp932[i + 1] == '\n'))
            text += cp932[i];
    QString q = QString::fromStdU16String(tv::cp::toUtf16(text));
    if (append)
        q = clip->text() + q;
    clip->setText(q);
}

// Fetches clipboard text in the editor's encoding, with every kind of line break turned into CR
// LF. It returns false, leaving the output untouched, when the clipboard is unavailable or has no
// text.
bool CVelEditCtrl::GetClipboardText(std::string* cp932) const
{
    QClipboard* clip = QGuiApplication::clipboard();
    if (clip == nullptr)
        return false;
    const QString q = clip->text();
    if (q.isEmpty())
        return false;
    const std::string text = tv::cp::fromUtf16(q.toStdU16String());
    cp932->clear();
    cp932->reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) { // CR LF, CR or LF: CR LF
        if (text[i] == '\r' || text[i] == '\n') {
            *cp932 += "\r\n";
            // The LF of a CR LF pair is skipped, since otherwise one break would become two.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            *cp932 += text[i];
        }
    }
    if (tabMode_ != 0)
        std::replace(cp932->begin(), cp932->end(), '\t', ' ');
    return true;
}

// ---- range-selection mode ----

CVelRangeMode::CVelRangeMode(CVelEditCtrl* ctrl, int pendingCommand) : ctrl_(ctrl), pending_(pendingCommand) {}

// The guide window goes with the object, so resetting rangeMode_ is enough to remove it.
CVelRangeMode::~CVelRangeMode() { tip_.Destroy(); }

std::string CVelRangeMode::AppendName(const std::string& text) const { return text + sj(say::kRangeMade); }

namespace {

std::string unitWord() { return sj(g_rangeUnit != 0 ? "文字" : "行"); }

// Fills in "%s" only: the first gets a, each later one gets b. Other percent signs are copied as
// they are, and inserted text is not scanned again.
std::string format(const std::string& fmt, const std::string& a, const std::string& b)
{
    std::string out;
    size_t argument = 0;
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == 's') {
            out += argument++ == 0 ? a : b;
            ++i;
        } else {
            out += fmt[i];
        }
    }
    return out;
}

} // namespace

// Builds the guide in two forms, one with brackets for display and one with spaces for speech. It
// has to be called again whenever the unit changes.
void CVelRangeMode::SetTipTexts()
{
    const std::string name = AppendName("");
    const std::string shown = format(sj("%s【%s】どこまで"), name, unitWord());
    const std::string spoken = format(sj("%s　%s　どこまで"), name, unitWord());
    tip_.SetText(shown.c_str(), spoken.c_str());
}

// Begins a selection at the caret. A request of 1 chooses characters and 2 lines; any other value
// keeps the unit last used. It refuses before touching anything if a selection is already active.
bool CVelRangeMode::Start(int unitRequest)
{
    if (ctrl_->selActive_)
        return false;
    if (unitRequest == 1)
        g_rangeUnit = 1;
    else if (unitRequest == 2)
        g_rangeUnit = 0;
    const auto& o = ctrl_->opt_;
    tip_.SetStyle(sj("ＭＳ ゴシック").c_str(), 90, false, o.textColor[PairRangeTip], o.background[PairRangeTip],
                  o.textColor[PairRangeTip]);
    ctrl_->selKind_ = 1;
    ctrl_->anchor_ = ctrl_->prevCaret_ = ctrl_->caret_;
    ctrl_->lineSelection_ = g_rangeUnit == 0;
    ctrl_->UpdateSelection(0);
    int line = 0, column = 0;
    ctrl_->GetCaretLineColumn(&line, &column);
    const std::string prompt = format(sj("%s　%s　"), AppendName(""), unitWord()) + std::to_string(line) + sj("の") +
                               std::to_string(column) + sj("から　どこまで");
    SetTipTexts();
    // If the guide window cannot be created, the mode carries on without it.
    if (tip_.Create(ctrl_->host_->Widget()) != nullptr) {
        tip_.MoveToCaret();
        tip_.Show();
    }
    // InputMethodEnabled is false while rangeMode_ is set, and true is the value
    // UpdateInputMethodState passes in that state.
    ctrl_->host_->InputMethodChanged(true);
    if (ctrl_->SpeechOn())
        SpeakText(prompt.c_str(), 4, 0);
    ctrl_->RepaintAll();
    return true;
}

// Only announces the end position; the selection itself is left as it stands.
bool CVelRangeMode::Confirm()
{
    int line = 0, column = 0;
    ctrl_->GetCaretLineColumn(&line, &column);
    if (ctrl_->SpeechOn())
        SpeakText((std::to_string(line) + sj("の") + std::to_string(column) + sj("まで　範囲指定")).c_str(), 4, 0);
    return true;
}

// Switches between characters and lines while the mode is running. The anchor stays, so
// UpdateSelection recomputes the same stretch in the new unit, and the choice is remembered for
// the next range mode.
void CVelRangeMode::Advance()
{
    g_rangeUnit = g_rangeUnit != 0 ? 0 : 1;
    ctrl_->lineSelection_ = g_rangeUnit == 0;
    ctrl_->UpdateSelection(0);
    ctrl_->RepaintAll();
    SetTipTexts();
    ShowTip(false);
    if (ctrl_->SpeechOn())
        SpeakText(format(sj("%s　どこまで"), unitWord(), "").c_str(), 4, 0);
}

void CVelRangeMode::HideTip() { tip_.Hide(); }

void CVelRangeMode::ShowTip(bool speak)
{
    if (tip_.GetWindow() == nullptr)
        return;
    tip_.MoveToCaret();
    tip_.Show();
    if (speak)
        tip_.SpeakGuide();
}

// Enters range mode unless it is already on. The caret must stand on a character, a paragraph end
// or the end mark, as the free area offers nothing to start from.
void CVelEditCtrl::StartRangeMode(int unitRequest)
{
    if (rangeMode_ != nullptr)
        return;
    if (doc_->IsEmpty() || caret_.ch[0] == 0) {
        Beep();
        return;
    }
    auto mode = std::make_unique<CVelRangeMode>(this, VECMD_RANGEMODE);
    CVelRangeMode* raw = mode.get();
    rangeMode_ = std::move(mode);
    if (!raw->Start(unitRequest)) {
        // A plain reset is enough here, because Start refuses before it has changed any state of
        // the control.
        rangeMode_.reset();
        Beep();
    }
}

// Moving the pointer out first makes rangeMode_ null before the object is destroyed and the host
// is told, so the control already counts as being outside the mode.
void CVelEditCtrl::EndRangeMode()
{
    auto mode = std::move(rangeMode_);
    mode.reset();
    selKind_ = 0;
    host_->InputMethodChanged(false);
}

// ---- input method ----

bool CVelEditCtrl::InputMethodEnabled() const { return ReadOnly() == 0 && rangeMode_ == nullptr && !ReadingActive(); }

// A composition is removed first when input is no longer allowed, since its text is physically in
// the document.
void CVelEditCtrl::UpdateInputMethodState()
{
    if (!InputMethodEnabled())
        CancelComposition();
    host_->InputMethodChanged(!InputMethodEnabled());
}

namespace {

// The code page 932 bytes of the composition and the attribute of each byte; cursorByte receives
// the byte offset of a UTF-16 cursor.
std::string compositionBytes(const QString& text, const std::vector<int>& attrs, int cursor,
                             std::vector<int>* byteAttrs, int* cursorByte)
{
    std::string bytes;
    byteAttrs->clear();
    *cursorByte = -1;
    const std::u16string u = text.toStdU16String();
    for (size_t i = 0; i < u.size(); ++i) {
        if (static_cast<int>(i) == cursor)
            *cursorByte = static_cast<int>(bytes.size());
        size_t n = 1;
        // A surrogate pair is converted as one unit, because its halves have no meaning alone.
        if (QChar::isHighSurrogate(u[i]) && i + 1 < u.size())
            n = 2;
        const std::string b = tv::cp::fromUtf16(u.substr(i, n));
        bytes += b;
        const int a = i < attrs.size() ? attrs[i] : 0;
        // Every byte of a character gets that character's attribute. For "aあ" with attributes 0
        // and 1 and the cursor at 1, the bytes number 3, their attributes are 0, 1, 1, and the
        // cursor byte is 1.
        byteAttrs->insert(byteAttrs->end(), b.size(), a);
        i += n - 1;
    }
    // A cursor behind the last character matches no unit in the loop and is placed at the end.
    if (*cursorByte < 0)
        *cursorByte = static_cast<int>(bytes.size());
    return bytes;
}

} // namespace

// Shows the text being composed by really inserting it in the document, with change tracking off
// and no undo entry. Each further call removes the previous version between compStart_ and
// compEnd_ and inserts the new one. OnCommit and CancelComposition take it out again.
void CVelEditCtrl::OnComposition(const QString& preedit, int cursor, const std::vector<int>& attributes)
{
    FlushTyped();
    if (ReadOnly() != 0) {
        host_->InputMethodChanged(true);
        return;
    }
    if (preedit.isEmpty()) {
        CancelComposition();
        return;
    }
    int cursorByte = 0;
    const std::string bytes = compositionBytes(preedit, attributes, cursor, &compAttrs_, &cursorByte);
    doc_->Paras()->SetTrackChanges(0);
    const int oldLines = doc_->Lines()->Count();
    if (!composing_) {
        if (selActive_)
            DeleteSelection(kUndoDeleteRange, 0);
        ClearFindHighlight();
        composing_ = true;
        HideCaret();
    } else {
        const RangeRecs rr = RecordsOf(compStart_, doc_->LastCharBefore(compEnd_));
        VelEditResult r;
        // With equal bounds the last character before compEnd_ would lie ahead of compStart_ and
        // the range would be reversed, so nothing is deleted then.
        if (paraLess(compStart_, compEnd_))
            doc_->DeleteAt(rr.start, rr.startColumn, rr.end, rr.endColumn, &r);
        caret_ = PosOfPara(compStart_);
    }
    InsertAtCaret(bytes, 0, 0);
    // the insertion point after padding the free area
    compEnd_ = ParaPosOf(caret_);
    // The start is counted back from the end, because padding may have been inserted ahead of the
    // text: an end at 7 with 3 bytes gives a start at 4.
    compStart_ = {compEnd_.para, compEnd_.offset - static_cast<int>(bytes.size())};
    // The character at the cursor gets attribute 3 if it had 0, on both bytes when it is
    // double-byte. A cursor at the very end has no byte to mark.
    if (cursorByte < static_cast<int>(compAttrs_.size()) && compAttrs_[static_cast<size_t>(cursorByte)] == 0) {
        compAttrs_[static_cast<size_t>(cursorByte)] = 3;
        if (cursorByte + 1 < static_cast<int>(bytes.size()) &&
            SjisIsLead(static_cast<unsigned char>(bytes[static_cast<size_t>(cursorByte)])))
            compAttrs_[static_cast<size_t>(cursorByte) + 1] = 3;
    }
    int caretByte = cursorByte;
    // The first byte with attribute 1 takes the caret in preference to the reported cursor. With
    // attributes 0, 0, 1, 1 and the cursor at 4, the caret goes to byte 2.
    for (size_t i = 0; i < compAttrs_.size(); ++i)
        if (compAttrs_[i] == 1) {
            caretByte = static_cast<int>(i);
            break;
        }
    doc_->Paras()->SetTrackChanges(1);
    caret_ = PosOfPara({compStart_.para, compStart_.offset + caretByte});
    if (oldLines != doc_->Lines()->Count())
        RepaintAll();
    else
        RepaintLines(caret_.Line() - 1, caret_.Line() + 2);
    NotifyCursorStatus();
}

// Replaces the composition by its final text. The provisional text is removed untracked, then the
// result goes through TypeText like ordinary typing, so overwrite mode and undo apply to it alone.
// Empty text just ends the composition.
void CVelEditCtrl::OnCommit(const QString& text)
{
    FlushTyped();
    if (ReadOnly() != 0) {
        Beep();
        return;
    }
    if (composing_) {
        doc_->Paras()->SetTrackChanges(0);
        if (paraLess(compStart_, compEnd_)) {
            const RangeRecs rr = RecordsOf(compStart_, doc_->LastCharBefore(compEnd_));
            VelEditResult r;
            doc_->DeleteAt(rr.start, rr.startColumn, rr.end, rr.endColumn, &r);
        }
        doc_->Paras()->SetTrackChanges(1);
        caret_ = PosOfPara(compStart_);
        composing_ = false;
        compAttrs_.clear();
    }
    if (text.isEmpty()) {
        RepaintAll();
        ShowCaret();
        return;
    }
    if (rangeMode_ != nullptr) {
        Beep();
        return;
    }
    std::string bytes = tv::cp::fromUtf16(text.toStdU16String());
    const bool cut = bytes.size() > kCommitLimit;
    if (cut) // never inside a character: what fits goes in, the rest is refused with a beep
        bytes.resize(tv::cp::cutLength(bytes, kCommitLimit));
    TypeText(bytes);
    if (cut)
        Beep();
    ShowCaret();
    if (opt_.closeImeAfterComposition != 0)
        host_->InputMethodChanged(true);
}

// Takes the provisional text out and returns the caret to where it began. No undo entry is needed,
// because the insertion made none. Without a composition it does nothing, so it may be called at
// any time.
void CVelEditCtrl::CancelComposition()
{
    if (!composing_)
        return;
    doc_->Paras()->SetTrackChanges(0);
    if (paraLess(compStart_, compEnd_)) {
        const RangeRecs rr = RecordsOf(compStart_, doc_->LastCharBefore(compEnd_));
        VelEditResult r;
        doc_->DeleteAt(rr.start, rr.startColumn, rr.end, rr.endColumn, &r);
    }
    doc_->Paras()->SetTrackChanges(1);
    composing_ = false;
    compAttrs_.clear();
    caret_ = PosOfPara(compStart_);
    RepaintAll();
    ShowCaret();
    NotifyCursorStatus();
    host_->InputMethodChanged(true);
}

// Gives the cell where the composition starts, or the caret's cell when none is running, so the
// place holds still while the caret moves within the composition. firstColumn_ counts from 1: with
// textLeft_ 0, p.x 64, firstColumn_ 5 and cells 8 wide, x is 64 - 32 = 32.
QRect CVelEditCtrl::CompositionStartRect() const
{
    const TextPos p = composing_ ? PosOfPara(compStart_) : caret_;
    const int x = textLeft_ + p.x - (firstColumn_ - 1) * cellWidth_;
    const int y = textTop_ + (p.Line() - firstLine_) * LinePitch();
    return QRect(x, y, cellWidth_, lineHeight_);
}
