// The mail store's database side: create, open and check the store, read and write mail rows.

#include "engine/core/MailDatabase.h"

#include "engine/core/RunCosts.h"
#include "engine/core/StoreFiles.h"
#include "engine/core/StoreLock.h"
#include "engine/core/StoreSchema.h"
#include "platform/codepage/CodePage.h"
#include "platform/dao/DaoCalls.h"
#include "platform/dao/JetText.h"
#include "platform/os/AtomicFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <new>
#include <vector>

using namespace store;

namespace {

using tv::dao::Value;

// Field access on the current row or edit buffer. Reads give 0, -4 for a value of the wrong type, or
// the wrapper's -258/-257.
int getValue(CDaoRecordset* rs, const std::string& col, Value::Type type, Value& v)
{
    // A wrapper failure is handed on unchanged. A Null column does not have the type asked for, so
    // it ends as MDB_DBERROR here, which is why getDate does its own read.
    if (int rc = DaoGetFieldValue(rs, col.c_str(), v))
        return rc;
    return v.type() == type ? 0 : MDB_DBERROR;
}

// The output is written on success alone, so a failed read leaves the caller's value as it was.
// getByte and getBool keep the same rule.
int getLong(CDaoRecordset* rs, const std::string& col, int32_t& out)
{
    Value v;
    int rc = getValue(rs, col, Value::Long, v);
    if (rc == 0)
        out = v.asLong();
    return rc;
}

int getByte(CDaoRecordset* rs, const std::string& col, int32_t& out)
{
    Value v;
    int rc = getValue(rs, col, Value::Byte, v);
    if (rc == 0)
        out = v.asByte();
    return rc;
}

int getBool(CDaoRecordset* rs, const std::string& col, int32_t& out)
{
    Value v;
    int rc = getValue(rs, col, Value::Boolean, v);
    // True is stored as -1, the Jet form of a true boolean. WriteFields tests the field for
    // nonzero, so a record written with 1 is read back as -1, and code that compares with 1 would
    // miss it.
    if (rc == 0)
        out = v.asBool() ? -1 : 0;
    return rc;
}

// Copies at most maxBytes bytes and a NUL into the zeroed field.
int getText(CDaoRecordset* rs, const std::string& col, char* field, size_t fieldSize, size_t maxBytes)
{
    Value v;
    int rc = getValue(rs, col, Value::Text, v);
    if (rc == 0) {
        // The copy itself adds no NUL: the zeroing supplies it, which works as long as maxBytes is
        // below fieldSize, as with 255 of 256 for the mail texts. A longer column value is cut at
        // maxBytes.
        std::memset(field, 0, fieldSize);
        std::memcpy(field, v.asText().data(), std::min(v.asText().size(), maxBytes));
    }
    return rc;
}

// A stored date becomes the SYSTEMTIME; an empty date leaves it as it was.
int getDate(CDaoRecordset* rs, const std::string& col, SYSTEMTIME& out)
{
    Value v;
    if (int rc = DaoGetFieldValue(rs, col.c_str(), v))
        return rc;
    // Null is a normal state for a date: the date columns are created as not required, and setDate
    // skips a time it cannot convert. The caller should therefore pass in a zeroed SYSTEMTIME, or
    // an old value will look like a stored one.
    if (v.type() != Value::Date)
        return v.isNull() || v.isEmpty() ? 0 : MDB_DBERROR;
    OleDateToSystemTime(v.asDate(), out);
    return 0;
}

int setLong(CDaoRecordset* rs, const std::string& col, int32_t value)
{
    return DaoSetFieldValue(rs, col.c_str(), Value(std::int32_t(value)));
}

int setByte(CDaoRecordset* rs, const std::string& col, int32_t value)
{
    // The column is one byte wide, so the low eight bits are what gets stored: 300 would become
    // 44.
    return DaoSetFieldValue(rs, col.c_str(), Value(std::uint8_t(value)));
}

int setText(CDaoRecordset* rs, const std::string& col, const char* field)
{
    // The length is bounded because a full 256-byte field may have no NUL. The text ends at the
    // first NUL or after 256 bytes, whichever comes first.
    return DaoSetFieldValue(rs, col.c_str(), Value(std::string_view(field, strnlen(field, 256))));
}

// A time is written only when it is a valid date; otherwise the column is left as it is.
int setDate(CDaoRecordset* rs, const std::string& col, const SYSTEMTIME& t)
{
    double ole = 0;
    // On a new row the skipped column stays Null, which getDate accepts. On an edited row the
    // earlier date survives, so an update with an invalid time does not clear it.
    if (!SystemTimeToOleDate(t, ole))
        return 0;
    return DaoSetFieldValue(rs, col.c_str(), Value::date(ole));
}

// The order here is tied to the pointer array in longColField: entry i of one must name the field
// at entry i of the other. CreateMailTable also numbers its columns from this order.
const std::string kLongCols[] = {"MailBase", "MailSize", "AttachCount", "TextOfs", "TextSize"};

// Ties one mail text to its three columns: the text itself, its offset and its size. MailTextOf
// uses the enum value to find the matching three fields of a record, so creating, writing and
// reading share this one table.
struct TextCols {
    MailText which;
    std::string text, ofs, size;
};
const TextCols kTextCols[] = {
    {MailText::Messageid, "Messageid", "MessageidOfs", "MessageidSize"},
    {MailText::From, "From", "FromOfs", "FromSize"},
    {MailText::To, "To", "ToOfs", "ToSize"},
    {MailText::Cc, "Cc", "CcOfs", "CcSize"},
    {MailText::Bcc, "Bcc", "BccOfs", "BccSize"},
    {MailText::Replyto, "Replyto", "ReplytoOfs", "ReplytoSize"},
    {MailText::Subject, "Subject", "SubjectOfs", "SubjectSize"},
};

// Index i must be below the length of kLongCols. A column added there needs its field added here
// at the same place, or reads and writes would go to the wrong field or past the array.
int32_t* longColField(MailRecord& r, size_t i)
{
    int32_t* fields[] = {&r.MailBase, &r.MailSize, &r.AttachCount, &r.TextOfs, &r.TextSize};
    return fields[i];
}

// For table T, column C and ID 7 the result is SELECT [T].* FROM [T] WHERE ((T.C)=7). The ID is an
// int turned into digits, so it needs no quoting.
std::string selectById(const std::string& table, const std::string& column, int id)
{
    return "SELECT [" + table + "].* FROM [" + table + "] WHERE ((" + table + "." + column + ")=" + std::to_string(id) +
           ")";
}

// A recordset that belongs to one call: closed and deleted when the call returns.
struct TempRecordset {
    // Stays null when a call works on the open query instead. The destructor then does nothing,
    // and the shared m_query outlives the call.
    CDaoRecordset* rs = nullptr;
    ~TempRecordset()
    {
        if (rs) {
            DaoCloseRecordset(rs);
            delete rs;
        }
    }
};

// Moves to the last row and takes the count; false on failure or an empty count.
bool countRows(CDaoRecordset* rs, int& count)
{
    // A DAO recordset counts the rows it has visited, so the count is complete only after the move
    // to the last row. Callers have to move back to the first row before they read, and must test
    // for an empty recordset beforehand, because zero rows counts as failure here.
    count = 0;
    return DaoMoveLast(rs) == 0 && DaoGetRecordCount(rs, count) == 0 && count > 0;
}

} // namespace

