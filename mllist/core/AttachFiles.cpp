#include "mllist/core/AttachFiles.h"

#include "engine/core/AttachInfo.h"
#include "platform/codepage/CodePage.h"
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

std::string attachmentTargetPath(std::string_view folder, std::string_view name)
{
    const std::string base = MakeSafeAttachName(std::string(name));
    // The safe name is a single path component; anything else is refused rather than trusted.
    if (base.empty() || base == "." || base == ".." || base.find('/') != std::string::npos)
        return {};
    std::string path(folder);
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path += '/';
    return path + base;
}

int writeAttachmentFile(const CAttachInfo& attachment, const std::string& path, bool exclusive)
{
    const fs::path target = os::toFsPath(path);
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    flags |= exclusive ? O_EXCL : O_TRUNC;
    const int fd = ::open(target.c_str(), flags, exclusive ? 0600 : 0666);
    if (fd < 0)
        return -4;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // An existing file keeps its owner but loses any execute bit.
    if (ok && (st.st_mode & 0111))
        ok = ::fchmod(fd, st.st_mode & 0666) == 0;
    const char* data = attachment.Data.data();
    size_t left = attachment.Data.size();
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
    ok = ::close(fd) == 0 && ok;
    if (!ok && exclusive)
        ::unlink(target.c_str());
    return ok ? 0 : -4;
}

namespace {

// A folder that only the user can enter: created 0700 when missing, refused when it is a symbolic
// link, another user's, or open to others.
bool ensurePrivateFolder(const fs::path& folder)
{
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return (st.st_mode & 0077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

fs::path& cachedRoot()
{
    static fs::path root;
    return root;
}

} // namespace

std::string privateAttachmentRoot()
{
    fs::path& root = cachedRoot();
    if (!root.empty() && ensurePrivateFolder(root))
        return os::fromFsPath(root) + "/";
    root.clear();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const fs::path parent = fs::path(runtime) / "TavRel";
        if (ensurePrivateFolder(parent) && ensurePrivateFolder(parent / "attach"))
            root = parent / "attach";
    }
    if (root.empty()) {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "tavrel-attach-XXXXXX").string();
        if (!ec && ::mkdtemp(pattern.data()))
            root = pattern;
    }
    return root.empty() ? std::string() : os::fromFsPath(root) + "/";
}

void cleanPrivateAttachmentRoot()
{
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

bool isRiskyAttachmentName(std::string_view name)
{
    const std::string base(name);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) {
        std::string ext = base.substr(dot);
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        for (const char* risky : {".exe", ".html", ".htm", ".xml", ".vbs", ".doc", ".xls", ".desktop", ".sh",
                                  ".appimage", ".jar", ".py", ".pl"})
            if (ext == risky)
                return true;
    }
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(QString::fromStdString(cp::toUtf8(base)), QMimeDatabase::MatchExtension);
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
    if (sep <= 0)
        return std::nullopt;
    // The scheme as it stands: "HTTP://" is not taken.
    const QString scheme = text.left(sep);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp"))
        return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.scheme() != scheme)
        return std::nullopt;
    return url;
}

} // namespace tv
