/*
 * Lays out paragraph text as a doubly linked list of display lines and converts between line and
 * paragraph positions. A line holds no text of its own, only a start, a length and a column width
 * within its paragraph, and a start of 0 marks a paragraph's first line. Wrapping creates the
 * lines; the update methods replace only the lines of edited paragraphs, so the paragraph list
 * must already be changed when they run. Lookups by number share a one-entry cache of line,
 * paragraph and node, which each insertion or removal of a line invalidates.
 */
#include "editor/VelLineList.h"

#include "editor/SjisText.h"
#include "editor/VelParaList.h"

#include <cstdlib>

CVelLineList::CVelLineList(int blockSize, CVelParaList* paras)
        : blockSize_(blockSize < 1 ? 1 : blockSize), paras_(paras)
{}

CVelLineList::~CVelLineList() { RemoveAll(); }

void CVelLineList::SetWrapParams(int tabWidth, int kinsoku, const char* head, const char* tail)
{
    // Existing lines keep their breaks until they are wrapped again.
    tabWidth_ = tabWidth;
    kinsoku_ = kinsoku;
    kinsokuHead_ = head;
    kinsokuTail_ = tail;
}

// Links a node in behind the given line, or at the head for null. The caller fills in text,
// paragraph, start, length and width.
CVelLineNode* CVelLineList::NewLine(CVelLineNode* after)
{
    if (freeNodes_ == nullptr) {
        CVelLineNode* block = new CVelLineNode[static_cast<size_t>(blockSize_)];
        blocks_.push_back(block);
        // Chained from the back so that nodes are handed out in array order.
        for (int i = blockSize_ - 1; i >= 0; --i) {
            block[i].next = freeNodes_;
            freeNodes_ = &block[i];
        }
    }
    CVelLineNode* node = freeNodes_;
    freeNodes_ = node->next;
    node->prev = after;
    node->next = after != nullptr ? after->next : head_;
    (after != nullptr ? after->next : head_) = node;
    (node->next != nullptr ? node->next->prev : tail_) = node;
    ++count_;
    // Line numbers behind the new node have shifted; 0 marks the cache as empty, since lines count
    // from 1.
    cachedLine_ = 0;
    return node;
}

// Puts the node on the free list, overwriting its next pointer, so a caller walking the list must
// fetch next beforehand.
void CVelLineList::RemoveLine(CVelLineNode* node)
{
    (node->prev != nullptr ? node->prev->next : head_) = node->next;
    (node->next != nullptr ? node->next->prev : tail_) = node->prev;
    node->next = freeNodes_;
    freeNodes_ = node;
    --count_;
    cachedLine_ = 0;
    // The last removal frees the blocks themselves, and with them each node pointer still held.
    if (count_ == 0)
        RemoveAll();
}

void CVelLineList::RemoveAll()
{
    for (CVelLineNode* block : blocks_)
        delete[] block;
    blocks_.clear();
    head_ = tail_ = freeNodes_ = nullptr;
    count_ = 0;
    cachedLine_ = 0;
    cachedNode_ = nullptr;
}

int CVelLineList::Columns(const char* text, int length) const
{
    int col = 0;
    for (int i = 0; i < length;) {
        if (text[i] == '\t') {
            // A tab runs to the next stop: with width 8 at column 5 it adds 3. Widths of 1 or less
            // count as one column, which also avoids a modulo by zero.
            col += tabWidth_ > 1 ? tabWidth_ - col % tabWidth_ : 1;
            ++i;
        } else {
            const int n = SjisCharLen(text + i);
            col += n;
            i += n;
        }
    }
    return col;
}

bool CVelLineList::InSet(const char* set, const char* ch) const
{
    return set != nullptr && SjisFindChar(set, ch) != nullptr;
}

// Moves a break by the line-breaking rules; returns the new break (the old one when no rule applies).
int CVelLineList::KinsokuBreak(const char* text, int length, int lineStart, int brk) const
{
    // Finds the start of the character before p from widthMap_, because a trail byte cannot be
    // recognised by looking backwards. It does not look before lineStart, where entries may be
    // stale.
    auto prevStart = [&](int p) {
        return p - 2 >= lineStart && widthMap_[static_cast<size_t>(p - 2)] == 2 ? p - 2 : p - 1;
    };
    // A line may not end with a character of the tail set.
    if (brk > lineStart && InSet(kinsokuTail_, text + prevStart(brk))) {
        int b = brk;
        // At most 8 bytes of tail characters are stepped over. With '(' in the tail set, "abc(("
        // and a break at 5 gives 3; nine in a row leave the break to the head rule.
        int budget = 8;
        for (;;) {
            const int c = prevStart(b);
            budget -= b - c;
            if (budget < 0)
                break;
            b = c;
            if (b <= lineStart)
                break;
            if (!InSet(kinsokuTail_, text + prevStart(b)))
                return b;
        }
    }
    // A line may not begin with a character of the head set.
    if (InSet(kinsokuHead_, text + brk)) {
        // A single head character stays on this line, which may then exceed the wrap width.
        const int after = brk + SjisCharLen(text + brk);
        if (after >= length || !InSet(kinsokuHead_, text + after))
            return after;
        // With two or more head characters in a row, the break moves back at most 8 bytes to a
        // character outside the set, which then begins the next line. It never returns lineStart,
        // as an empty line would stop the wrapping from advancing.
        int budget = 8;
        for (int b = brk; b > lineStart;) {
            const int c = prevStart(b);
            budget -= b - c;
            if (budget < 0)
                break;
            if (!InSet(kinsokuHead_, text + c))
                return c > lineStart ? c : brk;
            b = c;
        }
    }
    return brk;
}

