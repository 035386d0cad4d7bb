#pragma once
// The text of one paragraph (a logical line without its line end) with a flag word that caches
// scan results and carries the paragraph's marks and comment states.

#include <cstdint>

class CVelByteBuffer;

enum : uint32_t {
    kParaChanged = 0x1,
    kParaMarked = 0x2,
    kParaNoLink = 0x10,
    kParaHasLink = 0x20,
    kParaScanned = 0x100,
    kParaCommentOpen = 0x1000,
    kParaCommentClose = 0x2000,
    kParaInComment = 0x4000,
    kParaCommentEnds = 0x8000,
    kParaMarkupOpen = 0x10000,
    kParaMarkupClose = 0x20000,
    kParaInMarkup = 0x40000,
    kParaMarkupEnds = 0x80000,
    kParaOpenAngle = 0x100000,
    kParaCloseAngle = 0x200000,
    kParaInTag = 0x400000,
    kParaTagEnds = 0x800000,
    kParaScanBits = 0x00333130, // dropped by every change of the text
    kParaCStates = kParaInComment | kParaCommentEnds,
    kParaMarkupStates = kParaInMarkup | kParaMarkupEnds | kParaInTag | kParaTagEnds,
};

class CVelParaText {
public:
    CVelParaText() = default;
    CVelParaText(char fill, int n);
    ~CVelParaText();
    CVelParaText(const CVelParaText&) = delete;
    CVelParaText& operator=(const CVelParaText&) = delete;

    const char* Text() const { return text_ != nullptr ? text_ : ""; }
    int Length() const { return length_; }
    int Capacity() const { return capacity_; }
    uint32_t Flags() const { return flags_; }
    void SetFlags(uint32_t set) { flags_ |= set; }
    void ClearFlags(uint32_t clear) { flags_ &= ~clear; }

    void Insert(int pos, const char* source, int n);
    void Delete(int pos, int n, CVelByteBuffer* removed);
    void AppendTo(int pos, int n, CVelByteBuffer& out) const;
    void Assign(const char* source, int n);
    // Refers to bytes owned elsewhere (a loaded file buffer, NUL-terminated); copied on first change.
    void AssignInPlace(const char* text, int n);
    void Free();

    int HasCommentOpen();
    int HasCommentClose();
    int HasMarkupCommentOpen();
    int HasMarkupCommentClose();
    int HasOpenAngle();
    int HasCloseAngle();

private:
    static int CapacityFor(int length);
    void Reserve(int length, bool keep);
    void ScanC();
    void ScanMarkup();

    char* text_ = nullptr;
    int length_ = 0;
    int capacity_ = 0;
    uint32_t flags_ = 0;
};