namespace {
void ensureLookupIndexes(const std::string& dbPath);
} // namespace

CMailDatabase::CMailDatabase() = default;

CMailDatabase::~CMailDatabase() { Close(); }

// The data path is part of the test because openLocked sets it only after the tables have been
// checked, and clears it again when the data file cannot be opened.
bool CMailDatabase::IsOpen() const { return m_db && m_db->IsOpen() && !m_dataPath.empty(); }

void CMailDatabase::CloseDatabase()
{
    if (m_db) {
        DaoCloseDatabase(m_db);
        delete m_db;
        m_db = nullptr;
    }
}

void CMailDatabase::Close()
{
    // The rollback comes first because it still needs the open database and the data file's
    // descriptor. Clearing m_keepData next lets CloseDataFile below close the file rather than
    // merely unlock it, as it does between stores of a batch.
    RollbackBatch();
    m_keepData = false;
    CloseQuery();
    CloseDatabase();
    CloseDataFile();
    m_dataPath.clear();
    m_dbPath.clear();
    if (m_sequence) {
        sqlite3_close(m_sequence);
        m_sequence = nullptr;
    }
    // The store lock goes last, so nobody waiting for exclusive access gets in while this object
    // still has the database, the data file or the sequence handle open.
    m_lock.reset();
}

int CMailDatabase::lockStore(const std::string& folder)
{
    // A compaction that was cut short is put right first, under the exclusive lock; the shared lock
    // is then held while the store is open.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The check for a cut-short compaction is made under the shared lock, so the answer still
        // holds when that same lock is kept in m_lock.
        auto shared = std::make_unique<tv::StoreLock>(folder, tv::StoreLock::Mode::Shared, tv::kStoreOpenWait);
        if (!shared->held())
            return MDB_DBERROR;
        if (!tv::compactionInterrupted(folder)) {
            m_lock = std::move(shared);
            return MDB_OK;
        }
        // The own shared lock has to go before the exclusive one is requested, since it would
        // block it. After the recovery the loop starts over and checks again, because another
        // process may have come in between the two locks. After three rounds without success the
        // open fails.
        shared.reset();
        tv::StoreLock exclusive(folder, tv::StoreLock::Mode::Exclusive, tv::kStoreOpenWait);
        if (!exclusive.held())
            return MDB_DBERROR;
        if (!tv::recoverCompaction(folder))
            return MDB_FILEERROR;
    }
    return MDB_DBERROR;
}

int CMailDatabase::CreateRecordset(CDaoRecordset** rs)
{
    *rs = nullptr;
    // The new recordset is not yet opened and belongs to the caller, who deletes it or puts it in
    // a TempRecordset. Without an open database the pointer stays null and the result is
    // MDB_NOTFOUND.
    if (!m_db || !m_db->IsOpen())
        return MDB_NOTFOUND;
    *rs = new (std::nothrow) CDaoRecordset(m_db);
    return *rs ? MDB_OK : MDB_NOMEMORY;
}

bool CMailDatabase::HasTables(CDaoDatabase* db)
{
    // Each of the three tables must exist under exactly its name and be updatable. One miss makes
    // openLocked refuse the database, so later calls need not check for the tables themselves.
    for (const std::string* name : {&MailTable(), &BoxTable(), &SortTable()}) {
        tv::dao::CDaoTableDefInfo info;
        if (DaoGetTableDefInfo(db, name->c_str(), info) != 0 || info.m_strName != *name || !info.m_bUpdatable)
            return false;
    }
    return true;
}

int CMailDatabase::Open(const std::string& dbPath, const std::string& dataPath, int create, bool callerHoldsLock)
{
    // An object holds one store at a time: a second Open without Close gives MDB_NOTFOUND and
    // leaves the first store untouched. Equal paths are refused because the database and the data
    // blocks need separate files.
    if (m_db || dbPath == dataPath)
        return MDB_NOTFOUND;
    if (!callerHoldsLock) {
        if (int rc = lockStore(tv::storeFolderOf(dbPath)))
            return rc;
    }
    int rc = openLocked(dbPath, dataPath, create);
    // A failed open must not go on holding the store. When the caller holds the lock, m_lock is
    // empty and this changes nothing.
    if (rc != MDB_OK)
        m_lock.reset();
    return rc;
}

int CMailDatabase::openLocked(const std::string& dbPath, const std::string& dataPath, int create)
{
    // Creation needs both files to be missing. If just one is there, the open fails even with
    // create set, so a lone data file is not paired with a new, empty database. With the database
    // missing and the data file present the result is MDB_DBERROR; the other way round it is
    // MDB_FILEERROR.
    bool dbExists = StoreFileExists(dbPath), dataExists = StoreFileExists(dataPath);
    if (create && !dbExists && !dataExists) {
        if (int rc = Create(dbPath, dataPath))
            return rc;
    } else if (!dbExists) {
        return MDB_DBERROR;
    } else if (!dataExists) {
        return MDB_FILEERROR;
    }
    m_db = new (std::nothrow) CDaoDatabase(nullptr);
    if (!m_db)
        return MDB_NOMEMORY;
    if (DaoOpenDatabase(m_db, dbPath.c_str(), false) != 0) {
        delete m_db;
        m_db = nullptr;
        return MDB_DBERROR;
    }
    if (!HasTables(m_db)) {
        CloseDatabase();
        return MDB_DBERROR;
    }
    // Runs after the table check because the indexes are built on the mail table. It returns
    // nothing: an open succeeds with or without them.
    ensureLookupIndexes(dbPath);
    m_dataPath = dataPath;
    m_dbPath = dbPath;
    // This open is a trial of the data file, which is closed again right after. The paths must be
    // set before it, and on failure they are cleared and the database closed, so the object is as
    // it was before the call.
    if (int rc = OpenDataFile()) {
        m_dbPath.clear();
        m_dataPath.clear();
        CloseDatabase();
        return rc;
    }
    CloseDataFile();
    return MDB_OK;
}

int CMailDatabase::Create(const std::string& dbPath, const std::string& dataPath)
{
    if (dbPath == dataPath)
        return MDB_NOTFOUND;
    // An existing file at this path is removed before the new database is created. openLocked
    // comes here only when neither file exists, so this matters to direct callers.
    RemoveStoreFile(dbPath);
    auto* db = new (std::nothrow) CDaoDatabase(nullptr);
    if (!db)
        return MDB_NOMEMORY;
    if (DaoCreateDatabase(db, dbPath.c_str()) != 0) {
        delete db;
        return MDB_DBERROR;
    }
    // The first failure skips the remaining tables, but the database object is closed and deleted
    // in either case. The data file is created only once the three tables stand.
    int rc = CreateMailTable(db);
    if (rc == 0)
        rc = CreateBoxTable(db);
    if (rc == 0)
        rc = CreateSortTable(db);
    DaoCloseDatabase(db);
    delete db;
    if (rc != 0)
        return MDB_DBERROR;
    return CreateDataFile(dataPath);
}

