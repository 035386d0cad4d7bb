// The find engine of the editor: text search (byte for byte or folded) and pattern search across
// paragraphs in either direction, the found match's highlight and view, and the replace run.

#include "editor/EditPhrases.h"
#include "editor/SjisText.h"
#include "editor/VelEditor.h"
#include "platform/codepage/CodePage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

using namespace tv::edit;

namespace {

// Paragraphs this long are passed over by the pattern search.
constexpr int kPatternParaLimit = 32766;

// An empty match is recognised throughout by its start comparing equal to its exclusive end.
bool operator==(VelParaPos a, VelParaPos b) { return a.para == b.para && a.offset == b.offset; }

// Last occurrence starting at or before `limit` (a character boundary search over the whole text).
int findLastAtOrBefore(const char* text, int n, int limit, const std::string& needle)
{
    // The scan walks whole characters from the start of the text and lets a later hit overwrite an
    // earlier one. Stepping backwards by bytes could stop on the second byte of a two-byte
    // character and report a false match. Overlapping hits count: in "aaa" with needle "aa" and
    // limit 2, hits at 0 and 1 are seen and 1 is returned.
    int found = -1;
    const int size = static_cast<int>(needle.size());
    for (int i = 0; i < n && i <= limit;) {
        if (i + size <= n && std::memcmp(text + i, needle.data(), needle.size()) == 0)
            found = i;
        i += SjisCharLen(text + i);
    }
    return found;
}

// First occurrence at or after from, as an offset from the start of the whole text rather than
// from the search start; -1 when there is none. A start equal to n is let through and searches an
// empty remainder.
int findFirstFrom(const char* text, int n, int from, const std::string& needle)
{
    if (from > n)
        return -1;
    const char* p = SjisFind(text + from, n - from, needle.data(), static_cast<int>(needle.size()));
    return p != nullptr ? static_cast<int>(p - text) : -1;
}

} // namespace

int CVelEditor::ParaCount() const { return doc_->Paras()->Count(); }

std::string CVelEditor::ParaText(int para) const
{
    const CVelParaNode* node = doc_->Paras()->GetNode(para);
    if (node == nullptr)
        return {};
    return std::string(node->text.Text(), static_cast<size_t>(node->text.Length()));
}

// Tells whether a folded search would give the same result as a byte comparison, so that FindText
// can take the cheaper path. One single-byte character, or one two-byte code below 0x8397, is
// enough to answer false: 0x82A0 (hiragana) needs folding, 0x889F (a kanji) does not. Empty text
// also answers false.
bool CVelEditor::NeedsNoFolding(const std::string& text)
{
    if (text.empty())
        return false;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (SjisCharLen(text.c_str() + i) != 2)
            return false;
        if (((c << 8) | static_cast<unsigned char>(text[i + 1])) < 0x8397)
            return false;
        i += 2;
    }
    return true;
}

// One character right; at a paragraph's end, the next paragraph's start.
void CVelEditor::StepForward(VelParaPos& pos) const
{
    const CVelParaNode* node = doc_->Paras()->GetNode(pos.para);
    if (node != nullptr && pos.offset < node->text.Length()) {
        pos.offset += SjisCharLen(node->text.Text() + pos.offset);
        return;
    }
    // The new paragraph number may lie one past the last paragraph; SearchStart compares it with
    // the count before it is used.
    ++pos.para;
    pos.offset = 0;
}

// One character left; from a paragraph's start it goes to the end of the previous paragraph,
// behind its last character. Returns false and leaves pos alone at the very start of the text.
bool CVelEditor::StepBackward(VelParaPos& pos) const
{
    if (pos.offset > 0) {
        const CVelParaNode* node = doc_->Paras()->GetNode(pos.para);
        const std::string t(node->text.Text(), static_cast<size_t>(node->text.Length()));
        const unsigned before = SjisCharBefore(t.c_str(), std::min(pos.offset, static_cast<int>(t.size())));
        // SjisCharBefore gives a value above 0xFF for a two-byte character, so the offset moves
        // back by two and does not land between its bytes.
        pos.offset -= before > 0xFF ? 2 : 1;
        if (pos.offset < 0)
            pos.offset = 0;
        return true;
    }
    if (pos.para <= 1)
        return false;
    --pos.para;
    pos.offset = doc_->Paras()->GetNode(pos.para)->text.Length();
    return true;
}

