/*
 * Reads an archive entry by entry with libarchive and writes each accepted entry below the target
 * folder through libarchive's disk writer. An entry passes the name and kind check, then the check
 * of its parent folders, then that of its declared size, before its header and data are written.
 * An entry refused for its name or kind is counted and skipped, whereas a limit or a read or write
 * error ends the loop. Entries unpacked before such a stop stay on the disk, so the caller has to
 * look at the result.
 */
#include "platform/archive/Unpack.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tv::archive {

namespace {

namespace fs = std::filesystem;

// These deleters free the libarchive handles on every return path; freeing a handle also closes it
// when it is still open.
struct ReadCloser {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriteCloser {
    void operator()(struct archive* a) const { archive_write_free(a); }
};
struct EntryFree {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
};

// The entry's name as relative path components; empty when the name must be refused (absolute, drive,
// "..", control characters) or holds nothing.
std::vector<std::string> safeComponents(const char* utf8)
{
    std::vector<std::string> parts;
    if (!utf8 || !*utf8)
        return parts;
    const std::string name(utf8);
    if (name[0] == '/' || name[0] == '\\' || (name.size() > 1 && name[1] == ':'))
        return {};
    std::string part;
    // Runs at each separator and once more after the loop for the last component. "a/./b//c.txt"
    // gives "a", "b" and "c.txt"; "a/../b" gives nothing at all.
    auto flush = [&]() -> bool {
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
        return true;
    };
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return {};
        if (c == '/' || c == '\\') {
            if (!flush())
                return {};
        } else {
            part.push_back(c);
        }
    }
    if (!flush())
        return {};
    return parts;
}

} // namespace

UnpackResult unpack(const fs::path& archivePath, const fs::path& targetFolder, const Limits& limits)
{
    UnpackResult result;
    std::error_code ec;
    // The error is not looked at here, because the folder test that follows catches a target that
    // could not be made.
    fs::create_directories(targetFolder, ec);
    // Never through a link: the target is the folder named, not where a link points.
    if (fs::is_symlink(fs::symlink_status(targetFolder, ec)) || !fs::is_directory(targetFolder, ec)) {
        result.Failed = true;
        return result;
    }
    // Links above the target are resolved once here: the writer's symlink check covers the whole
    // path and would otherwise refuse entries below such a link.
    const fs::path target = fs::canonical(targetFolder, ec);
    if (ec) {
        result.Failed = true;
        return result;
    }

    std::unique_ptr<struct archive, ReadCloser> in(archive_read_new());
    std::unique_ptr<struct archive, WriteCloser> out(archive_write_disk_new());
    if (!in || !out) {
        result.Failed = true;
        return result;
    }
    archive_read_support_format_zip(in.get());
    archive_read_support_format_lha(in.get());
    archive_read_support_filter_all(in.get());
    // Names without the UTF-8 flag are code page 932, as Japanese archivers write them.
    archive_read_set_options(in.get(), "hdrcharset=CP932");
    // NO_AUTODIR keeps the writer from making missing parents by itself; the loop below makes and
    // checks them. No flag for owners, times or exact permissions is given, so these are not
    // restored.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_NO_AUTODIR);
    if (archive_read_open_filename(in.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
        result.Failed = true;
        return result;
    }

    // The total holds the bytes of finished files only; the entry count also includes refused
    // entries.
    uint64_t total = 0;
    uint32_t entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int rc = archive_read_next_header(in.get(), &entry);
        if (rc == ARCHIVE_EOF)
            break;
        // After a warning the entry is still usable; codes below ARCHIVE_WARN mean it is not.
        if (rc < ARCHIVE_WARN) {
            result.Failed = true;
            break;
        }
        if (++entries > limits.MaxEntries) {
            result.LimitHit = true;
            break;
        }
        const auto type = archive_entry_filetype(entry);
        // A name that cannot be converted comes back as null, gives no components and is refused
        // below. Data of a skipped entry needs no reading, since the next header call passes over
        // it.
        const std::vector<std::string> parts = safeComponents(archive_entry_pathname_utf8(entry));
        if (parts.empty() || archive_entry_hardlink(entry) || (type != AE_IFREG && type != AE_IFDIR)) {
            ++result.Refused;
            continue;
        }
        fs::path path = target;
        for (const std::string& part : parts)
            path /= part;
        // The folders above the entry, made one by one so that none is a link out of the target.
        bool parentsOk = true;
        // For "a/b/c.txt" this makes and tests "a", then "a/b"; the last component is left to the
        // writer. Only the state afterwards matters, so a folder that already exists is fine.
        fs::path folder = target;
        for (size_t i = 0; i + 1 < parts.size() && parentsOk; ++i) {
            folder /= parts[i];
            fs::create_directory(folder, ec);
            parentsOk = !fs::is_symlink(fs::symlink_status(folder, ec)) && fs::is_directory(folder, ec);
        }
        if (!parentsOk) {
            ++result.Refused;
            continue;
        }
        // A size the entry declares is refused before anything is written: the disk writer would
        // extend the file to it.
        if (type == AE_IFREG && archive_entry_size_is_set(entry) &&
            (archive_entry_size(entry) < 0 || total + uint64_t(archive_entry_size(entry)) > limits.MaxTotalBytes)) {
            result.LimitHit = true;
            break;
        }
        // A fresh entry carries over just the path, kind, fixed permissions and size, so nothing
        // else the archive says about the file reaches the disk.
        std::unique_ptr<archive_entry, EntryFree> outEntry(archive_entry_new());
        archive_entry_copy_pathname(outEntry.get(), path.c_str());
        archive_entry_set_filetype(outEntry.get(), type);
        archive_entry_set_perm(outEntry.get(), type == AE_IFDIR ? 0755 : 0644);
        if (type == AE_IFREG && archive_entry_size_is_set(entry))
            archive_entry_set_size(outEntry.get(), archive_entry_size(entry));
        if (archive_write_header(out.get(), outEntry.get()) != ARCHIVE_OK) {
            ++result.Refused;
            continue;
        }
        bool written = true;
        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            // The file's length so far: a block at an offset leaves a hole before it that counts too.
            uint64_t length = 0;
            for (;;) {
                const int r = archive_read_data_block(in.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF)
                    break;
                if (r < ARCHIVE_WARN || offset < 0) {
                    written = false;
                    result.Failed = true;
                    break;
                }
                // A block of 10 bytes at offset 1000 makes the length 1010, even if nothing was
                // written before it. The limit is tested on this length before the block is
                // written.
                length = std::max(length, uint64_t(offset) + size);
                if (total + length > limits.MaxTotalBytes) {
                    written = false;
                    result.LimitHit = true;
                    break;
                }
                if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_OK) {
                    written = false;
                    result.Failed = true;
                    break;
                }
            }
        }
        // Finishing closes the file and settles its final length, so it has to come before the
        // lstat and the unlink.
        archive_write_finish_entry(out.get());
        // What is on the disk counts, whatever the archive said.
        if (written && type == AE_IFREG) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                written = false;
                // The total grows only here, once for each file, by the length found on the disk.
                result.Failed = true;
            } else if ((total += uint64_t(st.st_size)) > limits.MaxTotalBytes) {
                written = false;
                result.LimitHit = true;
            }
        }
        if (!written) {
            if (type == AE_IFREG)
                ::unlink(path.c_str());
            break;
        }
        ++result.Written;
    }
    archive_write_close(out.get());
    archive_read_close(in.get());
    return result;
}

} // namespace tv::archive