namespace {

using tv::dao::CDaoFieldInfo;

// The base for the other field makers: a required long with a Japanese sort order. textField,
// typed and autoIncrement take such a field and replace what differs, so a change here reaches
// them too.
CDaoFieldInfo longField(const std::string& name, int ordinal)
{
    CDaoFieldInfo f;
    f.m_strName = name;
    f.m_nType = tv::dao::dbLong;
    f.m_lSize = 4;
    f.m_lAttributes = tv::dao::dbUpdatableField;
    f.m_nOrdinalPosition = short(ordinal);
    f.m_bRequired = true;
    f.m_bAllowZeroLength = false;
    f.m_lCollatingOrder = tv::dao::dbSortJapanese;
    return f;
}

CDaoFieldInfo textField(const std::string& name, int ordinal, int size)
{
    CDaoFieldInfo f = longField(name, ordinal);
    f.m_nType = tv::dao::dbText;
    f.m_lSize = size;
    // Mail texts and names may be missing or empty, so Null and zero-length strings are both
    // allowed. With the defaults of longField an empty Cc, for instance, would be refused.
    f.m_bRequired = false;
    f.m_bAllowZeroLength = true;
    return f;
}

// Works on a copy and keeps the name, position, attributes and collating order of the field passed
// in.
CDaoFieldInfo typed(CDaoFieldInfo f, short type, int size, bool required)
{
    f.m_nType = type;
    f.m_lSize = size;
    f.m_bRequired = required;
    return f;
}

CDaoFieldInfo autoIncrement(CDaoFieldInfo f)
{
    // The attribute replaces dbUpdatableField rather than joining it: the engine assigns the
    // value, and WriteFields accordingly leaves MailID out.
    f.m_lAttributes = tv::dao::dbAutoIncrField;
    return f;
}

// Creates one table: its first field, the primary index on it, the other fields, then appends it.
int createTable(CDaoDatabase* db, const std::string& name, const std::vector<CDaoFieldInfo>& fields)
{
    auto* def = new (std::nothrow) CDaoTableDef(db);
    if (!def)
        return MDB_NOMEMORY;
    int rc = DaoCreateTableDef(def, name.c_str());
    for (size_t i = 0; rc == 0 && i < fields.size(); ++i) {
        rc = DaoCreateField(def, fields[i]);
        // The index can be made only when its field exists, so it follows the first field
        // directly. It takes that field's name, and this is why the ID column must come first in
        // the list of each table.
        if (rc == 0 && i == 0) {
            tv::dao::CDaoIndexFieldInfo key;
            key.m_strName = fields[0].m_strName;
            tv::dao::CDaoIndexInfo index;
            index.m_strName = fields[0].m_strName;
            // The index description just points at key, so key has to live until DaoCreateIndex
            // has returned. Both are in the same block for that reason.
            index.m_pFieldInfos = &key;
            index.m_nFields = 1;
            index.m_bPrimary = index.m_bUnique = index.m_bRequired = true;
            rc = DaoCreateIndex(def, index);
        }
    }
    if (rc == 0)
        rc = DaoAppendTableDef(def);
    // Reached on success and on failure alike. The definition is not open if DaoCreateTableDef
    // failed, hence the test before closing.
    if (DaoIsTableDefOpen(def))
        DaoCloseTableDef(def);
    delete def;
    return rc;
}

} // namespace

int CMailDatabase::CreateMailTable(CDaoDatabase* db)
{
    std::vector<CDaoFieldInfo> f;
    // The ID leads the list because createTable puts the primary index on the first field.
    f.push_back(autoIncrement(longField(ColMailID(), 1)));
    f.push_back(longField(ColBoxID(), 2));
    f.push_back(typed(longField(ColRecvAttr(), 3), tv::dao::dbByte, 1, true));
    f.push_back(typed(longField(ColSendAttr(), 4), tv::dao::dbByte, 1, true));
    f.push_back(typed(longField(ColSendRecvTime(), 5), tv::dao::dbDate, 8, false));
    f.push_back(typed(longField(ColServerRecvTime(), 9), tv::dao::dbDate, 8, false));
    f.push_back(typed(longField(ColServerSendTime(), 10), tv::dao::dbDate, 8, false));
    f.push_back(typed(longField("SavedSource", 11), tv::dao::dbBoolean, 1, true));
    // Ordinals 6 to 8 are left out above. From 12 on they follow the tables: five long columns
    // take 12 to 16, seven texts with three columns each take 17 to 37, and Priority gets 38. An
    // entry added to either table moves the ordinals after it.
    int ordinal = 12;
    for (const std::string& col : kLongCols)
        f.push_back(longField(col, ordinal++));
    for (const TextCols& t : kTextCols) {
        f.push_back(textField(t.text, ordinal++, 255));
        f.push_back(longField(t.ofs, ordinal++));
        f.push_back(longField(t.size, ordinal++));
    }
    f.push_back(typed(longField("Priority", ordinal), tv::dao::dbByte, 1, true));
    return createTable(db, MailTable(), f);
}

int CMailDatabase::CreateBoxTable(CDaoDatabase* db)
{
    return createTable(db, BoxTable(), {autoIncrement(longField(ColBoxID(), 1)), textField(ColBoxName(), 2, 30)});
}

int CMailDatabase::CreateSortTable(CDaoDatabase* db)
{
    return createTable(
        db, SortTable(),
        {autoIncrement(longField(ColRuleID(), 1)), textField(ColRuleText(), 2, 255), longField(ColBoxID(), 3)});
}

int CMailDatabase::WriteFields(CDaoRecordset* rs, const MailRecord& rec)
{
    // The helpers longColField and MailTextOf hand out pointers to changeable fields, so the const
    // is cast away. The record is only read here.
    auto& r = const_cast<MailRecord&>(rec);
    // Needs a row opened by DaoAddNew or DaoEdit. The first failing column stops the rest and
    // leaves the edit buffer partly filled, so the caller has to call DaoCancelUpdate instead of
    // DaoUpdate.
    int rc = setLong(rs, ColBoxID(), r.BoxID);
    if (rc == 0)
        rc = setByte(rs, ColRecvAttr(), r.RecvAttr);
    if (rc == 0)
        rc = setByte(rs, ColSendAttr(), r.SendAttr);
    if (rc == 0)
        rc = setDate(rs, ColSendRecvTime(), r.SendRecvTime);
    if (rc == 0)
        rc = setDate(rs, ColServerRecvTime(), r.ServerRecvTime);
    if (rc == 0)
        rc = setDate(rs, ColServerSendTime(), r.ServerSendTime);
    if (rc == 0)
        rc = DaoSetFieldValue(rs, "SavedSource", Value(r.SavedSource != 0));
    for (size_t i = 0; rc == 0 && i < std::size(kLongCols); ++i)
        rc = setLong(rs, kLongCols[i], *longColField(r, i));
    for (const TextCols& t : kTextCols) {
        if (rc != 0)
            break;
        MailTextFields f = MailTextOf(r, t.which);
        rc = setText(rs, t.text, f.text);
        if (rc == 0)
            rc = setLong(rs, t.ofs, *f.ofs);
        if (rc == 0)
            rc = setLong(rs, t.size, *f.size);
    }
    if (rc == 0)
        rc = setByte(rs, "Priority", r.Priority);
    return rc;
}