bool CVelEditor::SearchStart(VelParaPos& pos, int count, bool forward, bool skipCurrent) const
{
    // The count must be at least 1, as std::clamp needs ordered bounds; both searches return
    // before this call when there are no paragraphs. The offset is not limited here, the callers
    // cut it to the paragraph's length.
    pos.para = std::clamp(pos.para, 1, count);
    if (!skipCurrent)
        return true;
    if (forward) {
        StepForward(pos);
        return pos.para <= count;
    }
    return StepBackward(pos);
}

const CVelEditor::SearchedPara& CVelEditor::Searched(const CVelParaNode* node)
{
    SearchedPara& p = searched_;
    const unsigned generation = doc_->Paras()->Generation();
    // Both the node and the generation are compared, because a node at the same address can hold
    // other text after an edit. The returned reference is to the one shared buffer, so it holds
    // its text only until a call for another node or after a change.
    if (p.node != node || p.generation != generation) {
        p.node = node;
        p.generation = generation;
        p.text.assign(node->text.Text(), static_cast<size_t>(node->text.Length()));
        p.text.push_back(node->next == nullptr ? '\x1A' : '\n');
    }
    return p;
}

// Walks the paragraph list from the start position and returns 1 at the first paragraph with a
// hit, writing start and end; on 0 they stay unset. A text match lies within one paragraph, unlike
// a pattern match, which can take the line end.
int CVelEditor::FindText(VelParaPos pos, const std::string& text, bool forward, bool skipCurrent, bool exact,
                         VelParaPos* start, VelParaPos* end)
{
    const int count = ParaCount();
    if (text.empty() || count == 0)
        return 0;
    if (!SearchStart(pos, count, forward, skipCurrent))
        return 0;
    const bool folding = !exact && !NeedsNoFolding(text);
    // The prepared needle is kept between calls and rebuilt when the text differs, so repeated
    // searches for the same words, as in a replace run, do not prepare it again.
    if (folding && foldedNeedle_.text() != text)
        foldedNeedle_ = tv::edit::FoldedNeedle(text);
    CVelParaNode* node = doc_->Paras()->GetNode(pos.para);
    // The start offset applies to the first paragraph looked into. An offset of -1 stands for "no
    // limit" in a backward search and is turned into the largest value below.
    int offset = std::min(pos.offset, node->text.Length());
    for (int para = pos.para; node != nullptr; node = forward ? node->next : node->prev, para += forward ? 1 : -1) {
        const char* source = node->text.Text();
        const int length = node->text.Length();
        int at = -1;
        int sourceStart = 0, sourceEnd = 0;
        if (folding) {
            const std::string_view paragraph(source, static_cast<size_t>(length));
            const auto match =
                forward ? foldedNeedle_.findFirst(paragraph, static_cast<size_t>(offset))
                        : foldedNeedle_.findLast(paragraph, offset < 0 ? SIZE_MAX : static_cast<size_t>(offset));
            if (match) {
                at = sourceStart = static_cast<int>(match->start);
                // The end comes from the match and not from the needle's size, since folded text
                // can match a source of a different byte length. The exact branch can simply add
                // the needle's size.
                sourceEnd = static_cast<int>(match->end);
            }
        } else {
            at = forward ? findFirstFrom(source, length, offset, text)
                         : findLastAtOrBefore(source, length, offset < 0 ? INT32_MAX : offset, text);
            sourceStart = at;
            sourceEnd = at + static_cast<int>(text.size());
        }
        if (at >= 0) {
            *start = {para, sourceStart};
            *end = {para, std::min(sourceEnd, length)};
            return 1;
        }
        offset = forward ? 0 : -1; // the following paragraphs whole
    }
    return 0;
}

