/*
 * Copies, walks, deletes and renames files and folder trees, and does the same kind of work on
 * registry trees. Paths stay code page 932 strings until a system call needs them, and all
 * splitting rests on SeparatorPositions. Both link-following walks, walk and copyTree, share the
 * loop check of OpenFolders. Files of a tree copy pass through CopyFileMapped, which checks the
 * paths, to CopyOpenFile, which moves the bytes. Registry copy and compare are two visitors of the
 * same walkRegistry.
 */
#include "main/FileTree.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Paths.h"

#include <QFile>
#include <QString>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::main {

namespace fs = std::filesystem;
using namespace tv::reg;

namespace {

constexpr size_t kCopyChunk = size_t(1) << 20; // files are copied in pieces of this size

// Looking at the last byte alone would be wrong: the bytes 83 5C are one character whose trail
// byte equals '\'. Only a position found by the scan counts.
bool endsWithSeparator(const std::string& path)
{
    const auto at = SeparatorPositions(path);
    return !at.empty() && at.back() + 1 == path.size();
}

std::string withSeparator(const std::string& path) { return endsWithSeparator(path) ? path : path + "\\"; }

// Opening a read-only file for writing would fail for its owner, so the write bit is added first.
// Errors are ignored here, as the open that follows reports them.
void makeWritable(const fs::path& path)
{
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (!ec && fs::is_regular_file(status))
        fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ec);
}

bool writeFile(const void* data, uint64_t length, const std::string& path, int flags)
{
    const fs::path target = os::toFsPath(path);
    makeWritable(target);
    // The mode 0600 applies only to a file created here; an existing one keeps its permissions.
    const int fd = ::open(target.c_str(), flags | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = tv::os::writeAll(fd, data, length);
    // The close comes first in the expression so that it runs even after a failed write, and its
    // own error counts as a failed write.
    return (::close(fd) == 0) && ok;
}

// The folders open on the way down a tree walk. A folder met again below itself (through a link) is a
// loop and is not entered; the depth is bounded.
class OpenFolders {
public:
    // Folders are compared by device and inode, because a link gives the same folder another path.
    // Only the folders above the current one are held, so a folder linked twice side by side is
    // visited twice. The starting folder takes one of the 256 places. After false nothing was
    // added, so leave() must follow only a true answer.
    bool enter(const struct stat& st)
    {
        if (m_open.size() >= kMaxDepth)
            return false;
        for (const auto& [dev, ino] : m_open) {
            if (dev == st.st_dev && ino == st.st_ino)
                return false;
        }
        m_open.emplace_back(st.st_dev, st.st_ino);
        return true;
    }
    void leave() { m_open.pop_back(); }

private:
    static constexpr size_t kMaxDepth = 256;
    std::vector<std::pair<dev_t, ino_t>> m_open;
};

bool walk(const fs::path& root, const fs::path& relative, OpenFolders& open,
          const std::function<bool(const fs::path&, const struct stat&)>& visit)
{
    std::error_code ec;
    fs::directory_iterator it(root / relative, ec);
    if (ec)
        return false;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        struct stat st {};
        if (::stat(it->path().c_str(), &st) != 0)
            continue; // a dangling link
        const fs::path entry = relative / it->path().filename();
        if (S_ISDIR(st.st_mode)) {
            if (!open.enter(st))
                continue;
            // A false answer from visit counts as success and just keeps the walk out of the
            // folder. Only a folder that cannot be read ends the walk with false. For files the
            // answer is not used.
            const bool ok = !visit(entry, st) || walk(root, entry, open, visit);
            open.leave();
            if (!ok)
                return false;
        } else {
            visit(entry, st);
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop ends as usual and
    // only ec tells an error from the real end.
    return !ec;
}

// Both paths must end with a separator, because entry names are appended directly. The caller has
// already entered the source folder in open.
int copyTree(const std::string& src, const std::string& dst, CopyCallback callback, void* context, OpenFolders& open)
{
    std::error_code ec;
    fs::create_directories(os::toFsPath(dst), ec);
    fs::directory_iterator it(os::toFsPath(src), ec);
    if (ec)
        return 1;
    for (const fs::directory_entry& entry : it) {
        const std::string name = os::fromFsPath(entry.path().filename());
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0)
            continue; // a dangling link
        const bool folder = S_ISDIR(st.st_mode);
        if (folder && !open.enter(st))
            continue;
        CopyItem item;
        item.isFile = folder ? 0 : 1;
        item.source = src + name;
        item.destination = dst + name;
        item.attributes = st.st_mode & 07777;
        item.accessTime = st.st_atime;
        item.writeTime = st.st_mtime;
        item.size = static_cast<uint64_t>(st.st_size);
        const int decision = callback ? callback(&item, context) : 1;
        // A skipped entry keeps this true, so the callback gets its phase 0 call for skipped
        // entries as well. After a failed copy there is none.
        bool copied = true;
        if (decision == 1) {
            copied = item.isFile ? CopyFileMapped(item.source, item.destination, false, item.attributes, false)
                                 : copyTree(item.source + "\\", item.destination + "\\", callback, context, open) == 1;
        }
        if (folder)
            open.leave();
        if (!copied)
            return 0;
        if (callback) {
            item.phase = 0;
            callback(&item, context);
        }
    }
    return 1;
}

bool deleteOne(const std::string& path, bool toRecycleBin)
{
    const fs::path target = os::toFsPath(path);
    std::error_code ec;
    // The status of the link itself is taken, so a dangling link can still be deleted while a
    // missing path gives false.
    if (!fs::exists(fs::symlink_status(target, ec)))
        return false;
    if (toRecycleBin)
        return QFile::moveToTrash(QString::fromStdString(target.string()));
    return fs::remove_all(target, ec) != static_cast<std::uintmax_t>(-1) && !ec;
}

} // namespace

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::exists(os::toFsPath(path), ec);
}