int CMailDatabase::ReadFields(CDaoRecordset* rs, MailRecord& rec)
{
    // Stops at the first failing column and may leave the record half filled. Callers therefore
    // read into a local record and copy it over on success, or drop the whole array as LoadMails
    // does.
    int rc = getLong(rs, ColMailID(), rec.MailID);
    if (rc == 0)
        rc = getLong(rs, ColBoxID(), rec.BoxID);
    if (rc == 0)
        rc = getByte(rs, ColRecvAttr(), rec.RecvAttr);
    if (rc == 0)
        rc = getByte(rs, ColSendAttr(), rec.SendAttr);
    if (rc == 0)
        rc = getDate(rs, ColSendRecvTime(), rec.SendRecvTime);
    if (rc == 0)
        rc = getDate(rs, ColServerRecvTime(), rec.ServerRecvTime);
    if (rc == 0)
        rc = getDate(rs, ColServerSendTime(), rec.ServerSendTime);
    if (rc == 0)
        rc = getBool(rs, "SavedSource", rec.SavedSource);
    for (size_t i = 0; rc == 0 && i < std::size(kLongCols); ++i)
        rc = getLong(rs, kLongCols[i], *longColField(rec, i));
    for (const TextCols& t : kTextCols) {
        if (rc != 0)
            break;
        MailTextFields f = MailTextOf(rec, t.which);
        // These sizes rest on a text field of 256 bytes: 255 for the column's full width and one
        // for the NUL.
        rc = getText(rs, t.text, f.text, 256, 255);
        if (rc == 0)
            rc = getLong(rs, t.ofs, *f.ofs);
        if (rc == 0)
            rc = getLong(rs, t.size, *f.size);
    }
    if (rc == 0)
        rc = getByte(rs, "Priority", rec.Priority);
    return rc;
}

// ---- queries and rows ----

int CMailDatabase::CloseQuery()
{
    if (m_query) {
        DaoCloseRecordset(m_query);
        delete m_query;
        m_query = nullptr;
    }
    // The filter goes together with the query. If it stayed, CountByFilter would keep narrowing
    // its counts by a query that is no longer open.
    m_filter = MailRecord{};
    m_filterMask = 0;
    return MDB_OK;
}

int CMailDatabase::OpenQuery(const std::string& text, int& count, const char* sort)
{
    std::string query;
    // The prefixes are matched exactly, in capitals and with the space: "WHERE x" is completed to
    // a full select, while "where x" gives MDB_BADQUERY. That refusal comes before CloseQuery, so
    // a bad text leaves the current query open.
    if (text.starts_with("WHERE "))
        query = "SELECT [" + MailTable() + "].* FROM [" + MailTable() + "] " + text;
    else if (text.starts_with("SELECT "))
        query = text;
    else
        return MDB_BADQUERY;
    CloseQuery();
    CDaoRecordset* rs = nullptr;
    if (int rc = CreateRecordset(&rs))
        return rc;
    // The sort text takes effect when the recordset is opened, so it must be set before
    // DaoOpenRecordset.
    if (sort && *sort)
        rs->m_strSort = sort;
    if (DaoOpenRecordset(rs, tv::dao::dbOpenDynaset, query.c_str(), 0) != 0) {
        delete rs;
        return MDB_DBERROR;
    }
    // From here m_query owns the recordset, and a later failure frees it through CloseQuery rather
    // than a delete.
    m_query = rs;
    // An empty result is handled before countRows, which reports zero rows as failure. The query
    // stays open with a count of 0, so later calls work on the empty set and do not fall back to
    // the whole table.
    if (DaoIsBOF(rs)) {
        count = 0;
        return MDB_OK;
    }
    int n = 0;
    if (!countRows(rs, n)) {
        CloseQuery();
        return MDB_DBERROR;
    }
    count = n;
    return MDB_OK;
}

int CMailDatabase::QueryByFilter(const MailRecord& filter, int mask, int& count, int32_t sortKey)
{
    std::string sort = BuildSort(sortKey);
    // OpenQuery clears m_filter and m_filterMask through CloseQuery, so the filter is copied
    // beforehand and stored again after success. If the new query fails to open, no filter is left
    // in force.
    MailRecord kept = filter;
    int rc = OpenQuery(BuildSelect(filter, mask), count, sort.empty() ? nullptr : sort.c_str());
    if (rc == MDB_OK) {
        m_filter = kept;
        m_filterMask = mask;
    }
    return rc;
}

int CMailDatabase::CountByFilter(const MailRecord& filter, int mask, int& count)
{
    TempRecordset tmp;
    if (int rc = CreateRecordset(&tmp.rs))
        return rc;
    MailRecord rec = filter;
    // With a filtered query open, the count is taken inside that filter: the new conditions are
    // laid over the kept ones and the masks are joined. A kept mask of 1 and a new mask of 4 give
    // 5. MergeFilter must see the new mask alone, so the joining comes after it.
    if (m_filterMask) {
        rec = m_filter;
        MergeFilter(rec, filter, mask);
        mask |= m_filterMask;
    }
    if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenDynaset, BuildSelect(rec, mask).c_str(), 0) != 0)
        return MDB_DBERROR;
    if (DaoIsBOF(tmp.rs) || DaoIsEOF(tmp.rs)) {
        count = 0;
        return MDB_OK;
    }
    int n = 0;
    if (DaoMoveLast(tmp.rs) != 0 || DaoGetRecordCount(tmp.rs, n) != 0)
        return MDB_DBERROR;
    count = n;
    return MDB_OK;
}

namespace {

// The current query, or a temporary table recordset over the named table.
int useRecordset(CMailDatabase& db, CDaoRecordset* query, TempRecordset& tmp, const std::string& table,
                 CDaoRecordset*& rs)
{
    // With a query open, calls built on this see just its rows and move its cursor, so none of
    // them may rely on where an earlier call left it. Without a query, tmp owns the table
    // recordset and rs is valid only as long as tmp lives.
    if (query) {
        rs = query;
        return MDB_OK;
    }
    if (int rc = db.CreateRecordset(&tmp.rs))
        return rc;
    if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenTable, table.c_str(), 0) != 0)
        return MDB_DBERROR;
    rs = tmp.rs;
    return MDB_OK;
}

// Both ends at once means there are no rows. One of them alone can also be true for a recordset
// with rows whose cursor has run past an end.
bool isEmpty(CDaoRecordset* rs) { return DaoIsBOF(rs) && DaoIsEOF(rs); }

} // namespace

int CMailDatabase::GetMailCount(int& count)
{
    TempRecordset tmp;
    CDaoRecordset* rs = nullptr;
    if (int rc = useRecordset(*this, m_query, tmp, MailTable(), rs))
        return rc;
    if (isEmpty(rs)) {
        count = 0;
        return MDB_OK;
    }
    int n = 0;
    // Here a count of zero is not treated as failure, unlike in countRows. The cursor is left on
    // the last row.
    if (DaoMoveLast(rs) != 0 || DaoGetRecordCount(rs, n) != 0)
        return MDB_DBERROR;
    count = n;
    return MDB_OK;
}

int CMailDatabase::GetMailAt(int position, MailRecord& rec)
{
    TempRecordset tmp;
    CDaoRecordset* rs = nullptr;
    if (int rc = useRecordset(*this, m_query, tmp, MailTable(), rs))
        return rc;
    if (isEmpty(rs))
        return MDB_NOTFOUND;
    int n = 0;
    if (!countRows(rs, n))
        return MDB_DBERROR;
    // Positions count from 1. The unsigned comparison also turns away negative values, since -1
    // becomes 4294967295 and exceeds any row count.
    if (unsigned(position) > unsigned(n))
        return MDB_NOTFOUND;
    // The move is relative to the first row: position 3 is the first row plus 2.
    if (DaoMoveFirst(rs) != 0 || (position > 1 && DaoMove(rs, position - 1) != 0))
        return MDB_DBERROR;
    MailRecord row{};
    if (ReadFields(rs, row) != 0)
        return MDB_DBERROR;
    rec = row;
    return MDB_OK;
}

