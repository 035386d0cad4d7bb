#pragma once
// Files named from outside (attachments, body files, mail text files): only regular files are read,
// checked before any open so that a FIFO or a device can neither hang the caller nor feed it without
// end, and read up to a limit.

#include <cstdint>
#include <filesystem>
#include <string>

namespace tv::os {

enum class FileCheck {
    Ok,
    Missing,    // no such file, or it cannot be examined or opened
    NotRegular, // a folder, FIFO, device, socket (or a link where links are not followed)
    TooLarge,   // above the limit
};

enum class Links { Follow, NoFollow };

// The file's state and size (stat, or lstat with NoFollow) without opening it.
FileCheck checkRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::uint64_t& size,
                           Links links = Links::Follow);

// The whole file into out when it is a regular file of at most maxBytes: checked before the open,
// opened without blocking and checked again on the open descriptor, and never read past the limit
// (a file that grows while it is read counts as too large).
FileCheck readRegularFile(const std::filesystem::path& path, std::uint64_t maxBytes, std::string& out,
                          Links links = Links::Follow);

// Reads an open descriptor to its end into out, going on after short reads and EINTR. TooLarge when it
// holds more than maxBytes (out then holds nothing), Missing on a read error.
FileCheck readDescriptor(int fd, std::uint64_t maxBytes, std::string& out);

} // namespace tv::os
