/*
 * Copies the data folder into a backup with a binary log, checks such a backup, and puts it back
 * in place of the live folder. runBackup writes the log's header, lets the copy callback append
 * one record per file, and finally rewrites the header with the count. validateBackup reads the
 * log into a BackupInfo, whose records runRestore then copies, so a restore brings back only files
 * named there. The live folder is renamed aside during a restore and is deleted or renamed back
 * according to the outcome. Further helpers estimate the space needed and look for running
 * programs that use the same configuration.
 */
#include "main/Backup.h"

#include "main/FileTree.h"
#include "main/MailCommon.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tv::main {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[] = "TavRel Backup data\x1a\x01"; // the first 20 bytes of every log
// Counts the 18 letters and blanks and the two closing bytes, but not the literal's terminator.
constexpr size_t kMagicSize = 20;
constexpr int64_t kFileTimeEpochOffset = 11644473600; // seconds from 1601 to 1970
constexpr int kMaxSetAside = 10000;

// Stores the lowest byte first whatever the machine's own order: 0x0102 in two bytes becomes 02
// 01. The caller must have sized the string to hold them.
void putLE(std::string& out, size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
}

uint64_t getLE(const char* in, int bytes)
{
    uint64_t value = 0;
    // Runs from the highest byte down, and the unsigned cast keeps bytes of 0x80 and above from
    // spreading sign bits over the value.
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[i]);
    return value;
}

// The path without trailing separators (one is kept when it is all there is).
std::string withoutSeparator(std::string path)
{
    // A backslash value can be the second byte of a double-byte character, so the last character
    // is dropped only when it is a listed separator position.
    for (auto at = SeparatorPositions(path); path.size() > 1 && !at.empty() && at.back() + 1 == path.size();
         at.pop_back())
        path.pop_back();
    return path;
}

// The components of a code page 932 path, split at '\\' and '/' (never at a trail byte).
std::vector<std::string> components(std::string_view path)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at : SeparatorPositions(path)) {
        parts.emplace_back(path.substr(from, at - from));
        from = at + 1;
    }
    parts.emplace_back(path.substr(from));
    return parts;
}

// A record path that stays inside the folder it is joined to.
bool safeRelativePath(std::string_view path)
{
    if (path.empty())
        return false;
    // A leading separator shows up as an empty first part, so \x is refused by the same test as
    // a\\x.
    std::vector<std::string> parts = components(path);
    if (parts.front().size() >= 2 && parts.front()[1] == ':')
        return false; // drive
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == "..")
            return false; // root, doubled separator, or a walk upwards
    }
    return true;
}