int CMailDatabase::FindMailIndex(int mailId, int& index)
{
    // A query finds the row through its key; the table is walked row by row.
    if (m_query) {
        // The index found counts from 0, while GetMailAt counts from 1: a mail at index 4 is read
        // with position 5. An ID that is not among the rows gives MDB_DBERROR; MDB_NOTFOUND means
        // that there are no rows to look in.
        if (isEmpty(m_query))
            return MDB_NOTFOUND;
        long position = -1;
        // DaoFindFirst answers found or not found, unlike the calls beside it, where 0 means
        // success. Hence the negation here and in locateMail.
        if (!DaoFindFirst(m_query, (MailTable() + "." + ColMailID() + "=" + std::to_string(mailId)).c_str()) ||
            DaoGetAbsolutePosition(m_query, position) != 0 || position < 0)
            return MDB_DBERROR;
        index = int(position);
        return MDB_OK;
    }
    TempRecordset tmp;
    CDaoRecordset* rs = nullptr;
    if (int rc = useRecordset(*this, m_query, tmp, MailTable(), rs))
        return rc;
    if (isEmpty(rs))
        return MDB_NOTFOUND;
    int n = 0;
    if (!countRows(rs, n) || DaoMoveFirst(rs) != 0)
        return MDB_DBERROR;
    for (int i = 0; i < n; ++i) {
        int32_t id = 0;
        if (getLong(rs, ColMailID(), id) != 0 || id == 0)
            break;
        if (id == mailId) {
            index = i;
            return MDB_OK;
        }
        // The last row is not stepped past, so a failed move means a real error and not the normal
        // end of the table.
        if (i + 1 < n && DaoMoveNext(rs) != 0)
            break;
    }
    return MDB_DBERROR;
}

namespace {

using RawDb = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;
using RawStmt = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

// A plain SQLite handle on the store's database, beside the database layer's own connection.
RawDb openRaw(const std::string& dbPath, int flags)
{
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(NativePath(dbPath).c_str(), &raw, flags, nullptr);
    // SQLite can hand back a handle even when opening fails, and that handle must still be closed.
    // It is therefore wrapped before the result is looked at.
    RawDb db(raw, sqlite3_close);
    if (rc != SQLITE_OK || sqlite3_busy_timeout(raw, tv::dao::kBusyTimeoutMs) != SQLITE_OK)
        db.reset();
    return db;
}

RawStmt prepareRaw(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* stmt = nullptr;
    // A null handle gives a null statement, so callers can pass on the result of a failed openRaw
    // and test once, on the statement.
    if (db && sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        stmt = nullptr;
    return RawStmt(stmt, sqlite3_finalize);
}

// The names are kept in code page 932 in the program, while SQL text for SQLite is UTF-8. The
// double quotes make SQLite take the result as an identifier.
std::string quotedName(const std::string& cp932) { return "\"" + tv::cp::toUtf8(cp932) + "\""; }

// The duplicate test of a receive run looks mails up by their Message-ID and their server send time,
// and mails without a Message-ID by their time and sender: indexes keep it from reading the rows of
// every mail that shares a time, however large the store grows. Stores without them get them at their
// next open.
void ensureLookupIndexes(const std::string& dbPath)
{
    const struct {
        const char* name;
        std::string columns;
    } kIndexes[] = {
        {"tv.engine.ServerSendTime", quotedName(ColServerSendTime())},
        {"tv.engine.TimeFrom", quotedName(ColServerSendTime()) + ", \"From\""},
        // Both columns, so that the planner takes it over the time's index when times are shared.
        {"tv.engine.MessageidTime", "\"Messageid\", " + quotedName(ColServerSendTime())},
    };
    RawDb db = openRaw(dbPath, SQLITE_OPEN_READWRITE);
    // The store's text columns compare with the Jet collation: an index on one needs it on this handle.
    if (db)
        sqlite3_create_collation_v2(db.get(), "TVJET", SQLITE_UTF8, nullptr, tv::dao::jetCollation, nullptr);
    // The names are listed a second time in this query, so an index added to kIndexes has to be
    // added here as well, or the count would never reach the table's size.
    RawStmt find =
        prepareRaw(db.get(), "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                             "('tv.engine.ServerSendTime', 'tv.engine.TimeFrom', 'tv.engine.MessageidTime')");
    // Three found means nothing to do. With two found, the loop below runs for all three, and IF
    // NOT EXISTS passes over those already there.
    if (!find || sqlite3_step(find.get()) != SQLITE_ROW ||
        sqlite3_column_int(find.get(), 0) >= int(std::size(kIndexes)))
        return; // there already, or unreadable: the test works without them
    // Ends the read of sqlite_master before the same handle changes the schema.
    find.reset();
    for (const auto& index : kIndexes) {
        const std::string sql = std::string("CREATE INDEX IF NOT EXISTS \"") + index.name + "\" ON " +
                                quotedName(MailTable()) + " (" + index.columns + ")";
        // The result is dropped on purpose of the same rule: a failed index costs speed, and the
        // open goes on.
        sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr);
    }
}

} // namespace

int32_t CMailDatabase::nextMailId() const
{
    // The key is an SQLite AUTOINCREMENT column: the next value follows the table's sequence entry.
    if (!m_sequence)
        m_sequence = openRaw(m_dbPath, SQLITE_OPEN_READONLY).release();
    RawStmt stmt = prepareRaw(m_sequence, "SELECT seq FROM sqlite_sequence WHERE name = ?");
    if (!stmt)
        return 0;
    const std::string name = tv::cp::toUtf8(MailTable());
    sqlite3_bind_text(stmt.get(), 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt.get());
    // SQLite adds the sequence entry with the first insert, so no entry means that the table has
    // not yet had a row and the first ID will be 1.
    if (rc == SQLITE_DONE)
        return 1;
    if (rc != SQLITE_ROW)
        return 0;
    const int64_t seq = sqlite3_column_int64(stmt.get(), 0);
    // A sequence of 41 gives 42. At INT32_MAX no further ID fits the record's 32-bit field, so the
    // result is 0.
    return seq >= 0 && seq < INT32_MAX ? int32_t(seq + 1) : 0;
}

namespace {

// Holds the data file locked for one store and takes its new block back unless the store completes.
struct BlockGuard {
    CMailDatabase& db;
    int fd;
    // The file's length before the block was added, which is the length it is cut back to.
    int64_t end;
    bool appended = false;
    bool kept = false;
    ~BlockGuard()
    {
        // The sync follows a successful cut, so that the shorter length reaches the disk too. The
        // file is unlocked only afterwards: cutting it without the lock could take away a block
        // that someone else had just appended.
        if (appended && !kept && ::ftruncate(fd, off_t(end)) == 0)
            ::fdatasync(fd);
        db.CloseDataFile();
    }
};

} // namespace

int CMailDatabase::AddMail(MailRecord& rec, const void* data, int32_t length, const BeforeRow& beforeRow)
{
    TempRecordset tmp;
    CDaoRecordset* rs = nullptr;
    if (int rc = useRecordset(*this, m_query, tmp, MailTable(), rs))
        return rc;
    // The data file stays locked from the block to the row: no other writer comes between, so the row's
    // ID is known before the row is written, and a failed store can take its block back.
    if (int rc = OpenDataFile())
        return rc;
    // The end is measured under the lock and before the append, so it marks exactly where the new
    // block will start.
    BlockGuard guard{*this, m_dataFd, FileSeekToEnd(m_dataFd)};
    MailRecord copy = rec;
    // Without data the row is still stored, with base and size 0, whatever the caller had in those
    // fields.
    if (data && length != 0) {
        int32_t offset = 0;
        // The last argument is false in a batch, where CommitBatch syncs the data file once for
        // the blocks of the whole batch.
        if (!appendLocked(data, length, offset, !m_batch))
            return MDB_FILEERROR;
        guard.appended = true;
        copy.MailBase = offset;
        copy.MailSize = length;
    } else {
        copy.MailBase = copy.MailSize = 0;
    }
    tv::crashPoint("store-block");
    int32_t expected = 0;
    if (beforeRow) {
        // nextMailId reads through a separate handle, which does not see the uncommitted rows of a
        // batch. Inside a batch the ID is therefore carried along in m_batchNextId.
        expected = m_batch ? m_batchNextId : nextMailId();
        if (expected == 0)
            return MDB_DBERROR;
        // The callback writes what belongs to the mail under its coming ID before the row exists.
        // If it fails, no row is added and the guard takes the block back.
        if (int rc = beforeRow(expected))
            return rc;
        tv::crashPoint("store-list");
    }
    if (!DaoCanAppend(rs) || DaoAddNew(rs) != 0)
        return MDB_DBERROR;
    if (WriteFields(rs, copy) != 0) {
        DaoCancelUpdate(rs);
        return MDB_DBERROR;
    }
    if (DaoUpdate(rs) != 0)
        return MDB_DBERROR;
    guard.kept = true; // the row is committed and points at the block
    tv::crashPoint("store-row");
    Value mark;
    MailRecord stored{};
    // After an append the cursor is not on the new row. The bookmark of the last change leads
    // there, and reading the row back is how the ID given by the engine gets into the record.
    if (DaoGetLastModifiedBookmark(rs, mark) != 0 || DaoSetBookmark(rs, mark) != 0 || ReadFields(rs, stored) != 0)
        return MDB_DBERROR;
    // Follows the ID really given, not the expected one, so the next store of the batch starts
    // from the true value.
    if (m_batch)
        m_batchNextId = stored.MailID + 1;
    // If the IDs differ, the callback runs a second time with the real one, and the store stands
    // if that succeeds.
    if (beforeRow && stored.MailID != expected && beforeRow(stored.MailID) != 0) {
        // Another writer took the ID after all: the row goes again rather than stand without its list.
        DaoDelete(rs);
        return MDB_FILEERROR;
    }
    rec = stored;
    return MDB_OK;
}

// Positions rs on the mail row with the ID: the current query searched with FindFirst, or a temporary
// dynaset of that one row.
static int locateMail(CMailDatabase& db, CDaoRecordset* query, TempRecordset& tmp, int mailId, CDaoRecordset*& rs)
{
    // With a query open, a mail outside its rows is MDB_NOTFOUND even if the table has it.
    // UpdateMail and DeleteMail inherit this limit.
    if (query) {
        if (isEmpty(query))
            return MDB_NOTFOUND;
        std::string find = MailTable() + "." + ColMailID() + "=" + std::to_string(mailId);
        if (!DaoFindFirst(query, find.c_str()))
            return MDB_NOTFOUND;
        rs = query;
        return MDB_OK;
    }
    if (int rc = db.CreateRecordset(&tmp.rs))
        return rc;
    if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenDynaset, selectById(MailTable(), ColMailID(), mailId).c_str(), 0) != 0)
        return MDB_DBERROR;
    if (isEmpty(tmp.rs))
        return MDB_NOTFOUND;
    rs = tmp.rs;
    return MDB_OK;
}

