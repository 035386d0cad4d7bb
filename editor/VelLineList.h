#pragma once
// Display lines: each paragraph broken into lines no wider than the wrap width (tabs expanded,
// double-byte characters two columns, optional Japanese line-breaking rules), with conversions
// between (line, column) and (paragraph, offset) from a cached cursor.

#include <vector>

class CVelParaList;
class CVelParaText;
struct CVelParaNode;

struct CVelLineNode {
    CVelLineNode* next = nullptr;
    CVelLineNode* prev = nullptr;
    CVelParaText* text = nullptr;
    CVelParaNode* para = nullptr;
    int start = 0;  // offset of the line within its paragraph
    int length = 0; // bytes
    int width = 0;  // columns, tabs expanded
};

// (display line number, byte column within the line); numbers are 1-based.
struct VelLinePos {
    int line = 0;
    int column = 0;
};

// (paragraph number, byte offset within the paragraph); numbers are 1-based.
struct VelParaPos {
    int para = 0;
    int offset = 0;
};

class CVelLineList {
public:
    CVelLineList(int blockSize, CVelParaList* paras);
    ~CVelLineList();
    CVelLineList(const CVelLineList&) = delete;
    CVelLineList& operator=(const CVelLineList&) = delete;

    CVelLineNode* Head() const { return head_; }
    CVelLineNode* Tail() const { return tail_; }
    int Count() const { return count_; }
    CVelParaList* Paras() const { return paras_; }

    int WrapWidth() const { return wrapWidth_; }
    void SetWrapWidth(int width) { wrapWidth_ = width; }
    int TabWidth() const { return tabWidth_; }
    void SetWrapParams(int tabWidth, int kinsoku, const char* head, const char* tail);

    int RebuildAll();
    // Wraps every paragraph again; with no wrap width each paragraph is one line.
    void Rebuild();
    int WrapParagraph(CVelParaNode* para, CVelLineNode*& after);
    void RewrapParagraph(CVelLineNode*& line); // kept as the line list's API beside the two updates
    // Both return the first display line of the start paragraph after the update.
    CVelLineNode* UpdateAfterInsert(CVelLineNode* line, CVelParaNode* first, CVelParaNode* last);
    CVelLineNode* UpdateAfterDelete(CVelLineNode* line, CVelParaNode* survivor);

    int ParaOfLine(int line);
    int FirstLineOfPara(int para);
    // The node of a line number (null outside the list); the cache then holds it.
    CVelLineNode* LineNode(int line);
    void SeedCache(int line, int para, CVelLineNode* node);

    VelParaPos LineToParaPos(VelLinePos pos);
    VelLinePos ParaToLinePos(VelParaPos pos);
    static CVelLineNode* FirstLineOf(CVelLineNode* line);
    static int ColumnsBefore(const CVelLineNode* line, int column);
    // Columns of bytes laid out from column 0.
    int Columns(const char* text, int length) const;

private:
    CVelLineNode* NewLine(CVelLineNode* after);
    void RemoveLine(CVelLineNode* node);
    void RemoveAll();
    int KinsokuBreak(const char* text, int length, int lineStart, int brk) const;
    bool InSet(const char* set, const char* ch) const;
    void Locate(int line);

    CVelLineNode* head_ = nullptr;
    CVelLineNode* tail_ = nullptr;
    int count_ = 0;
    CVelLineNode* freeNodes_ = nullptr;
    std::vector<CVelLineNode*> blocks_;
    int blockSize_;
    CVelParaList* paras_;
    int wrapWidth_ = 0;
    int tabWidth_ = 0;
    int kinsoku_ = 0;
    const char* kinsokuHead_ = nullptr;
    const char* kinsokuTail_ = nullptr;
    int cachedLine_ = 0;
    int cachedPara_ = 0;
    CVelLineNode* cachedNode_ = nullptr;
    std::vector<unsigned char> widthMap_; // byte length at each character start, 0 on trail bytes
};
