/*
 * Reads files up to a size limit and refuses what is not a regular file. The path is examined
 * before the open, and the open descriptor is examined again, because the name may lead to another
 * file by then. The read loop counts bytes itself, since a file can grow after its size was taken.
 */
#include "platform/os/RegularFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::os {

namespace {

FileCheck judge(const struct stat& st, std::uint64_t maxBytes, std::uint64_t& size)
{
    if (!S_ISREG(st.st_mode))
        return FileCheck::NotRegular;
    // Set for regular files even above the limit, so the caller can report the size; a file of
    // exactly maxBytes passes.
    size = std::uint64_t(st.st_size);
    return size > maxBytes ? FileCheck::TooLarge : FileCheck::Ok;
}

} // namespace

FileCheck checkRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::uint64_t& size, Links links)
{
    size = 0;
    struct stat st {};
    const int rc = links == Links::Follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0)
        return FileCheck::Missing;
    return judge(st, maxBytes, size);
}

FileCheck readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& out, Links links)
{
    out.clear();
    std::uint64_t size = 0;
    if (const FileCheck check = checkRegularFile(path, maxBytes, size, links); check != FileCheck::Ok)
        return check;
    // With O_NONBLOCK, opening a FIFO that took the file's place does not wait for a writer;
    // O_NOCTTY keeps a terminal from becoming the controlling one.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::NoFollow)
        flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    // With O_NOFOLLOW, open reports a link at the end of the path as ELOOP.
    if (fd < 0)
        return errno == ELOOP ? FileCheck::NotRegular : FileCheck::Missing;
    struct stat st {};
    FileCheck result = ::fstat(fd, &st) == 0 ? judge(st, maxBytes, size) : FileCheck::Missing;
    if (result == FileCheck::Ok) {
        out.reserve(size_t(size)); // clear() in the read keeps it
        result = readDescriptor(fd, maxBytes, out);
    }
    ::close(fd);
    if (result != FileCheck::Ok)
        out.clear();
    return result;
}

FileCheck readDescriptor(int fd, std::uint64_t maxBytes, std::string& out)
{
    out.clear();
    try {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                out.clear();
                return FileCheck::Missing;
            }
            if (n == 0)
                return FileCheck::Ok;
            // Tested before appending: with a limit of 100000, reads of 65536 and 40000 bytes
            // would make 105536, so the second ends the read.
            if (out.size() + size_t(n) > maxBytes) {
                out.clear();
                return FileCheck::TooLarge;
            }
            out.append(buf, size_t(n));
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return FileCheck::TooLarge;
    }
}

} // namespace tv::os