// Compares whole components, so /data2 does not lie inside /data. A folder counts as inside
// itself. The paths are compared as given, so callers resolve links and dots first.
bool isInside(const fs::path& inner, const fs::path& outer)
{
    auto o = outer.begin(), i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

// State that runBackup shares with the copy callback over one copy. Once status is false it stays
// false, and cutting prefix off a destination gives the relative path stored in a record.
struct BackupContext {
    bool status = true;
    std::string logPath;
    std::string prefix;               // the target with one separator
    fs::path target;                  // the target as the file system resolves it
    struct stat targetStat {};        // and its folder
    uint32_t count = 0;               // records written
    bool skippedLast = false;         // the file of the last phase 1 was left out
    std::vector<std::string> skipped; // files left out that are no regular files (relative)
};

// Whether the entry is, or leads through a link to, the target folder or something inside it: a
// link in the data folder must not copy the backup into itself.
bool leadsIntoTarget(const BackupContext& ctx, const fs::path& source, const struct stat& st)
{
    // Device and inode identify the target folder itself, even when it is reached under another
    // name.
    if (S_ISDIR(st.st_mode) && st.st_dev == ctx.targetStat.st_dev && st.st_ino == ctx.targetStat.st_ino)
        return true;
    // Only links need resolving here; stat has already followed the link, so lstat is needed to
    // see that the entry is one.
    struct stat own {};
    if (::lstat(source.c_str(), &own) != 0 || !S_ISLNK(own.st_mode))
        return false;
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(source, ec);
    return !ec && isInside(resolved, ctx.target);
}

int backupCopyCallback(const CopyItem* item, void* context)
{
    auto* ctx = static_cast<BackupContext*>(context);
    if (item->phase == 1) {
        ctx->skippedLast = false;
        const fs::path source = tv::os::toFsPath(item->source);
        struct stat st {};
        // The log is matched by destination: a data file of the same name at the top level would
        // otherwise be copied over the log being written.
        if (::stat(source.c_str(), &st) != 0 || leadsIntoTarget(*ctx, source, st) ||
            item->destination == ctx->logPath) {
            ctx->skippedLast = true;
            return 0;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) { // a pipe, socket or device
            ctx->skipped.push_back(item->destination.substr(ctx->prefix.size()));
            ctx->skippedLast = true;
            return 0;
        }
        return 1;
    }
    // Folders get no record. After a failed append the copy goes on without further records, and
    // runBackup reports the failure from status at the end.
    if (!item->isFile || ctx->skippedLast || !ctx->status)
        return 1;
    BackupRecord record;
    record.path = item->destination.substr(ctx->prefix.size());
    for (char& c : record.path) {
        if (c == '/')
            c = '\\'; // '/' is never a trail byte
    }
    record.writeTime = fileTimeFromUnix(item->writeTime);
    record.accessTime = fileTimeFromUnix(item->accessTime);
    record.size = item->size;
    std::string bytes = encodeBackupRecord(record);
    ctx->status = AppendToFile(bytes.data(), bytes.size(), ctx->logPath);
    ++ctx->count;
    return 1;
}

// Writes the header over the first bytes of the log.
bool rewriteHeader(const std::string& logPath, const std::string& header)
{
    const int fd = ::open(tv::os::toFsPath(logPath).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short write counts as failure, and close is checked as well because some file systems
    // report write errors only there.
    const bool ok = ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
    return ::close(fd) == 0 && ok;
}

// Opens the file at the relative record path below the folder for reading without following a link on
// the way (the folder itself may be one): what is copied back stays inside the backup. -1 when a part
// is a link, missing, or the file is not a regular file.
int openInside(const std::string& folder, const std::string& relative)
{
    int at = ::open(tv::os::toFsPath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::vector<std::string> parts = components(relative);
    for (size_t i = 0; at >= 0 && i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const std::string name = tv::os::toFsPath(parts[i]).string();
        // O_NOFOLLOW makes a link fail at each step. O_NONBLOCK keeps the open from waiting on a
        // pipe that has no writer; the check after the loop then refuses whatever is not a regular
        // file.
        const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (last ? O_NONBLOCK : O_DIRECTORY);
        // Each part is opened relative to the folder already held open, so renaming a parent
        // meanwhile cannot redirect the walk. A failed open gives -1, which ends the loop after
        // the previous descriptor is closed.
        const int next = ::openat(at, name.c_str(), flags);
        ::close(at);
        at = next;
    }
    struct stat st {};
    if (at >= 0 && (::fstat(at, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(at);
        at = -1;
    }
    return at;
}

// One variable of a process's environment file; empty when unset or unreadable.
std::string environmentValue(const fs::path& file, const std::string& name)
{
    std::ifstream in(file, std::ios::binary);
    std::string entry;
    // The entries are separated by zero bytes, not line ends, so a value may itself contain line
    // breaks.
    while (std::getline(in, entry, '\0')) {
        // The check for the equals sign keeps a longer variable name with the same beginning from
        // matching.
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return {};
}

// Renames from to to unless to exists.
bool renameNoReplace(const fs::path& from, const fs::path& to)
{
    // Check and rename are one step in the kernel, so nothing can appear at the destination in
    // between. errno is left for runRestore to examine.
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

} // namespace

// Counts 100-nanosecond steps from 1601: Unix second 0 becomes 116444736000000000.
uint64_t fileTimeFromUnix(int64_t seconds) { return uint64_t(seconds + kFileTimeEpochOffset) * 10000000u; }

std::string encodeBackupHeader(const SYSTEMTIME& start, uint32_t count)
{
    std::string out(kBackupHeaderSize, '\0');
    std::memcpy(out.data(), kMagic, kMagicSize);
    const uint16_t words[] = {start.wYear, start.wMonth,  start.wDayOfWeek, start.wDay,
                              start.wHour, start.wMinute, start.wSecond,    start.wMilliseconds};
    // The eight words fill bytes 22 to 37. The bytes between the fields stay zero, and
    // validateBackup reads the same offsets.
    for (size_t i = 0; i < 8; ++i)
        putLE(out, 22 + 2 * i, words[i], 2);
    putLE(out, 40, count, 4);
    return out;
}

std::string encodeBackupRecord(const BackupRecord& record)
{
    std::string out(kBackupRecordSize, '\0');
    // At most kBackupPathSize - 1 bytes are copied into the zeroed record, so the path field keeps
    // the terminator validateBackup insists on.
    std::memcpy(out.data(), record.path.data(), std::min(record.path.size(), kBackupPathSize - 1));
    putLE(out, 264, record.writeTime, 8);
    putLE(out, 272, record.accessTime, 8);
    // The size is stored as two halves with the high one first, unlike the times: 0x100000005 puts
    // 1 at 280 and 5 at 284.
    putLE(out, 280, record.size >> 32, 4);
    putLE(out, 284, record.size & 0xFFFFFFFFu, 4);
    return out;
}

uint64_t freeBytes(const std::string& path)
{
    fs::path p = tv::os::toFsPath(path);
    std::error_code ec;
    // The folder may not exist yet, so the nearest existing parent is measured. The root is its
    // own parent, which ends the climb.
    while (!p.empty() && !fs::exists(p, ec) && p != p.parent_path())
        p = p.parent_path();
    struct statvfs st {};
    if (p.empty() || ::statvfs(p.c_str(), &st) != 0)
        return 0;
    // f_bavail leaves out the blocks reserved for the superuser, and f_frsize is the unit it is
    // counted in.
    return uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
}

uint64_t backupNeed(const std::string& dataFolder)
{
    uint64_t total = 0, count = 0;
    GetFolderTreeSize(dataFolder, total, count);
    // The log needs space too: one header and a fixed-size record for each counted entry.
    return total + kBackupRecordSize * count + kBackupHeaderSize;
}

BackupResult runBackup(const std::string& dataFolder, const std::string& target, std::string& badName,
                       std::vector<std::string>* skipped)
{
    badName.clear();
    fs::path data = tv::os::toFsPath(withoutSeparator(dataFolder));
    fs::path into = tv::os::toFsPath(withoutSeparator(target));
    std::error_code ec;
    if (!fs::is_directory(data, ec))
        return BackupResult::NoDataFolder;
    fs::path canonicalData = fs::weakly_canonical(data, ec);
    // The target may not exist yet, so only its existing part is resolved. The comparison needs
    // resolved paths, or a link could hide that the target lies in the data folder.
    fs::path canonicalInto = fs::weakly_canonical(into, ec);
    if (isInside(canonicalInto, canonicalData))
        return BackupResult::TargetInsideData;
    // Every name must have a code page 932 form that fits a record, before anything is written.
    const bool walked = WalkFolderTree(data, [&](const fs::path& path, const struct stat&) {
        const std::string relative = path.string();
        // Only the first bad name is kept for the caller. A name of exactly kBackupPathSize bytes
        // is already too long, because the terminator needs one.
        if (badName.empty() && (!tv::cp::canEncode(relative) || tv::cp::fromUtf8(relative).size() >= kBackupPathSize))
            badName = relative;
        return true;
    });
    if (!badName.empty())
        return BackupResult::BadName;
    if (!walked)
        return BackupResult::CopyFailed;
    BackupContext context;
    context.prefix = withoutSeparator(target) + "\\";
    context.logPath = context.prefix + kBackupLogName;
    fs::create_directories(into, ec);
    // Resolved again now that the folder should exist. Errors from both calls are left to the stat
    // that follows, which also supplies the identity leadsIntoTarget compares.
    context.target = fs::weakly_canonical(into, ec);
    if (::stat(into.c_str(), &context.targetStat) != 0)
        return BackupResult::CopyFailed;
    // The header's count is that of the records the copy writes; it is written again at the end.
    const SYSTEMTIME start = localNow();
    // The log must exist before the copy, since the callback appends to it. While the count is
    // still 0, a backup broken off after its first record fails validateBackup's size check.
    if (!WriteWholeFile(encodeBackupHeader(start, 0).data(), kBackupHeaderSize, context.logPath))
        return BackupResult::CopyFailed;
    const int copied =
        CopyFolderTree(withoutSeparator(dataFolder) + "\\", context.prefix, backupCopyCallback, &context);
    // Handed over before the result is judged, so the caller gets the list of skipped files even
    // when the copy failed.
    if (skipped != nullptr)
        *skipped = std::move(context.skipped);
    if (copied != 1 || !context.status || !rewriteHeader(context.logPath, encodeBackupHeader(start, context.count)))
        return BackupResult::CopyFailed;
    return BackupResult::Ok;
}

BackupStatus validateBackup(const std::string& folder, BackupInfo& info)
{
    info = BackupInfo{};
    const std::string base = withoutSeparator(folder) + "\\";
    const std::string logPath = base + kBackupLogName;
    fs::path log = tv::os::toFsPath(logPath);
    std::error_code ec;
    if (!fs::is_regular_file(log, ec))
        return fs::exists(log, ec) ? BackupStatus::Damaged : BackupStatus::NoLog;
    uint64_t size = fs::file_size(log, ec);
    std::ifstream in(log, std::ios::binary);
    char header[kBackupHeaderSize];
    if (ec || !in || size < kBackupHeaderSize || !in.read(header, kBackupHeaderSize))
        return BackupStatus::Damaged;
    uint64_t count = getLE(header + 40, 4);
    // The exact size is checked before the count is used, so a wrong count cannot cause a huge
    // reservation below. The 64-bit count keeps the product from overflowing.
    if (size != kBackupHeaderSize + kBackupRecordSize * count)
        return BackupStatus::Damaged;
    // Comes after the size check: OtherVersion therefore means a log of consistent length with a
    // different beginning, and a wrong length is reported as Damaged first.
    if (std::memcmp(header, kMagic, kMagicSize) != 0)
        return BackupStatus::OtherVersion;
    uint16_t* words[] = {&info.start.wYear, &info.start.wMonth,  &info.start.wDayOfWeek, &info.start.wDay,
                         &info.start.wHour, &info.start.wMinute, &info.start.wSecond,    &info.start.wMilliseconds};
    for (size_t i = 0; i < 8; ++i)
        *words[i] = uint16_t(getLE(header + 22 + 2 * i, 2));
    info.records.reserve(size_t(count));
    char raw[kBackupRecordSize];
    for (uint64_t r = 0; r < count; ++r) {
        if (!in.read(raw, kBackupRecordSize))
            return BackupStatus::Damaged;
        // Without a zero byte inside the field the path has no end, and taking it would run into
        // the times behind it.
        const void* nul = std::memchr(raw, '\0', kBackupPathSize);
        if (!nul)
            return BackupStatus::Damaged;
        BackupRecord record;
        record.path.assign(raw, size_t(static_cast<const char*>(nul) - raw));
        if (!safeRelativePath(record.path))
            return BackupStatus::Damaged;
        record.writeTime = getLE(raw + 264, 8);
        record.accessTime = getLE(raw + 272, 8);
        record.size = (getLE(raw + 280, 4) << 32) | getLE(raw + 284, 4);
        std::string full = base + record.path;
        // A record naming the log itself stays in the list, but its file is neither opened nor
        // added to the total.
        if (full != logPath) {
            // Uses the same opening rules as runRestore, so a link or missing file is found here
            // before the live folder is touched.
            const int fd = openInside(base, record.path);
            struct stat st {};
            const bool found = fd >= 0 && ::fstat(fd, &st) == 0;
            if (fd >= 0)
                ::close(fd);
            if (!found)
                return BackupStatus::Damaged;
            // The total comes from the files as they are on disk, not from the sizes in the
            // records.
            info.totalSize += uint64_t(st.st_size);
        }
        info.records.push_back(std::move(record));
    }
    return BackupStatus::Valid;
}

RestoreResult runRestore(const std::string& dataFolder, const std::string& backupFolder, const BackupInfo& info,
                         std::string& setAside)
{
    setAside.clear();
    const std::string data = withoutSeparator(dataFolder);
    const fs::path live = tv::os::toFsPath(data);
    fs::path aside;
    // Tries BK$0000, BK$0001 and so on beside the live folder. A name already taken leads to the
    // next number; another error ends the restore with the data still in place.
    for (int n = 0; n < kMaxSetAside && aside.empty(); ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "BK$%04d", n);
        fs::path candidate = live.parent_path() / name;
        if (renameNoReplace(live, candidate))
            aside = candidate;
        else if (errno != EEXIST && errno != ENOTEMPTY)
            return RestoreResult::NotSetAside;
    }
    if (aside.empty())
        return RestoreResult::NotSetAside;
    setAside = tv::os::fromFsPath(aside);
    // The rename has freed the name, so this makes a new, empty folder that only the owner can
    // enter. If it fails, no file is copied and the rollback below runs.
    bool ok = ::mkdir(live.c_str(), 0700) == 0;
    const std::string from = withoutSeparator(backupFolder) + "\\";
    for (size_t i = 0; ok && i < info.records.size(); ++i) {
        const std::string destination = data + "\\" + info.records[i].path;
        const int fd = MakePath(destination) ? openInside(from, info.records[i].path) : -1;
        // The first file that cannot be opened or copied ends the loop, so a partial restore never
        // counts as success.
        ok = fd >= 0 && CopyOpenFile(fd, destination, 0, false);
        if (fd >= 0)
            ::close(fd);
    }
    if (ok) {
        // The old data is deleted only after every record has been copied. Its deletion does not
        // affect the result.
        DeleteFolderTree(setAside + "\\", false, false);
        return RestoreResult::Ok;
    }
    // The partly filled folder must be gone before the old one can take its name back, since the
    // rename refuses an existing destination. If that fails, the old data remains under the name
    // in setAside.
    DeleteFolderTree(data + "\\", false, false);
    std::error_code ec;
    fs::remove_all(live, ec);
    return renameNoReplace(aside, live) ? RestoreResult::RolledBack : RestoreResult::RollBackFailed;
}

bool otherTavrelRunning() { return otherProgramRunning({"tavrel", "tvmailwt"}); }

bool otherProgramRunning(const std::vector<std::string>& names)
{
    // Processes of another configuration use another registry and so another data folder.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one are treated alike, matching environmentValue, which
    // returns an empty string for both.
    const std::string ownConfig = config ? config : "";
    const uid_t me = ::getuid();
    const pid_t self = ::getpid();
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names are processes. Testing that first also keeps stol from throwing on
        // entries such as self or meminfo.
        if (name.find_first_not_of("0123456789") != std::string::npos || std::stol(name) == self)
            continue;
        struct stat st {};
        // A process may end during the scan; its stat then fails and it is passed over, as are
        // those of other users.
        if (::stat(entry.path().c_str(), &st) != 0 || st.st_uid != me)
            continue;
        std::error_code linkError;
        // The exe link gives the program file really running, whereas a command line can show
        // another name. An unreadable link counts as no match.
        const std::string program = fs::read_symlink(entry.path() / "exe", linkError).filename().string();
        if (!linkError && std::find(names.begin(), names.end(), program) != names.end() &&
            environmentValue(entry.path() / "environ", "XDG_CONFIG_HOME") == ownConfig)
            return true;
    }
    return false;
}

void closeAccountStores(PVQS_EventFn event)
{
    if (!event)
        return;
    // Accounts are numbered from 1, so the last number equals the count. The returned values are
    // dropped: the calls are made for their effect in the engine.
    const intptr_t count = event(0, PVQS_EV_ACCOUNTCOUNT, 0, 0, 0);
    for (intptr_t i = 1; i <= count; ++i)
        event(0, PVQS_EV_GETACCOUNT, i, 0, 0);
}

} // namespace tv::main
