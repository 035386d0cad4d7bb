#pragma once
// The text of one editor control: the paragraph list and its display lines, loading a file into
// them, saving them in a chosen encoding and line-end style, measuring the text, the position
// records and stepping primitives on which caret movement, painting, search and reading are built,
// and the edit operations that take display positions.

#include "editor/VelLineList.h"
#include "editor/VelParaList.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CVelByteBuffer;

// Flags of a line record.
inline constexpr int kLineFirst = 0x1;       // first line of its paragraph
inline constexpr int kLineLast = 0x2;        // last line of its paragraph
inline constexpr int kLineDocEnd = 0x4;      // last line of the document
inline constexpr int kLineChanged = 0x10000; // the paragraph is marked changed
inline constexpr int kLineMarked = 0x20000;  // the paragraph carries the mark
inline constexpr int kLineLink = 0x40000;    // the paragraph holds a URL or mail address

// Line-end styles.
inline constexpr int kStyleCrLf = 0;
inline constexpr int kStyleLfCr = 1;
inline constexpr int kStyleCr = 2;
inline constexpr int kStyleLf = 3;

// Results of Load and Save.
inline constexpr int kLoadOk = 0;
inline constexpr int kLoadReadError = 101;
inline constexpr int kSaveWriteError = 102;
inline constexpr int kLoadNoMemory = 200;

// The largest file the editor loads (paragraph lengths and offsets are 32-bit).
inline constexpr std::uint64_t kMaxEditFileBytes = INT_MAX - 1024;

// A file named from outside, read whole when it is a regular file of at most maxBytes (checked before
// it is opened): kLoadOk, kLoadReadError (missing, unreadable or no regular file), kLoadNoMemory (too large).
int ReadEditFile(const std::string& path, std::uint64_t maxBytes, std::string& out);

// Files of this size or more are loaded in place (their paragraphs refer into the file buffer).
inline constexpr long long kInPlaceSize = 0x500000;

struct VelLineRecord {
    const char* text = nullptr; // first byte of the display line
    int length = 0;
    CVelLineNode* node = nullptr;
    int flags = 0;
    int line = 0;
};

struct VelParaRecord {
    const char* text = nullptr;
    int length = 0;
    CVelParaNode* node = nullptr;
};

struct VelDisplayPos {
    int line = 0;
    int column = 0; // byte offset within the display line
    CVelLineNode* node = nullptr;
};

struct VelMarkRecord {
    int para = 0;
    int line = 0;
    const char* text = nullptr;
    int length = 0;
    CVelParaNode* node = nullptr;
};

struct VelEditResult {
    VelDisplayPos start;
    VelDisplayPos end;
    CVelByteBuffer* undo = nullptr;
    int repaint = 0;
};

// What the document takes from the control's options: the wrap settings.
struct VelWrapSettings {
    int wrapWidth = 0;
    int tabWidth = 0;
    int kinsoku = 0;
    const char* kinsokuHead = nullptr;
    const char* kinsokuTail = nullptr;
};

// Kinds of ConvertChars.
enum VelConvertKind : int {
    kConvKanaToHalf = 0,
    kConvAsciiToHalf = 1,
    kConvSpaceToHalf = 2,
    kConvKanaToFull = 3,
    kConvAsciiToFull = 4,
    kConvSpaceToFull = 5,
    kConvUpper = 6,
    kConvLower = 7,
};

class CVelEditDoc {
public:
    CVelEditDoc(int singleLine, const VelWrapSettings* options);
    ~CVelEditDoc();
    CVelEditDoc(const CVelEditDoc&) = delete;
    CVelEditDoc& operator=(const CVelEditDoc&) = delete;

    CVelParaList* Paras() const { return paraList_.get(); }
    CVelLineList* Lines() const { return lineList_.get(); }
    int SingleLine() const { return singleLine_; }
    // Called before every change of the text (start, load, insert, delete).
    void SetBeforeChange(std::function<void()> hook) { beforeChange_ = std::move(hook); }