// Like FindText, but with a compiled pattern matched against the paragraph plus its end character.
// A pattern that does not compile gives 0, the same answer as no match.
int CVelEditor::FindPattern(VelParaPos pos, const std::string& pattern, bool forward, bool skipCurrent,
                            VelParaPos* start, VelParaPos* end)
{
    const int count = ParaCount();
    if (count == 0 || regex_.Compile(pattern.c_str()) == 0)
        return 0;
    if (!SearchStart(pos, count, forward, skipCurrent))
        return 0;
    CVelParaNode* node = doc_->Paras()->GetNode(pos.para);
    int offset = std::min(pos.offset, node->text.Length());
    for (int para = pos.para; node != nullptr; node = forward ? node->next : node->prev, para += forward ? 1 : -1) {
        const int length = node->text.Length();
        if (length < kPatternParaLimit) {
            const std::string& buffer = Searched(node).text;
            const char* text = buffer.c_str();
            const int size = static_cast<int>(buffer.size());
            int matchLength = 0;
            const char* m = nullptr;
            if (forward) {
                // The full text and a start offset are passed, rather than a shortened text, so
                // the result points into the same buffer and its offset needs no correction.
                m = regex_.Match(text, size, &matchLength, offset);
            } else {
                const int limit = offset < 0 ? length : offset;
                int from = 0;
                int lastLength = 0;
                // The last match at or before the limit is found by running forward matches, each
                // search starting one character after the previous match's start. In "abab" with
                // pattern "ab" and limit 2, the matches at 0 and 2 are seen and 2 wins; with limit
                // 1 the loop stops at the second and keeps 0.
                for (const char* c = regex_.Match(text, size, &lastLength, from); c != nullptr && c - text <= limit;
                     c = regex_.Match(text, size, &lastLength, from)) {
                    m = c;
                    matchLength = lastLength;
                    from = static_cast<int>(c - text) + SjisCharLen(c);
                    // A match may start on the end character itself, at offset length; one step
                    // further nothing is left to search.
                    if (from > length)
                        break;
                }
            }
            if (m != nullptr) {
                const int s = static_cast<int>(m - text);
                const int e = s + matchLength;
                *start = {para, std::min(s, length)};
                // For a paragraph "abc" of length 3, a match of "c" and the LF runs from 2 to 4.
                // As 4 is beyond the length, the exclusive end becomes offset 0 of the next
                // paragraph. In the last paragraph there is none, so the end is cut to the length.
                if (e > length && node->next != nullptr)
                    *end = {para + 1, 0}; // the match took the line end
                else
                    *end = {para, std::min(e, length)};
                return 1;
            }
        }
        offset = forward ? 0 : -1;
    }
    return 0;
}

// Looks from the start of the following paragraph onwards, so the hit may lie in a later one. The
// first character there is not skipped. On failure pos keeps its value.
int CVelEditor::FindPatternInNextPara(VelParaPos& pos, const std::string& pattern)
{
    if (pos.para >= ParaCount())
        return 0;
    VelParaPos s, e;
    if (!FindPattern({pos.para + 1, 0}, pattern, true, false, &s, &e))
        return 0;
    pos = s;
    return 1;
}

int CVelEditor::FindPatternInPrevPara(VelParaPos& pos, const std::string& pattern)
{
    if (pos.para <= 1)
        return 0;
    VelParaPos s, e;
    const int prev = pos.para - 1;
    // The search begins at the end of the previous paragraph, so its last match is the one found
    // first; earlier paragraphs follow if it has none.
    if (!FindPattern({prev, doc_->Paras()->GetNode(prev)->text.Length()}, pattern, false, false, &s, &e))
        return 0;
    pos = s;
    return 1;
}

void CVelEditor::ClearFindHighlight()
{
    if (!findHighlight_)
        return;
    findHighlight_ = false;
    RepaintAll();
}

// The range to paint and its colour pair. A running reading takes precedence: while it has no
// chunk to show, nothing is highlighted, even if a found match is still set. The stored ends are
// exclusive, while the caller gets the last character itself, hence LastCharBefore.
bool CVelEditor::HighlightRange(VelParaPos* first, VelParaPos* last, int* pair) const
{
    VelParaPos a, b;
    if (readingActive_ && reading_ != nullptr) {
        if (!ReadingChunk(&a, &b) || a == b)
            return false;
        *pair = PairReading;
    } else if (findHighlight_ && !(matchStart_ == matchEnd_)) {
        a = matchStart_;
        b = matchEnd_;
        *pair = PairFound;
    } else {
        return false;
    }
    *first = a;
    *last = doc_->LastCharBefore(b);
    return true;
}