int CMailDatabase::UpdateMail(const MailRecord& rec, const void* data, int32_t length, const BeforeRow& beforeRow)
{
    TempRecordset tmp;
    CDaoRecordset* rs = nullptr;
    if (int rc = locateMail(*this, m_query, tmp, rec.MailID, rs))
        return rc;
    // The caller's record is const, so the new block's offset and size go into this copy and the
    // row. A caller who needs them must read the mail again.
    MailRecord copy = rec;
    // The guard exists only when there is new data, because otherwise the data file is neither
    // opened nor locked by this call.
    std::unique_ptr<BlockGuard> guard;
    if (data && length != 0) {
        if (int rc = OpenDataFile())
            return rc;
        guard.reset(new BlockGuard{*this, m_dataFd, FileSeekToEnd(m_dataFd)});
        int32_t offset = 0;
        if (!appendLocked(data, length, offset, !m_batch))
            return MDB_FILEERROR;
        // The new text goes to the end of the file and the old block is not overwritten. Until
        // DaoUpdate succeeds the row still points at the old text, so a failure before that loses
        // nothing.
        guard->appended = true;
        copy.SavedSource = 1;
        copy.MailBase = offset;
        copy.MailSize = length;
    }
    if (beforeRow) {
        // The ID is already fixed here, so one call is enough and AddMail's comparison of IDs has
        // no counterpart.
        if (int rc = beforeRow(rec.MailID))
            return rc;
    }
    if (!DaoCanUpdate(rs) || DaoEdit(rs) != 0)
        return MDB_DBERROR;
    if (WriteFields(rs, copy) != 0) {
        DaoCancelUpdate(rs);
        return MDB_DBERROR;
    }
    if (DaoUpdate(rs) != 0)
        return MDB_DBERROR;
    if (guard)
        guard->kept = true;
    return MDB_OK;
}

int CMailDatabase::DeleteMail(int mailId)
{
    TempRecordset tmp;
    CDaoRecordset* rs = nullptr;
    if (int rc = locateMail(*this, m_query, tmp, mailId, rs))
        return rc;
    // Only the row is deleted. The mail's block in the data file is not touched here.
    if (!DaoCanUpdate(rs) || DaoDelete(rs) != 0)
        return MDB_DBERROR;
    return MDB_OK;
}

// ---- group commit ----

int CMailDatabase::BeginBatch()
{
    // Batches do not nest: a second call succeeds without doing anything, and the first
    // CommitBatch or RollbackBatch ends the batch.
    if (m_batch)
        return MDB_OK;
    if (!IsOpen())
        return MDB_NOTFOUND;
    // Keeps the data file open between the stores of a batch, so that CloseDataFile just unlocks
    // it. The flag stays set until Close.
    m_keepData = true;
    if (int rc = OpenDataFile())
        return rc;
    // The data file is locked before the transaction begins. Each step that fails undoes the ones
    // before it, and m_batch is set only when all have succeeded.
    if (DaoBeginTrans(m_db) != 0) {
        CloseDataFile();
        return MDB_DBERROR;
    }
    // No other writer comes in before the commit: the rows' IDs follow on from here.
    m_batchNextId = nextMailId();
    m_batchStart = FileSeekToEnd(m_dataFd);
    // An ID of 0 means that the sequence could not be read, and an end before the header means
    // that the file is not usable. Rolling back to such a position would also cut into the header,
    // so no batch is started.
    if (m_batchNextId == 0 || m_batchStart < kDataFileHeaderSize) {
        DaoRollback(m_db);
        CloseDataFile();
        return MDB_DBERROR;
    }
    m_batch = true;
    return MDB_OK;
}