bool WriteWholeFile(const void* data, uint64_t length, const std::string& path)
{
    return writeFile(data, length, path, O_CREAT | O_TRUNC);
}

bool AppendToFile(const void* data, uint64_t length, const std::string& path)
{
    return writeFile(data, length, path, O_CREAT | O_APPEND);
}

bool ShellDeleteFiles(const std::vector<std::string>& paths, bool toRecycleBin)
{
    // An empty list is a failure. Below, deleteOne stands before the && so that the remaining
    // paths are still tried after one has failed.
    bool ok = !paths.empty();
    for (const std::string& path : paths)
        ok = deleteOne(path, toRecycleBin) && ok;
    return ok;
}

std::vector<size_t> SeparatorPositions(std::string_view path)
{
    std::vector<size_t> at;
    // A lead byte skips its trail byte: in 83 5C 5C the first two bytes are one character and only
    // position 2 is a separator. A lead byte at the very end has nothing to skip and is no
    // separator.
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (tv::cp::isLeadByte(c) && i + 1 < path.size())
            ++i;
        else if (c == '\\' || c == '/')
            at.push_back(i);
    }
    return at;
}

std::string SplitFolderPath(const std::string& path)
{
    const auto at = SeparatorPositions(path);
    if (at.empty())
        return {};
    return path.substr(0, at.back());
}

void DeleteFolderTree(const std::string& folder, bool stopOnFailure, bool toRecycleBin)
{
    const std::string base = withSeparator(folder);
    std::error_code ec;
    fs::directory_iterator it(os::toFsPath(base), ec);
    if (!ec) {
        for (const fs::directory_entry& entry : it) {
            const std::string name = os::fromFsPath(entry.path().filename());
            // A link to a folder is deleted as a link in the other branch; entering it would
            // delete files outside the tree. The recursive call passes a final separator, so each
            // subfolder is removed itself once it has been emptied.
            if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
                DeleteFolderTree(base + name + "\\", stopOnFailure, toRecycleBin);
            } else if (!ShellDeleteFiles({base + name}, toRecycleBin) && stopOnFailure) {
                break;
            }
        }
    }
    if (endsWithSeparator(folder))
        ShellDeleteFiles({folder.substr(0, folder.size() - 1)}, toRecycleBin);
}

int CopyFolderTree(const std::string& source, const std::string& destination, CopyCallback callback, void* context)
{
    OpenFolders open;
    struct stat st {};
    const std::string src = withSeparator(source);
    // The source folder goes on the stack first, so that a link below it leading back to it is
    // recognised as a loop.
    if (::stat(os::toFsPath(src).c_str(), &st) == 0)
        open.enter(st);
    return copyTree(src, withSeparator(destination), callback, context, open);
}

bool WalkFolderTree(const std::filesystem::path& folder,
                    const std::function<bool(const std::filesystem::path& relative, const struct stat& st)>& visit)
{
    OpenFolders open;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    open.enter(st);
    return walk(folder, {}, open, visit);
}

