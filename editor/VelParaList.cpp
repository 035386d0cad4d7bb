/*
 * Edits, copies and measures the paragraph list and keeps each paragraph's comment state in step
 * with its text. InsertText and DeleteRange change the texts, link or unlink nodes through
 * InsertNodeAfter and RemoveNode, and finish with UpdateStates, which carries an open comment or
 * tag from one paragraph to the next until nothing changes any more. Nodes come from blocks
 * through a free list, so a node's address stays fixed while it is linked. CopyRange and
 * RangeLength share one walk and therefore agree on the byte count. GetNode starts from a cached
 * number and node, which linking or unlinking a node makes void.
 */
#include "editor/VelParaList.h"

#include "editor/SjisText.h"
#include "editor/VelByteBuffer.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace {

// Copies and undo text use CR LF, whatever line ends the text was inserted with.
const char kCrLf[] = "\r\n";

int charLenAt(const CVelParaText& t, int offset) { return SjisCharLen(t.Text() + offset); }

// The first marker at or after from that starts on a character boundary, null when none. Characters are
// walked by the valid double-byte rule, as the comment walks and the paragraph's marker flags see them:
// a marker's bytes are all below 0x40, so no trail byte is taken for one.
const char* findMarker(const CVelParaText& t, int from, std::string_view marker)
{
    const char* s = t.Text();
    const int n = t.Length();
    const int m = static_cast<int>(marker.size());
    // The bound keeps the comparison inside the text; a text shorter than the marker gives null.
    for (int i = from; i + m <= n; i += SjisCharLen(s + i))
        if (std::string_view(s + i, static_cast<size_t>(m)) == marker)
            return s + i;
    return nullptr;
}

// The flag bits that hold comment states in the given mode. Mode 0 has none, which makes
// UpdateStates return at once.
uint32_t stateMask(int mode) { return mode == 1 ? kParaCStates : mode == 2 ? kParaMarkupStates : 0; }

} // namespace

CVelParaList::CVelParaList(int blockSize) : blockSize_(blockSize < 1 ? 1 : blockSize) {}

CVelParaList::~CVelParaList() { RemoveAll(); }

namespace {
// One counter serves all lists, so two lists do not draw the same number; being atomic, that holds
// across threads too.
std::atomic<unsigned> g_textGeneration{0};
}

void CVelParaList::Touch() { generation_ = ++g_textGeneration; }

// Takes a node from the free list and sets only its own links; the caller must link the
// neighbours, as InsertNodeAfter does. Text and flags are not reset here: RemoveNode empties them
// before a node goes back on the list.
CVelParaNode* CVelParaList::NewNode(CVelParaNode* prev, CVelParaNode* next)
{
    if (freeNodes_ == nullptr) {
        blocks_.push_back(std::make_unique<CVelParaNode[]>(static_cast<size_t>(blockSize_)));
        CVelParaNode* block = blocks_.back().get();
        // Pushed from last to first, so that the nodes of a block are handed out in address order.
        for (int i = blockSize_ - 1; i >= 0; --i) {
            block[i].next = freeNodes_;
            freeNodes_ = &block[i];
        }
    }
    CVelParaNode* node = freeNodes_;
    freeNodes_ = node->next;
    node->prev = prev;
    node->next = next;
    ++count_;
    return node;
}

CVelParaNode* CVelParaList::InsertNodeAfter(CVelParaNode* prev)
{
    Touch();
    CVelParaNode* next = prev != nullptr ? prev->next : head_;
    CVelParaNode* node = NewNode(prev, next);
    (prev != nullptr ? prev->next : head_) = node;
    (next != nullptr ? next->prev : tail_) = node;
    // The numbers behind the new node have shifted, so the cached number may no longer fit its
    // node.
    cachedNumber_ = 0;
    return node;
}

// The next pointer is reused for the free list at once, so a caller walking the paragraphs must
// read it before this call.
void CVelParaList::RemoveNode(CVelParaNode* node)
{
    Touch();
    (node->prev != nullptr ? node->prev->next : head_) = node->next;
    (node->next != nullptr ? node->next->prev : tail_) = node->prev;
    node->text.Free();
    node->text.ClearFlags(~0u);
    node->prev = nullptr;
    node->next = freeNodes_;
    freeNodes_ = node;
    --count_;
    cachedNumber_ = 0;
    cachedNode_ = nullptr;
    // With the last paragraph gone all blocks are released, the node just removed included. The
    // free list points into them, so it has to be emptied too.
    if (count_ == 0) {
        freeNodes_ = nullptr;
        blocks_.clear();
    }
}

