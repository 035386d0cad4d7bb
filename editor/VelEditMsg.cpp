// The editor's message interface: the typed operations behind messages 1422-1525 and the one
// adapter that decodes the numbered messages into them.

#include "editor/CodeConv.h"
#include "editor/EditPhrases.h"
#include "editor/SjisText.h"
#include "editor/VelEditPrint.h"
#include "editor/VelEditor.h"
#include "platform/codepage/CodePage.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QClipboard>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

using namespace tv::edit;
using namespace tv::ui;

namespace {

// True when the bytes hold at least one multi-byte UTF-8 sequence and nothing that is not UTF-8.
bool validMultiByteUtf8(const std::string& b)
{
    // Pure ASCII leaves this false, so plain English text is not claimed as UTF-8 and
    // DetectCodeType goes on to its Shift-JIS answer.
    bool multi = false;
    for (size_t i = 0; i < b.size();) {
        const auto c = static_cast<unsigned char>(b[i]);
        int n = 0;
        // The lead byte alone gives the sequence length. 0x80-0xBF can only continue a sequence,
        // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 lie past U+10FFFF,
        // so all of these end the test.
        if (c < 0x80)
            n = 1;
        else if (c >= 0xC2 && c <= 0xDF)
            n = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            n = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            n = 4;
        else
            return false;
        // A sequence cut off by the end of the data fails here, which also keeps the continuation
        // loop below inside the string.
        if (i + static_cast<size_t>(n) > b.size())
            return false;
        for (int k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(b[i + static_cast<size_t>(k)]) & 0xC0) != 0x80)
                return false;
        if (n == 3) { // no overlong forms, no surrogates
            // For example E0 9F xx would spell a value below U+0800 that fits in two bytes, and ED
            // A0 xx would start at the surrogate U+D800.
            const auto c1 = static_cast<unsigned char>(b[i + 1]);
            if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0))
                return false;
        }
        multi = multi || n > 1;
        i += static_cast<size_t>(n);
    }
    return multi;
}

// One known escape anywhere in the data is enough. The escapes are themselves 7-bit bytes, so the
// UTF-8 test cannot recognise such text and would let it fall through to Shift-JIS.
bool hasJisEscapes(const std::string& b)
{
    static const char* const kEscapes[] = {"\x1B$B", "\x1B$@", "\x1B(B", "\x1B(J", "\x1B(I"};
    for (const char* e : kEscapes)
        if (b.find(e) != std::string::npos)
            return true;
    return false;
}

// Only an existing file is asked for write permission; for a new path neither the folder nor its
// rights are looked at. The answer holds for the moment of the call, so the save that follows can
// still fail and reports its own result.
bool writable(const std::string& path)
{
    if (::access(path.c_str(), F_OK) != 0)
        return true; // a new file
    return ::access(path.c_str(), W_OK) == 0;
}

} // namespace

namespace tv::edit {

// The order of the tests matters: a byte order mark decides first, then JIS escapes, then
// well-formed multi-byte UTF-8, and everything else counts as Shift-JIS. E3 81 82 passes as one
// three-byte UTF-8 sequence, while 82 A0 fails at once because 0x82 cannot lead one, and so gives
// VELCODE_SJIS.
int DetectCodeType(const std::string& bytes)
{
    if (HasUtf16Bom(bytes.data(), bytes.size()))
        return VELCODE_UTF16LE;
    if (HasUtf8Bom(bytes.data(), bytes.size()))
        return VELCODE_UTF8;
    if (hasJisEscapes(bytes))
        return VELCODE_JIS;
    if (validMultiByteUtf8(bytes))
        return VELCODE_UTF8;
    return VELCODE_SJIS;
}

} // namespace tv::edit

CVelEditor::CVelEditor(VelEditHost* host) : CVelEditCtrl(host) { BindRegexLibrary(); }

// Reading is ended in the destructor body, while the members and the base control still exist.
CVelEditor::~CVelEditor() { StopReadingImpl(ReadingEnd::ControlGone); }

// ---- line enumeration ----

void CVelEditor::EnumStart(bool displayLines)
{
    // enumKind_ is 1 for display lines, 2 for paragraphs and 0 when no walk is active. The
    // generation stored below ties the walk to the present text: once it differs, EnumNext answers
    // 0 until EnumStart is called again.
    enumKind_ = displayLines ? 1 : 2;
    enumNext_ = 1;
    enumGeneration_ = static_cast<int>(doc_->Paras()->Generation());
}

// Fills rec with the current line and returns the number of the one after it, or 0 after the last.
// With three lines the calls return 2, 3 and 0 and all three fill rec; a fourth returns 0 and
// leaves rec alone. A caller must therefore not take 0 by itself to mean that nothing was
// delivered.
intptr_t CVelEditor::EnumNext(VelLineEnum* rec)
{
    if (rec == nullptr || enumKind_ == 0 || enumGeneration_ != static_cast<int>(doc_->Paras()->Generation()))
        return 0;
    const int count = enumKind_ == 1 ? doc_->Lines()->Count() : ParaCount();
    if (enumNext_ < 1 || enumNext_ > count) {
        enumKind_ = 0;
        return 0;
    }
    if (enumKind_ == 1) {
        VelLineRecord line;
        if (!doc_->GetLine(enumNext_, line))
            return 0;
        rec->text = line.text;
        rec->length = line.length;
    } else {
        const CVelParaNode* node = doc_->Paras()->GetNode(enumNext_);
        rec->text = node->text.Text();
        rec->length = node->text.Length();
    }
    ++enumNext_;
    return enumNext_ <= count ? enumNext_ : 0;
}