// Scrolls so that a match beyond the middle of the window in the search direction comes to the
// middle, leaving following text in view. Does nothing once the highlight is off; an empty match
// loses its highlight but is still scrolled to.
void CVelEditor::ShowMatch(bool forward)
{
    if (!findHighlight_)
        return;
    if (matchStart_ == matchEnd_)
        findHighlight_ = false;
    const bool was = drawing_;
    // Drawing is held off while the first line may change twice, so that one repaint shows the
    // final position. The former state is put back rather than set to true, because a caller may
    // have switched drawing off.
    drawing_ = false;
    ScrollCaretIntoView();
    const int v = VisibleLines();
    const int m = firstLine_ + v / 2;
    const int line = caret_.Line();
    const int lines = doc_->Lines()->Count();
    if (forward && line > m)
        firstLine_ = std::min(firstLine_ + (line - m), std::max(1, lines - v + 1));
    else if (!forward && line < m && firstLine_ > 1)
        firstLine_ = std::max(1, firstLine_ - (m - line));
    drawing_ = was;
    RepaintAll();
    ShowCaret();
    UpdateScrollBars();
}

void CVelEditor::PresentMatch(VelParaPos start, VelParaPos end, bool forward)
{
    // The match fields must be set before ShowMatch, which tests them, and the caret must be on
    // the match before SpeakFound, which reads from the caret.
    findHighlight_ = true;
    matchStart_ = start;
    matchEnd_ = end;
    MoveCaretTo(start);
    ShowMatch(forward);
    NotifyCursorStatus();
    SpeakFound();
}

void CVelEditor::SpeakFound()
{
    if (!SpeechOn())
        return;
    if (opt_.positionAfterFind != 0)
        ReadCursorPosition();
    if (opt_.readAfterFind != 0) {
        const VelLineRecord& rec = caret_.rec;
        if (rec.length == 0) {
            say::SayWord(say::kEmptyLine);
            return;
        }
        // Speaks from the caret to the end of its display line. The offset is cut to the line's
        // length, since a negative difference turned into size_t would be a huge count.
        std::string text(rec.text + std::min(caret_.offset, rec.length),
                         static_cast<size_t>(rec.length - std::min(caret_.offset, rec.length)));
        // The spoken word for a line break is added when kLineLast is set without kLineDocEnd. It
        // is converted with sj because the line's text is in the editor's code page.
        if ((rec.flags & kLineLast) != 0 && (rec.flags & kLineDocEnd) == 0) {
            text += ' ';
            text += tv::cp::sj(std::string(say::kNewLine));
        }
        say::SayText(text);
    } else {
        say::SayChar(caret_.Lead(), caret_.Trail());
    }
}

// Searches from the caret with the current character skipped, so that repeating the same search
// moves on instead of finding the match the caret stands on. Returns 1 when found; otherwise it
// beeps, drops the old highlight and returns 0. The search terms are remembered in both cases.
int CVelEditor::Find(const std::string& text, bool forward, bool exact, bool pattern)
{
    const bool hadSelection = HasSelection();
    ClearSelection();
    VelParaPos s, e;
    const VelParaPos from = ParaPosOf(caret_);
    const int found =
        pattern ? FindPattern(from, text, forward, true, &s, &e) : FindText(from, text, forward, true, exact, &s, &e);
    lastFind_ = text;
    lastExact_ = exact;
    lastPattern_ = pattern;
    if (found == 0) {
        // ClearFindHighlight repaints by itself. Without a highlight, the selection cleared above
        // still has to disappear from the screen.
        if (findHighlight_)
            ClearFindHighlight();
        else if (hadSelection)
            RepaintAll();
        Beep();
        return 0;
    }
    PresentMatch(s, e, forward);
    return 1;
}