void CVelParaList::RemoveAll()
{
    Touch();
    for (CVelParaNode* p = head_; p != nullptr; p = p->next)
        p->text.Free();
    head_ = tail_ = freeNodes_ = nullptr;
    count_ = 0;
    blocks_.clear();
    cachedNumber_ = 0;
    cachedNode_ = nullptr;
}

// Returns null for a number outside 1 to Count(). With 100 paragraphs and number 60, the tail is
// 40 steps away and the head 59, so the tail is chosen; a cached paragraph 55 is only 5 steps away
// and wins. The result becomes the new cache entry.
CVelParaNode* CVelParaList::GetNode(int number)
{
    if (number < 1 || number > count_)
        return nullptr;
    // Walk from whichever known point is nearest: the cached paragraph, the head or the tail.
    int from = 1;
    CVelParaNode* node = head_;
    if (count_ - number < number - 1) {
        from = count_;
        node = tail_;
    }
    if (cachedNumber_ > 0 && std::abs(cachedNumber_ - number) < std::abs(from - number)) {
        from = cachedNumber_;
        node = cachedNode_;
    }
    for (; from < number; ++from)
        node = node->next;
    for (; from > number; --from)
        node = node->prev;
    cachedNumber_ = number;
    cachedNode_ = node;
    return node;
}

// The pair is taken as given: a number that does not belong to the node would make later GetNode
// calls return the wrong paragraph. A null node empties the cache.
void CVelParaList::SeedCache(int number, CVelParaNode* node)
{
    cachedNumber_ = node != nullptr ? number : 0;
    cachedNode_ = node;
}

void CVelParaList::ClearChangeMarks()
{
    for (CVelParaNode* p = head_; p != nullptr; p = p->next)
        p->text.ClearFlags(kParaChanged);
    changed_ = 0;
}

// A negative number clears the mark on every paragraph, 0 clears nothing, and a number beyond the
// list is ignored because GetNode gives null.
void CVelParaList::ClearMark(int number)
{
    if (number < 0) {
        for (CVelParaNode* p = head_; p != nullptr; p = p->next)
            p->text.ClearFlags(kParaMarked);
    } else if (number > 0) {
        if (CVelParaNode* p = GetNode(number))
            p->text.ClearFlags(kParaMarked);
    }
}

void CVelParaList::MarkChanged(CVelParaNode* node)
{
    if (trackChanges_ && node != nullptr)
        node->text.SetFlags(kParaChanged);
}

// Returns 1 when the mode changed and 0 when it stayed the same. Values other than 1 and 2 count
// as 0, which turns the states off.
int CVelParaList::SetCommentMode(int mode)
{
    if (mode != 1 && mode != 2)
        mode = 0;
    if (mode == commentMode_)
        return 0;
    commentMode_ = mode;
    // The two modes share one scan-done bit: drop the caches so that no marker of the other mode
    // is taken for this one.
    for (CVelParaNode* p = head_; p != nullptr; p = p->next)
        p->text.ClearFlags(kParaScanBits);
    if (head_ != nullptr && mode != 0)
        UpdateStates(head_, false);
    return 1;
}

// ---- inserting and deleting ----