// ---- load, save, insert ----

int CVelEditor::LoadArchive(VelArchiveBlock& block, bool extended)
{
    // The archive must be present and opened for reading. Like the read and memory failures below,
    // this leaves before the document or the caret state is touched.
    if (block.archive == nullptr || block.archive->storing) {
        block.result = 100;
        return 0;
    }
    std::string bytes;
    if (const int rc = ReadEditFile(block.archive->path, kMaxEditFileBytes, bytes); rc != kLoadOk) {
        block.result = rc;
        return 0;
    }
    // A code type named by the caller is taken as it is; the bytes are examined only for
    // VELCODE_AUTO.
    int code = block.codeType == VELCODE_AUTO ? DetectCodeType(bytes) : block.codeType;
    // The four extra bytes are zeroed below, so the text ends in zeros whether it is read as
    // single bytes or as 16-bit units. The true length is still passed separately.
    char* buffer = static_cast<char*>(std::malloc(bytes.size() + 4));
    if (buffer == nullptr) {
        block.result = kLoadNoMemory;
        return 0;
    }
    std::memcpy(buffer, bytes.data(), bytes.size());
    std::memset(buffer + bytes.size(), 0, 4);
    // Composition, selection and find highlight all refer to the old text, so they are dropped
    // before LoadBuffer replaces it. They stay dropped if LoadBuffer then fails.
    CancelComposition();
    ClearSelection();
    findHighlight_ = false;
    int style = 0, endMark = 0, bom = 0;
    const int result = doc_->LoadBuffer(buffer, bytes.size(), code, &style, &endMark, &bom, 0,
                                        extended ? block.markCount : 0, extended ? block.marks : nullptr);
    block.result = result;
    if (result != kLoadOk)
        return 0;
    TabsToSpaces();
    // The remembered path, read-only state and format change only after a successful load, so a
    // failed one leaves those of the earlier file.
    fileReadOnly_ = ::access(block.archive->path.c_str(), W_OK) != 0;
    fileKnown_ = true;
    filePath_ = block.archive->path;
    // The format is also written back to the block, so a caller that asked for VELCODE_AUTO learns
    // which code type was used.
    block.codeType = static_cast<int16_t>(code);
    block.lineEnd = static_cast<int16_t>(style);
    block.endMark = static_cast<int16_t>(endMark);
    block.bom = static_cast<int16_t>(bom);
    codeType_ = code;
    lineEnd_ = style;
    endMark_ = endMark;
    bom_ = bom;
    if (opt_.colouringMode != 0)
        doc_->SetCommentMode(opt_.colouringMode);
    AfterLoad();
    // The caret is put back only for a line that exists in the newly wrapped text; otherwise it
    // stays where AfterLoad left it. A column below 1 is raised to 1.
    if (extended && block.line >= 1 && block.line <= doc_->Lines()->Count()) {
        GoToLine(caret_, block.line);
        SetColumn(true, caret_, std::max(1, block.column), opt_.freeCaret != 0);
        // The desired column has to follow the restored caret, or it would still hold the value
        // from before this move.
        desiredColumn_ = caret_.column;
        ScrollCaretIntoView();
        ShowCaret();
        NotifyCursorStatus();
    }
    return 1;
}

int CVelEditor::SaveArchive(VelArchiveBlock& block, bool copy, bool extended)
{
    // Result 100 covers three cases here: no archive, an archive opened for reading, and an
    // existing file without write permission.
    if (block.archive == nullptr || !block.archive->storing || !writable(block.archive->path)) {
        block.result = 100;
        return 0;
    }
    // count goes in as the caller's markCount and comes back with whatever Save left in it. It and
    // the caret position are written to the block before the result is tested, so an extended
    // caller gets them after a failed save too.
    int count = extended ? block.markCount : 0;
    const int result = doc_->Save(block.archive->path, block.codeType, block.lineEnd, block.endMark, block.bom,
                                  extended ? &count : nullptr, extended ? block.marks : nullptr);
    block.result = result;
    if (extended) {
        block.markCount = count;
        GetCaretLineColumn(&block.line, &block.column);
    }
    if (result != 0)
        return 0;
    // Saving a copy leaves the editor tied to its former file: path, code type, line end, end mark
    // and byte order mark setting all keep their old values.
    if (!copy) {
        fileKnown_ = true;
        fileReadOnly_ = false;
        filePath_ = block.archive->path;
        codeType_ = block.codeType;
        lineEnd_ = block.lineEnd;
        endMark_ = block.endMark;
        bom_ = block.bom;
    }
    return 1;
}

