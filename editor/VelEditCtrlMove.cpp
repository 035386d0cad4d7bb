// Position primitives on the cell grid, caret movement and its speech, the selection, and keeping
// the caret in view.

#include "editor/EditPhrases.h"
#include "editor/RepeatReader.h"
#include "editor/SjisText.h"
#include "editor/VelEditCtrl.h"
#include "editor/VelRangeMode.h"
#include "shared/SpeechApi.h"

#include <algorithm>
#include <climits>

using namespace tv::edit;

namespace {

// A lead byte counts as wide only when its trail byte also lies inside the row, so a lead cut off
// at the end of the text is handled as a single one-cell character.
bool wideAt(const char* t, int off, int n)
{
    return off + 1 < n && SjisIsLead(static_cast<unsigned char>(t[off])) &&
           SjisIsTrail(static_cast<unsigned char>(t[off + 1]));
}

// Orders by row, then by column and not by byte offset. Positions in the padding right of the text
// share one offset and differ only in column.
bool before(const TextPos& a, const TextPos& b)
{
    return a.Line() < b.Line() || (a.Line() == b.Line() && a.column < b.column);
}

bool samePos(const TextPos& a, const TextPos& b) { return a.Line() == b.Line() && a.column == b.column; }

bool isBlank(const char* t, int off, int n)
{
    // The byte pair 0x81 0x40 is the full-width space of Shift-JIS. The caller must pass an offset
    // below n, since the first byte is read unchecked.
    const unsigned char c = static_cast<unsigned char>(t[off]);
    return c == ' ' || c == '\t' || (wideAt(t, off, n) && c == 0x81 && static_cast<unsigned char>(t[off + 1]) == 0x40);
}

} // namespace

// ---- primitives ----

void CVelEditCtrl::BindLine(TextPos& pos, int line) const
{
    // Only the row record changes here. Column, offset, character and x still describe the old row
    // until SetColumn runs with fromStart true. A row that can't be fetched falls back to row 1.
    if (!doc_->GetLine(line, pos.rec))
        doc_->GetLine(1, pos.rec);
}

// Loads the character under pos into ch. Beyond the text, ch[0] holds a pseudo character: 13 for a
// paragraph end, 26 for the document end, 0 for padding or the end of a wrapped row. Other methods
// test these values instead of the row flags.
void CVelEditCtrl::FillChar(TextPos& pos) const
{
    const int n = pos.rec.length;
    const char* t = pos.rec.text;
    pos.ch[0] = pos.ch[1] = pos.ch[2] = 0;
    if (pos.offset < n) {
        pos.ch[0] = static_cast<unsigned char>(t[pos.offset]);
        if (wideAt(t, pos.offset, n))
            pos.ch[1] = static_cast<unsigned char>(t[pos.offset + 1]);
        return;
    }
    if ((pos.rec.flags & kLineLast) == 0)
        return;
    // The end mark occupies exactly the cell after the text. With five columns of text it is at
    // column 6, and a free caret at column 7 gets 0.
    const int e = doc_->Lines()->Columns(t, n) + 1;
    if (pos.column == e)
        pos.ch[0] = (pos.rec.flags & kLineDocEnd) != 0 ? 26 : 13;
}

// Places pos on the character covering the target column by walking the row and adding up cell
// widths. A target inside a tab or wide character snaps back to its first cell: with tab width 8
// and the text a, tab, b, target 5 gives column 2, offset 1, and b sits at column 9. The returned
// bits tell how the placement ended.
int CVelEditCtrl::SetColumn(bool fromStart, TextPos& pos, int target, bool freeCaret) const
{
    const char* t = pos.rec.text;
    const int n = pos.rec.length;
    const int tab = std::max(1, doc_->Lines()->TabWidth());
    int col = 1, off = 0;
    // Resuming from the current place saves a rescan, but is valid only if pos already matches
    // this row and the target isn't to its left. After the row record has changed, pass fromStart
    // true.
    if (!fromStart && target >= pos.column && pos.offset < n) {
        col = pos.column;
        off = pos.offset;
    }
    int prevCol = col, prevOff = off;
    int result = 0;
    bool placed = false;
    while (off < n) {
        const bool wide = wideAt(t, off, n);
        const int span = t[off] == '\t' ? tab - ((col - 1) % tab) : wide ? 2 : 1;
        if (col + span > target) {
            placed = true;
            break;
        }
        prevCol = col;
        prevOff = off;
        col += span;
        off += wide ? 2 : 1;
    }
    if (placed) {
        pos.column = col;
        pos.offset = off;
    } else if ((pos.rec.flags & kLineLast) == 0 && n > 0) {
        // A wrapped row has no end mark, so a target beyond it stays on the last character. The
        // cell after that belongs to the next row.
        pos.column = prevCol;
        pos.offset = prevOff;
        result = 0xA;
    } else {
        const int e = col;
        const int w = doc_->Lines()->WrapWidth();
        pos.offset = n;
        // Without a free caret the position stops on the cell after the text, however large the
        // target. That is why INT_MAX serves as a request for the end of the row.
        if (!freeCaret) {
            pos.column = e;
            result = 0x1A;
        } else if (target == e) {
            pos.column = e;
            result = e >= w ? 0x1A : 0x12;
        } else if (e >= w) {
            pos.column = e;
            result = 0x1A;
        } else {
            // A free caret may stand in the padding, but no further than the wrap width. The
            // offset stays at n there, so only the column tells such positions apart.
            pos.column = std::min(target, w);
            result = target < w ? 0x10 : 0x18;
        }
    }
    FillChar(pos);
    pos.x = (pos.column - 1) * cellWidth_;
    if (pos.column == 1)
        result |= kPosColumnOne;
    return result;
}

