// The data file "MBX.mtx": opened for one operation at a time, locked against other processes while open.

#include "engine/core/MailDatabase.h"
#include "engine/core/RunCosts.h"
#include "engine/core/StoreFiles.h"
#include "platform/os/AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

// Another process holds the file only for one short operation; wait for it rather than fail at once.
constexpr auto kLockWait = std::chrono::seconds(5);

// Polls every 5 ms with a non-blocking flock, because a blocking one could not be given a time
// limit. A signal or a lock held elsewhere leads to another try until the wait is over; other
// errors fail at once.
bool lockFile(int fd)
{
    auto until = std::chrono::steady_clock::now() + kLockWait;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

int CMailDatabase::FileClose(int fd) { return ::close(fd) == 0 ? 1 : 0; }

// Repeats short reads until count is reached. At the end of the file it returns the smaller
// number, and on an error 0 even if some bytes had arrived, so callers compare the result with the
// length they asked for.
int64_t CMailDatabase::FileRead(int fd, void* buffer, int64_t count)
{
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, size_t(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 0;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

int CMailDatabase::FileWrite(int fd, const void* data, int64_t count)
{
    return count >= 0 && tv::os::writeAll(fd, data, size_t(count)) ? 1 : 0;
}

int64_t CMailDatabase::FileSeek(int fd, int64_t offset, int origin)
{
    off_t pos = ::lseek(fd, off_t(offset), origin);
    return pos < 0 ? -1 : int64_t(pos);
}

// Returns 1 or 0 like FileWrite, unlike the two below, which return a position or -1.
int CMailDatabase::FileSeekToBegin(int fd) { return FileSeek(fd, 0, SEEK_SET) == 0 ? 1 : 0; }
int64_t CMailDatabase::FileSeekToEnd(int fd) { return FileSeek(fd, 0, SEEK_END); }
int64_t CMailDatabase::FileGetPosition(int fd) { return FileSeek(fd, 0, SEEK_CUR); }

int CMailDatabase::CreateDataFile(const std::string& path)
{
    // Unlinking first gives the path a new file; a process that still has the old one open keeps
    // the old contents.
    std::string native = NativePath(path);
    ::unlink(native.c_str());
    int fd = ::open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return MDB_FILEERROR;
    char header[kDataFileHeaderSize];
    std::memcpy(header, kDataFileMarker, 15);
    header[15] = 0x1A;
    // The chain stops at the first failure, and the folder is synced only once the header itself
    // is on disk.
    int ok = lockFile(fd) && FileSeekToBegin(fd) && FileWrite(fd, header, sizeof header) && ::fsync(fd) == 0;
    FileClose(fd);
    if (ok)
        SyncFolderOf(path);
    return ok ? MDB_OK : MDB_FILEERROR;
}

int CMailDatabase::OpenDataFile()
{
    // A kept descriptor was checked when it was first opened, so only the lock is taken again.
    // Within a batch the lock is still held from before, because CloseDataFile does not release it
    // then.
    if (m_keepData && m_dataFd >= 0)
        return m_batch || lockFile(m_dataFd) ? MDB_OK : MDB_FILEERROR;
    CloseDataFile();
    int fd = ::open(NativePath(m_dataPath).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return MDB_FILEERROR;
    char marker[15];
    // The lock comes before the marker is read, so a header that another process is writing under
    // its own lock is not seen half finished. Only the 15 marker bytes are compared, not the byte
    // after them.
    if (!lockFile(fd) || !FileSeekToBegin(fd) || FileRead(fd, marker, 15) != 15 ||
        std::memcmp(marker, kDataFileMarker, 15) != 0) {
        FileClose(fd);
        return MDB_FILEERROR;
    }
    m_dataFd = fd;
    return MDB_OK;
}

void CMailDatabase::CloseDataFile()
{
    if (m_keepData && m_dataFd >= 0) {
        // In keep mode the descriptor stays open and only the lock is given up, except in a batch,
        // which holds it across operations.
        if (!m_batch)
            ::flock(m_dataFd, LOCK_UN);
        return;
    }
    if (m_dataFd >= 0) {
        FileClose(m_dataFd); // closing releases the lock
        m_dataFd = -1;
    }
}

bool CMailDatabase::appendLocked(const void* data, int32_t length, int32_t& offset, bool sync)
{
    // The caller must have opened and locked the file; this method does neither, and it leaves the
    // file open.
    if (length < 0 || (length > 0 && !data) || m_dataFd < 0)
        return false;
    int32_t header[4] = {length, 0, 0, 0};
    // The end is taken under the lock, so no other process that locks can append at the same
    // place. It is also the length to return to on failure.
    const int64_t end = FileSeekToEnd(m_dataFd);
    // Offsets are 32-bit columns: the file stays below 2 GB.
    if (end < kDataFileHeaderSize || end + kBlockHeaderSize + int64_t(length) > INT32_MAX)
        return false;
    // The block must be on disk before a row that points at it is committed (in a batch, the commit
    // syncs it).
    auto synced = [this] {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = ::fdatasync(m_dataFd) == 0;
        tv::receiveCosts().blockSync += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return ok;
    };
    if (FileWrite(m_dataFd, header, sizeof header) && FileWrite(m_dataFd, data, length) && (!sync || synced())) {
        // The offset points past the block header to the data itself, which is what ReadBlock
        // expects. It is set only on success.
        offset = int32_t(end + kBlockHeaderSize);
        return true;
    }
    // No partial block stays at the end of the file.
    if (::ftruncate(m_dataFd, off_t(end)) == 0)
        ::fdatasync(m_dataFd);
    return false;
}

int CMailDatabase::AppendBlock(const void* data, int32_t length, int32_t& offset)
{
    if (length < 0 || (length > 0 && !data) || OpenDataFile() != MDB_OK)
        return 0;
    int result = appendLocked(data, length, offset) ? 1 : 0;
    CloseDataFile();
    return result;
}

int CMailDatabase::ReadBlock(void* buffer, int32_t length, int32_t offset)
{
    if (!buffer || length <= 0 || offset < kDataFileHeaderSize || OpenDataFile() != MDB_OK)
        return 0;
    int result = 0;
    // Reading starts at the data, so the block header is not examined. A block cut short by the
    // end of the file counts as a failure.
    if (FileSeek(m_dataFd, offset, SEEK_SET) == offset)
        result = FileRead(m_dataFd, buffer, length) == length ? 1 : 0;
    CloseDataFile();
    return result;
}

int CMailDatabase::ReadMailText(const MailRecord& rec, char** buffer)
{
    *buffer = nullptr;
    // An empty block is a success with a null buffer. It has to be handled here because ReadBlock
    // refuses a length of 0.
    if (rec.MailSize == 0 && MailRecordFitsBlock(rec))
        return MDB_OK;
    if (!MailRecordFitsBlock(rec))
        return MDB_FILEERROR;
    // The caller receives this memory and returns it through FreeTextBlock, which pairs with
    // malloc.
    char* block = static_cast<char*>(std::malloc(size_t(rec.MailSize)));
    if (!block)
        return MDB_NOMEMORY;
    if (!ReadBlock(block, rec.MailSize, rec.MailBase)) {
        std::free(block);
        return MDB_FILEERROR;
    }
    *buffer = block;
    return MDB_OK;
}

// Text blocks come from malloc and record arrays are released with delete[], so the two kinds of
// release must not be exchanged.
void FreeTextBlock(char* buffer) { std::free(buffer); }
void FreeRecordArray(BoxRecord* array) { delete[] array; }
void FreeRecordArray(SortConditionRecord* array) { delete[] array; }
void FreeRecordArray(MailRecord* array) { delete[] array; }
