#pragma once
// Backup of the whole data folder into a chosen folder with its index "TAVRELBK.LOG", and the restore
// that checks such a backup, sets the live data folder aside as "BK$nnnn", copies the logged files
// back and undoes everything when a copy fails.
//
// The log keeps the byte format of backups made on Windows (little-endian):
//   header, 44 bytes: "TavRel Backup data", 0x1A, version 1, 2 zero bytes, the backup's start as a
//   SYSTEMTIME (local time), 2 zero bytes, the record count (32-bit);
//   record, 288 bytes: the path relative to the data folder (code page 932, '\' separators,
//   NUL-terminated in 264 bytes), last write and last access time (FILETIME: 100 ns since 1601),
//   size high and low 32-bit words.
// Paths are code page 932 strings as in FileTree.h.

#include "engine/api/Pvqs.h"
#include "platform/os/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tv::main {

inline constexpr char kBackupLogName[] = "TAVRELBK.LOG";
inline constexpr size_t kBackupHeaderSize = 44;
inline constexpr size_t kBackupRecordSize = 288;
inline constexpr size_t kBackupPathSize = 264;

struct BackupRecord {
    std::string path;        // relative, code page 932, '\' separators
    uint64_t writeTime = 0;  // FILETIME
    uint64_t accessTime = 0; // FILETIME
    uint64_t size = 0;
};

// Seconds since 1970 as a FILETIME.
uint64_t fileTimeFromUnix(int64_t seconds);

std::string encodeBackupHeader(const SYSTEMTIME& start, uint32_t count);
std::string encodeBackupRecord(const BackupRecord& record);

// Free bytes for an unprivileged user on the file system holding the path (0 when unknown).
uint64_t freeBytes(const std::string& path);
// Bytes a backup of the data folder needs: its files, one record each and the header.
uint64_t backupNeed(const std::string& dataFolder);

enum class BackupResult {
    Ok,
    NoDataFolder,     // the data folder is missing
    TargetInsideData, // the target is the data folder or lies inside it
    BadName,          // a file's name has no code page 932 form or its path is too long (named)
    CopyFailed,       // a copy or a log write failed; the files copied so far stay
};
// Backs the data folder up into the target folder (created when missing), replacing its log.
// badName receives the offending path (UTF-8, relative) for BadName. Entries that are or lead into
// the target are left out; so are pipes, sockets and devices, whose relative paths skipped receives.
BackupResult runBackup(const std::string& dataFolder, const std::string& target, std::string& badName,
                       std::vector<std::string>* skipped = nullptr);

enum class BackupStatus { Valid = 0, NoLog = 1, Damaged = 2, OtherVersion = 3 };
struct BackupInfo {
    SYSTEMTIME start{};
    std::vector<BackupRecord> records;
    uint64_t totalSize = 0;
};
// Checks a backup folder: the log's size against its count (before any record is read), its marker
// and version, every record's path (NUL-terminated, relative, no root, drive or ".." part) and that
// every listed file is there.
BackupStatus validateBackup(const std::string& folder, BackupInfo& info);

enum class RestoreResult {
    Ok,             // restored; the set-aside folder is deleted
    NotSetAside,    // no free "BK$nnnn" name, or the data folder could not be renamed
    RolledBack,     // a copy failed; the data folder is back as it was
    RollBackFailed, // a copy failed and the set-aside folder could not be renamed back (named)
};
// Restores a validated backup over the data folder. setAside receives the "BK$nnnn" folder's path.
RestoreResult runRestore(const std::string& dataFolder, const std::string& backupFolder, const BackupInfo& info,
                         std::string& setAside);

// True while another process of this user with the same configuration folder (XDG_CONFIG_HOME, and
// so the same registry and data folder) runs a program file of one of the names.
bool otherProgramRunning(const std::vector<std::string>& names);
// True while another process of this user runs the main program or the compose tool.
bool otherTavrelRunning();
// Closes every account's mail store in the engine.
void closeAccountStores(PVQS_EventFn event);

} // namespace tv::main
