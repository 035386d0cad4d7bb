// Edit operations of the document: display positions in, paragraph list and display lines
// updated, display positions out; and the character conversions of a range.

#include "editor/SjisText.h"
#include "editor/VelByteBuffer.h"
#include "editor/VelEditDoc.h"

namespace {

void put1(CVelByteBuffer& out, unsigned b)
{
    const char c = static_cast<char>(b);
    out.Append(&c, 1);
}

// Writes the high byte first, so 0x8140 goes out as 81 40, the lead byte before the trail byte.
void put2(CVelByteBuffer& out, unsigned code)
{
    const char c[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
    out.Append(c, 2);
}

// Converts the characters of text[from, to) by kind.
void convertSpan(const char* text, int from, int to, int kind, CVelByteBuffer& out)
{
    for (int i = from; i < to;) {
        const char* p = text + i;
        // The classifier packs two results: the byte width in the high half and the class bits in
        // the low half.
        const unsigned info = SjisCharClass(p);
        const int width = static_cast<int>(info >> 16);
        const unsigned cls = info & 0xFFFF;
        const auto b0 = static_cast<unsigned char>(p[0]);
        if (width == 0) { // control bytes and stray high bytes are copied
            out.Append(p, 1);
            ++i;
            continue;
        }
        const unsigned code = width == 2 ? (b0 << 8) | static_cast<unsigned char>(p[1]) : b0;
        int used = width;
        // A branch that converts nothing clears this flag, and the original bytes are then copied
        // after the switch. No character is dropped, even for an unknown kind.
        bool done = true;
        switch (kind) {
        case kConvAsciiToHalf:
            if ((cls & 0x70) && width == 2) {
                if (const unsigned r = SjisAsciiToHalf(code))
                    put1(out, r);
                else
                    done = false;
            } else {
                done = false;
            }
            break;
        case kConvAsciiToFull:
            if ((cls & 0x70) && width == 1) {
                if (const unsigned r = SjisAsciiToFull(code))
                    put2(out, r);
                else
                    done = false;
            } else {
                done = false;
            }
            break;
        case kConvKanaToHalf:
            if ((cls & kClassKatakana) && width == 2) {
                if (const unsigned r = SjisKanaToHalf(code)) {
                    // One full-width kana can become two half-width bytes, packed with the first
                    // in the low byte: a result of 0xDEB6 is written as B6 DE, the kana and then
                    // its voicing mark.
                    put1(out, r & 0xFF);
                    if (r > 0xFF)
                        put1(out, r >> 8);
                } else {
                    done = false;
                }
            } else {
                done = false;
            }
            break;
        case kConvKanaToFull:
            if ((cls & kClassKatakana) && width == 1) {
                const auto b1 = static_cast<unsigned char>(p[1]);
                unsigned r = 0;
                // A half-width kana followed by a voiced (DE) or semi-voiced (DF) mark is first
                // looked up as a pair, B6 DE as 0xDEB6, and both bytes are consumed on success. If
                // the pair has no full-width form, the kana is converted alone and the mark gets
                // its own pass. A mark lying outside the range is never absorbed.
                if (i + 1 < to && (b1 == 0xDE || b1 == 0xDF) && (r = SjisKanaToFull(b0 | (b1 << 8))) != 0)
                    used = 2;
                else
                    r = SjisKanaToFull(b0);
                if (r != 0)
                    put2(out, r);
                else
                    done = false;
            } else {
                done = false;
            }
            break;
        case kConvSpaceToHalf:
        case kConvSpaceToFull:
            // Width is not tested, so a space that already has the target form is simply written
            // again.
            if (cls == kClassSpace) {
                if (kind == kConvSpaceToHalf)
                    put1(out, ' ');
                else
                    put2(out, 0x8140);
            } else {
                done = false;
            }
            break;
        case kConvUpper:
            // Half-width letters differ by 0x20 between cases, full-width ones by 0x21: 0x8281
            // becomes 0x8260.
            if (width == 1 && b0 >= 'a' && b0 <= 'z')
                put1(out, b0 - 0x20);
            else if (width == 2 && code >= 0x8281 && code <= 0x829A)
                put2(out, code - 0x21);
            else
                done = false;
            break;
        case kConvLower:
            if (width == 1 && b0 >= 'A' && b0 <= 'Z')
                put1(out, b0 + 0x20);
            else if (width == 2 && code >= 0x8260 && code <= 0x8279)
                put2(out, code + 0x21);
            else
                done = false;
            break;
        default:
            done = false;
            break;
        }
        if (!done)
            out.Append(p, width);
        // Differs from the character's width only when a kana and its mark were merged.
        i += used;
    }
}

} // namespace

void CVelEditDoc::ParaStart(const VelLineRecord& rec, CVelLineNode** first, int* firstLine, int* paraNo) const
{
    CVelLineNode* n = rec.node;
    int line = rec.line;
    while (n->start != 0) {
        n = n->prev;
        --line;
    }
    *first = n;
    *firstLine = line;
    *paraNo = lineList_->ParaOfLine(line);
}

// An offset on a wrap boundary belongs to the following line: with lines of 10 and 5 bytes, offset
// 10 gives column 0 of the second line. The paragraph's last line takes everything beyond, so
// offset 20 gives column 10 there.
VelDisplayPos CVelEditDoc::PosInPara(CVelLineNode* first, int firstLineNo, int offset) const
{
    CVelLineNode* n = first;
    int line = firstLineNo;
    while (n->next != nullptr && n->next->para == n->para && offset >= n->start + n->length) {
        n = n->next;
        ++line;
    }
    return {line, offset - n->start, n};
}

VelParaPos CVelEditDoc::ParaPosOf(const VelDisplayPos& pos) const
{
    // The node is optional and looked up by line number when null. When it is given, it must match
    // pos.line, because the paragraph number is still taken from the line.
    CVelLineNode* node = pos.node != nullptr ? pos.node : lineList_->LineNode(pos.line);
    if (node == nullptr)
        return {};
    return {lineList_->ParaOfLine(pos.line), node->start + pos.column};
}

VelDisplayPos CVelEditDoc::DisplayPosOf(VelParaPos pos) const
{
    const VelLinePos lp = lineList_->ParaToLinePos(pos);
    return {lp.line, lp.column, lineList_->LineNode(lp.line)};
}

// end.para must name an existing paragraph when the offset is positive. With 5 bytes of text, an
// end at 9 steps back to 8, while an end at 5 after a double-byte character steps back to 3.
VelParaPos CVelEditDoc::LastCharBefore(VelParaPos end) const
{
    if (end.offset <= 0) {
        const CVelParaNode* prev = paraList_->GetNode(end.para - 1);
        return {end.para - 1, prev != nullptr ? prev->text.Length() : 0};
    }
    const CVelParaNode* node = paraList_->GetNode(end.para);
    const int offset = end.offset < node->text.Length() ? end.offset : node->text.Length();
    if (offset < end.offset) // padded area: the position before is a column, not a character
        return {end.para, end.offset - 1};
    // A value above 0xFF means a double-byte character, so the step is two bytes and never lands
    // on a trail byte.
    const unsigned ch = SjisCharBefore(node->text.Text(), offset);
    return {end.para, offset - (ch > 0xFF ? 2 : 1)};
}

int CVelEditDoc::InsertAt(const VelLineRecord& rec, int column, const char* bytes, int count, VelEditResult* result)
{
    // The undo pointer is supplied by the caller inside result, so it has to survive the reset.
    CVelByteBuffer* undo = result->undo;
    *result = {};
    result->undo = undo;
    if (count <= 0)
        return 0;
    // Called after the empty case has returned and before any list is touched, so the hook sees
    // the old text and runs only for a real insertion.
    BeforeChange();
    CVelLineNode* first = nullptr;
    int firstLine = 0, paraNo = 0;
    // Must come before the edit, while the line nodes still describe the old text. Lines above the
    // paragraph do not move, so firstLine and paraNo stay valid afterwards.
    ParaStart(rec, &first, &firstLine, &paraNo);
    CVelParaNode* para = rec.node->para;
    VelListPos s, e;
    result->repaint = paraList_->InsertText(para, rec.node->start + column, bytes, count, &s, &e);
    // Rewraps from the edited paragraph through the one where the insertion ends. Use the returned
    // node from here on, not the old first line.
    CVelLineNode* newFirst = lineList_->UpdateAfterInsert(first, para, e.node);
    lineList_->SeedCache(firstLine, paraNo, newFirst);
    paraList_->SeedCache(paraNo, para);
    result->start = PosInPara(newFirst, firstLine, s.offset);
    CVelLineNode* n = newFirst;
    int line = firstLine;
    // Inserted line breaks put the end in a later paragraph; its first line is found by counting
    // display lines forward.
    while (n->para != e.node) {
        n = n->next;
        ++line;
    }
    result->end = PosInPara(n, line, e.offset);
    return 1;
}

// The end position is inclusive, so equal start and end offsets do not mean an empty range.
// Returns 1 after a deletion and 0 when nothing is to be removed; in that case the hook is not
// called.
int CVelEditDoc::DeleteAt(const VelLineRecord& startRec, int startColumn, const VelLineRecord& endRec, int endColumn,
                          VelEditResult* result)
{
    CVelByteBuffer* undo = result->undo;
    *result = {};
    result->undo = undo;
    if (endRec.line < startRec.line) // a reversed range removes nothing
        return 0;
    CVelParaNode* startPara = startRec.node->para;
    CVelParaNode* endPara = endRec.node->para;
    const int startOffset = startRec.node->start + startColumn;
    const int endOffset = endRec.node->start + endColumn;
    if (startPara == endPara) {
        const int len = startPara->text.Length();
        // An end at or past the text length takes in the line end. With 5 bytes of text and both
        // offsets at 5, there is nothing to delete in the last paragraph, but in any other one the
        // break to the next paragraph is.
        const bool nothing =
            endOffset < len ? endOffset < startOffset : startPara->next == nullptr && startOffset >= len;
        if (nothing)
            return 0;
    }
    BeforeChange();
    CVelLineNode* first = nullptr;
    int firstLine = 0, paraNo = 0;
    ParaStart(startRec, &first, &firstLine, &paraNo);
    VelListPos s;
    CVelParaNode* lastAffected = nullptr;
    result->repaint = paraList_->DeleteRange(startPara, startOffset, endPara, endOffset, &s, &lastAffected, undo);
    // The display lines are rebuilt for the paragraph that DeleteRange reports as holding the
    // start position, and the caches and the resulting position follow that node too.
    CVelLineNode* newFirst = lineList_->UpdateAfterDelete(first, s.node);
    lineList_->SeedCache(firstLine, paraNo, newFirst);
    paraList_->SeedCache(paraNo, s.node);
    result->start = PosInPara(newFirst, firstLine, s.offset);
    return 1;
}

// A display column becomes a paragraph offset by adding the line's start: column 5 on a line
// starting at 80 is offset 85.
void CVelEditDoc::CopyAt(const VelLineRecord& startRec, int startColumn, const VelLineRecord& endRec, int endColumn,
                         CVelByteBuffer& out) const
{
    paraList_->CopyRange(startRec.node->para, startRec.node->start + startColumn, endRec.node->para,
                         endRec.node->start + endColumn, out);
}

int CVelEditDoc::LengthAt(const VelLineRecord& startRec, int startColumn, const VelLineRecord& endRec,
                          int endColumn) const
{
    return paraList_->RangeLength(startRec.node->para, startRec.node->start + startColumn, endRec.node->para,
                                  endRec.node->start + endColumn);
}

// Leaves the document unchanged and replaces the contents of out with the converted range,
// paragraphs separated by a single CR.
void CVelEditDoc::ConvertChars(const VelLineRecord& startRec, int startColumn, const VelLineRecord& endRec,
                               int endColumn, int kind, CVelByteBuffer& out) const
{
    out.Reset();
    CVelParaNode* endPara = endRec.node->para;
    const int endOffset = endRec.node->start + endColumn;
    for (CVelParaNode* p = startRec.node->para; p != nullptr; p = p->next) {
        const CVelParaText& t = p->text;
        int from = p == startRec.node->para ? startRec.node->start + startColumn : 0;
        // A start column beyond the end of the text yields an empty span instead of reading past
        // it.
        if (from > t.Length())
            from = t.Length();
        int to = t.Length();
        const bool endsInside = p == endPara && endOffset < t.Length();
        // The end is inclusive, so the character there is taken whole: an end at 4 on a
        // double-byte character gives 6.
        if (endsInside)
            to = endOffset + SjisCharLen(t.Text() + endOffset);
        convertSpan(t.Text(), from, to, kind, out);
        if (endsInside)
            return;
        // Comes before the end test so that a range reaching the end of its last paragraph
        // includes that break too; the document's final paragraph has none.
        if (p->next != nullptr)
            out.Append("\r", 1);
        if (p == endPara)
            return;
    }
}