    int Create();
    int IsEmpty() const;
    int Load(const std::string& path, int& codeType, int* lineEndStyle, int* endedAtMark, int* hadBom, int inPlace,
             int markCount, const int* marks);
    // Loads text that is already in memory: buffer comes from malloc with room for four more bytes
    // after length and is taken over (kept while loaded in place, else freed).
    int LoadBuffer(char* buffer, size_t length, int& codeType, int* lineEndStyle, int* endedAtMark, int* hadBom,
                   int inPlace, int markCount, const int* marks);
    int Save(const std::string& path, int codeType, int lineEndStyle, int writeEndMark, int writeBom, int* markCount,
             int* marks) const;
    long long GetLength(int lineEndStyle, int endMark) const;
    long long GetCharCount(int lineEndStyle, int endMark) const;
    long long GetStatistics(int lineEndStyle, int endMark, long long* total, long long* singles, long long* doubles,
                            long long* spaces, long long* wideSpaces, long long* tabs) const;
    int SetCommentMode(int mode);
    int LinkMarking() const { return linkMarking_; }

    static int InsideCommentWhole(const VelParaRecord& para);
    static int CommentEndsHere(const VelParaRecord& para);
    static int InsideMarkupCommentWhole(const VelParaRecord& para);
    static int MarkupCommentEndsHere(const VelParaRecord& para);
    static int TagState(const VelParaRecord& para);

    int GetLine(int number, VelLineRecord& rec) const;
    int NextLine(VelLineRecord& rec) const;
    int PrevLine(VelLineRecord& rec) const;
    int NextParaLine(VelLineRecord& rec) const;
    int PrevParaLine(VelLineRecord& rec) const;
    void ParaFirstLine(VelLineRecord& rec) const;
    int LineRecordOf(const VelDisplayPos& pos, VelLineRecord& rec) const;
    VelMarkRecord* NextMark(int next, int* line, int* para, const char** text, int* length);
    int NextMarkedLine(VelLineRecord& rec) const;
    int PrevMarkedLine(VelLineRecord& rec) const;
    void GetMarks(int* count, int* numbers) const;
    void FillLineRecord(VelLineRecord& rec) const;

    // Paragraph positions of display positions and back.
    VelParaPos ParaPosOf(const VelDisplayPos& pos) const;
    VelDisplayPos DisplayPosOf(VelParaPos pos) const;
    // The position of the last character before an exclusive end (the line end of the previous
    // paragraph at offset 0), i.e. the inclusive end of a range that stops there.
    VelParaPos LastCharBefore(VelParaPos end) const;

    int InsertAt(const VelLineRecord& rec, int column, const char* bytes, int count, VelEditResult* result);
    int DeleteAt(const VelLineRecord& startRec, int startColumn, const VelLineRecord& endRec, int endColumn,
                 VelEditResult* result);
    void CopyAt(const VelLineRecord& startRec, int startColumn, const VelLineRecord& endRec, int endColumn,
                CVelByteBuffer& out) const;
    int LengthAt(const VelLineRecord& startRec, int startColumn, const VelLineRecord& endRec, int endColumn) const;
    void ConvertChars(const VelLineRecord& startRec, int startColumn, const VelLineRecord& endRec, int endColumn,
                      int kind, CVelByteBuffer& out) const;

private:
    void ApplyWrapSettings();
    void FreeFileBuffer();
    int BuildParagraphs(char* buffer, long long length, bool inPlace, int* lineEndStyle, int* endedAtMark,
                        int markCount, const int* marks);
    // First line node and number of the paragraph of a line, with the paragraph's number.
    void ParaStart(const VelLineRecord& rec, CVelLineNode** first, int* firstLine, int* paraNo) const;
    VelDisplayPos PosInPara(CVelLineNode* firstLine, int firstLineNo, int offset) const;

    int paraBlockSize_;
    int lineBlockSize_;
    std::unique_ptr<VelMarkRecord> markCursor_;
    std::unique_ptr<CVelParaList> paraList_;
    std::unique_ptr<CVelLineList> lineList_;
    char* fileBuffer_ = nullptr;
    int singleLine_;
    const VelWrapSettings* options_;
    int linkMarking_ = 1;
    std::function<void()> beforeChange_;
    void BeforeChange() const
    {
        if (beforeChange_)
            beforeChange_();
    }
};