// Advances one character, or one cell in the padding. On leaving the last character of a wrapped
// row it returns kPosNoRight with pos already moved beyond the text, so the caller has to go on to
// the next row or discard pos.
int CVelEditCtrl::NextChar(TextPos& pos) const
{
    const char* t = pos.rec.text;
    const int n = pos.rec.length;
    const int w = doc_->Lines()->WrapWidth();
    if (pos.offset < n) {
        const bool wide = wideAt(t, pos.offset, n);
        const int tab = std::max(1, doc_->Lines()->TabWidth());
        pos.column += t[pos.offset] == '\t' ? tab - ((pos.column - 1) % tab) : wide ? 2 : 1;
        pos.offset += wide ? 2 : 1;
        pos.x = (pos.column - 1) * cellWidth_;
        if (pos.offset < n) {
            FillChar(pos);
            const int len = wideAt(t, pos.offset, n) ? 2 : 1;
            // Landing on the last character of a wrapped row is reported at once, because no end
            // mark follows it.
            return (pos.rec.flags & kLineLast) == 0 && pos.offset + len >= n ? 0xA : 0;
        }
        if ((pos.rec.flags & kLineLast) != 0) {
            FillChar(pos);
            return pos.column <= w ? 2 : 0xA;
        }
        pos.ch[0] = pos.ch[1] = 0;
        return kPosNoRight;
    }
    // Here pos is on the end mark or in the padding. This step doesn't look at the free caret
    // option, so Move checks that before calling.
    if (pos.column + 1 > w)
        return kPosNoRight;
    ++pos.column;
    pos.x = (pos.column - 1) * cellWidth_;
    pos.ch[0] = pos.ch[1] = 0;
    return pos.column == w ? 0x18 : 0x10;
}

int CVelEditCtrl::PrevChar(TextPos& pos) const
{
    if (pos.column <= 1)
        return kPosNoLeft;
    // Aiming one column to the left is enough for wide characters too: from column 3, target 2
    // falls in the second cell of a character at columns 1 and 2 and snaps to column 1. The mask
    // drops the row-end bits, which mean nothing for a move to the left.
    return SetColumn(true, pos, pos.column - 1, opt_.freeCaret != 0) & kPosColumnOne;
}

int CVelEditCtrl::NextLine(TextPos& pos) const
{
    if (!doc_->NextLine(pos.rec))
        return kPosNoDown;
    // The column in pos is the target on the new row. Move puts desiredColumn_ there first, so
    // that passing over a short row doesn't lose the original column.
    SetColumn(true, pos, pos.column, opt_.freeCaret != 0);
    return (pos.rec.flags & kLineDocEnd) != 0 ? kPosLastLine : 0;
}

int CVelEditCtrl::PrevLine(TextPos& pos) const
{
    if (!doc_->PrevLine(pos.rec))
        return kPosNoUp;
    SetColumn(true, pos, pos.column, opt_.freeCaret != 0);
    return pos.Line() == 1 ? kPosFirstLine : 0;
}

int CVelEditCtrl::NextBlock(TextPos& pos) const
{
    const int count = doc_->Lines()->Count();
    if (pos.Line() >= count)
        return kPosNoDown;
    const int step = std::max(1, opt_.pageLines);
    // Goes to the next multiple of the step, not a fixed distance: with 20 lines per page, row 1
    // leads to 20, and rows 20 and 25 both lead to 40. The last row caps the result.
    const int line = std::min(count, step * ((pos.Line() + step) / step));
    BindLine(pos, line);
    SetColumn(true, pos, desiredColumn_, opt_.freeCaret != 0);
    return line == count ? kPosLastLine : 0;
}

int CVelEditCtrl::PrevBlock(TextPos& pos) const
{
    if (pos.Line() <= 1)
        return kPosNoUp;
    const int step = std::max(1, opt_.pageLines);
    // Finds the nearest multiple of the step above the current row: with a step of 20, row 40
    // leads to 20, and row 15 gives 0, which is raised to 1.
    const int line = std::max(1, step * ((pos.Line() - 1) / step));
    BindLine(pos, line);
    SetColumn(true, pos, desiredColumn_, opt_.freeCaret != 0);
    return line == 1 ? kPosFirstLine : 0;
}

int CVelEditCtrl::LineStart(TextPos& pos) const
{
    if (pos.column == 1)
        return kPosNoLeft;
    SetColumn(true, pos, 1, false);
    return kPosColumnOne;
}

int CVelEditCtrl::LineEnd(TextPos& pos) const
{
    const int before = pos.column;
    // Passing false for the free caret makes this the end of the text even when the caret may
    // roam, so from the padding the move goes left.
    SetColumn(pos.ch[0] == 0, pos, INT_MAX, false);
    return pos.column == before ? kPosNoRight : kPosLineEnd;
}

int CVelEditCtrl::RightEdge(TextPos& pos) const
{
    const int before = pos.column;
    // Unlike LineEnd this honours the free caret, so on the last row of a paragraph it can run out
    // to the wrap width.
    SetColumn(false, pos, INT_MAX, opt_.freeCaret != 0);
    return pos.column == before ? kPosNoRight : kPosRightmost;
}

int CVelEditCtrl::DocStart(TextPos& pos) const
{
    if (pos.Line() == 1 && pos.column == 1)
        return kPosNoUp;
    BindLine(pos, 1);
    SetColumn(true, pos, 1, false);
    return kPosFirstLine;
}

int CVelEditCtrl::DocEnd(TextPos& pos) const
{
    // The test is for the end mark itself, so a free caret in the padding of the last row is still
    // brought back to it.
    if (pos.ch[0] == 26)
        return kPosNoDown;
    BindLine(pos, doc_->Lines()->Count());
    SetColumn(true, pos, INT_MAX, false);
    return kPosLastLine;
}