// Inserts the paragraph's lines behind after, moves after to the last one made and returns their
// number. Without a wrap width the whole paragraph becomes one line.
int CVelLineList::WrapParagraph(CVelParaNode* para, CVelLineNode*& after)
{
    CVelParaText* t = &para->text;
    const char* text = t->Text();
    const int len = t->Length();
    int made = 0;
    int lineStart = 0;
    auto emit = [&](int end) {
        CVelLineNode* node = NewLine(after);
        node->text = t;
        node->para = para;
        node->start = lineStart;
        node->length = end - lineStart;
        node->width = Columns(text + lineStart, end - lineStart);
        after = node;
        ++made;
        lineStart = end;
    };
    if (wrapWidth_ > 0) {
        if (kinsoku_ && widthMap_.size() < static_cast<size_t>(len) + 1)
            widthMap_.resize(static_cast<size_t>(len) + 1);
        int col = 0;
        for (int i = 0; i < len;) {
            if (text[i] == '\t') {
                const int tw = tabWidth_ > 1 ? tabWidth_ - col % tabWidth_ : 1;
                if (kinsoku_)
                    widthMap_[static_cast<size_t>(i)] = 1;
                if (col + tw < wrapWidth_) {
                    col += tw;
                    // A tab that ends exactly at the wrap width, or is too wide even for an empty
                    // line, stays on this line.
                    ++i;
                } else if (col + tw == wrapWidth_ || i == lineStart) {
                    emit(i + 1);
                    col = 0;
                    ++i;
                } else {
                    emit(i); // the tab begins the next line
                    col = 0;
                }
                continue;
            }
            const int n = SjisCharLen(text + i);
            if (kinsoku_) {
                widthMap_[static_cast<size_t>(i)] = static_cast<unsigned char>(n);
                if (n == 2)
                    widthMap_[static_cast<size_t>(i) + 1] = 0;
            }
            if (col + n < wrapWidth_) {
                col += n;
                i += n;
                continue;
            }
            // With wrap width 10 and column 9, a two-byte character would reach 11, so the break
            // falls before it. At the line start it is taken regardless, so each line makes
            // progress.
            int brk = col + n == wrapWidth_ || i == lineStart ? i + n : i;
            if (kinsoku_ && brk < len)
                brk = KinsokuBreak(text, len, lineStart, brk);
            emit(brk);
            col = 0;
            // The break may lie before or after the current character, so measuring resumes there.
            i = brk;
        }
    }
    // Emits the unfinished rest, or one empty line for an empty paragraph, so that each paragraph
    // has a line.
    if (lineStart < len || made == 0)
        emit(len);
    return made;
}

void CVelLineList::Rebuild()
{
    RemoveAll();
    CVelLineNode* after = nullptr;
    for (CVelParaNode* p = paras_->Head(); p != nullptr; p = p->next)
        WrapParagraph(p, after);
    widthMap_ = {};
}

int CVelLineList::RebuildAll()
{
    if (wrapWidth_ == 0)
        return 0;
    Rebuild();
    return 1;
}

void CVelLineList::RewrapParagraph(CVelLineNode*& line) { line = UpdateAfterInsert(line, line->para, line->para); }

// Replaces the lines of first and wraps first through last; the paragraphs after first must have
// no lines yet. The passed line is gone afterwards, so the new first line is returned.
CVelLineNode* CVelLineList::UpdateAfterInsert(CVelLineNode* line, CVelParaNode* first, CVelParaNode* last)
{
    CVelLineNode* before = FirstLineOf(line)->prev;
    CVelLineNode* p = before != nullptr ? before->next : head_;
    while (p != nullptr && p->para == first) {
        CVelLineNode* next = p->next;
        RemoveLine(p);
        p = next;
    }
    CVelLineNode* after = before;
    for (CVelParaNode* para = first; para != nullptr; para = para->next) {
        WrapParagraph(para, after);
        if (para == last)
            break;
    }
    widthMap_ = {};
    return before != nullptr ? before->next : head_;
}