uint64_t GetFolderTreeSize(const std::string& folder, uint64_t& total, uint64_t& count)
{
    // The walk's result is not used, so folders that cannot be read are missing from the sums.
    // Only regular files count, and one reached through two links counts twice.
    WalkFolderTree(os::toFsPath(withSeparator(folder)), [&](const fs::path&, const struct stat& st) {
        if (S_ISREG(st.st_mode)) {
            total += static_cast<uint64_t>(st.st_size);
            ++count;
        }
        return true;
    });
    return total;
}

// "a\b\" and "a\b" both give "a", whereas SplitFolderPath turns "a\b\" into "a\b". A single name
// gives an empty string.
std::string GetParentFolder(const std::string& path)
{
    std::string p = path;
    if (endsWithSeparator(p))
        p.pop_back();
    const auto at = SeparatorPositions(p);
    return at.empty() ? std::string() : p.substr(0, at.back());
}

std::string GetLastPathComponent(const std::string& path)
{
    std::string p = path;
    if (endsWithSeparator(p))
        p.pop_back();
    const auto at = SeparatorPositions(p);
    return at.empty() ? p : p.substr(at.back() + 1);
}

bool RenameInPlace(const std::string& path, const std::string& newName)
{
    std::string p = path;
    if (endsWithSeparator(p))
        p.pop_back();
    // A separator in the new name would move the entry to another folder, so it is refused.
    if (newName.empty() || !SeparatorPositions(newName).empty())
        return false;
    const std::string parent = GetParentFolder(p);
    std::error_code ec;
    // An existing file of the new name is replaced, as rename does.
    fs::rename(os::toFsPath(p), os::toFsPath(parent.empty() ? newName : parent + "\\" + newName), ec);
    return !ec;
}

// Reads from the descriptor's current position and leaves it open; closing it is the caller's
// task. After a failure the partly written destination stays.
bool CopyOpenFile(int fd, const std::string& destination, uint32_t attributes, bool keepNoTimes)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (attributes == 0)
        attributes = st.st_mode & 07777;
    const fs::path dst = os::toFsPath(destination);
    makeWritable(dst);
    // A new file is private to the user until the final permissions are set after the last byte.
    // O_NOFOLLOW makes the open fail when the destination itself is a link.
    const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    std::vector<char> chunk(kCopyChunk);
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file and a negative count an error; an interrupted read was
        // already repeated above. A file of 2.5 MiB usually takes reads of 1, 1 and 0.5 MiB and a
        // last one of 0.
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!tv::os::writeAll(out, chunk.data(), size_t(got))) {
            ok = false;
            break;
        }
    }
    // The times are set after the last write, since writing would change them again. A failure to
    // set them does not fail the copy.
    if (ok && !keepNoTimes) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    // The owner keeps read and write access whatever the source had, so 0444 becomes 0644 and a
    // later copy can replace the file.
    ok = ok && ::fchmod(out, attributes | S_IRUSR | S_IWUSR) == 0;
    return ::close(out) == 0 && ok;
}