void CMailDatabase::SyncAtCommit(const std::string& path)
{
    // Outside a batch the path is dropped, so the caller then has to sync the file itself.
    if (m_batch)
        m_batchFiles.push_back(path);
}

int CMailDatabase::CommitBatch()
{
    if (!m_batch)
        return MDB_NOTFOUND;
    // Blocks and attachment lists first, then the rows that point at them.
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::filesystem::path> files;
    // The data file needs a sync only if it has grown since the batch began; a batch of rows
    // without blocks leaves it out.
    if (FileSeekToEnd(m_dataFd) != m_batchStart)
        files.emplace_back(NativePath(m_dataPath));
    for (const std::string& path : m_batchFiles)
        files.emplace_back(NativePath(path));
    bool ok = tv::os::syncFiles(files);
    // A new file's name is held by its folder, which needs its own sync. One folder is synced,
    // that of the first file, so the files of a batch are expected to share it.
    if (ok && !m_batchFiles.empty())
        SyncFolderOf(m_batchFiles.front());
    tv::receiveCosts().blockSync += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    tv::crashPoint("batch-synced");
    // Commit comes after the sync, so a crash between the two leaves unused bytes in the data file
    // and not rows that point at missing text. A failed sync is reported as MDB_FILEERROR and a
    // failed commit as MDB_DBERROR; both undo the batch.
    if (!ok || DaoCommitTrans(m_db) != 0) {
        RollbackBatch();
        return ok ? MDB_DBERROR : MDB_FILEERROR;
    }
    endBatch();
    tv::crashPoint("batch-committed");
    return MDB_OK;
}

void CMailDatabase::RollbackBatch()
{
    if (!m_batch)
        return;
    // The rows go before the blocks they point at. The data file is still locked at this point, so
    // the bytes after m_batchStart are this batch's own. Files named through SyncAtCommit are
    // forgotten by endBatch but not deleted here.
    DaoRollback(m_db);
    if (::ftruncate(m_dataFd, off_t(m_batchStart)) == 0)
        ::fdatasync(m_dataFd);
    endBatch();
}

void CMailDatabase::endBatch()
{
    m_batch = false;
    m_batchFiles.clear();
    m_batchNextId = 0;
    CloseDataFile(); // unlocks; the file stays open
}

// ---- boxes ----

int CMailDatabase::ReadBoxRecord(CDaoRecordset* rs, BoxRecord& rec)
{
    int rc = getLong(rs, ColBoxID(), rec.BoxID);
    // 30 is the width that CreateBoxTable gives the name column.
    if (rc == 0)
        rc = getText(rs, ColBoxName(), rec.Name, sizeof rec.Name, 30);
    return rc;
}

int CMailDatabase::AddBox(BoxRecord& rec)
{
    TempRecordset tmp;
    if (int rc = CreateRecordset(&tmp.rs))
        return rc;
    if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenTable, BoxTable().c_str(), 0) != 0)
        return MDB_DBERROR;
    if (!DaoCanAppend(tmp.rs) || DaoAddNew(tmp.rs) != 0)
        return MDB_DBERROR;
    // Only the name is written, since the engine assigns the ID. A BoxID passed in is ignored and
    // replaced by the one read back from the new row.
    if (setText(tmp.rs, ColBoxName(), rec.Name) != 0) {
        DaoCancelUpdate(tmp.rs);
        return MDB_DBERROR;
    }
    Value mark;
    BoxRecord stored{};
    if (DaoUpdate(tmp.rs) != 0 || DaoGetLastModifiedBookmark(tmp.rs, mark) != 0 || DaoSetBookmark(tmp.rs, mark) != 0 ||
        ReadBoxRecord(tmp.rs, stored) != 0)
        return MDB_DBERROR;
    rec = stored;
    return MDB_OK;
}

int CMailDatabase::RenameBox(const BoxRecord& rec)
{
    TempRecordset tmp;
    if (int rc = CreateRecordset(&tmp.rs))
        return rc;
    if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenDynaset, selectById(BoxTable(), ColBoxID(), rec.BoxID).c_str(), 0) != 0)
        return MDB_DBERROR;
    if (isEmpty(tmp.rs))
        return MDB_NOTFOUND;
    if (!DaoCanUpdate(tmp.rs) || DaoEdit(tmp.rs) != 0)
        return MDB_DBERROR;
    // A name longer than 30 bytes is cut to fit the column: of 40 bytes the first 30 are kept. The
    // zeroed buffer of 32 leaves room for the NUL that setText looks for.
    char name[32] = {};
    std::memcpy(name, rec.Name, strnlen(rec.Name, 30));
    if (setText(tmp.rs, ColBoxName(), name) != 0) {
        DaoCancelUpdate(tmp.rs);
        return MDB_DBERROR;
    }
    return DaoUpdate(tmp.rs) == 0 ? MDB_OK : MDB_DBERROR;
}

// Deletes every row of the table whose column equals the ID.
int CMailDatabase::deleteWhere(const char* table, const char* column, int id)
{
    TempRecordset tmp;
    if (int rc = CreateRecordset(&tmp.rs))
        return rc;
    if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenDynaset, selectById(table, column, id).c_str(), 0) != 0)
        return MDB_DBERROR;
    // Nothing to delete counts as success, so DeleteBox can remove a box that has no mails or
    // rules.
    if (isEmpty(tmp.rs))
        return MDB_OK;
    int n = 0;
    if (!countRows(tmp.rs, n) || DaoMoveFirst(tmp.rs) != 0)
        return MDB_DBERROR;
    for (int i = 0; i < n; ++i) {
        if (DaoDelete(tmp.rs) != 0)
            return MDB_DBERROR;
        // A deleted row stays current until the cursor moves, so this step is needed before the
        // next delete. Its result is not tested, since after the last row there is nowhere left to
        // go.
        DaoMoveNext(tmp.rs);
    }
    return MDB_OK;
}

int CMailDatabase::DeleteBox(int position, bool deleteMails, bool deleteRules)
{
    // The box is read before its row is deleted, because its ID is needed afterwards to find the
    // mails and rules that belong to it.
    BoxRecord box{};
    {
        // The inner block closes the box recordset before deleteWhere opens its own.
        TempRecordset tmp;
        if (int rc = CreateRecordset(&tmp.rs))
            return rc;
        if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenTable, BoxTable().c_str(), 0) != 0)
            return MDB_DBERROR;
        if (isEmpty(tmp.rs))
            return MDB_NOTFOUND;
        int n = 0;
        if (!countRows(tmp.rs, n))
            return MDB_DBERROR;
        // Positions count from 1 in the order of the table, as in GetMailAt, but here 0 is
        // refused.
        if (position < 1 || position > n)
            return MDB_NOTFOUND;
        if (DaoMoveFirst(tmp.rs) != 0 || (position > 1 && DaoMove(tmp.rs, position - 1) != 0) ||
            ReadBoxRecord(tmp.rs, box) != 0 || !DaoCanUpdate(tmp.rs) || DaoDelete(tmp.rs) != 0)
            return MDB_DBERROR;
    }
    int rc = MDB_OK;
    if (deleteMails)
        rc = deleteWhere(MailTable().c_str(), ColBoxID().c_str(), box.BoxID);
    // Rules are left alone when deleting the mails has failed, and that error is what the caller
    // gets.
    if (rc == MDB_OK && deleteRules)
        rc = deleteWhere(SortTable().c_str(), ColBoxID().c_str(), box.BoxID);
    return rc;
}

