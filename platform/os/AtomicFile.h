#pragma once
// Files shared by several processes: an exclusive advisory lock held for a read-modify-write, and a
// replace that readers see either wholly before or wholly after (temporary file, fsync, rename).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cstddef>

#include <sys/types.h>

namespace tv::os {

// Holds flock(LOCK_EX) on a file or folder for its lifetime. A missing lock file is created (0600).
class FileLock {
public:
    explicit FileLock(const std::filesystem::path& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// Writes every byte to the descriptor, going on after short writes and EINTR; false on failure.
bool writeAll(int fd, const void* data, size_t count);

// Creates a file that did not exist, named prefix plus six random characters, and opens it for writing.
// O_EXCL and O_NOFOLLOW make sure nothing planted at the name (a link included) is opened instead. mode
// is passed to open (the umask applies). Returns the descriptor and the name in *name; -1 (errno set)
// on failure.
int createUniqueFile(const std::string& prefix, mode_t mode, std::string* name);

// The whole file as bytes; nullopt when it cannot be read (missing included).
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Writes bytes to a temporary file beside path, syncs it and renames it over path. An existing file
// keeps its permission bits; a new one gets newMode. Returns false (errno set) on failure, leaving
// the old file untouched. With Sync::Later neither the file nor its folder is synced: the caller
// syncs them later (syncFile) before anything that relies on them is made durable. Sync::Deferrable
// is Now, unless a DeferredSync is open: then they are synced when it ends.
enum class Sync { Now, Later, Deferrable };
bool replaceFile(const std::filesystem::path& path, std::string_view bytes, mode_t newMode = 0600,
                 Sync sync = Sync::Now);

// While one lives (on any thread of the process), replaceFile with Sync::Deferrable neither syncs the
// file nor its folder but remembers them, and the last one to end syncs each once. For a burst of
// writes whose loss in a crash costs only their repetition (the settings and seed files a first start
// writes value by value).
class DeferredSync {
public:
    DeferredSync();
    ~DeferredSync();
    DeferredSync(const DeferredSync&) = delete;
    DeferredSync& operator=(const DeferredSync&) = delete;
};

// fsync of a file by its path; a file that does not exist counts as synced (its removal is made
// durable by syncing its folder).
bool syncFile(const std::filesystem::path& path);
// fsync of a folder, which makes the creation, renaming or removal of its entries durable.
void syncFolder(const std::filesystem::path& dir);
// syncFile of each file, several at once from a few threads: the disk takes the writes together
// rather than one after the other. False when one failed.
bool syncFiles(const std::vector<std::filesystem::path>& paths);

} // namespace tv::os