int CVelEditor::InsertFile(VelArchiveBlock& block, bool undoable)
{
    // This refusal comes before block.result is set, so the caller learns of it only from the
    // returned 0.
    if (ReadOnly() != 0)
        return 0;
    if (block.archive == nullptr || block.archive->storing) {
        block.result = 100;
        return 0;
    }
    std::string bytes;
    if (const int rc = ReadEditFile(block.archive->path, kMaxEditFileBytes, bytes); rc != kLoadOk) {
        block.result = rc;
        return 0;
    }
    int code = block.codeType == VELCODE_AUTO ? DetectCodeType(bytes) : block.codeType;
    // From here on block.result says only that the file was read; whether its text went in is told
    // by the return value. Unlike LoadArchive, the editor's own path and format are left as they
    // were.
    block.result = 0;
    // bytes is moved from in this call, so the code type has to be detected before it.
    const bool inserted = InsertConverted(std::move(bytes), code, undoable);
    block.codeType = static_cast<int16_t>(code);
    return inserted ? 1 : 0;
}

void CVelEditor::InsertText(const char* bytes, int count)
{
    if (bytes == nullptr || count < 1)
        return;
    // count is in bytes and the input needs no terminator; a zero byte inside it is kept in the
    // string.
    const std::string text(bytes, static_cast<size_t>(count));
    if (HasSelection())
        ReplaceSelection(text, kUndoReplace, 0);
    else
        InsertAtCaret(text, kUndoInsert, 0);
    NotifyCursorStatus();
    if (SpeechOn())
        say::SayText(text + " " + tv::cp::sj(std::string(say::kInsert)));
}

void CVelEditor::Clear()
{
    // A composition in progress is thrown away, and the beep tells the user so.
    if (Composing()) {
        CancelComposition();
        Beep();
    }
    ClearSelection();
    // SetText also runs for an empty document that can still undo; it is skipped only when there
    // is neither text nor anything to undo.
    if (doc_->IsEmpty() == 0 || undo_->CanUndo())
        SetText(std::string());
    findHighlight_ = false;
    fileKnown_ = false;
    fileReadOnly_ = false;
    filePath_.clear();
    // After this GetDocInfo reports an empty path and zero for every format field until a file is
    // loaded or saved again.
    codeType_ = lineEnd_ = endMark_ = bom_ = 0;
}

// Makes the present text the new starting point: the undo history is discarded, so earlier edits
// can no longer be undone. SaveArchive does not call this; a host sends it as its own message. The
// repaint comes after the change marks are cleared so that it draws the new state.
void CVelEditor::SetSaved()
{
    undo_->DiscardAll();
    undo_->ResetChangeCount();
    doc_->Paras()->ClearChangeMarks();
    RepaintAll();
    host_->Notify(VEN_ALLUNDONE, 0);
}

// ---- measures ----

long long CVelEditor::GetLength() const { return doc_->GetLength(lineEnd_, endMark_); }

// Like GetLength, this passes on the line end and end mark remembered from the last load or
// non-copy save, so saving in another format can alter the answer although the text is the same.
long long CVelEditor::GetCharCount() const { return doc_->GetCharCount(lineEnd_, endMark_); }

void CVelEditor::GetDocInfo(VelDocInfo& info) const
{
    std::memset(&info, 0, sizeof info);
    // Two settings share each number, the first in the low 16 bits and the second in the high 16.
    // A code type of 1 with a line end of 2 would give 0x20001.
    info.format = (codeType_ & 0xFFFF) | (lineEnd_ << 16);
    info.flags = (endMark_ & 0xFFFF) | (bom_ << 16);
    // The copy stops one byte short of the field and the record was zeroed above, so the path
    // always ends in a zero; a longer path is cut.
    std::strncpy(info.path, filePath_.c_str(), sizeof info.path - 1);
    long long total = 0, singles = 0, doubles = 0, spaces = 0, wide = 0, tabs = 0;
    doc_->GetStatistics(lineEnd_, endMark_, &total, &singles, &doubles, &spaces, &wide, &tabs);
    // The statistics are counted in 64 bits and narrowed to the record's 32-bit fields.
    info.total = static_cast<int32_t>(total);
    info.lines = doc_->Lines()->Count();
    info.paragraphs = ParaCount();
    info.doubles = static_cast<int32_t>(doubles);
    info.wideSpaces = static_cast<int32_t>(wide);
    info.spaces = static_cast<int32_t>(spaces);
    info.tabs = static_cast<int32_t>(tabs);
    info.singles = static_cast<int32_t>(singles);
}

// ---- movement and marks ----

void CVelEditor::JumpToLine(int number)
{
    // A number below 1 is refused with a beep, while one past the end is lowered to the last
    // paragraph or line.
    if (number < 1) {
        Beep();
        return;
    }
    int line = number;
    if (opt_.countByParagraph != 0)
        line = doc_->Lines()->FirstLineOfPara(std::min(number, ParaCount()));
    line = std::min(line, doc_->Lines()->Count());
    // The old caret has to be kept before the move below overwrites it.
    prevCaret_ = caret_;
    desiredColumn_ = 1;
    TextPos pos = caret_;
    GoToLine(pos, line);
    SetColumn(true, pos, 1, opt_.freeCaret != 0);
    caret_ = pos;
    if (RangeModeActive()) { // a range being made keeps its anchor and follows the caret
        UpdateSelection(0);
    } else if (HasSelection()) {
        ClearSelection();
        if (SpeechOn())
            say::SayRangeCleared();
    } else if (findHighlight_) {
        findHighlight_ = false;
    }
    ScrollCaretIntoView();
    RepaintAll();
    ShowCaret();
    UpdateScrollBars();
    NotifyCursorStatus();
    if (SpeechOn()) {
        int l = 0, c = 0;
        GetCaretLineColumn(&l, &c);
        say::SayWordPosition(say::kJump, l, c, caret_.Lead(), caret_.Trail());
    }
}