// Runs a stored search; slots are 0 to 19. Method 1 is byte for byte, 2 a pattern, and other
// values give the folded search. A slot out of range or without text returns 0 without a beep.
int CVelEditor::QuickFind(int slot, bool forward)
{
    if (slot < 0 || slot >= 20)
        return 0;
    const QuickFindSlot& q = opt_.quickFind[static_cast<size_t>(slot)];
    if (q.text.empty())
        return 0;
    return Find(q.text, forward, q.method == 1, q.method == 2);
}

void CVelEditor::ReplaceMatch(VelParaPos start, VelParaPos end, const std::string& bytes)
{
    // An empty match has no character to select, so the replacement is inserted at its position.
    // If that is empty as well, the text is left untouched.
    if (start == end) {
        if (bytes.empty())
            return;
        ClearSelection();
        MoveCaretTo(start);
        InsertAtCaret(bytes, kUndoInsert, kUndoWordReplace);
        return;
    }
    // SelectRange takes the last character inclusively, so the exclusive end is stepped back. For
    // an end at offset 0 of the next paragraph this includes the line end.
    SelectRange(start, doc_->LastCharBefore(end));
    if (bytes.empty())
        DeleteSelection(kUndoDelete, kUndoWordReplace);
    else
        ReplaceSelection(bytes, kUndoReplace, kUndoWordReplace);
}

namespace {

// 1459: \n and \t become a line feed and a tab; \\n and \\t a backslash and the letter.
std::string unescapeReplacement(const std::string& in)
{
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        // The double backslash is consumed as a unit here; otherwise the first one would be copied
        // and the second, together with the letter, would become a control character.
        if (in[i] == '\\' && i + 2 < in.size() && in[i + 1] == '\\' && (in[i + 2] == 'n' || in[i + 2] == 't')) {
            out += '\\';
            out += in[i + 2];
            i += 2;
        } else if (in[i] == '\\' && i + 1 < in.size() && (in[i + 1] == 'n' || in[i + 1] == 't')) {
            out += in[i + 1] == 'n' ? '\n' : '\t';
            ++i;
        } else {
            // The second byte of a two-byte character can be 0x5C, the code of a backslash (0x95
            // 0x5C is one such character). Copying both bytes together keeps a following n or t
            // from being read as an escape.
            if (SjisIsLead(static_cast<unsigned char>(in[i])) && i + 1 < in.size())
                out += in[i++];
            out += in[i];
        }
    }
    return out;
}

} // namespace

