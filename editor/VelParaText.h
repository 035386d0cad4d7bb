#pragma once
// The text of one paragraph (a logical line without its line end) with a flag word that caches
// scan results and carries the paragraph's marks and comment states.

#include <cstdint>

class CVelByteBuffer;

inline constexpr uint32_t kParaChanged = 0x1;
inline constexpr uint32_t kParaMarked = 0x2;
inline constexpr uint32_t kParaNoLink = 0x10;
inline constexpr uint32_t kParaHasLink = 0x20;
inline constexpr uint32_t kParaScanned = 0x100;
inline constexpr uint32_t kParaCommentOpen = 0x1000;
inline constexpr uint32_t kParaCommentClose = 0x2000;
inline constexpr uint32_t kParaInComment = 0x4000;
inline constexpr uint32_t kParaCommentEnds = 0x8000;
inline constexpr uint32_t kParaMarkupOpen = 0x10000;
inline constexpr uint32_t kParaMarkupClose = 0x20000;
inline constexpr uint32_t kParaInMarkup = 0x40000;
inline constexpr uint32_t kParaMarkupEnds = 0x80000;
inline constexpr uint32_t kParaOpenAngle = 0x100000;
inline constexpr uint32_t kParaCloseAngle = 0x200000;
inline constexpr uint32_t kParaInTag = 0x400000;
inline constexpr uint32_t kParaTagEnds = 0x800000;
inline constexpr uint32_t kParaScanBits = 0x00333130; // dropped by every change of the text
inline constexpr uint32_t kParaCStates = kParaInComment | kParaCommentEnds;
inline constexpr uint32_t kParaMarkupStates = kParaInMarkup | kParaMarkupEnds | kParaInTag | kParaTagEnds;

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