void CVelEditor::ConvertSelection(int kind)
{
    VelParaPos a, b;
    if (ReadOnly() != 0 || !SelectionRange(&a, &b)) {
        Beep();
        return;
    }
    // The selection is held as paragraph positions, but ConvertChars works from display line
    // records and columns, so both ends are translated first.
    const RangeRecs rr = RecordsOf(a, b);
    CVelByteBuffer out;
    out.Init(256, 1);
    doc_->ConvertChars(rr.start, rr.startColumn, rr.end, rr.endColumn, kind, out);
    const std::string text(out.Data(), static_cast<size_t>(out.Length()));
    // An empty result counts as a failed conversion. Without this test ReplaceSelection would be
    // handed empty text and the selected words would be lost.
    if (text.empty()) {
        Beep();
        return;
    }
    ReplaceSelection(text, kUndoReplace, kUndoWordConvert);
    NotifyCursorStatus();
    if (SpeechOn())
        say::SayWord("文字変換");
}

void CVelEditor::ToggleMark()
{
    // A mark belongs to the whole paragraph, so toggling it from any display line of a wrapped
    // paragraph has the same effect.
    const VelParaPos here = ParaPosOf(caret_);
    CVelParaNode* node = doc_->Paras()->GetNode(here.para);
    if (node == nullptr)
        return;
    const bool was = (node->text.Flags() & kParaMarked) != 0;
    if (was)
        node->text.ClearFlags(kParaMarked);
    else
        node->text.SetFlags(kParaMarked);
    if (opt_.showLineNumbers != 0)
        RepaintAll();
    if (SpeechOn())
        say::SayWord(was ? "マーク解除" : "マーク設定");
}

void CVelEditor::ClearMark(int line)
{
    // Any negative number clears every mark. Otherwise the number is a paragraph or a display line
    // by the same option as in JumpToLine, and a display line clears the mark of the paragraph it
    // belongs to.
    if (line < 0) {
        for (CVelParaNode* p = doc_->Paras()->Head(); p != nullptr; p = p->next)
            p->text.ClearFlags(kParaMarked);
    } else {
        const int para = opt_.countByParagraph != 0 ? line : doc_->Lines()->ParaOfLine(line);
        if (CVelParaNode* node = doc_->Paras()->GetNode(para))
            node->text.ClearFlags(kParaMarked);
    }
    if (opt_.showLineNumbers != 0)
        RepaintAll();
}

int CVelEditor::EnumMarks(bool next, VelMarkEnum* rec)
{
    if (rec == nullptr)
        return 0;
    int line = 0, para = 0, length = 0;
    const char* text = nullptr;
    // The place in the walk is kept by the document: only the flag goes in, and the rest are
    // outputs. When no mark is found, rec is left untouched.
    if (doc_->NextMark(next ? 1 : 0, &line, &para, &text, &length) == nullptr)
        return 0;
    rec->line = opt_.countByParagraph != 0 ? para : line;
    rec->text = text;
    rec->length = length;
    return 1;
}

void CVelEditor::JumpToMark(bool next)
{
    // The search works on a copy of the caret's line record and moves that copy to the line it
    // finds, so the caret itself stays put until JumpToLine.
    VelLineRecord rec = caret_.rec;
    const int found = next ? doc_->NextMarkedLine(rec) : doc_->PrevMarkedLine(rec);
    if (found == 0) {
        Beep();
        return;
    }
    const bool byPara = opt_.countByParagraph != 0;
    JumpToLine(byPara ? doc_->Lines()->ParaOfLine(rec.line) : rec.line);
}

// ---- text out ----

int CVelEditor::GetSelLength() const { return HasSelection() ? static_cast<int>(SelectedText().size()) : 0; }

int CVelEditor::GetParaLength() const
{
    // This measures the whole paragraph rather than the display line, and is the smallest buffer
    // size GetParaText accepts when the text is not empty.
    const CVelParaNode* node = doc_->Paras()->GetNode(ParaPosOf(caret_).para);
    return node != nullptr ? node->text.Length() : 0;
}

int CVelEditor::GetSelText(int size, char* buffer) const
{
    if (!HasSelection() || buffer == nullptr || size <= 0)
        return 0;
    const std::string text = SelectedText();
    // Text that does not fit is cut at size bytes, and the terminator is added only if there is
    // room. A five-byte selection returns 5 for a size of 5 without a terminator, and 5 for a size
    // of 6 with one.
    const int n = std::min(size, static_cast<int>(text.size()));
    std::memcpy(buffer, text.data(), static_cast<size_t>(n));
    if (n < size)
        buffer[n] = '\0';
    return n;
}

