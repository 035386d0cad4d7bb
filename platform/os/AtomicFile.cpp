/*
 * Replaces files in one step by filling a temporary file in the same folder and renaming it over
 * the target, and controls when the data is forced to disk. replaceFile either syncs at once,
 * leaves that to its caller, or records the path in a process-wide list while a DeferredSync is
 * open. The last DeferredSync to close syncs the listed files, then their folders. Around this
 * stand an flock-based lock and helpers for reading, writing and creating files.
 */
#include "platform/os/AtomicFile.h"

#include "platform/os/Parallel.h"
#include "platform/os/RegularFile.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::os {

namespace fs = std::filesystem;

// Blocks until the exclusive lock is granted. The lock belongs to this open descriptor, so a
// second FileLock on the same path waits even within one process. On failure m_fd stays negative
// and no lock is held.
FileLock::FileLock(const fs::path& path)
{
    std::error_code ec;
    // A directory cannot be opened for writing, so it is locked through a read-only descriptor. A
    // path that does not exist counts as a file and is created.
    const int flags = fs::is_directory(path, ec) ? O_RDONLY | O_DIRECTORY | O_CLOEXEC : O_RDWR | O_CREAT | O_CLOEXEC;
    m_fd = ::open(path.c_str(), flags, 0600);
    if (m_fd < 0)
        return;
    while (::flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

FileLock::~FileLock()
{
    if (m_fd >= 0)
        ::close(m_fd); // closing releases the lock
}

// Returns an open descriptor the caller must close, or -1 with errno set; name is written only on
// success.
int createUniqueFile(const std::string& prefix, mode_t mode, std::string* name)
{
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix;
        for (int i = 0; i < 6; ++i)
            candidate += kChars[random() % (sizeof kChars - 1)];
        // O_EXCL makes the existence check and the creation one step, so two processes cannot get
        // the same file. Only a name already taken leads to another try.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            *name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

std::optional<std::string> readWholeFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    const FileCheck read = readDescriptor(fd, UINT64_MAX, bytes);
    ::close(fd);
    // Bytes read before a failure are dropped, so a caller never gets part of a file.
    if (read != FileCheck::Ok)
        return std::nullopt;
    return bytes;
}

bool writeAll(int fd, const void* data, size_t count)
{
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
        // write may take less than asked: if 4 of 10 bytes go out, the next round starts at byte 4
        // with 6 left. A signal before anything was written just repeats the call.
        const ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

// Shared by all threads: while depth is above 0, deferrable writes from any of them end up here.
// The sets merge duplicates, so many writes to one file cost one sync.
struct Deferred {
    std::mutex mutex;
    int depth = 0;
    std::set<fs::path> files, folders;
};

Deferred& deferred()
{
    static Deferred d;
    return d;
}

// True when the sync of path is left to the DeferredSync that is open.
bool deferSync(const fs::path& path, const fs::path& folder)
{
    Deferred& d = deferred();
    std::lock_guard lock(d.mutex);
    if (d.depth == 0)
        return false;
    d.files.insert(path);
    d.folders.insert(folder);
    return true;
}

} // namespace

void syncFolder(const fs::path& dir)
{
    if (const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

DeferredSync::DeferredSync()
{
    std::lock_guard lock(deferred().mutex);
    ++deferred().depth;
}

DeferredSync::~DeferredSync()
{
    std::set<fs::path> files, folders;
    {
        Deferred& d = deferred();
        std::lock_guard lock(d.mutex);
        if (--d.depth > 0)
            return;
        // Taking the sets out under the mutex lets the slow syncs below run without holding it.
        files.swap(d.files);
        folders.swap(d.folders);
    }
    for (const fs::path& file : files)
        syncFile(file);
    for (const fs::path& folder : folders)
        syncFolder(folder);
}

bool replaceFile(const fs::path& path, std::string_view bytes, mode_t newMode, Sync sync)
{
    mode_t mode = newMode;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;

    // The temporary file must share the target's folder, because rename cannot cross file systems.
    // For "a.txt" the template is "./.a.txt.XXXXXX".
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (sync == Sync::Deferrable)
        sync = deferSync(path, dir) ? Sync::Later : Sync::Now;
    std::string tmp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly, unaffected
    // by the umask. Syncing before the rename keeps a crash from leaving the name on incomplete
    // data.
    const bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes.data(), bytes.size()) &&
                    (sync == Sync::Later || ::fsync(fd) == 0);
    const int saved = errno;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        // close and unlink may change errno, so the error of the step that failed is kept and
        // restored for the caller.
        const int err = ok ? errno : saved;
        ::unlink(tmp.c_str());
        errno = err;
        return false;
    }
    if (sync == Sync::Later)
        return true;
    // The rename is an entry in the folder and needs a sync of its own to survive a crash.
    syncFolder(dir);
    return true;
}

bool syncFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that is gone has nothing to sync and counts as success, as when it was deleted after
    // its sync was deferred.
    if (fd < 0)
        return errno == ENOENT;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool syncFiles(const std::vector<fs::path>& paths)
{
    // Atomic so that callbacks on different threads can clear it; it is never set back, so one
    // failure decides the result.
    std::atomic<bool> ok{true};
    forEachIndex(paths.size(), [&](size_t i) {
        if (!syncFile(paths[i]))
            ok = false;
    });
    return ok;
}

} // namespace tv::os