CVelLineNode* CVelLineList::UpdateAfterDelete(CVelLineNode* line, CVelParaNode* survivor)
{
    CVelLineNode* before = FirstLineOf(line)->prev;
    // The survivor's successor bounds the removal, so the deleted paragraphs must already be
    // unlinked. Their pointers in old lines are only compared, not followed.
    CVelParaNode* stop = survivor->next;
    CVelLineNode* p = before != nullptr ? before->next : head_;
    while (p != nullptr && (stop == nullptr || p->para != stop)) {
        CVelLineNode* next = p->next;
        RemoveLine(p);
        p = next;
    }
    CVelLineNode* after = before;
    WrapParagraph(survivor, after);
    widthMap_ = {};
    return before != nullptr ? before->next : head_;
}

// ---- locating by number ----

void CVelLineList::SeedCache(int line, int para, CVelLineNode* node)
{
    cachedLine_ = node != nullptr ? line : 0;
    cachedPara_ = para;
    cachedNode_ = node;
}

// Places the cache on the line, walking from the nearest of cache, head and tail.
void CVelLineList::Locate(int target)
{
    int line = 1, para = 1;
    CVelLineNode* node = head_;
    // With 100 lines and target 80, the tail is 20 steps away and the head 79, so the walk starts
    // at the tail. The target must be within 1 to count_.
    if (count_ - target < target - 1) {
        line = count_;
        para = paras_->Count();
        node = tail_;
    }
    if (cachedLine_ > 0 && std::abs(cachedLine_ - target) < std::abs(line - target)) {
        line = cachedLine_;
        para = cachedPara_;
        node = cachedNode_;
    }
    for (; line < target; ++line) {
        if (node->next->para != node->para)
            ++para;
        node = node->next;
    }
    for (; line > target; --line) {
        // Stepping back from a line with start 0 enters the previous paragraph.
        if (node->start == 0)
            --para;
        node = node->prev;
    }
    SeedCache(line, para, node);
}

CVelLineNode* CVelLineList::LineNode(int line)
{
    if (line < 1 || line > count_)
        return nullptr;
    Locate(line);
    return cachedNode_;
}

int CVelLineList::ParaOfLine(int line)
{
    if (line < 1 || line > count_)
        return 0;
    Locate(line);
    return cachedPara_;
}

int CVelLineList::FirstLineOfPara(int target)
{
    if (target < 1 || target > paras_->Count() || count_ == 0)
        return 0;
    int line = 1, para = 1;
    CVelLineNode* node = head_;
    if (paras_->Count() - target < target - 1) {
        line = count_;
        para = paras_->Count();
        node = tail_;
    }
    if (cachedLine_ > 0 && std::abs(cachedPara_ - target) < std::abs(para - target)) {
        line = cachedLine_;
        para = cachedPara_;
        node = cachedNode_;
    }
    while (para < target) {
        if (node->next->para != node->para)
            ++para;
        node = node->next;
        ++line;
    }
    while (para > target) {
        if (node->start == 0)
            --para;
        node = node->prev;
        --line;
    }
    // A backward walk arrives at the paragraph's last line and the cache may point into its
    // middle, so go back to its first.
    while (node->start != 0) {
        node = node->prev;
        --line;
    }
    SeedCache(line, para, node);
    return line;
}

VelParaPos CVelLineList::LineToParaPos(VelLinePos pos)
{
    CVelLineNode* node = LineNode(pos.line);
    if (node == nullptr)
        return {};
    // LineNode has just set cachedPara_ for this line.
    return {cachedPara_, node->start + pos.column};
}

VelLinePos CVelLineList::ParaToLinePos(VelParaPos pos)
{
    int line = FirstLineOfPara(pos.para);
    if (line == 0)
        return {};
    CVelLineNode* node = cachedNode_;
    int column = pos.offset;
    // An offset on a wrap boundary belongs to the next line: with lengths 10 and 4, offset 10 is
    // column 0 of the second line. Offset 14 stays at column 4, the paragraph's end.
    while (node->next != nullptr && node->next->para == node->para && column >= node->length) {
        column -= node->length;
        node = node->next;
        ++line;
    }
    return {line, column};
}

CVelLineNode* CVelLineList::FirstLineOf(CVelLineNode* line)
{
    while (line->start != 0 && line->prev != nullptr)
        line = line->prev;
    return line;
}

// Turns a display column in a wrapped line into one counted from the paragraph start: column 3
// behind two lines of width 10 gives 23.
int CVelLineList::ColumnsBefore(const CVelLineNode* line, int column)
{
    for (const CVelLineNode* p = line; p->start != 0 && p->prev != nullptr;) {
        p = p->prev;
        column += p->width;
    }
    return column;
}