int CVelEditCtrl::NextPara(TextPos& pos) const
{
    if (!doc_->NextParaLine(pos.rec))
        return kPosNoPara;
    SetColumn(true, pos, 1, false);
    return 0;
}

int CVelEditCtrl::PrevPara(TextPos& pos) const
{
    if (!doc_->PrevParaLine(pos.rec))
        return kPosNoPara;
    SetColumn(true, pos, 1, false);
    return 0;
}

int CVelEditCtrl::NextLineStart(TextPos& pos) const
{
    if (!doc_->NextLine(pos.rec))
        return kPosNoDown;
    SetColumn(true, pos, 1, false);
    return (pos.rec.flags & kLineDocEnd) != 0 ? kPosLastLine : 0;
}

int CVelEditCtrl::PrevColumnStop(TextPos& pos) const
{
    if (pos.column <= 1)
        return kPosNoLeft;
    // The stops are columns 1, 21, 41 and so on. Subtracting 2 makes a caret standing on a stop go
    // to the one before: 41 gives 21, while 42 gives 41.
    const int target = pos.column > 20 ? ((pos.column - 2) / 20) * 20 + 1 : 1;
    return SetColumn(true, pos, target, opt_.freeCaret != 0) & kPosColumnOne;
}

int CVelEditCtrl::NextColumnStop(TextPos& pos) const
{
    // A wide character at column 20 also covers column 21, so a target of 21 would snap back to 20
    // and the move would be refused. The extra 1 makes the target 41 instead.
    const int d = pos.ch[1] != 0 ? 1 : 0;
    const int before = pos.column;
    const int r = SetColumn(false, pos, ((pos.column + 19 + d) / 20) * 20 + 1, opt_.freeCaret != 0);
    return pos.column == before ? kPosNoRight : r & (kPosLineEnd | kPosRightmost);
}

// Walks forward until just after a comma or full stop, to the first non-blank after a run of
// blanks, or to the head of the next row at a paragraph end. At the document end it returns
// without a refusal and without moving, so a caller that loops must compare positions.
int CVelEditCtrl::NextPhrase(TextPos& pos) const
{
    bool blankSeen = false;
    int result = 0;
    for (;;) {
        if (pos.ch[0] == 26)
            return result;
        if (pos.ch[0] == 13 || pos.ch[0] == 0) {
            const int r = NextLineStart(pos);
            return r >= kPosRefused ? result : r;
        }
        const char* t = pos.rec.text;
        const int n = pos.rec.length;
        const bool blank = isBlank(t, pos.offset, n);
        // Blanks belong to the phrase before them, and blankSeen is kept across wrapped rows so
        // that a run of blanks broken by wrapping still counts as one.
        if (blankSeen && !blank)
            return result;
        if (blank)
            blankSeen = true;
        // The bytes are copied before NextChar overwrites pos.ch, as the stop test concerns the
        // character being left.
        const unsigned char c = pos.ch[0], c2 = pos.ch[1];
        // In Shift-JIS these are the full-width comma and full stop, then the half-width comma and
        // full stop.
        const bool stop = (c == 0x81 && (c2 == 0x41 || c2 == 0x42)) || c == 0xA4 || c == 0xA1;
        const int r = NextChar(pos);
        if (r == kPosNoRight) { // end of a wrapped line
            const int next = NextLineStart(pos);
            if (next >= kPosRefused)
                return result;
            result = next;
        }
        if (stop) {
            // Punctuation at the end of a paragraph would leave the caret on the end mark, so the
            // step carries on to the next row.
            if (pos.ch[0] == 13) {
                const int next = NextLineStart(pos);
                return next >= kPosRefused ? result : next;
            }
            return result;
        }
    }
}

// Finds the earlier phrase by replaying NextPhrase from the head of the paragraph and keeping the
// last stop before pos. Both directions therefore share the same stops, at the cost of rescanning
// the paragraph.
int CVelEditCtrl::PrevPhrase(TextPos& pos) const
{
    if (pos.Line() == 1 && pos.column == 1)
        return kPosNoUp;
    TextPos walk = pos;
    doc_->ParaFirstLine(walk.rec);
    // At the very head of a paragraph there is nothing before pos to replay, so the walk starts in
    // the previous paragraph.
    if (walk.Line() == pos.Line() && pos.column == 1) {
        if (!doc_->PrevParaLine(walk.rec))
            doc_->ParaFirstLine(walk.rec);
    }
    SetColumn(true, walk, 1, false);
    TextPos last = walk;
    while (before(walk, pos)) {
        last = walk;
        TextPos next = walk;
        const int r = NextPhrase(next);
        // The equality test ends the loop when NextPhrase stands still on the document end mark
        // while pos lies in the padding to its right.
        if (r >= kPosRefused || samePos(next, walk))
            break;
        walk = next;
    }
    pos = last;
    return 0;
}

int CVelEditCtrl::GoToLine(TextPos& pos, int line) const
{
    // Asking for the current row leaves the column alone. The clamp needs a row count of at least
    // 1.
    if (line != pos.Line()) {
        BindLine(pos, std::clamp(line, 1, doc_->Lines()->Count()));
        SetColumn(true, pos, desiredColumn_, opt_.freeCaret != 0);
    }
    return 0;
}