int CVelParaList::InsertText(CVelParaNode* node, int offset, const char* bytes, int count, VelListPos* start,
                             VelListPos* end)
{
    Touch();
    CVelParaText& t = node->text;
    start->node = node;
    start->offset = offset;
    // Insert needs a position within the text, so an offset past the end is first reached with
    // spaces. With length 3 and offset 5, two spaces are added and start->offset becomes 3, where
    // the padding begins.
    if (offset > t.Length()) {
        const CVelParaText pad(' ', offset - t.Length());
        start->offset = t.Length();
        t.Insert(t.Length(), pad.Text(), pad.Length());
    }
    MarkChanged(node);
    const char* const stop = bytes + count;
    int code = 0, eolLen = 0;
    const char* firstEnd = SjisScanLineEnd(bytes, stop, &code, &eolLen);
    CVelParaNode* last = node;
    if (firstEnd == stop && code == kLineEndNone) {
        t.Insert(offset, bytes, count);
        end->node = node;
        end->offset = offset + count;
    } else {
        // Each further piece gets its own paragraph. The piece without a line end is the last one
        // and may be empty: inserting "x\r\n" still makes a second paragraph, which takes the rest
        // of the split one.
        const char* pos = firstEnd + eolLen;
        for (;;) {
            const char* lineEnd = SjisScanLineEnd(pos, stop, &code, &eolLen);
            last = InsertNodeAfter(last);
            MarkChanged(last);
            last->text.Assign(pos, static_cast<int>(lineEnd - pos));
            if (eolLen == 0)
                break;
            pos = lineEnd + eolLen;
        }
        // Inserting "X\r\nY" at 2 into "abcd": lastLen is 1, "cd" moves behind "Y", then "X" goes
        // in at 2, giving "abX" and "Ycd". The rest must move while offset still marks the split,
        // and lastLen must be read before the rest is appended, as it is where the inserted text
        // ends.
        const int lastLen = last->text.Length();
        const int rest = t.Length() - offset;
        if (rest > 0) {
            last->text.Insert(lastLen, t.Text() + offset, rest);
            t.Delete(offset, rest, nullptr);
        }
        t.Insert(offset, bytes, static_cast<int>(firstEnd - bytes));
        // At offset 0 the whole old paragraph has moved to the last node, so its mark follows it.
        if (offset == 0 && (t.Flags() & kParaMarked)) {
            t.ClearFlags(kParaMarked);
            last->text.SetFlags(kParaMarked);
        }
        end->node = last;
        end->offset = lastLen;
    }
    if (trackChanges_)
        changed_ = 1;
    if (commentMode_ == 0)
        return 0;
    // The result is 1 only if states may have changed beyond the last inserted paragraph, that is,
    // if the affected one is found behind last.
    CVelParaNode* affected = UpdateStates(node, true);
    for (CVelParaNode* p = last; p != nullptr && p != affected; p = p->next)
        if (p->next == affected)
            return 1;
    return 0;
}

// The end is inclusive: the character at endOffset goes too, with both bytes if it is double-byte,
// and an offset at the text's end stands for the line end. Deleting 1 to 2 from "abcd" leaves
// "ad". undo, if given, is reset and receives the removed text in order. Afterwards use
// start->node, since the other nodes of the range, even startNode, may have been removed. Returns
// 1 if comment states may have changed past the survivor.
int CVelParaList::DeleteRange(CVelParaNode* startNode, int startOffset, CVelParaNode* endNode, int endOffset,
                              VelListPos* start, CVelParaNode** lastAffected, CVelByteBuffer* undo)
{
    Touch();
    if (undo != nullptr)
        undo->Reset();
    CVelParaText& st = startNode->text;
    if (startOffset > st.Length())
        startOffset = st.Length();
    CVelParaNode* survivor = startNode;
    CVelParaNode* join = nullptr; // paragraph whose text is appended to the start paragraph
    auto lineEnd = [&] {
        if (undo != nullptr)
            undo->Append(kCrLf, 2);
    };
    if (startNode == endNode) {
        const int len = st.Length();
        if (endOffset < len) {
            if (endOffset >= startOffset)
                st.Delete(startOffset, endOffset + charLenAt(st, endOffset) - startOffset, undo);
        } else if (startNode == tail_) {
            // The last paragraph has no line end to delete.
            st.Delete(startOffset, len - startOffset, undo);
        } else if (len == 0) {
            // An empty paragraph is removed instead of joined, so the next one keeps its own node,
            // mark and state.
            lineEnd();
            survivor = startNode->next;
            RemoveNode(startNode);
        } else {
            st.Delete(startOffset, len - startOffset, undo);
            lineEnd();
            join = startNode->next;
        }
    } else {
        st.Delete(startOffset, st.Length() - startOffset, undo);
        lineEnd();
        for (CVelParaNode* p = startNode->next; p != endNode;) {
            CVelParaNode* next = p->next;
            if (undo != nullptr)
                p->text.AppendTo(0, -1, *undo);
            lineEnd();
            RemoveNode(p);
            p = next;
        }
        CVelParaText& et = endNode->text;
        if (endOffset < et.Length()) {
            et.Delete(0, endOffset + charLenAt(et, endOffset), undo);
            st.Insert(st.Length(), et.Text(), et.Length());
            RemoveNode(endNode);
        } else {
            if (undo != nullptr)
                et.AppendTo(0, -1, *undo);
            // The line end behind the end paragraph is deleted as well, so the paragraph after it
            // is joined to the start one. It must be looked up before RemoveNode reuses the next
            // pointer.
            if (endNode != tail_) {
                lineEnd();
                join = endNode->next;
            }
            RemoveNode(endNode);
        }
    }
    if (join != nullptr) {
        // With nothing left in the start paragraph, the result is just the joined paragraph's
        // text, so that paragraph's mark is carried over.
        if (st.Length() == 0 && (join->text.Flags() & kParaMarked))
            st.SetFlags(kParaMarked);
        st.Insert(st.Length(), join->text.Text(), join->text.Length());
        RemoveNode(join);
    }
    start->node = survivor;
    start->offset = survivor == startNode ? startOffset : 0;
    MarkChanged(survivor);
    cachedNumber_ = 0;
    cachedNode_ = nullptr;
    if (trackChanges_)
        changed_ = 1;
    *lastAffected = survivor;
    if (commentMode_ == 0)
        return 0;
    *lastAffected = UpdateStates(survivor, true);
    return *lastAffected != survivor ? 1 : 0;
}

