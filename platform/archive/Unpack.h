#pragma once
// Unpacking .zip and .lzh archives (libarchive) into a target folder, confined to it: entry names are
// read as code page 932 unless the archive flags them UTF-8; names with "..", absolute or drive paths,
// symbolic links, hard links, devices and other special entries are refused; owners and permissions are
// not restored and no file becomes executable; the total size and the number of entries are limited.

#include <cstdint>
#include <filesystem>

namespace tv::archive {

struct Limits {
    // Bytes on the disk over all entries: a file's length counts with its holes, and an entry whose
    // declared size would pass the limit is refused before it is written.
    uint64_t MaxTotalBytes = uint64_t(1) << 30;
    uint32_t MaxEntries = 10000;
};

struct UnpackResult {
    int Written = 0;       // files and folders made
    int Refused = 0;       // entries not unpacked because of their name or kind
    bool LimitHit = false; // stopped at a limit (the file being written is removed)
    bool Failed = false;   // the archive could not be read or a file not written

    // Everything in the archive was unpacked.
    bool Complete() const { return !Failed && !LimitHit && Refused == 0; }
};

// Unpacks the archive into the folder, which is created when missing (never used through a link).
UnpackResult unpack(const std::filesystem::path& archivePath, const std::filesystem::path& targetFolder,
                    const Limits& limits = {});

} // namespace tv::archive