// Turns a paragraph position into a grid position by counting cells up to its byte offset. An
// offset in the middle of a wide character rounds up to the next one: offset 1 in a leading
// two-byte character gives offset 2, column 3.
TextPos CVelEditCtrl::PosOfPara(VelParaPos pp) const
{
    TextPos pos;
    const VelDisplayPos dp = doc_->DisplayPosOf(pp);
    BindLine(pos, dp.line > 0 ? dp.line : 1);
    // the column of the byte offset
    const int tab = std::max(1, doc_->Lines()->TabWidth());
    const char* t = pos.rec.text;
    const int n = pos.rec.length;
    int col = 1, off = 0;
    while (off < n && off < dp.column) {
        const bool wide = wideAt(t, off, n);
        col += t[off] == '\t' ? tab - ((col - 1) % tab) : wide ? 2 : 1;
        off += wide ? 2 : 1;
    }
    // Bytes beyond the text count as one column each: with five single-cell characters and offset
    // 8, the column is 6 + 3 = 9, while the stored offset stays at 5.
    if (dp.column > n) // padded area
        col += dp.column - n;
    pos.column = col;
    pos.offset = std::min(off, n);
    pos.x = (col - 1) * cellWidth_;
    FillChar(pos);
    return pos;
}

VelParaPos CVelEditCtrl::ParaPosOf(const TextPos& pos) const
{
    // Only the byte offset is handed over, so a column in the padding is reduced to the end of the
    // text.
    return doc_->ParaPosOf({pos.Line(), pos.offset, pos.rec.node});
}

void CVelEditCtrl::GetCaretLineColumn(int* line, int* column) const
{
    if (opt_.countByParagraph != 0) {
        *line = doc_->Lines()->ParaOfLine(caret_.Line());
        *column = CVelLineList::ColumnsBefore(caret_.rec.node, caret_.column);
    } else {
        *line = caret_.Line();
        *column = caret_.column;
    }
}

// Counts whole rows only and gives at least 1, which keeps the paging and scrolling sums valid
// before the window has a size.
int CVelEditCtrl::VisibleLines() const { return std::max(1, (clientHeight_ - textTop_) / std::max(1, LinePitch())); }

int CVelEditCtrl::VisibleColumns() const { return std::max(1, (clientWidth_ - textLeft_) / std::max(1, cellWidth_)); }

// Maps a window point to the nearest grid position. The result bits say on which side the point
// left the text area: 0x10000 left, 0x20000 right, 0x40000 above, 0x80000 below.
int CVelEditCtrl::MouseHitTest(QPoint point, TextPos& pos, bool* past) const
{
    int result = 0;
    BindLine(pos, firstLine_);
    const int dy = point.y() - textTop_;
    if (dy < 0) {
        result |= 0x40000;
    } else {
        // Permits one row more than the fully visible ones, so a point on the cut-off bottom row
        // still finds its row. The next line stops at the end of the document.
        int rows = std::min(dy / std::max(1, LinePitch()), VisibleLines());
        rows = std::min(rows, doc_->Lines()->Count() - firstLine_);
        if (rows > 0)
            BindLine(pos, firstLine_ + rows);
        if (dy > clientHeight_ - textTop_)
            result |= 0x80000;
    }
    const int dx = point.x() - textLeft_;
    *past = false;
    if (dx < 0) {
        SetColumn(true, pos, 1, opt_.freeCaret != 0);
        result |= 0x10000;
    } else {
        const int target = dx / std::max(1, cellWidth_) + firstColumn_;
        SetColumn(true, pos, target, opt_.freeCaret != 0);
        // SetColumn has already limited the column to the row, so comparing it with the target
        // shows whether the point lay further right. The second half of a wide character doesn't
        // count: for columns 5 and 6, target 6 lands on 5, and 5 < 6 - 1 is false.
        if (dx > clientWidth_ - textLeft_)
            result |= 0x20000;
        *past = pos.column < target - (pos.ch[1] != 0 ? 1 : 0);
    }
    return result;
}

// ---- moves ----

int CVelEditCtrl::WindowPage(int command, TextPos& pos)
{
    const int v = VisibleLines();
    const int s = std::max(1, opt_.halfPage != 0 ? v / 2 : v);
    const int count = doc_->Lines()->Count();
    const int line = pos.Line();
    int target = line;
    if (command == VECMD_PAGEDOWN) {
        if (line >= count)
            return kPosNoDown;
        // True while rows remain below the view. With 20 visible rows, 50 in all and the view at
        // 21, a full page puts the view at 31, its last full position, and takes the caret from
        // row 25 to 45.
        if (count - firstLine_ >= v) {
            firstLine_ = std::min(firstLine_ + s, std::max(1, count - v + 1));
            target = std::min(line + s, count);
        } else {
            target = count;
        }
    } else {
        if (line <= 1)
            return kPosNoUp;
        if (firstLine_ == 1) {
            target = 1;
        } else if (firstLine_ > s) {
            firstLine_ -= s;
            target = std::max(1, line - s);
        } else {
            // Less than a page remains above, so the caret moves by just what the view can: with
            // the view at 6 and the caret at 10, they become 1 and 5.
            target = std::max(1, line - (firstLine_ - 1));
            firstLine_ = 1;
        }
    }
    BindLine(pos, target);
    SetColumn(true, pos, desiredColumn_, opt_.freeCaret != 0);
    return target == count ? kPosLastLine : target == 1 ? kPosFirstLine : 0;
}

