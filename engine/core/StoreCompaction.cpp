/*
 * Builds a compacted copy of a store beside the live files, checks it, and swaps it in under the
 * exclusive store lock. The database copy comes first, then the data file is rewritten from the
 * old store, which yields new block offsets that are written into the database copy. The swap runs
 * in a fixed order: backups, marker, renames, check. The marker decides what recoverCompaction
 * does at each point: without it the old store is kept or restored, with it the new one is
 * completed.
 */
#include "engine/core/StoreCompaction.h"

#include "engine/core/MailDatabase.h"
#include "engine/core/StoreFiles.h"
#include "engine/core/StoreLock.h"
#include "engine/core/StoreSchema.h"
#include "platform/codepage/CodePage.h"
#include "platform/dao/DaoCalls.h"
#include "platform/os/AtomicFile.h"

#include <sqlite3.h>

#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tv {

using namespace storefile;

namespace {

constexpr int kFileFailure = -11;

// Looks at the owner's write bit rather than trying to open the file; a file that cannot be
// examined counts as not read-only.
bool isReadOnlyFile(const std::string& path)
{
    struct stat st {};
    return ::stat(NativePath(path).c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

struct Fd {
    int fd;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A second name for the file (a hard link, else a durable copy).
bool keepAs(const std::string& file, const std::string& backup)
{
    // link fails when the new name exists, so a leftover backup has to go first.
    RemoveStoreFile(backup);
    // The link shares the old file's data. It stays a valid backup because the swap renames a new
    // file over the old name instead of writing into the old file.
    return ::link(NativePath(file).c_str(), NativePath(backup).c_str()) == 0 || CopyFileDurable(file, backup) == 0;
}

// The marker is an empty file whose existence is the whole message, so both the file and its
// folder entry are synced before success is reported.
bool writeMarker(const std::string& path)
{
    Fd f{::open(NativePath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (f.fd < 0 || ::fsync(f.fd) != 0)
        return false;
    SyncFolderOf(path);
    return true;
}

// New block offsets of the rows, written into the prepared database in one transaction.
struct NewBase {
    int32_t mailId;
    int32_t base;
};

int updateBases(const std::string& dbPath, const std::vector<NewBase>& rows)
{
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(NativePath(dbPath).c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Owns the handle even when opening failed, since SQLite usually hands one out then too and it
    // still has to be closed.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    if (rc != SQLITE_OK)
        return MDB_DBERROR;
    auto quoted = [](const std::string& cp932) { return "\"" + tv::cp::toUtf8(cp932) + "\""; };
    const std::string sql =
        "UPDATE " + quoted(store::MailTable()) + " SET \"MailBase\" = ? WHERE " + quoted(store::ColMailID()) + " = ?";
    sqlite3_stmt* raw_stmt = nullptr;
    if (sqlite3_exec(db.get(), "PRAGMA synchronous=FULL; BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw_stmt, nullptr) != SQLITE_OK)
        return MDB_DBERROR;
    // Declared after the connection and so finalized before it on an early return; sqlite3_close
    // refuses to close while a statement is still open.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw_stmt, sqlite3_finalize);
    for (const NewBase& row : rows) {
        sqlite3_bind_int(stmt.get(), 1, row.base);
        sqlite3_bind_int(stmt.get(), 2, row.mailId);
        // Exactly one row must change per mail. An ID missing from the copy would otherwise leave
        // a block without a row pointing to it.
        if (sqlite3_step(stmt.get()) != SQLITE_DONE || sqlite3_changes(db.get()) != 1)
            return MDB_DBERROR; // closing the handle rolls the transaction back
        sqlite3_reset(stmt.get());
    }
    stmt.reset();
    return sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : MDB_DBERROR;
}

// Writes the live blocks of the store into the prepared data file; the rows' new offsets go to bases.
int rewriteData(const std::string& folder, std::vector<NewBase>& bases, int& total, const CompactionProgress& progress)
{
    CMailDatabase reader;
    if (int rc = reader.Open(folder + kDatabase, folder + kData, 0, true))
        return rc;
    MailRecord* rows = nullptr;
    int count = 0;
    if (int rc = reader.LoadMails(&rows, count))
        return rc;
    std::unique_ptr<MailRecord[], void (*)(MailRecord*)> owned(rows, FreeRecordArray);
    // Handed back so that the caller can compare the finished store with the number of rows read
    // here.
    total = count;
    Fd out{::open(NativePath(folder + kPreparedData).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        return kFileFailure;
    char header[kDataFileHeaderSize];
    std::memcpy(header, kDataFileMarker, 15);
    header[15] = 0x1A;
    if (!tv::os::writeAll(out.fd, header, sizeof header))
        return kFileFailure;
    int64_t end = kDataFileHeaderSize;
    if (progress)
        progress(0, count);
    for (int i = 0; i < count; ++i) {
        const MailRecord& rec = rows[i];
        // A mail without text gets no block and no new offset; its row keeps the value copied from
        // the old database.
        if (rec.MailSize != 0) {
            char* block = nullptr;
            if (int rc = reader.ReadMailText(rec, &block))
                return rc;
            int32_t blockHeader[4] = {rec.MailSize, 0, 0, 0};
            bool written = tv::os::writeAll(out.fd, blockHeader, sizeof blockHeader) &&
                           tv::os::writeAll(out.fd, block, size_t(rec.MailSize));
            FreeTextBlock(block);
            if (!written)
                return kFileFailure;
            // The offset points at the text, behind the block header. With a file header of H
            // bytes, block headers of B and texts of 100 and 50 bytes, the rows get H + B and H +
            // 2B + 100.
            bases.push_back({rec.MailID, int32_t(end + kBlockHeaderSize)});
            end += kBlockHeaderSize + rec.MailSize;
        }
        if (i == count / 2)
            crashPoint("compact-rewrite");
        if (progress)
            progress(i + 1, count);
    }
    // The data has to be on disk before the marker can declare the prepared files complete.
    return ::fsync(out.fd) == 0 ? 0 : kFileFailure;
}

// True when the store at the paths opens and holds the number of mails.
bool storeHolds(const std::string& db, const std::string& data, int count)
{
    CMailDatabase check;
    int n = -1;
    return check.Open(db, data, 0, true) == 0 && check.GetMailCount(n) == 0 && n == count;
}

// Prepares both new files without replacing the old ones; on failure the caller removes whatever
// was prepared.
int prepareAside(const std::string& folder, int& total, const CompactionProgress& progress)
{
    const std::string db = folder + kDatabase;
    CDaoWorkspace ws;
    if (int rc = DaoOpenWorkspace(&ws, nullptr))
        return rc;
    DaoRepairDatabase(&ws, db.c_str());
    int rc = DaoCompactDatabase(&ws, db.c_str(), (folder + kPreparedDatabase).c_str());
    if (ws.IsOpen())
        DaoCloseWorkspace(&ws);
    if (rc != 0)
        return rc;
    std::vector<NewBase> bases;
    if (int rc2 = rewriteData(folder, bases, total, progress))
        return rc2;
    // Needed because the database copy still holds the offsets of the old data file.
    if (int rc2 = updateBases(folder + kPreparedDatabase, bases))
        return rc2;
    return storeHolds(folder + kPreparedDatabase, folder + kPreparedData, total) ? 0 : MDB_DBERROR;
}

} // namespace

int compactStore(const std::string& folder, const CompactionProgress& progress)
{
    StoreLock lock(folder, StoreLock::Mode::Exclusive, kCompactionWait);
    if (!lock.held())
        return DAO_ERROR;
    // Leftovers of an earlier compaction are settled first, because their backups may be the real
    // store and the steps below overwrite those names.
    if (compactionInterrupted(folder) && !recoverCompaction(folder))
        return kFileFailure;
    auto in = [&](const char* name) { return folder + name; };
    // Renaming over a file needs write permission on the folder, not on the file, so the swap
    // itself would not stop at a read-only database.
    if (StoreFileExists(in(kDatabase)) && isReadOnlyFile(in(kDatabase)))
        return MDB_BADQUERY;

    int total = 0;
    if (int rc = prepareAside(folder, total, progress)) {
        RemoveStoreFile(in(kPreparedDatabase));
        RemoveStoreFile(in(kPreparedData));
        return rc;
    }
    // The swap: backups of the old files, the marker (from here on the swap is finished at the next
    // open whatever happens), then one rename per file.
    if (!keepAs(in(kDatabase), in(kDatabaseBackup)) || !keepAs(in(kData), in(kDataBackup))) {
        // There is no marker yet, so this discards the prepared files and the backups and keeps
        // the old store.
        recoverCompaction(folder);
        return kFileFailure;
    }
    // The backup names must be durable before the marker is, or a power loss could leave a marker
    // without them.
    SyncFolderOf(in(kDatabase));
    crashPoint("compact-backups");
    if (!writeMarker(in(kSwapMarker))) {
        // The marker may exist although syncing it failed; left in place, it would make the
        // recovery finish the swap instead of undoing it.
        RemoveStoreFile(in(kSwapMarker));
        recoverCompaction(folder);
        return kFileFailure;
    }
    crashPoint("compact-marker");
    bool swapped = RenameFileDurable(in(kPreparedDatabase), in(kDatabase)) == 0;
    crashPoint("compact-swap");
    // Skipped when the first rename failed. A crash between the two is repaired at recovery, which
    // moves only the prepared file still present.
    swapped = swapped && RenameFileDurable(in(kPreparedData), in(kData)) == 0;
    crashPoint("compact-swapped");
    if (swapped && storeHolds(in(kDatabase), in(kData), total))
        return recoverCompaction(folder) ? 0 : kFileFailure; // the backups go after the verified swap
    // The new store is not right: without the marker the backups are the store again.
    RemoveStoreFile(in(kSwapMarker));
    // Makes the removal durable before the backups are copied back, so a crash during the restore
    // is not taken for a swap to finish.
    SyncFolderOf(in(kSwapMarker));
    recoverCompaction(folder);
    return kFileFailure;
}

} // namespace tv
