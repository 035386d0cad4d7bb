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
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::NoFollow)
        flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0)
        return errno == ELOOP ? FileCheck::NotRegular : FileCheck::Missing;
    struct stat st {};
    FileCheck result = ::fstat(fd, &st) == 0 ? judge(st, maxBytes, size) : FileCheck::Missing;
    if (result == FileCheck::Ok) {
        try {
            out.reserve(size_t(size));
            char buf[65536];
            for (;;) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    result = FileCheck::Missing;
                    break;
                }
                if (n == 0)
                    break;
                if (out.size() + size_t(n) > maxBytes) {
                    result = FileCheck::TooLarge;
                    break;
                }
                out.append(buf, size_t(n));
            }
        } catch (const std::bad_alloc&) {
            result = FileCheck::TooLarge;
        }
    }
    ::close(fd);
    if (result != FileCheck::Ok)
        out.clear();
    return result;
}

} // namespace tv::os
