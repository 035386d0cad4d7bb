/*
 * Holds one paragraph's bytes, either in a block of its own or, while the capacity is 0, as a
 * pointer into a buffer owned elsewhere. Changes go through Reserve, which gives the paragraph its
 * own block before anything is written, so the outside buffer stays unaltered. Insert and Delete
 * drop the cached marker flags; the next question about a marker runs ScanC or ScanMarkup, and
 * later ones are answered from the flags. Both scans set the same done bit, so the flags must be
 * cleared before asking for the other kind of marker.
 */
#include "editor/VelParaText.h"

#include "editor/VelByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

CVelParaText::CVelParaText(char fill, int n)
{
    if (n <= 0)
        return;
    Reserve(n, false);
    std::memset(text_, fill, static_cast<size_t>(n));
    length_ = n;
    text_[n] = '\0';
}

CVelParaText::~CVelParaText() { Free(); }

void CVelParaText::Free()
{
    if (capacity_ > 0)
        std::free(text_);
    text_ = nullptr;
    length_ = capacity_ = 0;
}

// The strict comparison leaves room for the NUL: length 63 fits in 64, length 64 takes 128, and
// length 512 takes 576.
int CVelParaText::CapacityFor(int length)
{
    for (int cap = 64; cap <= 512; cap *= 2)
        if (length < cap)
            return cap;
    return length + 64;
}

// Makes room for length bytes and the NUL; keep copies the current text into a new block.
void CVelParaText::Reserve(int length, bool keep)
{
    if (length < capacity_)
        return;
    // The new block is obtained before the old one is freed, so a failed allocation leaves the
    // text as it was. Writing the NUL is left to the caller.
    const int cap = CapacityFor(length);
    char* block = static_cast<char*>(std::malloc(static_cast<size_t>(cap)));
    if (block == nullptr)
        throw std::bad_alloc();
    if (keep && length_ > 0)
        std::memcpy(block, text_, static_cast<size_t>(length_));
    if (capacity_ > 0)
        std::free(text_);
    text_ = block;
    capacity_ = cap;
}

// pos must lie within 0 to the length, and source outside this text, since Reserve may free the
// block and the memmove shifts it.
void CVelParaText::Insert(int pos, const char* source, int n)
{
    if (n < 1)
        return;
    Reserve(length_ + n, true);
    std::memmove(text_ + pos + n, text_ + pos, static_cast<size_t>(length_ - pos));
    std::memcpy(text_ + pos, source, static_cast<size_t>(n));
    length_ += n;
    text_[length_] = '\0';
    flags_ &= ~kParaScanBits;
}

// pos + n must not exceed the length. removed, if given, gets the bytes before they are
// overwritten.
void CVelParaText::Delete(int pos, int n, CVelByteBuffer* removed)
{
    if (n < 1)
        return;
    if (removed != nullptr)
        removed->Append(text_ + pos, n);
    if (capacity_ == 0) // still in the file buffer: take a copy of our own first
        Reserve(length_, true);
    std::memmove(text_ + pos, text_ + pos + n, static_cast<size_t>(length_ - pos - n));
    length_ -= n;
    text_[length_] = '\0';
    flags_ &= ~kParaScanBits;
}

// A negative n means up to the end; a count running past the end is cut.
void CVelParaText::AppendTo(int pos, int n, CVelByteBuffer& out) const
{
    if (length_ == 0 || pos >= length_)
        return;
    if (n < 0 || pos + n > length_)
        n = length_ - pos;
    out.Append(text_ + pos, n);
}

void CVelParaText::Assign(const char* source, int n)
{
    if (source != nullptr && source == text_)
        return;
    // An own block is kept for reuse, while a borrowed pointer is dropped, as no NUL may be
    // written there.
    if (n <= 0) {
        if (text_ != nullptr && capacity_ > 0)
            text_[0] = '\0';
        else
            text_ = nullptr;
        length_ = 0;
        return;
    }
    // A source inside our own block is shorter than the capacity, so Reserve does not free the
    // block under it.
    Reserve(n, false);
    std::memmove(text_, source, static_cast<size_t>(n)); // the source may lie in our own text
    length_ = n;
    text_[n] = '\0';
}