// ---- copying and measuring ----

template <class F>
void CVelParaList::WalkRange(CVelParaNode* startNode, int startOffset, CVelParaNode* endNode, int endOffset,
                             F&& sink) const
{
    // Feeds the range to sink in pieces, with the same inclusive end as DeleteRange. From offset 1
    // of "ab" to offset 0 of a following "cd" the pieces are "b", CR LF and "c", 4 bytes in all.
    for (CVelParaNode* p = startNode; p != nullptr; p = p->next) {
        const CVelParaText& t = p->text;
        int from = p == startNode ? startOffset : 0;
        if (from > t.Length())
            from = t.Length();
        if (p == endNode && endOffset < t.Length()) {
            const int to = endOffset + charLenAt(t, endOffset);
            if (to > from)
                sink(t.Text() + from, to - from);
            return;
        }
        sink(t.Text() + from, t.Length() - from);
        if (p != tail_)
            sink(kCrLf, 2);
        if (p == endNode)
            return;
    }
}

void CVelParaList::CopyRange(CVelParaNode* startNode, int startOffset, CVelParaNode* endNode, int endOffset,
                             CVelByteBuffer& out) const
{
    out.Reset();
    WalkRange(startNode, startOffset, endNode, endOffset, [&](const char* s, int n) { out.Append(s, n); });
}

int CVelParaList::RangeLength(CVelParaNode* startNode, int startOffset, CVelParaNode* endNode, int endOffset) const
{
    int total = 0;
    WalkRange(startNode, startOffset, endNode, endOffset, [&](const char*, int n) { total += n; });
    return total;
}

// ---- comment states ----

void CVelParaList::WalkC(CVelParaText& t, int pos, bool* carry)
{
    // pos must lie outside a comment. carry is set only when a comment is still open at the end
    // and is otherwise left alone, so the caller has to pass it in as false. Markers met while
    // quote is set are passed over.
    const char* s = t.Text();
    const int n = t.Length();
    char quote = 0;
    bool escape = false;
    for (int i = pos; i < n;) {
        // A trail byte can have the value of a backslash, 0x5C, so double-byte characters are
        // stepped over whole.
        if (SjisCharLen(s + i) == 2) {
            escape = false;
            i += 2;
            continue;
        }
        const char c = s[i];
        if (quote == 0) {
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '/' && s[i + 1] == '/') {
                // The rest of the paragraph is a line comment, so nothing in it can open a block
                // comment.
                return;
            } else if (c == '/' && s[i + 1] == '*') {
                const char* close = findMarker(t, i + 2, "*/");
                if (close == nullptr) {
                    *carry = true;
                    return;
                }
                i = static_cast<int>(close - s) + 2;
                continue;
            }
        } else if (c == '"' || c == '\'') {
            quote = quote == c && !escape ? 0 : c;
            escape = false;
        } else if (c == '\\') {
            // A second backslash cancels the first, so a quote after two of them is not escaped.
            escape = !escape;
        } else {
            escape = false;
        }
        ++i;
    }
}

