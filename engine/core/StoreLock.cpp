#include "engine/core/StoreLock.h"

#include "engine/core/StoreFiles.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace tv {

using namespace storefile;

std::string storeFolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

StoreLock::StoreLock(const std::string& folder, Mode mode, std::chrono::milliseconds wait)
{
    const std::string path = NativePath(folder + kLock);
    m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_fd < 0)
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        m_held = true; // nothing can change a store whose folder takes no new file
        return;
    }
    const int op = mode == Mode::Exclusive ? LOCK_EX : LOCK_SH;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (::flock(m_fd, op | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_held = true;
}

StoreLock::~StoreLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing releases the lock
}

bool compactionInterrupted(const std::string& folder)
{
    for (const char* name : {kSwapMarker, kPreparedDatabase, kPreparedData, kDatabaseBackup, kDataBackup})
        if (StoreFileExists(folder + name))
            return true;
    return false;
}

namespace {

// Puts the backup back over the file unless both are equal already; true when they are equal after.
bool restoreFrom(const std::string& backup, const std::string& file)
{
    if (SameFileContents(backup, file))
        return true;
    return CopyFileDurable(backup, file) == 0 && SameFileContents(backup, file);
}

bool moveIfPresent(const std::string& from, const std::string& to)
{
    return !StoreFileExists(from) || RenameFileDurable(from, to) == 0;
}

} // namespace

bool recoverCompaction(const std::string& folder)
{
    auto in = [&](const char* name) { return folder + name; };
    if (StoreFileExists(in(kSwapMarker))) {
        // The prepared files were complete before the marker was written: finish the swap.
        if (!moveIfPresent(in(kPreparedDatabase), in(kDatabase)) || !moveIfPresent(in(kPreparedData), in(kData)))
            return false;
        moveIfPresent(in(kDatabaseBackup), in(kPreviousDatabase));
        RemoveStoreFile(in(kDataBackup));
        RemoveStoreFile(in(kSwapMarker));
        SyncFolderOf(in(kDatabase));
        return true;
    }
    // Without the marker the files in place are the store, unless both backups exist: then a rewrite
    // in place may have been cut short, and the backups are the store.
    if (StoreFileExists(in(kDatabaseBackup)) && StoreFileExists(in(kDataBackup)) &&
        !(restoreFrom(in(kDatabaseBackup), in(kDatabase)) && restoreFrom(in(kDataBackup), in(kData))))
        return false;
    for (const char* name : {kPreparedDatabase, kPreparedData, kDatabaseBackup, kDataBackup})
        RemoveStoreFile(in(name));
    SyncFolderOf(in(kDatabase));
    return true;
}

void crashPoint([[maybe_unused]] const char* point)
{
#ifdef TAVREL_TEST_HOOKS
    const char* target = std::getenv("TAVREL_KILL_AT");
    if (!target)
        return;
    // "point" kills at its first pass, "point#n" at its n-th.
    const char* hash = std::strchr(target, '#');
    const size_t length = hash ? size_t(hash - target) : std::strlen(target);
    if (std::strlen(point) != length || std::strncmp(target, point, length) != 0)
        return;
    static int passes = 0;
    if (++passes >= (hash ? std::atoi(hash + 1) : 1))
        ::kill(::getpid(), SIGKILL);
#endif
}

} // namespace tv
