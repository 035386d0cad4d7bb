/*
 * Keeps fixed-size binary entries in one file per folder and syncs each entry before reporting it
 * as stored. Adding opens the file on first use and keeps the descriptor for later entries, while
 * reading and clearing open the path on their own. Clearing also drops the kept descriptor, so the
 * next add opens the file again.
 */
#include "engine/core/SentLog.h"

#include "engine/core/StoreLock.h"
#include "platform/os/Paths.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

constexpr char kFileName[] = "MBX.snt";
// An entry on disk: the mail ID and the send time's eight 16-bit fields, little-endian.
constexpr size_t kEntrySize = 4 + 8 * 2;

// Takes the pointer by reference and moves it on, so consecutive calls lay fields out back to
// back: 0x1234 becomes the bytes 34 12.
void put16(unsigned char*& p, uint16_t v)
{
    *p++ = static_cast<unsigned char>(v);
    *p++ = static_cast<unsigned char>(v >> 8);
}

uint16_t get16(const unsigned char*& p)
{
    const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
    p += 2;
    return v;
}

} // namespace

SentLog::SentLog(const std::string& folder) : m_path(os::toFsPath(folder + kFileName).string()) {}

SentLog::~SentLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::vector<SentLog::Entry> SentLog::read() const
{
    std::vector<Entry> entries;
    const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return entries;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        unsigned char buffer[kEntrySize];
        // Bounded by the file: a run writes one entry per mail it sends.
        while (::read(fd, buffer, kEntrySize) == ssize_t(kEntrySize)) {
            const unsigned char* p = buffer;
            Entry e;
            const uint32_t id = uint32_t(get16(p)) | (uint32_t(get16(p)) << 16);
            e.mailId = static_cast<int32_t>(id);
            // The fields have to be taken in the order in which add writes them, as the entry
            // carries no tags.
            e.sent.wYear = get16(p);
            e.sent.wMonth = get16(p);
            e.sent.wDayOfWeek = get16(p);
            e.sent.wDay = get16(p);
            e.sent.wHour = get16(p);
            e.sent.wMinute = get16(p);
            e.sent.wSecond = get16(p);
            e.sent.wMilliseconds = get16(p);
            // An ID of zero or below is skipped, so an entry filled with zeros yields no mail.
            if (e.mailId > 0)
                entries.push_back(e);
        }
    }
    ::close(fd);
    return entries;
}

bool SentLog::add(const Entry& entry)
{
    if (m_fd < 0) {
        m_fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            return false;
    }
    unsigned char buffer[kEntrySize];
    unsigned char* p = buffer;
    const auto id = static_cast<uint32_t>(entry.mailId);
    // The low half goes first: ID 70000 (0x11170) is stored as 70 11 01 00.
    put16(p, static_cast<uint16_t>(id));
    put16(p, static_cast<uint16_t>(id >> 16));
    for (uint16_t v : {entry.sent.wYear, entry.sent.wMonth, entry.sent.wDayOfWeek, entry.sent.wDay, entry.sent.wHour,
                       entry.sent.wMinute, entry.sent.wSecond, entry.sent.wMilliseconds})
        put16(p, v);
    // A short write counts as failure, and the sync must succeed too before the entry may be
    // relied on.
    const bool ok = ::write(m_fd, buffer, kEntrySize) == ssize_t(kEntrySize) && ::fdatasync(m_fd) == 0;
    crashPoint("sent-logged");
    return ok;
}

bool SentLog::clear()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    // The open does not create the file, so a log that was never written counts as already empty.
    if (fd < 0)
        return errno == ENOENT;
    const bool ok = ::ftruncate(fd, 0) == 0 && ::fdatasync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace tv
