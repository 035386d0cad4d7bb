/*
 * Converts the engine's paths to native ones and does the file work that has to survive a crash.
 * Copying goes through one routine that fills a temporary file, syncs it, renames it over the
 * target and syncs the folder. Renaming and folder syncing share the same folder helper, and
 * errors come back as errno values or as false.
 */
#include "engine/core/StoreFiles.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".", so the result can be opened as a
// folder in each case.
std::string folderOf(const std::string& nativePath)
{
    size_t slash = nativePath.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : nativePath.substr(0, slash);
}

void syncFolder(const std::string& nativePath) { tv::os::syncFolder(folderOf(nativePath)); }

// Writes a temporary file beside the target and renames it over the target; 0 or an error number.
int replaceWith(const std::string& nativeTarget, auto&& fill)
{
    // The temporary file sits in the target's folder because rename cannot cross file systems.
    std::string tmp = nativeTarget + ".tmp-XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = fill(fd);
    // Syncing before the rename keeps a crash from leaving the target's name on incomplete data.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    ::close(fd);
    if (err == 0 && ::rename(tmp.c_str(), nativeTarget.c_str()) != 0)
        err = errno;
    // On failure only the temporary file is removed; the target has not been touched.
    if (err != 0) {
        ::unlink(tmp.c_str());
        return err;
    }
    syncFolder(nativeTarget);
    return 0;
}

} // namespace

std::string NativePath(std::string_view cp932Path) { return tv::cp::toUtf8(cp932Path); }

bool StoreFileExists(const std::string& path)
{
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int CopyFileDurable(const std::string& from, const std::string& to)
{
    int in = ::open(NativePath(from).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    int err = replaceWith(NativePath(to), [&](int fd) {
        struct stat st {};
        // mkostemp creates the file with mode 0600, so the source's permission bits are copied
        // over.
        if (::fstat(in, &st) != 0 || ::fchmod(fd, st.st_mode & 0777) != 0)
            return errno;
        char buf[1 << 16];
        for (;;) {
            ssize_t n = ::read(in, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return errno;
            if (n == 0)
                return 0;
            // Falls back to EIO when errno is 0, as returning 0 would pass for a complete copy.
            if (!tv::os::writeAll(fd, buf, size_t(n)))
                return errno ? errno : EIO;
        }
    });
    ::close(in);
    return err;
}

int RenameFileDurable(const std::string& from, const std::string& to)
{
    std::string target = NativePath(to);
    if (::rename(NativePath(from).c_str(), target.c_str()) != 0)
        return errno;
    syncFolder(target);
    return 0;
}

bool SameFileContents(const std::string& a, const std::string& b)
{
    int fa = ::open(NativePath(a).c_str(), O_RDONLY | O_CLOEXEC);
    int fb = ::open(NativePath(b).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat sa {
    }, sb{};
    // Files of different size differ without being read, and two empty files are equal because the
    // loop never runs.
    bool same = fa >= 0 && fb >= 0 && ::fstat(fa, &sa) == 0 && ::fstat(fb, &sb) == 0 && sa.st_size == sb.st_size;
    static constexpr size_t kChunk = 1 << 16;
    std::string ba(kChunk, '\0'), bb(kChunk, '\0');
    for (off_t done = 0; same && done < sa.st_size;) {
        ssize_t na = ::pread(fa, ba.data(), kChunk, done);
        ssize_t nb = ::pread(fb, bb.data(), kChunk, done);
        // A read error, an early end or unequal read lengths count as a difference, so true means
        // that the full size was compared.
        same = na > 0 && na == nb && std::memcmp(ba.data(), bb.data(), size_t(na)) == 0;
        done += na > 0 ? na : 0;
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

void SyncFolderOf(const std::string& path) { syncFolder(NativePath(path)); }

bool RemoveStoreFile(const std::string& path)
{
    std::string native = NativePath(path);
    // A file that was not there counts as removed, so callers can clear leftovers without checking
    // first.
    return ::unlink(native.c_str()) == 0 || errno == ENOENT;
}