// The buffer must stay valid until the paragraph is freed, reassigned or first edited.
void CVelParaText::AssignInPlace(const char* text, int n)
{
    Free();
    text_ = const_cast<char*>(text); // never written while capacity is 0
    length_ = n;
}

// Double-byte trail bytes are 0x40 or more, above the slash, so plain byte steps cannot mistake
// one for part of a marker.
void CVelParaText::ScanC()
{
    uint32_t found = 0;
    unsigned char prev = 0;
    for (int i = 0; i < length_; ++i) {
        const auto c = static_cast<unsigned char>(text_[i]);
        if (c > '/') { // above the slash: starts no marker
            prev = 0;
            continue;
        }
        if (prev == '/' && c == '*' && !(found & kParaCommentOpen)) {
            found |= kParaCommentOpen;
            prev = 0;
            if (found & kParaCommentClose)
                break;
            continue;
        }
        if (prev == '*' && c == '/' && !(found & kParaCommentClose)) {
            found |= kParaCommentClose;
            prev = 0;
            if (found & kParaCommentOpen)
                break;
            continue;
        }
        prev = c;
    }
    flags_ = (flags_ & ~(kParaCommentOpen | kParaCommentClose)) | found | kParaScanned;
}

void CVelParaText::ScanMarkup()
{
    uint32_t found = 0;
    char w[4] = {0, 0, 0, 0}; // the last four bytes, w[3] the newest
    for (int i = 0; i < length_; ++i) {
        w[0] = w[1];
        w[1] = w[2];
        w[2] = w[3];
        w[3] = text_[i];
        if (w[3] == '<') {
            found |= kParaOpenAngle;
        } else if (w[3] == '>') {
            found |= kParaCloseAngle;
            if (w[1] == '-' && w[2] == '-' && !(found & kParaMarkupClose)) {
                found |= kParaMarkupClose;
                // Having both comment markers means both angle bits are set too, so the remaining
                // bytes cannot add anything.
                if (found & kParaMarkupOpen)
                    break;
            }
        } else if (w[3] == '-' && w[0] == '<' && w[1] == '!' && w[2] == '-' && !(found & kParaMarkupOpen)) {
            found |= kParaMarkupOpen;
            if (found & kParaMarkupClose)
                break;
        }
    }
    const uint32_t bits = kParaMarkupOpen | kParaMarkupClose | kParaOpenAngle | kParaCloseAngle;
    flags_ = (flags_ & ~bits) | found | kParaScanned;
}

int CVelParaText::HasCommentOpen()
{
    if (!(flags_ & kParaScanned))
        ScanC();
    return (flags_ & kParaCommentOpen) != 0;
}

int CVelParaText::HasCommentClose()
{
    if (!(flags_ & kParaScanned))
        ScanC();
    return (flags_ & kParaCommentClose) != 0;
}

int CVelParaText::HasMarkupCommentOpen()
{
    if (!(flags_ & kParaScanned))
        ScanMarkup();
    return (flags_ & kParaMarkupOpen) != 0;
}

int CVelParaText::HasMarkupCommentClose()
{
    if (!(flags_ & kParaScanned))
        ScanMarkup();
    return (flags_ & kParaMarkupClose) != 0;
}

int CVelParaText::HasOpenAngle()
{
    if (!(flags_ & kParaScanned))
        ScanMarkup();
    return (flags_ & kParaOpenAngle) != 0;
}

int CVelParaText::HasCloseAngle()
{
    if (!(flags_ & kParaScanned))
        ScanMarkup();
    return (flags_ & kParaCloseAngle) != 0;
}
