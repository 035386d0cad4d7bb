/*
 * Keeps one malloc block and a write position in it: Init sets the size, which is also the growth
 * step, Append copies in at the end, and Detach gives the block away. After Detach or a failed
 * Init there is no block, and Append returns null until Init succeeds.
 */
#include "editor/VelByteBuffer.h"

#include <cstdlib>
#include <cstring>

CVelByteBuffer::~CVelByteBuffer() { std::free(begin_); }

int CVelByteBuffer::Init(int size, int growable)
{
    if (begin_ == nullptr || Capacity() != size) {
        std::free(begin_);
        begin_ = size > 0 ? static_cast<char*>(std::malloc(static_cast<size_t>(size))) : nullptr;
    }
    if (begin_ == nullptr) {
        step_ = growable_ = grown_ = 0;
        blockEnd_ = writePos_ = nullptr;
        return 0;
    }
    step_ = size;
    growable_ = growable != 0;
    grown_ = 0;
    blockEnd_ = begin_ + size;
    writePos_ = begin_;
    return 1;
}

// The returned pointer holds only until the next growth, as realloc may move the block.
char* CVelByteBuffer::Append(const char* source, int n)
{
    if (begin_ == nullptr || n < 0)
        return nullptr;
    if (n > blockEnd_ - writePos_) {
        if (!growable_)
            return nullptr;
        const long long missing = n - (blockEnd_ - writePos_);
        // Rounds up to whole steps: with a step of 100, 30 bytes free and n = 250, 220 are
        // missing, so 3 steps add 300.
        const long long steps = (missing + step_ - 1) / step_;
        const long long newSize = Capacity() + steps * step_;
        if (newSize > 0x7FFFFFFF)
            return nullptr;
        const int used = Length();
        char* moved = static_cast<char*>(std::realloc(begin_, static_cast<size_t>(newSize)));
        // The old block and its contents are still intact here.
        if (moved == nullptr)
            return nullptr;
        begin_ = moved;
        blockEnd_ = moved + newSize;
        writePos_ = moved + used;
        grown_ = 1;
    }
    char* copy = writePos_;
    if (n > 0)
        std::memcpy(copy, source, static_cast<size_t>(n));
    writePos_ += n;
    return copy;
}

char* CVelByteBuffer::Reset()
{
    // A grown block shrinks back to the Init size.
    if (grown_) {
        std::free(begin_);
        begin_ = static_cast<char*>(std::malloc(static_cast<size_t>(step_)));
        if (begin_ == nullptr) {
            step_ = growable_ = grown_ = 0;
            blockEnd_ = writePos_ = nullptr;
            return nullptr;
        }
        blockEnd_ = begin_ + step_;
        grown_ = 0;
    }
    writePos_ = begin_;
    return begin_;
}

char* CVelByteBuffer::Detach()
{
    char* block = begin_;
    step_ = growable_ = grown_ = 0;
    begin_ = blockEnd_ = writePos_ = nullptr;
    return block;
}
