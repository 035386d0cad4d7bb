/*
 * Decides under which names and in which folders attachments are written, writes them, and judges
 * names and links before the desktop gets them. A received name passes through safeAttachmentName
 * before it becomes part of a path. Strings are in code page 932, but lengths are measured in
 * UTF-8, the form that counts on the disk. Files to be opened live under one private root, which
 * is remembered between calls and checked again on each use. Failure is reported as an empty
 * result, false or -4.
 */
#include "mllist/core/AttachFiles.h"

#include "engine/core/AttachInfo.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "platform/os/Paths.h"

#include <QMimeDatabase>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameBytes = 255; // one path component on the disk (UTF-8)

// The byte count can grow in the conversion: a half-width katakana is one byte in code page 932
// and three in UTF-8.
size_t utf8Length(std::string_view cp932) { return cp::toUtf8(cp932).size(); }

// The first characters of the text that fit in the bytes on the disk.
std::string fitting(std::string_view cp932, size_t bytes)
{
    // The end moves by whole characters, so a double-byte character is not split. Of half-width
    // katakana, 85 fit in 255 bytes, since 85 * 3 = 255.
    size_t end = 0;
    while (end < cp932.size()) {
        const size_t w = cp::charLengthAt(cp932, end);
        if (utf8Length(cp932.substr(0, end + w)) > bytes)
            break;
        end += w;
    }
    return std::string(cp932.substr(0, end));
}

std::string withSeparator(std::string_view folder)
{
    std::string path(folder);
    // An empty folder stays empty; a slash added to it would turn a relative path into one from
    // the root.
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return path;
}

} // namespace

std::string safeAttachmentName(std::string_view name)
{
    std::string base = MakeSafeAttachName(std::string(name));
    // The safe name is a single path component; anything else is refused rather than trusted.
    if (base.empty() || base == "." || base == ".." || base.find('/') != std::string::npos)
        return {};
    if (utf8Length(base) <= kMaxNameBytes)
        return base;
    // Too long for the disk: the stem is cut, the extension kept when it is short.
    const size_t dot = base.find_last_of('.');
    // A dot in first place begins the name and does not start an extension, so ".profile" has none
    // here.
    std::string ext = dot == std::string::npos || dot == 0 ? std::string() : base.substr(dot);
    // A longer ending is not kept apart; it is cut together with the rest of the name.
    if (utf8Length(ext) > 16)
        ext.clear();
    // With ".pdf" the stem may take 255 - 4 = 251 bytes.
    return fitting(base.substr(0, base.size() - ext.size()), kMaxNameBytes - utf8Length(ext)) + ext;
}

std::string attachmentTargetPath(std::string_view folder, std::string_view name)
{
    const std::string base = safeAttachmentName(name);
    return base.empty() ? std::string() : withSeparator(folder) + base;
}

std::string freeFolderName(std::string_view folder, std::string_view stem)
{
    std::string base = safeAttachmentName(stem);
    // A name of dots alone would name the folder itself or its parent on some systems' rules.
    if (base.find_first_not_of('.') == std::string::npos)
        base = "archive";
    // Leaves eight bytes for the number; the longest ending, "_1000", needs five.
    base = fitting(base, kMaxNameBytes - 8);
    const std::string parent = withSeparator(folder);
    for (int number = 1; number <= 1000; ++number) {
        const std::string name = number == 1 ? base : base + "_" + std::to_string(number);
        struct stat st {};
        // lstat does not follow links, so a link that leads nowhere still counts as taken. Only
        // ENOENT means free; after any other error the next number is tried.
        if (::lstat(os::toFsPath(parent + name).c_str(), &st) != 0 && errno == ENOENT)
            return name;
    }
    return {};
}

int writeAttachmentFile(const CAttachInfo& attachment, const std::string& path, bool exclusive)
{
    const fs::path target = os::toFsPath(path);
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    flags |= exclusive ? O_EXCL : O_TRUNC;
    // The umask narrows 0666 for a file in the user's folder, while a private file starts as 0600.
    const int fd = ::open(target.c_str(), flags, exclusive ? 0600 : 0666);
    if (fd < 0)
        return -4;
    struct stat st {};
    // The check is made on the open descriptor, so it concerns the very file that is written to.
    // Anything but a regular file is refused before the first byte.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // An existing file keeps its owner but loses any execute bit.
    if (ok && (st.st_mode & 0111))
        ok = ::fchmod(fd, st.st_mode & 0666) == 0;
    const char* data = attachment.Data.data();
    size_t left = attachment.Data.size();
    // write may take fewer bytes than offered, so the rest is offered again. An interrupted call
    // is repeated, and a result of 0 ends the loop as a failure.
    while (ok && left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok) {
            data += n;
            left -= size_t(n);
        }
    }
    // close stands first so that it also runs after a failed write; its own error counts because
    // it can report a late write error.
    ok = ::close(fd) == 0 && ok;
    // Only in exclusive mode is it certain that this call created the file, so only then is it
    // removed.
    if (!ok && exclusive)
        ::unlink(target.c_str());
    return ok ? 0 : -4;
}