int CVelEditor::GetParaText(int size, char* buffer) const
{
    const VelParaPos here = ParaPosOf(caret_);
    const CVelParaNode* node = doc_->Paras()->GetNode(here.para);
    const int length = node != nullptr ? node->text.Length() : 0;
    // Unlike GetSelText, a buffer that is too small is refused and not filled in part. For a
    // ten-byte paragraph a size of 9 gives -1, 10 gives the text without a terminator, and 11 adds
    // one.
    if (buffer == nullptr || size <= 0 || size < length)
        return -1;
    if (length > 0)
        std::memcpy(buffer, node->text.Text(), static_cast<size_t>(length));
    if (length < size)
        buffer[length] = '\0';
    // The return value is the caret's byte offset in the paragraph, not the number of bytes
    // copied; GetParaLength gives the length.
    return here.offset;
}

void CVelEditor::GetCursor(VelCursorStatus& status) const
{
    GetCaretLineColumn(&status.line, &status.column);
    status.lineCount = opt_.countByParagraph != 0 ? ParaCount() : doc_->Lines()->Count();
    status.wrapWidth = doc_->Lines()->WrapWidth();
    // A lead byte of 13 is reported as the pair 0x0D0A, and 26 or 0 as no character. A double-byte
    // character is joined with its lead byte high: 0x82 and 0xA0 give 0x82A0. A single byte is
    // reported as itself.
    const unsigned lead = caret_.Lead();
    status.character = lead == 13                ? 0x0D0A
                       : lead == 26 || lead == 0 ? 0
                       : caret_.Trail() != 0     ? static_cast<int>(lead * 256 + caret_.Trail())
                                                 : static_cast<int>(lead);
}

void CVelEditor::GetMarkList(VelMarkList& list) const
{
    GetCaretLineColumn(&list.line, &list.column);
    // list.count is the room in numbers on entry and the number stored on return. With room for
    // two and marks on paragraphs 3, 7 and 9, the caller gets 3, 7 and a count of 2. These are
    // paragraph numbers whatever countByParagraph says.
    int stored = 0, number = 1;
    for (const CVelParaNode* p = doc_->Paras()->Head(); p != nullptr; p = p->next, ++number)
        if ((p->text.Flags() & kParaMarked) != 0 && stored < list.count && list.numbers != nullptr)
            list.numbers[stored++] = number;
    list.count = stored;
}

int CVelEditor::SearchText(VelSearchRequest& req)
{
    if (req.text == nullptr)
        return 0;
    const int generation = static_cast<int>(doc_->Paras()->Generation());
    if (generation != searchGeneration_)
        searchPos_.reset(); // the text changed: the old position means nothing
    searchGeneration_ = generation;
    bool skip = false;
    // -1 starts at the caret and 1 goes on from the end of the last match. Everything else starts
    // at the top, including a 1 whose stored position was dropped because the text changed or the
    // last search failed.
    if (req.start == -1) {
        searchPos_ = ParaPosOf(caret_);
    } else if (req.start == 1 && searchPos_) {
        skip = true;
    } else {
        searchPos_ = VelParaPos{1, 0};
    }
    // The record is set to continue, so the caller can send it again unchanged to get the next
    // match.
    req.start = 1;
    VelParaPos s, e;
    const std::string text = req.text;
    int found = 0;
    if (req.method == 2) {
        found = FindPattern(*searchPos_, text, true, false, &s, &e);
        if (found && skip && s.para == searchPos_->para && s.offset == searchPos_->offset)
            found = FindPattern(*searchPos_, text, true, true, &s, &e);
    } else {
        found = FindText(*searchPos_, text, true, false, req.method == 1, &s, &e);
        if (found && skip && s.para == searchPos_->para && s.offset == searchPos_->offset)
            found = FindText(*searchPos_, text, true, true, req.method == 1, &s, &e);
    }
    if (found == 0) {
        // Forgetting the position makes the next continued search begin again at the top of the
        // document.
        searchPos_.reset();
        return 0;
    }
    const CVelParaNode* node = doc_->Paras()->GetNode(s.para);
    req.match = node->text.Text() + s.offset;
    // A match running into a later paragraph is reported only up to the end of its first one:
    // starting at offset 15 of a 20-byte paragraph it gives 5. The next search still goes on from
    // the true end.
    req.matchLength = e.para == s.para ? e.offset - s.offset : node->text.Length() - s.offset;
    searchPos_ = e;
    return 1;
}

int CVelEditor::SetRedrawMessage(bool on, bool repaintNow)
{
    // The former state is read before it is overwritten and returned, so a caller can put it back
    // afterwards.
    const int was = drawing_ ? 1 : 0;
    drawing_ = on;
    if (on) {
        // Turning drawing on repaints only on request; a caller that changed things meanwhile has
        // to ask for it. The request is ignored when drawing is turned off.
        if (repaintNow)
            RepaintAll();
        ShowCaret();
    } else {
        HideCaret();
    }
    return was;
}