void CVelParaList::WalkMarkup(CVelParaText& t, int pos, int* carry)
{
    // Follows the same scheme as WalkC, but carry tells two cases apart: 1 for an open comment, 2
    // for an open tag.
    const char* s = t.Text();
    const int n = t.Length();
    char quote = 0;
    bool escape = false;
    bool inTag = false;
    for (int i = pos; i < n;) {
        if (SjisCharLen(s + i) == 2) {
            escape = false;
            i += 2;
            continue;
        }
        const char c = s[i];
        if (quote == 0) {
            if (c == '"' || c == '\'') {
                quote = c;
            } else if (inTag) {
                if (c == '>')
                    inTag = false;
            } else if (c == '<') {
                if (s[i + 1] == '!' && s[i + 2] == '-' && s[i + 3] == '-') {
                    const char* close = findMarker(t, i + 4, "-->");
                    if (close == nullptr) {
                        *carry = 1;
                        return;
                    }
                    i = static_cast<int>(close - s) + 3;
                    continue;
                }
                inTag = true;
            }
        } else if (c == '"' || c == '\'') {
            quote = quote == c && !escape ? 0 : c;
            escape = false;
        } else if (c == '\\') {
            escape = !escape;
        } else {
            escape = false;
        }
        ++i;
    }
    if (inTag)
        *carry = 2;
}

CVelParaNode* CVelParaList::UpdateStates(CVelParaNode* node, bool fromEdit)
{
    const uint32_t mask = stateMask(commentMode_);
    if (mask == 0 || node == nullptr)
        return node;
    bool carryC = false;
    int carryMarkup = 0; // 1 comment, 2 tag
    // After an edit, the text before node is unchanged, so its old state still tells what is
    // carried into it.
    const uint32_t own = node->text.Flags();
    if (commentMode_ == 1)
        carryC = (own & kParaCStates) != 0;
    else
        carryMarkup = (own & (kParaInMarkup | kParaMarkupEnds)) ? 1 : (own & (kParaInTag | kParaTagEnds)) ? 2 : 0;
    if (fromEdit)
        node->text.ClearFlags(kParaScanBits);

    for (CVelParaNode* p = node; p != nullptr; p = p->next) {
        CVelParaText& t = p->text;
        const bool scannedBefore = (t.Flags() & kParaScanned) != 0;
        const uint32_t old = t.Flags() & mask;
        uint32_t state = 0;
        if (commentMode_ == 1) {
            int pos = 0;
            bool walk = true;
            if (carryC) {
                // The cached flag spares the search in paragraphs whose scan saw no close.
                const char* close = t.HasCommentClose() ? findMarker(t, 0, "*/") : nullptr;
                if (close == nullptr) {
                    state = kParaInComment;
                    walk = false;
                } else {
                    state = kParaCommentEnds;
                    pos = static_cast<int>(close - t.Text()) + 2;
                    carryC = false;
                }
            }
            if (walk && t.HasCommentOpen())
                WalkC(t, pos, &carryC);
        } else {
            int pos = 0;
            bool walk = true;
            if (carryMarkup == 1) {
                const char* close = t.HasMarkupCommentClose() ? findMarker(t, 0, "-->") : nullptr;
                if (close == nullptr) {
                    state = kParaInMarkup;
                    walk = false;
                } else {
                    state = kParaMarkupEnds;
                    pos = static_cast<int>(close - t.Text()) + 3;
                    carryMarkup = 0;
                }
            } else if (carryMarkup == 2) {
                const char* close = t.HasCloseAngle() ? findMarker(t, 0, ">") : nullptr;
                if (close == nullptr) {
                    state = kParaInTag;
                    walk = false;
                } else {
                    state = kParaTagEnds;
                    pos = static_cast<int>(close - t.Text()) + 1;
                    carryMarkup = 0;
                }
            }
            if (walk && t.HasOpenAngle())
                WalkMarkup(t, pos, &carryMarkup);
        }
        t.ClearFlags(mask);
        t.SetFlags(state);
        // An untouched paragraph that begins as it did before also passes on the same carry, so
        // the later ones cannot change. The edited node does not qualify, nor does one not scanned
        // before: a newly inserted paragraph has state 0 without it ever having been computed.
        if (fromEdit && p != node && scannedBefore && old == state)
            return p->prev;
    }
    return tail_;
}