// Reads every row of a table recordset into a new array; the caller frees it with FreeRecordArray.
template <typename Record, typename Reader>
static int listTable(CMailDatabase& db, const std::string& table, Record** array, int& count, Reader read)
{
    *array = nullptr;
    // The outputs are cleared first, so a failure and an empty table both leave a null array and a
    // count of 0. The return code tells them apart.
    count = 0;
    TempRecordset tmp;
    if (int rc = db.CreateRecordset(&tmp.rs))
        return rc;
    if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenTable, table.c_str(), 0) != 0)
        return MDB_DBERROR;
    if (isEmpty(tmp.rs))
        return MDB_OK;
    int n = 0;
    if (!countRows(tmp.rs, n) || DaoMoveFirst(tmp.rs) != 0)
        return MDB_DBERROR;
    // The trailing parentheses zero the records, so fields that the reader does not fill hold 0
    // and not leftovers.
    Record* rows = new (std::nothrow) Record[size_t(n)]();
    if (!rows)
        return MDB_NOMEMORY;
    int done = 0;
    for (; done < n && !DaoIsEOF(tmp.rs); ++done) {
        if (read(tmp.rs, rows[done]) != 0) {
            FreeRecordArray(rows);
            return MDB_DBERROR;
        }
        // The cursor is not moved after the last row. The array is handed out only when complete,
        // so an error frees it here and the caller has nothing to release.
        if (done + 1 < n && DaoMoveNext(tmp.rs) != 0) {
            FreeRecordArray(rows);
            return MDB_DBERROR;
        }
    }
    *array = rows;
    // The number of rows really read, which is below n if the table ended early.
    count = done;
    return MDB_OK;
}

int CMailDatabase::ListBoxes(BoxRecord** array, int& count)
{
    return listTable(*this, BoxTable(), array, count,
                     [](CDaoRecordset* rs, BoxRecord& r) { return ReadBoxRecord(rs, r) == 0 ? 0 : MDB_DBERROR; });
}

// ---- sorting rules and export ----

int CMailDatabase::ReadSortConditionFields(CDaoRecordset* rs, SortConditionRecord& rec)
{
    if (getLong(rs, ColRuleID(), rec.ConditionID) != 0 ||
        getText(rs, ColRuleText(), rec.Query, sizeof rec.Query, 255) != 0 || getLong(rs, ColBoxID(), rec.BoxID) != 0)
        return MDB_DBERROR;
    return MDB_OK;
}

int CMailDatabase::AddSortCondition(SortConditionRecord& rec)
{
    TempRecordset tmp;
    if (int rc = CreateRecordset(&tmp.rs))
        return rc;
    if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenTable, SortTable().c_str(), 0) != 0 || DaoAddNew(tmp.rs) != 0)
        return MDB_DBERROR;
    // The BoxID is stored as given and is not looked up in the box table here.
    if (setText(tmp.rs, ColRuleText(), rec.Query) != 0 || setLong(tmp.rs, ColBoxID(), rec.BoxID) != 0) {
        DaoCancelUpdate(tmp.rs);
        return MDB_DBERROR;
    }
    Value mark;
    SortConditionRecord stored{};
    if (DaoUpdate(tmp.rs) != 0 || DaoGetLastModifiedBookmark(tmp.rs, mark) != 0 || DaoSetBookmark(tmp.rs, mark) != 0 ||
        ReadSortConditionFields(tmp.rs, stored) != 0)
        return MDB_DBERROR;
    rec = stored;
    return MDB_OK;
}

int CMailDatabase::DeleteSortCondition(int conditionId)
{
    TempRecordset tmp;
    if (int rc = CreateRecordset(&tmp.rs))
        return rc;
    if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenDynaset, selectById(SortTable(), ColRuleID(), conditionId).c_str(),
                         0) != 0)
        return MDB_DBERROR;
    if (isEmpty(tmp.rs))
        return MDB_NOTFOUND;
    return DaoDelete(tmp.rs) == 0 ? MDB_OK : MDB_DBERROR;
}

int CMailDatabase::ListSortConditions(SortConditionRecord** array, int& count)
{
    return listTable(*this, SortTable(), array, count, ReadSortConditionFields);
}

int CMailDatabase::LoadMails(MailRecord** array, int& count)
{
    *array = nullptr;
    count = 0;
    TempRecordset tmp;
    CDaoRecordset* rs = nullptr;
    // With a query open, the mails come from it in its sort order; otherwise the whole table is
    // loaded. The caller frees the array with FreeRecordArray.
    if (int rc = useRecordset(*this, m_query, tmp, MailTable(), rs))
        return rc;
    if (DaoIsBOF(rs) || DaoIsEOF(rs)) {
        // An open query stands on its last row after opening; start from its first row.
        if (!m_query || isEmpty(rs))
            return MDB_OK;
    }
    int n = 0;
    if (!countRows(rs, n) || DaoMoveFirst(rs) != 0)
        return MDB_DBERROR;
    MailRecord* rows = new (std::nothrow) MailRecord[size_t(n)]();
    if (!rows)
        return MDB_NOMEMORY;
    for (int i = 0; i < n; ++i) {
        // One unreadable row fails the whole load, so a returned array has exactly n filled
        // records.
        if (ReadFields(rs, rows[i]) != 0 || (i + 1 < n && DaoMoveNext(rs) != 0)) {
            FreeRecordArray(rows);
            return MDB_DBERROR;
        }
    }
    *array = rows;
    count = n;
    return MDB_OK;
}

int CMailDatabase::ReadMailBlock(int mailId, char** buffer, int& length)
{
    *buffer = nullptr;
    length = 0;
    TempRecordset tmp;
    if (int rc = CreateRecordset(&tmp.rs))
        return rc;
    // Opens its own recordset even if a query is open. The mail is found whether or not the query
    // contains it, and the query's cursor stays where it is.
    if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenDynaset, selectById(MailTable(), ColMailID(), mailId).c_str(), 0) != 0)
        return MDB_DBERROR;
    if (isEmpty(tmp.rs))
        return MDB_NOTFOUND;
    MailRecord rec{};
    if (ReadFields(tmp.rs, rec) != 0)
        return MDB_DBERROR;
    if (int rc = ReadMailText(rec, buffer))
        return rc;
    // The size comes from the row and is reported only when there is a buffer, so a null buffer
    // goes with length 0.
    length = *buffer ? rec.MailSize : 0;
    return MDB_OK;
}

int CMailDatabase::GetBoxById(BoxRecord& rec)
{
    TempRecordset tmp;
    if (int rc = CreateRecordset(&tmp.rs))
        return rc;
    if (DaoOpenRecordset(tmp.rs, tv::dao::dbOpenDynaset, selectById(BoxTable(), ColBoxID(), rec.BoxID).c_str(), 0) != 0)
        return MDB_DBERROR;
    if (isEmpty(tmp.rs))
        return MDB_NOTFOUND;
    // The BoxID in rec is the key for the search. The rest is replaced only after a complete read,
    // so a failed call leaves the record unchanged.
    BoxRecord found{};
    if (ReadBoxRecord(tmp.rs, found) != 0)
        return MDB_DBERROR;
    rec = found;
    return MDB_OK;
}