// Works on a copy and stores it only on success, so a refusal leaves caret_, prevCaret_ and
// desiredColumn_ as they were. Callers compare the result with kPosRefused.
int CVelEditCtrl::Move(int command, bool doubleStep, bool updateView)
{
    TextPos pos = caret_;
    const bool freeCaret = opt_.freeCaret != 0;
    const int firstBefore = firstLine_;
    int r = 0;
    switch (command) {
    case VECMD_UP:
    case VECMD_DOWN: {
        pos.column = desiredColumn_;
        const bool up = command == VECMD_UP;
        r = up ? PrevLine(pos) : NextLine(pos);
        // While a held key is scrolling the view, each repeat takes two rows. Only a plain 0
        // permits the second, because a first or last row has already been reached otherwise.
        if (doubleStep && lastRepeatScrolled_ && r < kPosRefused && r == 0)
            r = up ? PrevLine(pos) : NextLine(pos);
        if (doubleStep && r >= kPosRefused && pos.Line() != caret_.Line())
            r = up ? kPosFirstLine : kPosLastLine;
        break;
    }
    case VECMD_LEFT:
        // The selection includes the character under the caret here. Staying put is the whole
        // move: UpdateSelection then clears caretAfter_ and draws the end back by one character.
        if (selActive_ && caretAfter_ && rangeMode_ == nullptr) {
            prevCaret_ = caret_;
            return caret_.column == 1 ? kPosColumnOne : 0;
        }
        r = PrevChar(pos);
        if (r == kPosNoLeft) {
            if (PrevLine(pos) >= kPosRefused)
                return kPosNoLeft;
            // Wrapping to the row above lands on its right edge, which is the wrap width on a
            // paragraph's last row if the caret is free.
            RightEdge(pos);
            r = 0;
        }
        break;
    case VECMD_RIGHT: {
        // Without a free caret the end mark is the last place on the row, so the move is turned
        // into a refusal that the next test converts to the head of the following row.
        const bool pastText = pos.offset >= pos.rec.length && (pos.rec.flags & kLineLast) != 0;
        r = pastText && !freeCaret ? kPosNoRight : NextChar(pos);
        if (r == kPosNoRight) {
            if (!doc_->NextLine(pos.rec))
                return kPosNoRight;
            r = SetColumn(true, pos, 1, false);
        }
        break;
    }
    case VECMD_PAGEUP:
    case VECMD_PAGEDOWN:
        if (opt_.pageLines > 0) {
            pos.column = desiredColumn_;
            r = command == VECMD_PAGEUP ? PrevBlock(pos) : NextBlock(pos);
        } else {
            r = WindowPage(command, pos);
        }
        break;
    case VECMD_LINEHOME:
    case VECMD_LEFTEDGE:
        r = LineStart(pos);
        break;
    case VECMD_LINEEND:
        r = LineEnd(pos);
        break;
    case VECMD_TEXTTOP:
        r = DocStart(pos);
        break;
    case VECMD_TEXTEND:
        r = DocEnd(pos);
        break;
    case VECMD_PREVPARA:
        r = PrevPara(pos);
        break;
    case VECMD_NEXTPARA:
        r = NextPara(pos);
        break;
    case VECMD_NEXTLINEHEAD:
        r = NextLineStart(pos);
        break;
    case VECMD_RIGHTEDGE:
        r = RightEdge(pos);
        break;
    case VECMD_LEFTSTEP:
        r = PrevColumnStop(pos);
        break;
    case VECMD_RIGHTSTEP:
        r = NextColumnStop(pos);
        break;
    case VECMD_PREVPHRASE:
        r = PrevPhrase(pos);
        break;
    case VECMD_NEXTPHRASE:
        r = NextPhrase(pos);
        break;
    default:
        return kPosRefused;
    }
    if (r >= kPosRefused)
        return r;
    if ((command == VECMD_LEFT || command == VECMD_RIGHT) && opt_.wrapTones != 0 && pos.Line() != caret_.Line() &&
        SpeechOn())
        say::PlayWrapTones();
    // The old caret must be saved first: speech, selection and partial repainting all work from
    // the pair prevCaret_ and caret_.
    prevCaret_ = caret_;
    caret_ = pos;
    // Vertical moves and paging keep the wished-for column, so going from column 30 across a row
    // of 5 characters comes back to column 30.
    if (command != VECMD_UP && command != VECMD_DOWN && command != VECMD_PAGEUP && command != VECMD_PAGEDOWN)
        desiredColumn_ = caret_.column;
    const bool windowPaging = (command == VECMD_PAGEUP || command == VECMD_PAGEDOWN) && opt_.pageLines <= 0;
    if (updateView) {
        HideCaret();
        if (windowPaging) // the paging placed the view itself
            UpdateScrollBars();
        else
            ScrollCaretIntoView();
        if (firstLine_ != firstBefore)
            RepaintAll();
        ShowCaret();
        // Read by the next repeat to decide between one row and two.
        if (doubleStep)
            lastRepeatScrolled_ = firstLine_ != firstBefore;
    }
    NotifyCursorStatus();
    return r;
}

void CVelEditCtrl::MoveCommand(int command, bool repeat)
{
    if (rangeMode_ != nullptr) {
        // Selection commands are numbered 100 above their plain counterparts, and
        // SelectMoveCommand subtracts it again.
        SelectMoveCommand(command + 100, repeat);
        return;
    }
    int r = 0;
    if (selActive_) {
        // The selection is dropped before moving, since Move treats the left key differently while
        // one is active. The view update is left out of Move because the old highlight has to be
        // repainted as well.
        ClearSelection();
        r = Move(command, false, false);
        EnsureVisibleOrRepaint();
        if (command <= VECMD_RIGHT && SpeechOn())
            say::SayRangeCleared();
    } else {
        ClearFindHighlight();
        r = Move(command, command <= VECMD_RIGHT && repeat && opt_.doubleStep != 0, true);
    }
    SpeakMove(command, r);
    if (command <= VECMD_RIGHT && repeat && r < kPosRefused) {
        const bool upDown = command == VECMD_UP || command == VECMD_DOWN;
        if ((upDown ? opt_.repeatUpDown : opt_.repeatLeftRight) != 0)
            startRepeatReading(this, command);
    }
}

void CVelEditCtrl::JumpCommand(int command) { MoveCommand(command, false); }

