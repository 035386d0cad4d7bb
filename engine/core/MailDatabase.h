#pragma once
// One account's mail store: the database "MBX.mdb" (mail, box and sorting-rule tables) and the data
// file "MBX.mtx" holding the mails' text blocks. Results are the data-layer codes below.

#include "engine/core/MailRecord.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
namespace tv {
class StoreLock;

// The store's query literals, one home for every query text: the condition that a date column holds
// the time to the second ("IS NULL" for a time that is no valid date, as the store keeps such a time),
// and a quoted text with its quotes doubled.
std::string dateCondition(const std::string& column, const SYSTEMTIME& time);
std::string quotedText(std::string_view text);
} // namespace tv

namespace tv::dao {
class CDaoDatabase;
class CDaoRecordset;
} // namespace tv::dao
using tv::dao::CDaoDatabase;
using tv::dao::CDaoRecordset;

// Data-layer result codes.
enum : int {
    MDB_OK = 0,
    MDB_BADQUERY = -1, // query text neither "WHERE " nor "SELECT "; read-only store at compaction
    MDB_NOTFOUND = -2, // already open, equal paths, not open, no such row, position beyond the rows
    MDB_NOMEMORY = -3,
    MDB_DBERROR = -4,   // database missing, wrong tables, any database failure
    MDB_FILEERROR = -5, // data file missing, unreadable, wrong marker, failed read or write
};

// Data file: a 16-byte header (marker and 0x1A), then blocks of a 16-byte header (length, 0, 0, 0)
// followed by the data.
inline constexpr char kDataFileMarker[] = "VELMLDATAVER1.0";
inline constexpr int kDataFileHeaderSize = 16;
inline constexpr int kBlockHeaderSize = 16;

class CMailDatabase {
public:
    CMailDatabase();
    virtual ~CMailDatabase();
    CMailDatabase(const CMailDatabase&) = delete;
    CMailDatabase& operator=(const CMailDatabase&) = delete;

    // Store lifecycle. An open store holds the account's store lock shared until it is closed, after
    // finishing or rolling back an interrupted compaction; callerHoldsLock is for the compaction, which
    // holds it exclusively. MDB_DBERROR when a compaction keeps the store longer than an open waits.
    int Open(const std::string& dbPath, const std::string& dataPath, int create, bool callerHoldsLock = false);
    int Create(const std::string& dbPath, const std::string& dataPath);
    void Close();
    bool IsOpen() const;
    static bool HasTables(CDaoDatabase* db);
    static int CreateMailTable(CDaoDatabase* db);
    static int CreateBoxTable(CDaoDatabase* db);
    static int CreateSortTable(CDaoDatabase* db);
    int CreateRecordset(CDaoRecordset** rs);
    void CloseDatabase();
    static int WriteFields(CDaoRecordset* rs, const MailRecord& rec);
    static int ReadFields(CDaoRecordset* rs, MailRecord& rec);

    // Data file.
    int OpenDataFile();
    void CloseDataFile();
    int AppendBlock(const void* data, int32_t length, int32_t& offset);
    int ReadBlock(void* buffer, int32_t length, int32_t offset);
    int ReadMailText(const MailRecord& rec, char** buffer);
    static int CreateDataFile(const std::string& path);

    // Queries and rows.
    int OpenQuery(const std::string& text, int& count, const char* sort);
    int CloseQuery();
    int QueryByFilter(const MailRecord& filter, int mask, int& count, int32_t sortKey);
    static std::string BuildSelect(const MailRecord& filter, int mask);
    static std::string BuildSort(int32_t sortKey);
    static void MergeFilter(MailRecord& base, const MailRecord& rec, int mask);
    int CountByFilter(const MailRecord& filter, int mask, int& count);
    int GetMailCount(int& count);
    int GetMailAt(int position, MailRecord& rec);
    int FindMailIndex(int mailId, int& index);
    // Called with the mail ID before the row is written, while the data file is held: a non-zero result
    // stops the store, which then leaves neither the row nor its block behind.
    using BeforeRow = std::function<int(int32_t mailId)>;
    int AddMail(MailRecord& rec, const void* data, int32_t length, const BeforeRow& beforeRow = {});
    int UpdateMail(const MailRecord& rec, const void* data, int32_t length, const BeforeRow& beforeRow = {});
    int DeleteMail(int mailId);

    // Group commit for a run that stores many mails. From BeginBatch to CommitBatch the data file stays
    // open and locked and every row written goes into one database transaction; CommitBatch syncs the
    // new blocks and the files named by SyncAtCommit (and their folder), then commits, so the rows
    // become visible together with everything they point at. A failed commit, RollbackBatch and Close
    // drop the rows and take the blocks back. After the first batch the data file stays open (locked
    // only while used) until Close.
    int BeginBatch();
    int CommitBatch();
    void RollbackBatch();
    bool InBatch() const { return m_batch; }
    void SyncAtCommit(const std::string& path);

    // Boxes.
    int AddBox(BoxRecord& rec);
    int RenameBox(const BoxRecord& rec);
    int DeleteBox(int position, bool deleteMails, bool deleteRules);
    int ListBoxes(BoxRecord** array, int& count);
    static int ReadBoxRecord(CDaoRecordset* rs, BoxRecord& rec);

    // Sorting rules and export.
    int AddSortCondition(SortConditionRecord& rec);
    int DeleteSortCondition(int conditionId);
    int ListSortConditions(SortConditionRecord** array, int& count);
    int LoadMails(MailRecord** array, int& count);
    int ReadMailBlock(int mailId, char** buffer, int& length);
    int GetBoxById(BoxRecord& rec);
    static int ReadSortConditionFields(CDaoRecordset* rs, SortConditionRecord& rec);

    // File primitives on the open data file; failures are reported by value.
    static int FileClose(int fd);
    static int64_t FileRead(int fd, void* buffer, int64_t count);
    static int FileWrite(int fd, const void* data, int64_t count);
    static int64_t FileSeek(int fd, int64_t offset, int origin);
    static int FileSeekToBegin(int fd);
    static int64_t FileSeekToEnd(int fd);
    static int64_t FileGetPosition(int fd); // kept with its siblings as the file helpers' API

private:
    int deleteWhere(const char* table, const char* column, int id);
    int lockStore(const std::string& folder);
    int openLocked(const std::string& dbPath, const std::string& dataPath, int create);
    // Appends a block to the open, locked data file; false leaves the file as it was.
    bool appendLocked(const void* data, int32_t length, int32_t& offset, bool sync = true);
    void endBatch();
    // The ID the next new mail row gets: 0 when it cannot be read.
    int32_t nextMailId() const;

    std::unique_ptr<tv::StoreLock> m_lock;
    std::string m_dbPath;
    mutable sqlite3* m_sequence = nullptr; // a reading handle for the next mail ID, opened on first use
    CDaoRecordset* m_query = nullptr;
    CDaoDatabase* m_db = nullptr;
    int m_dataFd = -1;
    bool m_keepData = false;   // the data file stays open between uses (locked only while used)
    bool m_batch = false;      // a group commit is open: data file locked, transaction open
    int64_t m_batchStart = 0;  // end of the data file when the batch began
    int32_t m_batchNextId = 0; // the ID the batch's next new row gets
    std::vector<std::string> m_batchFiles;
    std::string m_dataPath;
    int m_filterMask = 0;
    MailRecord m_filter{};
};

// Release of what the class hands out: record arrays and text blocks.
void FreeRecordArray(BoxRecord* array);
void FreeRecordArray(SortConditionRecord* array);
void FreeRecordArray(MailRecord* array);
void FreeTextBlock(char* buffer);