namespace {

// A folder that only the user can enter: created 0700 when missing, refused when it is a symbolic
// link, another user's, or open to others.
bool ensurePrivateFolder(const fs::path& folder)
{
    // An existing entry is accepted for now; the lstat below decides whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    // 0077 selects the rights of the group and of others. A folder with 0755 leaves 0055, so it is
    // set back to 0700 and refused only if that fails.
    return (st.st_mode & 0077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

// The folder found last and the runtime folder it was found for.
struct CachedRoot {
    std::string runtime;
    fs::path root;
};

CachedRoot& cachedRoot()
{
    static CachedRoot cached;
    return cached;
}

} // namespace

std::string privateAttachmentRoot()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    CachedRoot& cached = cachedRoot();
    fs::path& root = cached.root;
    // The remembered root holds only while XDG_RUNTIME_DIR is unchanged. ensurePrivateFolder also
    // creates the folder again if it has been deleted meanwhile.
    if (!root.empty() && cached.runtime == (runtime ? runtime : "") && ensurePrivateFolder(root))
        return os::fromFsPath(root) + "/";
    root.clear();
    cached.runtime = runtime ? runtime : "";
    if (runtime && *runtime) {
        // mkdir makes one level at a time, so the parent comes first.
        const fs::path parent = fs::path(runtime) / "TavRel";
        if (ensurePrivateFolder(parent) && ensurePrivateFolder(parent / "attach"))
            root = parent / "attach";
    }
    if (root.empty()) {
        std::error_code ec;
        // mkdtemp replaces the X's in place and creates the folder for its owner only. The name
        // differs each time, so the remembered root is what keeps later calls in the same folder.
        std::string pattern = (fs::temp_directory_path(ec) / "tavrel-attach-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data()))
            root = pattern;
    }
    return root.empty() ? std::string() : os::fromFsPath(root) + "/";
}

void cleanPrivateAttachmentRoot()
{
    // The root is shared with newPrivateFolder, so this must run before any files of the current
    // run are in use there.
    const std::string root = privateAttachmentRoot();
    if (root.empty())
        return;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(os::toFsPath(root), ec))
        fs::remove_all(entry.path(), ec); // symbolic links are removed, never followed
}

std::string newPrivateFolder()
{
    const std::string root = privateAttachmentRoot();
    if (root.empty())
        return {};
    std::string pattern = (os::toFsPath(root) / "XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return {};
    return os::fromFsPath(pattern) + "/";
}

std::string lowerExtension(std::string_view name)
{
    // "a.tar.GZ" gives ".gz". A dot in first place counts here, unlike in safeAttachmentName.
    const size_t dot = name.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : std::string(name.substr(dot));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return ext;
}

namespace {

QMimeType mimeTypeOfName(std::string_view name)
{
    static const QMimeDatabase db;
    // MatchExtension goes by the name alone, so the answer is available before the file has been
    // written.
    return db.mimeTypeForFile(QString::fromStdString(cp::toUtf8(name)), QMimeDatabase::MatchExtension);
}

} // namespace

bool isActingAttachmentName(std::string_view name)
{
    const std::string ext = lowerExtension(name);
    if (ext == ".txm" || ext == ".desktop")
        return true;
    return mimeTypeOfName(name).inherits(QStringLiteral("application/x-desktop"));
}

bool isRiskyAttachmentName(std::string_view name)
{
    if (isActingAttachmentName(name))
        return true;
    const std::string ext = lowerExtension(name);
    for (const char* risky :
         {".exe", ".html", ".htm", ".xml", ".vbs", ".doc", ".xls", ".sh", ".appimage", ".jar", ".py", ".pl"})
        if (ext == risky)
            return true;
    // The MIME database catches names whose extension is not listed above; inherits also accepts
    // types derived from the listed ones.
    const QMimeType type = mimeTypeOfName(name);
    for (const char* executable :
         {"application/x-executable", "application/x-sharedlib", "application/x-shellscript", "application/x-desktop",
          "application/x-msdownload", "application/x-ms-dos-executable", "application/x-perl", "text/x-python",
          "application/x-java-archive"})
        if (type.inherits(QString::fromLatin1(executable)))
            return true;
    return false;
}

std::optional<QUrl> openableUrl(std::string_view cp932)
{
    const QString text = QString::fromStdString(cp::toUtf8(cp932)).trimmed();
    const qsizetype sep = text.indexOf(QStringLiteral("://"));
    // -1 means that there is no "://", and 0 that no scheme stands before it.
    if (sep <= 0)
        return std::nullopt;
    // The scheme as it stands: "HTTP://" is not taken.
    const QString scheme = text.left(sep);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp"))
        return std::nullopt;
    // StrictMode rejects a malformed address instead of repairing it.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme() != scheme)
        return std::nullopt;
    return url;
}

} // namespace tv