// Goes to the preceding character, crossing to the end of the row above from column 1. The
// selection code needs this because its ends are inclusive while the caret stands one beyond the
// last selected character.
void CVelEditCtrl::StepBack(TextPos& pos) const
{
    if (pos.column > 1) {
        SetColumn(true, pos, pos.column - 1, opt_.freeCaret != 0);
        return;
    }
    if (doc_->PrevLine(pos.rec))
        SetColumn(true, pos, INT_MAX, false);
}

// Rebuilds the selection from anchor_ and caret_ after a move. selStart_ is the anchor's side and
// selEnd_ the caret's, both inclusive, so in a backward selection selEnd_ comes before selStart_.
void CVelEditCtrl::UpdateSelection(int command)
{
    const bool wasActive = selActive_;
    selActive_ = true;
    if (selKind_ == 1) {
        // range-selection mode: from the anchor to the caret itself
        const bool forward = !before(caret_, anchor_);
        if (lineSelection_) {
            TextPos a = anchor_, c = caret_;
            if (forward) {
                SetColumn(true, a, 1, false);
                SetColumn(true, c, INT_MAX, false);
            } else {
                SetColumn(true, a, INT_MAX, false);
                SetColumn(true, c, 1, false);
            }
            selStart_ = a;
            selEnd_ = c;
            caretAfter_ = false;
        } else {
            selStart_ = anchor_;
            selEnd_ = caret_;
            // The caret is shown after its character when selecting forward, except on the
            // document end mark or while it is still on the anchor.
            caretAfter_ = forward && caret_.ch[0] != 26 && !samePos(caret_, anchor_);
        }
        return;
    }
    caretAfter_ = command == VECMD_SEL_LINEEND;
    if (lineSelection_) {
        TextPos a = anchor_, c = caret_;
        const bool forward = !before(caret_, anchor_);
        // Both ends are stretched outward to whole rows, so which one goes to column 1 depends on
        // the direction.
        SetColumn(true, a, forward ? 1 : INT_MAX, false);
        SetColumn(true, c, forward ? INT_MAX : 1, false);
        selStart_ = a;
        selEnd_ = c;
        return;
    }
    if (samePos(caret_, anchor_) && command != VECMD_SEL_LINEEND) {
        selActive_ = false;
        caretAfter_ = false;
        return;
    }
    if (!before(caret_, anchor_)) {
        selStart_ = anchor_;
        // The character just passed is the last one selected: with the anchor at column 3 and the
        // caret moved to 4, the selection is column 3 alone.
        if (command == VECMD_SEL_RIGHT)
            selEnd_ = prevCaret_;
        else if (command == VECMD_SEL_LINEEND)
            selEnd_ = caret_;
        else {
            selEnd_ = caret_;
            StepBack(selEnd_);
        }
    } else {
        // The character under the anchor is not part of a backward selection, so the start is one
        // before it: anchor 5 and caret 4 select column 4 alone. A selection that already runs
        // backward keeps its start.
        if (!(wasActive && before(selEnd_, selStart_))) {
            selStart_ = anchor_;
            StepBack(selStart_);
        }
        selEnd_ = caret_;
        if (command == VECMD_SEL_LINEEND) {
            // With the caret after the end of its row, the first selected character is at the head
            // of the next row. If that is the anchor, nothing lies between and the selection is
            // empty.
            TextPos below = caret_;
            below.column = 1;
            if (NextLine(below) < kPosRefused)
                selEnd_ = below;
            if (samePos(selEnd_, anchor_))
                selActive_ = false;
        }
    }
}

// The drag counterpart of UpdateSelection. The two past flags say that the press or the latest
// point lay right of the position found, so the character there is on the point's left.
void CVelEditCtrl::UpdateDragSelection()
{
    const bool wasActive = selActive_;
    selActive_ = true;
    caretAfter_ = false;
    if (dragPressPast_ && dragLastPast_ && dragPressLine_ == dragLastLine_ && !lineSelection_) {
        selActive_ = false;
        return;
    }
    if (samePos(caret_, anchor_) && !lineSelection_) {
        if (!dragPressPast_ && !dragLastPast_) {
            selActive_ = false;
            return;
        }
        // Just one of the two points lies beyond the character, so the drag has crossed it and it
        // alone is selected.
        selStart_ = selEnd_ = anchor_;
        return;
    }
    const bool forward = !before(caret_, anchor_);
    if (lineSelection_) {
        TextPos a = anchor_, c = caret_;
        SetColumn(true, a, forward ? 1 : INT_MAX, false);
        SetColumn(true, c, forward ? INT_MAX : 1, false);
        selStart_ = a;
        selEnd_ = c;
        return;
    }
    if (forward) {
        selStart_ = anchor_;
        // A press beyond the character leaves it out of a forward drag, so the selection starts on
        // the next row.
        if (dragPressPast_) {
            TextPos next = anchor_;
            if (NextLineStart(next) < kPosRefused)
                selStart_ = next;
        }
        selEnd_ = caret_;
        if (dragLastPast_) {
            // Stepping back is needed when the pointer is on a character that isn't included yet.
            // If start and end already coincide, it would put the end before the start.
            caretAfter_ = (caret_.rec.flags & kLineDocEnd) == 0;
        } else if (!samePos(selEnd_, selStart_)) {
            StepBack(selEnd_);
        }
    } else {
        if (!(wasActive && before(selEnd_, selStart_))) {
            selStart_ = anchor_;
            // Going backward from beyond the character, the anchor's own character is crossed and
            // stays included.
            if (!dragPressPast_)
                StepBack(selStart_);
        }
        selEnd_ = caret_;
        if (dragLastPast_) {
            caretAfter_ = true;
            TextPos below = caret_;
            below.column = 1;
            if (NextLine(below) < kPosRefused)
                selEnd_ = below;
            if (samePos(selEnd_, anchor_))
                selActive_ = false;
        }
    }
}