int CVelEditor::SetSpeechMessage(bool on, bool speakNow)
{
    const int was = Speech();
    // Speech is switched on before the position and the character at the caret are spoken, and the
    // earlier setting is returned.
    SetSpeech(on ? 1 : 0);
    if (on && speakNow) {
        ReadCursorPosition();
        say::SayChar(caret_.Lead(), caret_.Trail());
    }
    return was;
}

// ---- options ----

void CVelEditor::SetOption(int id, intptr_t value)
{
    // Depending on id, value is a plain number or the address of a block laid out by the host.
    // This view is read only in the cases that expect numbers in memory; the block carries no
    // size, so it must hold everything the case reads.
    const auto* ints = reinterpret_cast<const int32_t*>(value);
    switch (static_cast<VeOpt>(id)) {
    case VeOpt::Cursor:
        if (ints != nullptr)
            SetCursorOptions(ints[0], ints[1]);
        break;
    case VeOpt::PageLines:
        SetPageLines(static_cast<int>(value));
        break;
    case VeOpt::PageWindow:
        SetPageWindow(static_cast<int>(value));
        break;
    case VeOpt::CaretType:
        SetCaretType(static_cast<int>(value));
        break;
    case VeOpt::Font:
        if (value != 0) {
            // The block is a 32-byte face name followed by two 32-bit numbers. The bounded length
            // lets a name fill all 32 bytes without a terminator.
            const char* face = reinterpret_cast<const char*>(value);
            const auto* nums = reinterpret_cast<const int32_t*>(face + 32);
            SetFont(std::string(face, strnlen(face, 32)), nums[0], nums[1]);
        }
        break;
    case VeOpt::Layout:
        // The ten numbers follow the field order of LayoutOption, so reordering that struct would
        // change what the host's block means. The seventh asks to count by display line, the
        // opposite sense of countByParagraph.
        if (ints != nullptr)
            SetLayout({ints[0], ints[1], ints[2], ints[3], ints[4], ints[5], ints[6], ints[7], ints[8], ints[9]});
        break;
    case VeOpt::ScrollBars:
        // Two settings travel in one number, low word first: 0x00010000 passes 0 and 1.
        SetScrollBars(static_cast<int>(value & 0xFFFF), static_cast<int>((value >> 16) & 0xFFFF));
        break;
    case VeOpt::Colors:
        if (value != 0) {
            // The block is two tables of kColorPairs colours back to back, 28 values in all, the
            // second starting at index 14.
            const auto* c = reinterpret_cast<const COLORREF*>(value);
            SetColors(c, c + kColorPairs);
        }
        break;
    case VeOpt::Wrap:
        if (value != 0) {
            // This mirrors the host's memory, so field order and sizes must not change. With
            // 8-byte pointers the three integers take 12 bytes and head starts at offset 16 after
            // padding.
            struct Wrap {
                int32_t width, tab, kinsoku;
                const char* head;
                const char* tail;
            };
            const auto* w = reinterpret_cast<const Wrap*>(value);
            SetWrap(w->width, w->tab, w->kinsoku, w->head, w->tail);
        }
        break;
    case VeOpt::EditKeys:
        if (ints != nullptr)
            SetEditKeys(ints[0], ints[1], ints[2]);
        break;
    case VeOpt::ReadOnly:
        SetReadOnly(static_cast<int>(value));
        break;
    case VeOpt::TabMode:
        SetTabMode(static_cast<int>(value));
        break;
    case VeOpt::UndoSize:
        SetUndoSize(static_cast<int>(value));
        break;
    case VeOpt::NoCopy:
        SetNoCopy(static_cast<int>(value));
        break;
    case VeOpt::Reserved:
        SetReserved(static_cast<int>(value));
        break;
    case VeOpt::ImeColors:
        if (ints != nullptr)
            SetImeColors(ints[0], reinterpret_cast<const ImeColor*>(ints + 1));
        break;
    case VeOpt::Reading:
        if (ints != nullptr)
            SetReading(
                {ints[0], ints[1], ints[2], ints[3], ints[4], ints[5], ints[6], ints[7], ints[8], ints[9], ints[10]});
        break;
    case VeOpt::ReadPhrase:
        SetReadPhrase(static_cast<int>(value));
        break;
    case VeOpt::SpaceBreak:
        SetSpaceBreak(static_cast<int>(value));
        break;
    case VeOpt::MailRead:
        if (value != 0) {
            const char* quotes = reinterpret_cast<const char*>(value);
            const auto* nums = reinterpret_cast<const int32_t*>(quotes + 128);
            // MailReadOption holds only a pointer to the quote characters, so this string has to
            // outlive the SetMailRead call below. The five numbers are read from byte 128, after
            // the fixed text field.
            const std::string q(quotes, strnlen(quotes, 128));
            SetMailRead({q.c_str(), nums[0], nums[1], nums[2], nums[3], nums[4]});
        }
        break;
    case VeOpt::MailReadOn:
        SetMailReadOn(static_cast<int>(value));
        break;
    case VeOpt::QuickFind:
        if (value != 0) {
            // All 20 entries are read without a count, so the host must supply a full table. A
            // null text becomes an empty string, which marks the slot as unused.
            const auto* e = reinterpret_cast<const VelQuickFindEntry*>(value);
            QuickFindSlot slots[20];
            for (int i = 0; i < 20; ++i)
                slots[i] = {e[i].text != nullptr ? e[i].text : "", e[i].method};
            SetQuickFind(slots);
        }
        break;
    case VeOpt::SkipPatterns: {
        const auto* set = reinterpret_cast<const VelSkipSet*>(value);
        // A missing set, a missing table or a count below 1 removes the patterns.
        if (set == nullptr || set->entries == nullptr || set->count <= 0) {
            SetSkipPatterns(nullptr);
            break;
        }
        std::vector<SkipPattern> patterns;
        for (int i = 0; i < set->count; ++i) {
            // Null strings are turned into empty ones because a std::string must not be built from
            // a null pointer.
            const VelSkipEntry& s = set->entries[i];
            patterns.push_back(
                {s.title != nullptr ? s.title : "", s.start != nullptr ? s.start : "", s.end != nullptr ? s.end : ""});
        }
        SetSkipPatterns(&patterns);
        break;
    }
    case VeOpt::SkipGuide:
        SetSkipGuide(static_cast<int>(value));
        break;
    case VeOpt::KeyMap:
        // Zero is not skipped here as in most pointer options but passed on as a null table.
        SetKeyMap(reinterpret_cast<const KeyRow*>(value));
        break;
    case VeOpt::Keywords:
        // Here zero is a request of its own: mode 0 with no rules, and the text is reclassified.
        if (value == 0) {
            SetColouring(0, 0, nullptr, 1);
        } else {
            // {mode, rule count, packed rules, reclassify}
            struct Rules {
                int32_t mode, count;
                const unsigned char* rules;
                int32_t reclassify;
            };
            const auto* r = reinterpret_cast<const Rules*>(value);
            SetColouring(r->mode, r->count, r->rules, r->reclassify);
        }
        break;
    case VeOpt::KeywordStyle:
        // Five numbers come first and the colours follow from the sixth place, matching the
        // five-entry keyword arrays of the option block.
        if (ints != nullptr)
            SetColouringColours(ints, reinterpret_cast<const COLORREF*>(ints + 5));
        break;
    default:
        break;
    }
}