bool CopyFileMapped(const std::string& source, const std::string& destination, bool noOverwrite, uint32_t attributes,
                    bool keepNoTimes)
{
    if (source == destination)
        return false;
    const fs::path src = os::toFsPath(source), dst = os::toFsPath(destination);
    struct stat st {};
    if (::stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::error_code ec;
    if (noOverwrite && fs::exists(dst, ec))
        return false;
    // Two different paths can name one file, for example through a link. Opening it as the
    // destination would truncate the source before it was read.
    if (fs::equivalent(src, dst, ec))
        return false;
    // O_NONBLOCK keeps the open from hanging if the path has become a pipe since the check above.
    // CopyOpenFile checks the type again on the open descriptor.
    const int fd = ::open(src.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = CopyOpenFile(fd, destination, attributes, keepNoTimes);
    ::close(fd);
    return ok;
}

bool MakePath(const std::string& path)
{
    const std::string folder = SplitFolderPath(path);
    if (folder.empty())
        return true;
    // With the separator added, every level ends at one. For "a\b\c.txt" this is "a\b\", with
    // separators at 1 and 3, so "a" and then "a\b" are made; the last component is taken as a file
    // name.
    const std::string full = folder + "\\";
    for (size_t at : SeparatorPositions(full)) {
        // A leading separator has no name before it, so there is no folder to make.
        if (at == 0)
            continue;
        const fs::path level = os::toFsPath(full.substr(0, at));
        std::error_code ec;
        if (fs::is_directory(level, ec))
            continue;
        // Creation also reports false when another process made the folder in the meantime, so its
        // existence is tested again before giving up.
        if (!fs::create_directory(level, ec) && !fs::is_directory(level, ec))
            return false;
    }
    return true;
}

namespace {

// Walks root\key; for each value calls visit(destination key path, name, type, data).
template <typename Visit>
void walkRegistry(HKEY root, const std::string& key, const std::string& destParent, bool& flag, Visit visit)
{
    // The flag is only ever lowered here, so the caller must set it to true before the walk. A key
    // that cannot be opened lowers it and ends its own branch, while its siblings are still
    // walked.
    HKEY source = nullptr;
    if (RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &source) != ERROR_SUCCESS) {
        flag = false;
        return;
    }
    // Key "A\B" with parent "X" becomes "X\B"; its subkey "C" is then walked with "X\B" as parent
    // and becomes "X\B\C".
    const std::string destKey = destParent + "\\" + GetLastPathComponent(key);
    std::string name, data;
    DWORD type = 0;
    for (DWORD i = 0; RegEnumValue(source, i, &name, &type, &data) == ERROR_SUCCESS; ++i)
        visit(destKey, name, type, data);
    // The subkey names are collected and the key closed before going deeper, so the walk holds one
    // source key open at a time however deep the tree is.
    std::vector<std::string> subkeys;
    for (DWORD i = 0; RegEnumKey(source, i, &name) == ERROR_SUCCESS; ++i)
        subkeys.push_back(name);
    RegCloseKey(source);
    for (const std::string& sub : subkeys)
        walkRegistry(root, key + "\\" + sub, destKey, flag, visit);
}

} // namespace

bool CopyRegistryTree(HKEY root, const std::string& key, HKEY destRoot, const std::string& destParent, bool& ok)
{
    walkRegistry(root, key, destParent, ok,
                 [&](const std::string& destKey, const std::string& name, DWORD type, const std::string& data) {
                     HKEY dest = nullptr;
                     // This runs for each value and opens the key if it already exists. A failure
                     // is noted in ok and the walk goes on with the next value.
                     if (RegCreateKeyEx(destRoot, destKey.c_str(), KEY_ALL_ACCESS, &dest) != ERROR_SUCCESS) {
                         ok = false;
                         return;
                     }
                     if (RegSetValueEx(dest, name.c_str(), type, data.data(), static_cast<DWORD>(data.size())) !=
                         ERROR_SUCCESS)
                         ok = false;
                     RegCloseKey(dest);
                 });
    return ok;
}

bool CompareRegistryTree(HKEY root, const std::string& key, HKEY otherRoot, const std::string& otherParent, bool& equal)
{
    // Only the source side is walked, so extra values or keys on the other side go unnoticed. The
    // value types are not compared either.
    walkRegistry(root, key, otherParent, equal,
                 [&](const std::string& otherKey, const std::string& name, DWORD, const std::string& data) {
                     HKEY other = nullptr;
                     if (RegOpenKeyEx(otherRoot, otherKey.c_str(), 0, KEY_READ, &other) != ERROR_SUCCESS) {
                         equal = false;
                         return;
                     }
                     DWORD size = 0;
                     std::string bytes;
                     // The first query gets only the size, the second the bytes. The string is
                     // then cut to the size the second one reported.
                     if (RegQueryValueEx(other, name.c_str(), nullptr, nullptr, &size) == ERROR_SUCCESS) {
                         bytes.resize(size);
                         if (RegQueryValueEx(other, name.c_str(), nullptr, bytes.data(), &size) != ERROR_SUCCESS)
                             equal = false;
                         bytes.resize(size);
                     } else {
                         equal = false;
                     }
                     if (bytes != data)
                         equal = false;
                     RegCloseKey(other);
                 });
    return equal;
}

long DeleteRegistryTree(HKEY root, const std::string& key)
{
    HKEY handle = nullptr;
    // This open only tests whether the key can be reached, so that its error can be returned. The
    // handle is closed before the deletion, whose result is returned otherwise.
    const LSTATUS opened = RegOpenKeyEx(root, key.c_str(), 0, KEY_READ, &handle);
    if (opened != ERROR_SUCCESS)
        return opened;
    RegCloseKey(handle);
    return RegDeleteTree(root, key.c_str());
}

} // namespace tv::main