// Fixes the anchor on first use, moves the caret, then updates the selection before anything is
// drawn, which is why Move is told not to touch the view.
void CVelEditCtrl::SelectMoveCommand(int command, bool repeat)
{
    const int base = command - 100;
    if (!selActive_) {
        if (command <= VECMD_SEL_RIGHT && opt_.shiftSelection != 0 && rangeMode_ == nullptr) {
            StartRangeMode(command == VECMD_SEL_LEFT || command == VECMD_SEL_RIGHT ? 1 : 2);
            return;
        }
        anchor_ = caret_;
        lineSelection_ = false;
        caretAfter_ = false;
    }
    if (rangeMode_ != nullptr)
        rangeMode_->HideTip();
    ClearFindHighlight();
    // Taken before the move, because UpdateSelection overwrites selEnd_ and the speech below needs
    // the stretch between the old and new ends.
    const TextPos oldEnd = selEnd_;
    const bool hadSelection = selActive_;
    const bool oldAfter = caretAfter_;
    const int r = Move(base, command <= VECMD_SEL_RIGHT && repeat && opt_.doubleStep != 0, false);
    const bool refused = r >= kPosRefused;
    // Home and End can change the selection without moving the caret. End on the last character is
    // refused as a move, yet that character now has to be included, and Home has to undo it.
    if (!refused ||
        ((command == VECMD_SEL_LINEHOME || command == VECMD_SEL_LINEEND) && oldAfter != (command == VECMD_SEL_LINEEND)))
        UpdateSelection(command);
    HideCaret();
    ScrollCaretIntoView();
    RepaintAll();
    ShowCaret();
    if (!SpeechOn())
        return;
    if (command <= VECMD_SEL_RIGHT) {
        // A first selection has no meaningful old end, so hadSelection is required. The two ends
        // are then put in document order for copying, whichever way the caret went.
        if (selActive_ && !refused && (command == VECMD_SEL_UP || command == VECMD_SEL_DOWN) &&
            opt_.speakPassedOver != 0 && hadSelection) {
            TextPos a = oldEnd, b = selEnd_;
            if (before(b, a))
                std::swap(a, b);
            CVelByteBuffer text;
            text.Init(256, 1);
            doc_->CopyAt(a.rec, a.offset, b.rec, std::min(b.offset, std::max(0, b.rec.length)), text);
            say::SayText(std::string(text.Data(), static_cast<size_t>(text.Length())));
            return;
        }
        if (refused) { // beeps and pauses, and once more before the boundary word
            Beep();
            WaitWhileSpeaking(1);
        } else if (!selActive_) {
            say::SayRangeCleared();
        }
    }
    SpeakMove(base, r);
}

// ---- speech of moves ----

void CVelEditCtrl::SpeakMove(int command, int r)
{
    if (!SpeechOn())
        return;
    const TextPos& c = caret_;
    if (r >= kPosRefused) {
        Beep();
        WaitWhileSpeaking(1);
    }
    int line = 0, column = 0;
    GetCaretLineColumn(&line, &column);
    switch (command) {
    case VECMD_UP:
    case VECMD_DOWN:
        if (SpeechGetStatus(0x10001, 7, 0) != 0 && r < kPosRefused && c.Line() != prevCaret_.Line()) {
            if (c.rec.length == 0) {
                say::SayWord(say::kEmptyLine);
            } else if (opt_.readLineFromHead == 0 && (c.ch[0] == 0 || c.ch[0] == 13 || c.ch[0] == 26)) {
                say::SayCharAgain(c.Lead(), c.Trail(), true);
            } else {
                const int from = opt_.readLineFromHead != 0 ? 0 : c.offset;
                std::string text(c.rec.text + from, static_cast<size_t>(c.rec.length - from));
                if ((c.rec.flags & kLineLast) != 0 && (c.rec.flags & kLineDocEnd) == 0)
                    text += '\r';
                say::SayText(text);
            }
            return;
        }
        [[fallthrough]];
    case VECMD_LEFT:
    case VECMD_RIGHT:
        // A tab varies in width, so its column is spoken along with it.
        if ((command == VECMD_LEFT || command == VECMD_RIGHT) && c.ch[0] == '\t') {
            // The tests below run in order and just the first match is spoken: left edge, right
            // edge, top, then last row.
            say::SayCharNumber(c.Lead(), c.Trail(), c.column);
        } else if ((r & 0x10004) != 0) {
            say::SayCharThenWord(c.Lead(), c.Trail(), say::kLeftEnd);
        } else if ((r & 0x20008) != 0 || ((r & kPosLineEnd) != 0 && opt_.freeCaret == 0)) {
            say::SayCharThenWord(c.Lead(), c.Trail(), say::kRightEnd);
        } else if ((r & 0x40020) != 0) {
            say::SayCharThenWord(c.Lead(), c.Trail(), say::kTop);
        } else if ((r & 0x80040) != 0) {
            say::SayCharThenWord(c.Lead(), c.Trail(), say::kLast);
        } else {
            say::SayCharAgain(c.Lead(), c.Trail(), true);
        }
        return;
    case VECMD_LINEHOME:
        say::SayWordThenChar(say::kLineHead, c.Lead(), c.Trail());
        return;
    case VECMD_LINEEND:
        say::SayWordThenChar(say::kLineEnd, c.Lead(), c.Trail());
        return;
    case VECMD_NEXTLINEHEAD:
        say::SayWordThenChar(say::kNewLine, c.Lead(), c.Trail());
        return;
    case VECMD_LEFTEDGE:
        say::SayWordThenChar(say::kLeftEnd, c.Lead(), c.Trail());
        return;
    case VECMD_RIGHTEDGE:
        say::SayWordThenChar(say::kRightEnd, c.Lead(), c.Trail());
        return;
    case VECMD_LEFTSTEP:
        say::SayWordColumn(say::kLeft, column, c.Lead(), c.Trail());
        return;
    case VECMD_RIGHTSTEP:
        say::SayWordColumn(say::kRight, column, c.Lead(), c.Trail());
        return;
    case VECMD_PAGEUP:
        say::SayWordPosition(say::kBack, line, column, c.Lead(), c.Trail());
        return;
    case VECMD_PAGEDOWN:
        say::SayWordPosition(say::kNext, line, column, c.Lead(), c.Trail());
        return;
    case VECMD_TEXTTOP:
        say::SayWordPosition(say::kTopPosition, line, column, c.Lead(), c.Trail());
        return;
    case VECMD_TEXTEND:
        say::SayWordPosition(say::kLastPosition, line, column, c.Lead(), c.Trail());
        return;
    case VECMD_PREVPARA:
        say::SayWordPosition(say::kBackPara, line, column, c.Lead(), c.Trail());
        return;
    case VECMD_NEXTPARA:
        say::SayWordPosition(say::kNextPara, line, column, c.Lead(), c.Trail());
        return;
    case VECMD_PREVPHRASE:
    case VECMD_NEXTPHRASE:
        if (opt_.speakWholePhrase != 0) {
            // A refused move didn't update prevCaret_, so the stretch between the two carets would
            // belong to an earlier move.
            if (r >= kPosRefused) {
                say::SayCharAgain(c.Lead(), c.Trail(), true);
                return;
            }
            TextPos a = prevCaret_, b = caret_;
            if (before(b, a))
                std::swap(a, b);
            // The caret's own character starts the next phrase and is left out. If the caret
            // didn't move, the end now falls before the start, and a beep replaces the text.
            StepBack(b);
            if (!before(b, a)) {
                CVelByteBuffer text;
                text.Init(256, 1);
                doc_->CopyAt(a.rec, a.offset, b.rec, std::min(b.offset, b.rec.length), text);
                say::SayText(std::string(text.Data(), static_cast<size_t>(text.Length())));
            } else {
                SpeechBeep(1, 10, 0);
            }
            return;
        }
        say::SayWordPosition(command == VECMD_PREVPHRASE ? say::kBackPhrase : say::kNextPhrase, line, column, c.Lead(),
                             c.Trail());
        return;
    default:
        return;
    }
}

