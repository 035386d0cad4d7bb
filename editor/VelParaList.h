#pragma once
// The editor's model of the text: a doubly linked list of paragraphs (logical lines) without their
// line ends. Inserts text that may hold line ends, deletes inclusive ranges that may span them,
// copies and measures ranges as CR LF text, finds paragraphs by number from a cached cursor, and
// keeps the change and mark flags and the comment states of C comments and markup.

#include "editor/VelParaText.h"

#include <memory>
#include <vector>

class CVelByteBuffer;

struct CVelParaNode {
    CVelParaNode* next = nullptr;
    CVelParaNode* prev = nullptr;
    CVelParaText text;
};

// A position in the list: a paragraph and a byte offset (an offset at or beyond the length is the
// paragraph's line end).
struct VelListPos {
    CVelParaNode* node = nullptr;
    int offset = 0;
};

class CVelParaList {
public:
    explicit CVelParaList(int blockSize);
    ~CVelParaList();
    CVelParaList(const CVelParaList&) = delete;
    CVelParaList& operator=(const CVelParaList&) = delete;

    CVelParaNode* Head() const { return head_; }
    CVelParaNode* Tail() const { return tail_; }
    int Count() const { return count_; }

    CVelParaNode* NewNode(CVelParaNode* prev, CVelParaNode* next);
    // Links a new empty paragraph after prev (at the head when prev is null) and returns it.
    CVelParaNode* InsertNodeAfter(CVelParaNode* prev);
    void RemoveNode(CVelParaNode* node);
    void RemoveAll();
    CVelParaNode* GetNode(int number);
    // Tells the list the number of a paragraph the caller knows, so that look-ups start next to it.
    void SeedCache(int number, CVelParaNode* node);

    void ClearChangeMarks();
    void ClearMark(int number);
    int TrackChanges() const { return trackChanges_; }
    void SetTrackChanges(int on) { trackChanges_ = on; }
    // Changes with every change of the text; never the same for two different texts of a process.
    unsigned Generation() const { return generation_; }
    int Changed() const { return changed_; }
    void SetChanged(int on) { changed_ = on; }
    int CommentMode() const { return commentMode_; }
    int SetCommentMode(int mode);

    int InsertText(CVelParaNode* node, int offset, const char* bytes, int count, VelListPos* start, VelListPos* end);
    int DeleteRange(CVelParaNode* startNode, int startOffset, CVelParaNode* endNode, int endOffset, VelListPos* start,
                    CVelParaNode** lastAffected, CVelByteBuffer* undo);
    void CopyRange(CVelParaNode* startNode, int startOffset, CVelParaNode* endNode, int endOffset,
                   CVelByteBuffer& out) const;
    int RangeLength(CVelParaNode* startNode, int startOffset, CVelParaNode* endNode, int endOffset) const;

private:
    void MarkChanged(CVelParaNode* node);
    // Recomputes comment states from node on; fromEdit stops where states stop changing. Returns
    // the last paragraph whose state may have changed.
    CVelParaNode* UpdateStates(CVelParaNode* node, bool fromEdit);
    static void WalkC(CVelParaText& t, int pos, bool* carry);
    static void WalkMarkup(CVelParaText& t, int pos, int* carry);
    template <class F>
    void WalkRange(CVelParaNode* startNode, int startOffset, CVelParaNode* endNode, int endOffset, F&& sink) const;

    CVelParaNode* head_ = nullptr;
    CVelParaNode* tail_ = nullptr;
    int count_ = 0;
    CVelParaNode* freeNodes_ = nullptr;
    std::vector<std::unique_ptr<CVelParaNode[]>> blocks_;
    int blockSize_;
    int trackChanges_ = 1;
    int changed_ = 0;
    unsigned generation_ = 0;
    void Touch();
    int commentMode_ = 0;
    int cachedNumber_ = 0;
    CVelParaNode* cachedNode_ = nullptr;
};
