/*
 * Cuts code page 932 paths into parts, looks up special folders, and creates or removes folder
 * trees. Splitting is pure text work on one scan of the bytes, while the folder functions convert
 * to a file system path first and then act on the disk. The functions keep no state between calls.
 */
#include "engine/core/PathHelpers.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Index of the last separator and of the extension's dot, both at character starts (npos for none).
void scanPath(const std::string& path, size_t& lastSeparator, size_t& lastDot)
{
    lastSeparator = lastDot = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        // Skips both bytes of a double-byte character, since the second may have the value of a
        // backslash: 0x83 0x5C is one character, not a separator. A lead byte at the very end has
        // no partner and is taken alone.
        if (tv::cp::isLeadByte(c) && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (c == '/' || c == '\\') {
            lastSeparator = i;
            // A dot before a separator belongs to a folder name, so "a.b/c" has no extension.
            lastDot = std::string::npos;
        } else if (c == '.') {
            lastDot = i;
        }
    }
}

std::string withSlash(const fs::path& folder)
{
    // An empty folder stays empty; adding a slash would turn "no folder" into the root.
    if (folder.empty())
        return {};
    std::string text = tv::os::fromFsPath(folder);
    if (text.back() != '/')
        text += '/';
    return text;
}

} // namespace

std::string& SplitPathPart(std::string& out, const std::string& path, int part)
{
    out.clear();
    if (path.empty())
        return out;
    size_t separator = 0, dot = 0;
    scanPath(path, separator, dot);
    // For "/mail/a.b/note.txt" the last separator is at 9 and the dot at 14, so the name starts at
    // 10 and ends at 14. This gives "/mail/a.b/", "note" and ".txt".
    size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    size_t nameEnd = dot == std::string::npos ? path.size() : dot;
    switch (part) {
    case kPathFolder:
    case kPathDriveFolder:
        out = path.substr(0, nameStart);
        break;
    case kPathName:
        out = path.substr(nameStart, nameEnd - nameStart);
        break;
    case kPathNameExt:
        out = path.substr(nameStart);
        break;
    case kPathExt:
        // Without a dot nameEnd is the path's length, and substr from there gives an empty text.
        out = path.substr(nameEnd);
        break;
    default:
        break; // kPathDrive: no drives
    }
    return out;
}

std::string& GetSpecialFolderPath(std::string& out, int folderId)
{
    auto standard = [](QStandardPaths::StandardLocation location) {
        // Qt returns an empty string when it cannot determine a location, which withSlash passes
        // on as empty.
        return fs::path(QStandardPaths::writableLocation(location).toStdString());
    };
    switch (folderId) {
    case kFolderDesktop:
        out = withSlash(standard(QStandardPaths::DesktopLocation));
        break;
    case kFolderDocuments:
        out = withSlash(tv::os::documentsDir());
        break;
    case kFolderAppData:
        out = withSlash(standard(QStandardPaths::GenericConfigLocation));
        break;
    case kFolderLocalAppData:
        out = withSlash(standard(QStandardPaths::GenericDataLocation));
        break;
    default:
        out.clear();
        break;
    }
    return out;
}

int CreateFolderTree(const std::string& path)
{
    if (path.empty())
        return -1;
    fs::path target = tv::os::toFsPath(path);
    fs::path level;
    for (const fs::path& piece : target) {
        // A trailing separator yields an empty last piece, which names no further level.
        if (piece.empty())
            continue;
        level /= piece;
        if (piece == level.root_path())
            continue;
        struct stat st {};
        // stat follows symbolic links, so a link to a folder counts as an existing level.
        if (::stat(level.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            continue;
        }
        // Another process may create the level between the check and this call, so EEXIST is not
        // yet an error.
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        // After EEXIST the name may still be something other than a folder, so it is checked
        // again.
        if (::stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return ENOTDIR;
    }
    return 0;
}

int DeleteFolderTree(const std::string& path, bool toRecycleBin)
{
    // Without its trailing slash a symbolic link is examined and removed itself; with the slash it
    // would resolve to its target.
    std::string folder = path;
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    // A lone "/" is empty by now, so the root is refused as well.
    if (folder.empty())
        return -1;
    fs::path target = tv::os::toFsPath(folder);
    std::error_code ec;
    // The link itself is examined, so a link whose target is gone can still be deleted.
    if (!fs::exists(fs::symlink_status(target, ec)))
        return ENOENT;
    // moveToTrash reports only success or failure, so every failure becomes EIO.
    if (toRecycleBin)
        return QFile::moveToTrash(QString::fromStdString(target.string())) ? 0 : EIO;
    fs::remove_all(target, ec);
    return ec ? ec.value() : 0;
}