// ---- view ----

void CVelEditCtrl::RevealCaret()
{
    HideCaret();
    ScrollCaretIntoView();
    RepaintAll();
    ShowCaret();
    NotifyCursorStatus();
}

// Keeps the caret inside a comfort zone, columns l to r - 1 and rows t to b - 1, and shifts the
// view only when it leaves. It relies on prevCaret_ to know which rows need repainting.
void CVelEditCtrl::ScrollCaretIntoView()
{
    if (clientWidth_ <= 0 || clientHeight_ <= 0)
        return;
    const int v = VisibleLines();
    const int c = VisibleColumns();
    const int f = firstLine_, g = firstColumn_;
    const int n = caret_.Line(), k = caret_.column;
    int l, r, t, b;
    if (c <= 20) {
        // Narrow views get little or no margin, since it would use up too much of the width. At
        // the first column none is needed because nothing is hidden to the left.
        l = (c >= 6 && g != 1) ? g + 1 : g;
        r = c < 2 ? g + 1 : g + c - 1;
    } else {
        l = g != 1 ? g + 2 : g;
        r = opt_.wrapWidth == 0 ? g + c - 1 : g + c - 2;
    }
    // Low windows and drags use the full height. Otherwise the lowest two visible rows, and the
    // top one once scrolled, trigger scrolling early so the user sees some context.
    if (v <= 10 || dragging_) {
        t = f;
        b = v < 2 ? f + 1 : f + v;
    } else {
        t = f != 1 ? f + 1 : f;
        b = f + v - 2;
    }
    const bool comfortable = l <= k && k < r && t <= n && n < b;
    if (comfortable) {
        if (selActive_ || caret_.Line() != prevCaret_.Line())
            RepaintLines(std::min(prevCaret_.Line(), n), std::max(prevCaret_.Line(), n));
        else if (opt_.showRuler != 0)
            RepaintLines(0, 0);
        return;
    }
    // Sideways scrolling goes 8 columns further than needed, so typing doesn't shift the view at
    // each character. With 80 columns and the caret at 80, the first column becomes 80 + 8 - 80 =
    // 8.
    const int step = c <= 16 ? 1 : 8;
    if (k >= r)
        firstColumn_ = std::max(1, k + step - c);
    else if (k < l)
        firstColumn_ = std::max(1, k - step);
    if (v <= 1)
        firstLine_ = n;
    else if (n >= b)
        firstLine_ = f + (n - b + 1);
    else if (n < t)
        firstLine_ = std::max(1, f - (t - n));
    if (!drawing_)
        return;
    // A one-row scroll can shift the existing picture, leaving the two caret rows and the
    // uncovered edge to repaint. Sideways shifts, larger jumps and selections need a full repaint.
    if (firstLine_ != f && firstColumn_ == g && std::abs(firstLine_ - f) == 1 && v > 4 && !selActive_) {
        host_->ScrollContents(0, (f - firstLine_) * LinePitch(), QRect(0, textTop_, clientWidth_, clientHeight_));
        RepaintLines(std::min(prevCaret_.Line(), n), std::max(prevCaret_.Line(), n));
        // Scrolling down exposes the bottom row and scrolling up the top one. One row more is
        // repainted, which at the bottom covers a partly visible row.
        const int uncovered = firstLine_ > f ? firstLine_ + v - 1 : firstLine_;
        RepaintLines(uncovered, uncovered + 1);
    } else {
        RepaintAll();
    }
    UpdateScrollBars();
}