// Asks the host about matches one by one until it answers stop or replace-all. Returns -1 for a
// read-only text, a missing search string or a stop, 0 when the asking phase runs out of matches,
// and otherwise the number replaced after the replace-all answer; single replacements confirmed
// earlier are not counted in it.
intptr_t CVelEditor::Replace(const VelReplaceRequest& req, bool pattern)
{
    if (ReadOnly() != 0 || req.find == nullptr)
        return -1;
    StopReading(); // the run moves the caret and speaks its matches
    const std::string find = req.find;
    std::string replacement = req.replacement != nullptr ? req.replacement : "";
    if (pattern)
        replacement = unescapeReplacement(replacement);
    const bool exact = req.exact != 0;
    auto search = [&](VelParaPos from, bool skip, VelParaPos* s, VelParaPos* e) {
        return pattern ? FindPattern(from, find, true, skip, s, e) : FindText(from, find, true, skip, exact, s, e);
    };
    ClearSelection();
    ClearFindHighlight();
    VelParaPos pos = ParaPosOf(caret_);
    // Unlike Find, the run starts with the character at the caret included, so a match beginning
    // there is offered first.
    bool skip = false;
    bool haveLastEnd = false;
    VelParaPos lastEnd{};
    // The next match from pos; an empty match where the previous match or replacement ended is
    // never taken (the search goes on one character later).
    auto next = [&](VelParaPos* s, VelParaPos* e) {
        for (;;) {
            if (!search(pos, skip, s, e))
                return false;
            // Inserting "-" for an empty match at 0 of "ab" gives "-ab" with the caret at 1. The
            // next empty match at 1 equals lastEnd and is refused, and the search goes on from 2.
            // Without this, the insertion would repeat before the same character without end.
            if (!(*s == *e) || !haveLastEnd || !(*s == lastEnd))
                return true;
            pos = *s;
            skip = true;
            haveLastEnd = false;
        }
    };
    VelParaPos s, e;
    for (;;) {
        if (!next(&s, &e))
            return 0;
        // Replacing nothing by nothing would change no text, so the run ends.
        if (s == e && replacement.empty())
            return 0;
        PresentMatch(s, e, true);
        const intptr_t answer = host_->Notify(kNotifyReplaceAsk, req.hostValue);
        if (answer == kReplaceStop) {
            ClearFindHighlight();
            return -1;
        }
        if (answer == kReplaceThis) {
            findHighlight_ = false;
            ReplaceMatch(s, e, replacement);
            // The search resumes behind the inserted text, which is therefore not searched itself:
            // replacing "a" by "aa" comes to an end. The next character has not been looked at
            // yet, so it is not skipped.
            pos = lastEnd = ParaPosOf(caret_);
            haveLastEnd = true;
            skip = false;
            continue;
        }
        if (answer == kReplaceSkip) {
            // A skipped match is passed by one character, not by its whole length. Skipping "aa"
            // at 0 in "aaa" therefore offers the one at 1.
            pos = s;
            skip = true;
            haveLastEnd = !(s == e) ? false : haveLastEnd;
            continue;
        }
        if (answer == kReplaceAll)
            break;
        // any other answer asks again for the same match
        pos = s;
        skip = false;
        haveLastEnd = false;
    }
    // Replace this and every later match without asking. The matches of one paragraph are found in
    // its text as it stands and replaced by one edit, so that a long paragraph is copied and searched
    // once, not once per match.
    findHighlight_ = false;
    SetRedraw(false);
    // The edits of this phase lie in one undo group, closed with the same number after the loop.
    // The loop has no return inside, so the group and the redraw state are restored on every way
    // out of it.
    undo_->BeginGroup(8);
    intptr_t count = 0;
    for (bool more = true; more;) {
        const VelParaPos first = s;
        const CVelParaNode* node = doc_->Paras()->GetNode(first.para);
        VelParaPos batchEnd{};
        std::string bytes;
        intptr_t n = 0;
        // Collects the matches of one paragraph before changing it, so the offsets and the node
        // stay valid meanwhile. For "a1a2a" with "a" replaced by "bb", bytes grows to "bb1bb2bb",
        // n is 3, and the range 0 to 5 is replaced at once.
        for (;;) {
            bytes += replacement;
            ++n;
            pos = lastEnd = batchEnd = e;
            haveLastEnd = true;
            skip = false;
            if (e.para != first.para) // the match took the line end: the paragraph ends here
                break;
            if (!next(&s, &e) || (s == e && replacement.empty())) {
                more = false;
                break;
            }
            if (s.para != first.para)
                break;
            // The untouched text between two matches is copied into the new text, as the single
            // edit covers it too.
            bytes.append(node->text.Text() + batchEnd.offset, static_cast<size_t>(s.offset - batchEnd.offset));
        }
        ReplaceMatch(first, batchEnd, bytes);
        // Reports each multiple of 5000 that this batch reached. With 4000 done and 7000 added the
        // host gets 5000 and 10000; the next batch starts with 15000.
        for (intptr_t k = count / 5000 + 1; k * 5000 <= count + n; ++k)
            host_->Notify(kNotifyReplaceCount, k * 5000);
        count += n;
        pos = lastEnd = ParaPosOf(caret_);
        haveLastEnd = true;
        skip = false;
        // A match found ahead in another paragraph is searched again, because the edit may have
        // added or removed line ends and so shifted the paragraph numbers.
        if (more && (!next(&s, &e) || (s == e && replacement.empty())))
            break;
    }
    undo_->EndGroup(8);
    ClearSelection();
    // Redrawing comes back after the selection is cleared, so the intermediate states of the run
    // are not shown.
    SetRedraw(true);
    NotifyCursorStatus();
    return count;
}
