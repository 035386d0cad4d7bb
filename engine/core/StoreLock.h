#pragma once
// Coordination of the processes that share one account's store, and recovery of an interrupted
// compaction.
//
// Every open store holds the account's store lock ("MBX.lck" in the account folder) shared for as long
// as it is open; a compaction holds it exclusively for its whole run. So no process reads or appends
// to a file that a compaction is replacing: an open waits for the compaction to end, or fails.
//
// A compaction prepares the new database and data file aside, links the old ones as backups, writes
// the marker file and then renames both new files into place. At every open an interrupted compaction
// is finished (marker present: the prepared files are complete) or rolled back (no marker: the
// backups, when both exist, are the store), before anything reads the store.

#include <chrono>
#include <string>

namespace tv {

// File names of a store and of its compaction, in the account folder.
namespace storefile {
inline constexpr char kDatabase[] = "MBX.mdb";
inline constexpr char kData[] = "MBX.mtx";
inline constexpr char kLock[] = "MBX.lck";
inline constexpr char kPreparedDatabase[] = "MBX.$$$";
inline constexpr char kPreparedData[] = "$CONSTMP.K$";
inline constexpr char kDatabaseBackup[] = "$MDBBACK.K$";
inline constexpr char kDataBackup[] = "$MTXBACK.K$";
inline constexpr char kSwapMarker[] = "$COMPACT.K$";
inline constexpr char kPreviousDatabase[] = "MBX.$db";
} // namespace storefile

// The folder part of a store file's path, with its trailing separator ("" for a bare name).
std::string storeFolderOf(const std::string& path);

class StoreLock {
public:
    enum class Mode { Shared, Exclusive };
    // Takes the lock, waiting up to wait for a holder of the other kind. A folder where the lock file
    // cannot be made (read-only medium) counts as locked: no process can change that store.
    StoreLock(const std::string& folder, Mode mode, std::chrono::milliseconds wait);
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return m_held; }

private:
    int m_fd = -1;
    bool m_held = false;
};

// How long an open waits for a running compaction, and a compaction for the open stores.
inline constexpr std::chrono::milliseconds kStoreOpenWait{10000};
inline constexpr std::chrono::milliseconds kCompactionWait{2000};

// True when the folder holds what an interrupted compaction left.
bool compactionInterrupted(const std::string& folder);
// Finishes or rolls back an interrupted compaction; the caller holds the lock exclusively. False when
// the store could not be put right (the backups then stay).
bool recoverCompaction(const std::string& folder);

// Test hook, compiled only into builds with tests: the process kills itself here when the environment
// variable TAVREL_KILL_AT names point ("point", or "point#n" for its n-th pass). A no-op otherwise.
void crashPoint(const char* point);

} // namespace tv