// ---- the adapter ----

LRESULT CVelEditor::WindowMessage(unsigned message, WPARAM wParam, LPARAM lParam)
{
    // Only the load, save and insert-file messages use this view of lParam, and each tests it for
    // null before reading it.
    auto* block = reinterpret_cast<VelArchiveBlock*>(lParam);
    switch (message) {
    case WM_VELEDIT_ENUMSTART:
        EnumStart(wParam == 1);
        return 0;
    case WM_VELEDIT_ENUMNEXT:
        return EnumNext(reinterpret_cast<VelLineEnum*>(lParam));
    case WM_VELEDIT_LOAD:
    case WM_VELEDIT_LOADEX:
        return block != nullptr ? LoadArchive(*block, message == WM_VELEDIT_LOADEX) : 0;
    case WM_VELEDIT_SAVE:
    case WM_VELEDIT_SAVEEX:
        // Only the plain save with a wParam of 1 can be a copy; the extended save exchanges marks
        // and caret position and always takes over the new path and format.
        return block != nullptr
                   ? SaveArchive(*block, message == WM_VELEDIT_SAVE && wParam == 1, message == WM_VELEDIT_SAVEEX)
                   : 0;
    case WM_VELEDIT_LOADCONV:
        return block != nullptr ? InsertFile(*block, wParam == 1) : 0;
    case WM_VELEDIT_INSERTTEXT:
        InsertText(reinterpret_cast<const char*>(lParam), static_cast<int>(wParam));
        return 0;
    case WM_VELEDIT_CLEAR:
        Clear();
        return 0;
    case WM_VELEDIT_SETSAVED:
        SetSaved();
        return 0;
    case WM_VELEDIT_PRINTDLG:
    case WM_VELEDIT_PRINTSETUP:
        if (lParam == 0)
            return 0;
        return message == WM_VELEDIT_PRINTDLG ? PrintWithDialog(*reinterpret_cast<VelHostPrintRecord*>(lParam))
                                              : PrintWithSettings(*reinterpret_cast<VelHostPrintRecord*>(lParam));
    case WM_VELEDIT_SETOPTION:
        SetOption(static_cast<int>(wParam), lParam);
        return 0;
    case WM_VELEDIT_GETLENGTH:
        return static_cast<LRESULT>(GetLength());
    case WM_VELEDIT_GETCHARCOUNT:
        return static_cast<LRESULT>(GetCharCount());
    case WM_VELEDIT_GETDOCINFO:
        if (lParam != 0)
            GetDocInfo(*reinterpret_cast<VelDocInfo*>(lParam));
        return 0;
    case WM_VELEDIT_COMMAND:
        ExecuteCommand(static_cast<int>(wParam));
        return 0;
    case WM_VELEDIT_FIND:
        if (lParam == 0)
            return 0;
        // The two words of wParam carry separate flags here, while the pattern search below takes
        // the whole of wParam as its first flag.
        return Find(reinterpret_cast<const char*>(lParam), LOWORD(wParam) != 0, HIWORD(wParam) != 0, false);
    case WM_VELEDIT_FINDPATTERN:
        if (lParam == 0)
            return 0;
        return Find(reinterpret_cast<const char*>(lParam), wParam != 0, false, true);
    case WM_VELEDIT_QUICKFIND:
        return QuickFind(static_cast<int>(wParam), lParam != 0);
    case WM_VELEDIT_REPLACE:
    case WM_VELEDIT_REPLACEPATTERN:
        // A missing request answers -1 here, where the find messages answer 0.
        if (lParam == 0)
            return -1;
        return Replace(*reinterpret_cast<const VelReplaceRequest*>(lParam), message == WM_VELEDIT_REPLACEPATTERN);
    case WM_VELEDIT_SELECTALL:
        ExecuteCommand(VECMD_SELECTALL);
        return 0;
    case WM_VELEDIT_GOTOLINE:
        JumpToLine(static_cast<int>(wParam));
        return 0;
    case WM_VELEDIT_CONVERTSEL:
        ConvertSelection(static_cast<int>(wParam));
        return 0;
    case WM_VELEDIT_READALL:
        return ReadAllModal();
    case WM_VELEDIT_TOGGLEMARK:
        ToggleMark();
        return 0;
    case WM_VELEDIT_CLEARMARK:
        // wParam is unsigned, so the casts bring back the negative value that ClearMark takes as a
        // request to clear all marks.
        ClearMark(static_cast<int>(static_cast<intptr_t>(wParam)));
        return 0;
    case WM_VELEDIT_ENUMMARKS:
        return EnumMarks(wParam != 0, reinterpret_cast<VelMarkEnum*>(lParam));
    case WM_VELEDIT_GOTOMARK:
        JumpToMark(wParam != 0);
        return 0;
    case WM_VELEDIT_CANUNDO:
        return undo_->CanUndo() ? 1 : 0;
    case WM_VELEDIT_CANREDO:
        return undo_->CanRedo() ? 1 : 0;
    case WM_VELEDIT_HASTEXT:
        return doc_->IsEmpty() == 0 ? 1 : 0;
    case WM_VELEDIT_CANCOPY:
        // This tells whether copying is possible at all, not whether anything is selected; that is
        // a separate message.
        return doc_->IsEmpty() == 0 && !copyDisabled_ ? 1 : 0;
    case WM_VELEDIT_CANPASTE: {
        const QClipboard* clip = QGuiApplication::clipboard();
        // Only text counts, so a clipboard holding nothing but a picture answers 0.
        return clip != nullptr && !clip->text().isEmpty() ? 1 : 0;
    }
    case WM_VELEDIT_ISSELECTING:
        return HasSelection() ? 1 : 0;
    case WM_VELEDIT_GETSELLENGTH:
        return GetSelLength();
    case WM_VELEDIT_GETPARALENGTH:
        return GetParaLength();
    case WM_VELEDIT_GETSELTEXT:
        return GetSelText(static_cast<int>(wParam), reinterpret_cast<char*>(lParam));
    case WM_VELEDIT_GETPARATEXT:
        return GetParaText(static_cast<int>(wParam), reinterpret_cast<char*>(lParam));
    case WM_VELEDIT_GETCURSOR:
        if (lParam != 0)
            GetCursor(*reinterpret_cast<VelCursorStatus*>(lParam));
        return 0;
    case WM_VELEDIT_GETMARKLIST:
        if (lParam != 0)
            GetMarkList(*reinterpret_cast<VelMarkList*>(lParam));
        return 0;
    case WM_VELEDIT_SEARCHTEXT:
        return lParam != 0 ? SearchText(*reinterpret_cast<VelSearchRequest*>(lParam)) : 0;
    case WM_VELEDIT_ISEMPTY:
        return doc_->IsEmpty() != 0 ? 1 : 0;
    case WM_VELEDIT_HASEDITS:
        // This looks at the undo history, whereas the changed flag below is kept by the paragraph
        // list and is reset by its own message, which leaves the history alone.
        return undo_->DoneCount() > 0 ? 1 : 0;
    case WM_VELEDIT_ISREADONLY:
        return ReadOnly() != 0 ? 1 : 0;
    case WM_VELEDIT_CLEARCHANGED:
        doc_->Paras()->SetChanged(0);
        return 0;
    case WM_VELEDIT_GETCHANGED:
        return doc_->Paras()->Changed() != 0 ? 1 : 0;
    case WM_VELEDIT_SETREDRAW:
        // Any nonzero wParam turns drawing on, but the immediate repaint needs lParam to be
        // exactly 1; the speech message works the same way.
        return SetRedrawMessage(wParam != 0, lParam == 1);
    case WM_VELEDIT_SETSPEECH:
        return SetSpeechMessage(wParam != 0, lParam == 1);
    case WM_VELEDIT_INRANGEMODE:
        return RangeModeActive() ? 1 : 0;
    case WM_VELEDIT_READERCTL:
        ReaderCtl(static_cast<int>(wParam), lParam);
        return 0;
    default:
        return 0;
    }
}
