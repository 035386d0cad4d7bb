#pragma once
// A growable byte area filled by appending. The block comes from malloc so that Detach can hand
// it to a caller who frees it with free(). The data are not terminated.

class CVelByteBuffer {
public:
    CVelByteBuffer() = default;
    ~CVelByteBuffer();
    CVelByteBuffer(const CVelByteBuffer&) = delete;
    CVelByteBuffer& operator=(const CVelByteBuffer&) = delete;

    int Init(int size, int growable);
    char* Append(const char* source, int n);
    char* Reset();
    char* Detach();

    const char* Data() const { return begin_; }
    int Length() const { return static_cast<int>(writePos_ - begin_); }
    int Capacity() const { return static_cast<int>(blockEnd_ - begin_); }
    int FreeSpace() const { return static_cast<int>(blockEnd_ - writePos_); }
    bool Grown() const { return grown_ != 0; }

private:
    int step_ = 0;
    int growable_ = 0;
    int grown_ = 0;
    char* begin_ = nullptr;
    char* blockEnd_ = nullptr;
    char* writePos_ = nullptr;
};
