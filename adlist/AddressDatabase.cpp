/*
 * Keeps an address book in a database file: it opens the file, reads and changes people, groups
 * and access dates, and moves entries in and out as CSV or as another database file. Reading and
 * changing the book go through the shared handle m_db, so Open() has to come first. Rows travel
 * between recordsets and AddressRow through the read and write helpers, and a new person goes
 * through AddPersonWithAccessRow(), which pairs the person with an access row. Changes that must
 * hold together run in inTransaction(), and longer reads run under a ReadSnapshot. Results are int
 * codes, with AD_OK for success.
 */
#include "adlist/AddressDatabase.h"

#include "adlist/AddressCsvFile.h"
#include "adlist/AddressNames.h"
#include "adlist/AddressTemplate.h"
#include "platform/codepage/CodePage.h"
#include "platform/dao/DaoCalls.h"
#include "platform/dao/SourceCheck.h"
#include "platform/os/Paths.h"
#include "platform/os/RegularFile.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <filesystem>
#include <new>
#include <set>

using namespace tv::dao;
using tv::cp::sj;
namespace fs = std::filesystem;

// The list is positional, so its order must match the members of AddressNames. The texts go into
// SQL and into field lookups as they stand, so changing one makes existing files unreadable here.
// Being a local static, the object is built on the first call, whichever source file's start-up
// code asks first.
const AddressNames& AdNames()
{
    static const AddressNames names{sj("個人データ"),
                                    sj("拡張データ"),
                                    sj("グループデータ"),
                                    sj("グループ登録"),
                                    sj("ショートカット登録"),
                                    sj("アトリビュート"),
                                    sj("＠レコード番号"),
                                    sj("＠登録日付"),
                                    sj("＠更新日付"),
                                    sj("よみがな"),
                                    sj("名前１"),
                                    sj("Ｅメール"),
                                    sj("備考１"),
                                    sj("備考２"),
                                    sj("備考３"),
                                    sj("アクセス日付"),
                                    sj("グループ番号"),
                                    sj("グループ名"),
                                    sj("ショートカット番号"),
                                    sj("ラベル名"),
                                    sj("名前"),
                                    sj("メモ１"),
                                    sj("メモ２"),
                                    sj("メモ３")};
    return names;
}

namespace {

// Bound at start-up through the function, so the names exist before anything below uses them.
const AddressNames& N = AdNames();

// Both ends at once means no rows; one of the two alone only tells where the cursor stands.
bool isEmptyResult(CDaoRecordset* rs) { return DaoIsBOF(rs) && DaoIsEOF(rs); }

// "SELECT [t].* FROM [t] WHERE ((t.f)=n)"
std::string oneRowSql(const std::string& table, const std::string& field, int value)
{
    // The text must end with the WHERE condition, because RemoveFromGroup() appends a further AND
    // to it. The value is an int, so no quoting is needed.
    return "SELECT [" + table + "].* FROM [" + table + "] WHERE ((" + table + "." + field +
           ")=" + std::to_string(value) + ")";
}

// "SELECT t.f FROM t WHERE ((t.k)=n)"
std::string subSelectSql(const std::string& table, const std::string& field, const std::string& key, int value)
{
    // Yields a single column, as the IN (...) around it requires.
    return "SELECT " + table + "." + field + " FROM " + table + " WHERE ((" + table + "." + key +
           ")=" + std::to_string(value) + ")";
}

// Every person with the access date of his extension row; with group > 0 only its members.
std::string buildEntrySql(int group)
{
    // The LEFT JOIN keeps people who have no access row; their date comes back as Null, which
    // ReadRowWithAccessDate() accepts. Of the access table just the date is selected, so the
    // record number appears once in the result and its plain name stays unambiguous.
    std::string sql = "SELECT " + N.people + ".*, " + N.access + "." + N.accessDate + " FROM " + N.people +
                      " LEFT JOIN " + N.access + " ON (" + N.people + "." + N.recNo + " = " + N.access + "." + N.recNo +
                      ")";
    // Zero or a negative group means no filter, so the whole book is returned.
    if (group > 0)
        sql +=
            " WHERE (" + N.people + "." + N.recNo + " IN (" + subSelectSql(N.members, N.recNo, N.groupNo, group) + "))";
    return sql;
}

// The groups one entry belongs to, found through the member table: the inner query collects the
// group numbers for recNo, the outer one fetches those group rows.
std::string buildGroupsOfEntrySql(int recNo)
{
    return "SELECT " + N.groups + ".* FROM " + N.groups + " WHERE " + N.groups + "." + N.groupNo + " IN (" +
           subSelectSql(N.members, N.groupNo, N.recNo, recNo) + ")";
}

// Any other type, Null included, is a failure and leaves out untouched, so a damaged number does
// not pass as 0.
int readLong(CDaoRecordset* rs, const std::string& field, int& out)
{
    Value v;
    if (int rc = DaoGetFieldValue(rs, field.c_str(), v))
        return rc;
    if (v.type() != Value::Long)
        return AD_FAILED;
    out = v.asLong();
    return AD_OK;
}

// A date field into a SYSTEMTIME; Null leaves it zero when nullAllowed, else fails.
int readDate(CDaoRecordset* rs, const std::string& field, SYSTEMTIME& out, bool nullAllowed)
{
    Value v;
    if (int rc = DaoGetFieldValue(rs, field.c_str(), v))
        return rc;
    if (v.isNull() && nullAllowed) {
        out = SYSTEMTIME{};
        return AD_OK;
    }
    // The conversion can fail even for a value of the right type, so its answer counts as much as
    // the type.
    if (v.type() != Value::Date || !OleDateToSystemTime(v.asDate(), out))
        return AD_FAILED;
    return AD_OK;
}

// A text field into a buffer of size bytes (cut on a character boundary); anything but a text leaves
// the buffer as it is.
int readText(CDaoRecordset* rs, const std::string& field, char* out, size_t size)
{
    Value v;
    if (int rc = DaoGetFieldValue(rs, field.c_str(), v))
        return rc;
    if (v.type() == Value::Text) {
        std::string text = v.asText();
        // One byte is kept for the terminator: a 10-byte buffer takes at most 9 bytes of text, or
        // 8 when the ninth would be the first half of a double-byte character. The copy below then
        // takes size() + 1 bytes, terminator included.
        TruncateSjisString(text, size - 1);
        std::memcpy(out, text.c_str(), text.size() + 1);
    }
    return AD_OK;
}

int setLong(CDaoRecordset* rs, const std::string& field, int value)
{
    return DaoSetFieldValue(rs, field.c_str(), Value(std::int32_t(value)));
}

int setNow(CDaoRecordset* rs, const std::string& field)
{
    return DaoSetFieldValue(rs, field.c_str(), Value::date(nowOleDate()));
}

// Sets a text field, or Null for an empty text.
int setTextOrNull(CDaoRecordset* rs, const std::string& field, const char* text)
{
    return *text ? DaoSetFieldText(rs, field.c_str(), text) : DaoSetFieldNull(rs, field.c_str());
}

SYSTEMTIME nowToTheSecond()
{
    SYSTEMTIME t = LocalTimeNow();
    // Stamps are whole seconds: 10:15:30.750 becomes 10:15:30.000.
    t.wMilliseconds = 0;
    return t;
}

// Sets the access date, or Null (and zeroes the record's date) when it is no usable date.
int setAccessDate(CDaoRecordset* rs, AccessDateRecord& record)
{
    double date = 0;
    if (!SystemTimeToOleDate(record.Access, date)) {
        record.Access = SYSTEMTIME{};
        return DaoSetFieldNull(rs, N.accessDate.c_str());
    }
    return DaoSetFieldValue(rs, N.accessDate.c_str(), Value::date(date));
}

// Opens a recordset; DAO_NOMEMORY when the object cannot be made.
int openRecordset(CDaoDatabase* db, std::unique_ptr<CDaoRecordset>& rs, int type, const std::string& sql)
{
    rs.reset(new (std::nothrow) CDaoRecordset(db));
    if (!rs)
        return AD_NOMEMORY;
    return DaoOpenRecordset(rs.get(), type, sql.c_str(), 0);
}

// Moves to the last row, reads the count and goes back to the first row.
int countRows(CDaoRecordset* rs, int& count)
{
    count = 0;
    if (isEmptyResult(rs))
        return AD_OK;
    if (int rc = DaoMoveLast(rs))
        return rc;
    if (int rc = DaoGetRecordCount(rs, count))
        return rc;
    return DaoMoveFirst(rs);
}

fs::path fsPath(const std::string& cp932) { return tv::os::toFsPath(cp932); }

// Opens a database file named by a code page 932 path that may use backslashes.
int openDatabaseFile(CDaoDatabase* db, const std::string& cp932, bool readOnly)
{
    return DaoOpenDatabase(db, tv::os::fromFsPath(fsPath(cp932)).c_str(), readOnly);
}

bool hasFolderPart(const std::string& path)
{
    return path.find('/') != std::string::npos || path.find('\\') != std::string::npos;
}

// Runs the work inside one transaction of db: committed when it answers 0, rolled back otherwise.
template <typename F>
int inTransaction(CDaoDatabase* db, F&& work)
{
    if (int rc = DaoBeginTrans(db))
        return rc;
    int rc = work();
    // A commit that fails falls through to the rollback, so the transaction does not stay open and
    // block the next one. The answer of the rollback is ignored, and the caller gets the first
    // error.
    if (rc == AD_OK) {
        rc = DaoCommitTrans(db);
        if (rc == AD_OK)
            return AD_OK;
    }
    DaoRollback(db);
    return rc;
}

// One state of the file for a whole read: rows that others delete meanwhile cannot break the read,
// and the file's locks are taken once instead of once per row. Reading goes on without it when the
// transaction cannot be had.
class ReadSnapshot {
public:
    explicit ReadSnapshot(CDaoDatabase* db) : m_db(db), m_on(begin(db)) {}
    ~ReadSnapshot()
    {
        // Nothing is written to this database under a snapshot, so the rollback just ends the
        // transaction and loses no data. It must not run when begin() failed, as there would be
        // nothing to end.
        if (m_on)
            DaoRollback(m_db);
    }
    // A copy would roll the same transaction back a second time.
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    // A read transaction: other readers never wait for it.
    static bool begin(CDaoDatabase* db)
    {
        try {
            db->BeginReadTrans();
            return true;
        } catch (CDaoException* e) {
            // The exception arrives as a pointer in the MFC manner, so whoever catches it has to
            // release it with Delete().
            e->Delete();
            return false;
        }
    }

    CDaoDatabase* m_db;
    bool m_on;
};

// The column names of a table of the open book; empty when it cannot be read.
std::set<std::string> columnsOf(CDaoDatabase* db, const std::string& table)
{
    std::set<std::string> columns;
    try {
        CDaoRecordset rs(db);
        // Opened as a table because the field list is needed, not the rows; an empty table serves
        // as well.
        rs.Open(dbOpenTable, table);
        tv::dao::CDaoFieldInfo info;
        for (short i = 0; i < rs.GetFieldCount(); ++i) {
            rs.GetFieldInfo(i, info);
            columns.insert(info.m_strName);
        }
    } catch (CDaoException* e) {
        e->Delete();
    }
    return columns;
}

// The layout of another address file's people table: 0 current, 1 label, -1 neither.
int classifySourceFields(CDaoRecordset* rs)
{
    bool yomi = false, name = false, label = false, labelName = false;
    try {
        tv::dao::CDaoFieldInfo info;
        for (short i = 0; i < rs->GetFieldCount(); ++i) {
            rs->GetFieldInfo(i, info);
            yomi |= info.m_strName == N.yomi;
            name |= info.m_strName == N.name;
            label |= info.m_strName == N.labelYomi;
            labelName |= info.m_strName == N.labelName;
        }
    } catch (CDaoException* e) {
        e->Delete();
        return -1;
    } catch (CMemoryException* e) {
        e->Delete();
        return -1;
    }
    if (yomi && name)
        return 0;
    if (label && labelName)
        return 1;
    return -1;
}

} // namespace

// ---- Row helpers ------------------------------------------------------------------------------------

namespace {

// The six text fields of a row under the names of one layout: reading, name, mail, notes 1-3.
using TextFieldNames = std::array<const std::string*, 6>;

// The record number and both dates are required and fail the row when missing, while the texts are
// optional. A failure can leave the row partly filled, so its content counts only with AD_OK.
int readRowAs(CDaoRecordset* rs, AddressRow& row, const TextFieldNames& names)
{
    if (int rc = readLong(rs, N.recNo, row.RecNo))
        return rc;
    if (int rc = readDate(rs, N.registered, row.Registered, false))
        return rc;
    if (int rc = readDate(rs, N.updated, row.Updated, false))
        return rc;
    // Each buffer travels with its own sizeof, so a changed length in AddressRow needs no change
    // here.
    const std::pair<char*, size_t> targets[6] = {{row.Yomi, sizeof row.Yomi},       {row.Name, sizeof row.Name},
                                                 {row.Address, sizeof row.Address}, {row.Note1, sizeof row.Note1},
                                                 {row.Note2, sizeof row.Note2},     {row.Note3, sizeof row.Note3}};
    for (size_t i = 0; i < names.size(); ++i)
        if (int rc = readText(rs, *names[i], targets[i].first, targets[i].second))
            return rc;
    return AD_OK;
}

// An imported entry is one with a name or an address (blank lines of a CSV file are none).
bool isImportableEntry(const AddressRow& row) { return row.Name[0] != '\0' || row.Address[0] != '\0'; }

} // namespace

// Leaves row.Access alone, as the date is not a column of the people table. The row has to come in
// zeroed.
int CAddressDatabase::ReadRow(CDaoRecordset* rs, AddressRow& row)
{
    return readRowAs(rs, row, {&N.yomi, &N.name, &N.mail, &N.note1, &N.note2, &N.note3});
}

// Works only on a result of buildEntrySql(), which joins the access date in.
int CAddressDatabase::ReadRowWithAccessDate(CDaoRecordset* rs, AddressRow& row)
{
    if (int rc = ReadRow(rs, row))
        return rc;
    return readDate(rs, N.accessDate, row.Access, true);
}

// The older layout differs in the names of five text columns; the mail column and the number and
// date columns are shared with the current one.
int CAddressDatabase::ReadLabelRow(CDaoRecordset* rs, AddressRow& row)
{
    return readRowAs(rs, row, {&N.labelYomi, &N.labelName, &N.mail, &N.memo1, &N.memo2, &N.memo3});
}

// Adds a new row and does not look at the record number or the dates in the given row: both dates
// become the present time, and the number is read back from the stored row by
// ReadLastModifiedRow(). Copied and imported entries therefore do not keep the dates of their
// source.
int CAddressDatabase::WriteRow(CDaoRecordset* rs, const AddressRow& row)
{
    if (int rc = DaoAddNew(rs))
        return rc;
    int rc = DaoSetFieldText(rs, N.yomi.c_str(), row.Yomi);
    const std::pair<const std::string*, const char*> optional[] = {{&N.name, row.Name},
                                                                   {&N.mail, row.Address},
                                                                   {&N.note1, row.Note1},
                                                                   {&N.note2, row.Note2},
                                                                   {&N.note3, row.Note3}};
    // Once rc is set the remaining fields are passed over, so the first error survives to the
    // return. Empty texts are not written at all and leave the field as AddNew made it.
    for (const auto& [field, text] : optional)
        if (!rc && *text)
            rc = DaoSetFieldText(rs, field->c_str(), text);
    if (!rc)
        rc = setNow(rs, N.registered);
    if (!rc)
        rc = setNow(rs, N.updated);
    if (rc) {
        // Drops the half-filled new row, so that the recordset can be used for the next entry.
        DaoCancelUpdate(rs);
        return rc;
    }
    return DaoUpdate(rs);
}

// Adding a row in DAO does not make it the current one, so the cursor is moved there by its
// bookmark. Must run before anything else is changed through the same recordset, or the bookmark
// would name another row.
int CAddressDatabase::ReadLastModifiedRow(CDaoRecordset* rs, AddressRow& row)
{
    Value bookmark;
    if (int rc = DaoGetLastModifiedBookmark(rs, bookmark))
        return rc;
    if (int rc = DaoSetBookmark(rs, bookmark))
        return rc;
    row = AddressRow{};
    return ReadRow(rs, row);
}

// The record number must be that of a stored person. The record may come back with a zeroed date,
// see setAccessDate().
int CAddressDatabase::AddAccessRow(CDaoRecordset* rs, AccessDateRecord& record)
{
    if (int rc = DaoAddNew(rs))
        return rc;
    int rc = setLong(rs, N.recNo, record.RecNo);
    if (!rc)
        rc = setAccessDate(rs, record);
    if (rc) {
        DaoCancelUpdate(rs);
        return rc;
    }
    return DaoUpdate(rs);
}

// Changes the current row of rs, so the caller has to open it on the wanted record and rule out an
// empty result first.
int CAddressDatabase::EditAccessRow(CDaoRecordset* rs, AccessDateRecord& record)
{
    if (int rc = DaoEdit(rs))
        return rc;
    if (int rc = setAccessDate(rs, record)) {
        DaoCancelUpdate(rs);
        return rc;
    }
    return DaoUpdate(rs);
}

// On success row becomes what the file now holds, with its new number, dates and cut texts; on
// failure it is unchanged. personLeft is true when the access row failed and the person could not
// be removed either; the caller must then return an error from its transaction, since the rollback
// is the one way left to get rid of the half entry.
int AddPersonWithAccessRow(CDaoRecordset* people, CDaoRecordset* access, AddressRow& row, bool keepAccessDate,
                           bool& personLeft)
{
    personLeft = false;
    if (int rc = CAddressDatabase::WriteRow(people, row))
        return rc;
    AddressRow stored{};
    int rc = CAddressDatabase::ReadLastModifiedRow(people, stored);
    if (rc == AD_OK) {
        // Without keepAccessDate a zeroed date goes in, so the entry starts as one that has not
        // been used yet.
        AccessDateRecord record{stored.RecNo, keepAccessDate ? row.Access : SYSTEMTIME{}};
        rc = CAddressDatabase::AddAccessRow(access, record);
        if (rc == AD_OK) {
            row = stored;
            row.Access = record.Access;
            return AD_OK;
        }
    }
    // Take the person back out, so that no entry lacks its access row.
    Value bookmark;
    // The steps depend on each other and stop at the first failure: find the new row, move to it,
    // delete it. The bookmark is fetched again because ReadLastModifiedRow() may have failed
    // before reaching the row, and deleting then would hit some other person.
    personLeft = DaoGetLastModifiedBookmark(people, bookmark) != 0 || DaoSetBookmark(people, bookmark) != 0 ||
                 DaoDelete(people) != 0;
    // The error that led here is returned, not that of the clean-up, which shows in personLeft.
    return rc;
}

// ---- Opening ----------------------------------------------------------------------------------------

CAddressDatabase::CAddressDatabase() = default;
CAddressDatabase::~CAddressDatabase() { Close(); }

// Asks the loader which file holds this very function, so in a shared library the result is the
// library's folder and not the program's. Ends in a slash, ready for a file name; empty when the
// loader does not know.
std::string CAddressDatabase::GetModuleFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&CAddressDatabase::GetModuleFolder), &info) || !info.dli_fname)
        return {};
    std::error_code ec;
    // Modules are loaded by absolute path; a relative name is the program as started, whose folder the
    // current folder no longer tells once it changed.
    fs::path file = fs::path(info.dli_fname).is_relative() ? fs::read_symlink("/proc/self/exe", ec)
                                                           : fs::canonical(info.dli_fname, ec);
    // When the link cannot be resolved, the name is used as the loader gave it.
    if (ec)
        file = fs::path(info.dli_fname);
    return tv::os::fromFsPath(file.parent_path()) + "/";
}

// A second call needs a Close() first, even after a failure: m_db is kept when the file cannot be
// opened or lacks the tables, and any handle still there answers AD_BADARG.
int CAddressDatabase::Open(const char* path)
{
    if (!path || m_db)
        return AD_BADARG;
    std::string resolved = path;
    // A bare name such as book.mdb is looked for beside the module and not in the current folder,
    // which depends on how the program was started.
    if (!hasFolderPart(resolved))
        resolved = GetModuleFolder() + resolved;
    std::error_code ec;
    // A missing file or a folder is turned down here, before the database layer sees the name.
    if (!fs::is_regular_file(fsPath(resolved), ec))
        return AD_BADARG;
    m_db.reset(new (std::nothrow) CDaoDatabase());
    if (!m_db)
        return AD_NOMEMORY;
    if (int rc = openDatabaseFile(m_db.get(), resolved, false))
        return rc;
    return CheckSchema() ? AD_OK : AD_NOSCHEMA;
}

// Can be called repeatedly, and the destructor relies on that. The handle is dropped even when no
// database is open behind it, which makes a new Open() possible after a failed one.
void CAddressDatabase::Close()
{
    if (m_db && m_db->IsOpen())
        DaoCloseDatabase(m_db.get());
    m_db.reset();
}

bool CAddressDatabase::IsOpen() const { return m_db && m_db->IsOpen(); }

bool CAddressDatabase::CheckSchema()
{
    if (!IsOpen())
        return false;
    // A table that exists but cannot be written counts as missing, so a write-protected book ends
    // in AD_NOSCHEMA. The attribute table is not demanded.
    for (const std::string* table : {&N.people, &N.groups, &N.members, &N.shortcuts, &N.access}) {
        CDaoTableDefInfo info;
        if (DaoGetTableDefInfo(m_db.get(), table->c_str(), info) != 0 || info.m_strName != *table || !info.m_bUpdatable)
            return false;
    }
    return true;
}

// The recordset keeps a plain pointer to the database, so it must be gone before Close(); the
// methods here hold theirs in local variables.
int CAddressDatabase::NewRecordset(std::unique_ptr<CDaoRecordset>& rs)
{
    if (!IsOpen())
        return AD_BADARG;
    rs.reset(new (std::nothrow) CDaoRecordset(m_db.get()));
    return rs ? AD_OK : AD_NOMEMORY;
}

int CAddressDatabase::OpenRecordset(std::unique_ptr<CDaoRecordset>& rs, int type, const std::string& sql)
{
    if (int rc = NewRecordset(rs))
        return rc;
    return DaoOpenRecordset(rs.get(), type, sql.c_str(), 0);
}

// Comparing the files themselves also catches links and different spellings of one path. This
// needs both to exist; for an export target not yet made, the cleaned paths are compared instead,
// where /a/../b.mdb equals /b.mdb.
bool SameAddressFile(const std::string& a, const std::string& b)
{
    const fs::path pa = fsPath(a), pb = fsPath(b);
    std::error_code ec;
    if (fs::exists(pa, ec) && fs::exists(pb, ec)) {
        const bool same = fs::equivalent(pa, pb, ec);
        if (!ec)
            return same;
    }
    return fs::weakly_canonical(pa, ec) == fs::weakly_canonical(pb, ec);
}

// Refuses the open book itself as the other side of an import or export. The exports must ask
// before they remove an old target, or they would delete the book in use.
int CAddressDatabase::CheckTarget(const char* path)
{
    if (!IsOpen() || !path)
        return AD_BADARG;
    return SameAddressFile(path, DaoGetDatabaseName(m_db.get())) ? AD_BADARG : AD_OK;
}

// ---- Reading ----------------------------------------------------------------------------------------

void CAddressDatabase::FreeRows(AddressRow* rows) { delete[] rows; }
// Both arrays come from new[] in ReadRows() and ReadGroupNames(), so they have to go back through
// here. Null is accepted, as an empty read gives.
void CAddressDatabase::FreeRows(AddressGroupRecord* records) { delete[] records; }

// The caller owns the array and returns it with FreeRows(). The outputs are set at the very end,
// so any failure leaves null and 0; an empty book or group gives the same with AD_OK.
int CAddressDatabase::ReadRows(AddressRow*& rows, int& count, int group)
{
    rows = nullptr;
    count = 0;
    std::unique_ptr<CDaoRecordset> rs;
    if (int rc = NewRecordset(rs))
        return rc;
    ReadSnapshot snapshot(m_db.get());
    if (int rc = DaoOpenRecordset(rs.get(), dbOpenDynaset, buildEntrySql(group).c_str(), 0))
        return rc;
    int total = 0;
    if (int rc = countRows(rs.get(), total))
        return rc;
    if (total <= 0)
        return AD_OK;
    std::unique_ptr<AddressRow[]> out(new (std::nothrow) AddressRow[static_cast<size_t>(total)]);
    if (!out)
        return AD_NOMEMORY;
    for (int i = 0; i < total; ++i) {
        out[i] = AddressRow{};
        // One unreadable row fails the whole read, unlike ReadGroupNames(); the unique_ptr then
        // frees the rows read so far.
        if (int rc = ReadRowWithAccessDate(rs.get(), out[i]))
            return rc;
        if (int rc = DaoMoveNext(rs.get()))
            return rc;
    }
    rows = out.release();
    count = total;
    return AD_OK;
}

int CAddressDatabase::CountEntries(int& count, int group)
{
    count = 0;
    std::unique_ptr<CDaoRecordset> rs;
    if (int rc = NewRecordset(rs))
        return rc;
    // Without a group the people table is opened directly, which spares the join with the access
    // table.
    const int rc = group <= 0 ? DaoOpenRecordset(rs.get(), dbOpenTable, N.people.c_str(), 0)
                              : DaoOpenRecordset(rs.get(), dbOpenDynaset, buildEntrySql(group).c_str(), 0);
    if (rc)
        return rc;
    if (isEmptyResult(rs.get()))
        return AD_OK;
    // The move is needed for a full count, as in countRows(); going back to the first row is left
    // out because no row is read afterwards.
    if (int r = DaoMoveLast(rs.get()))
        return r;
    return DaoGetRecordCount(rs.get(), count);
}

// With recNo 0 all groups are listed, otherwise those the entry is in. A malformed row ends the
// list but is no error: with 5 rows and a Null name in the third, the answer is AD_OK and count 2.
int CAddressDatabase::ReadGroupNames(AddressGroupRecord*& records, int& count, int recNo)
{
    records = nullptr;
    count = 0;
    std::unique_ptr<CDaoRecordset> rs;
    if (int rc = NewRecordset(rs))
        return rc;
    const int rc = recNo == 0 ? DaoOpenRecordset(rs.get(), dbOpenTable, N.groups.c_str(), 0)
                              : DaoOpenRecordset(rs.get(), dbOpenDynaset, buildGroupsOfEntrySql(recNo).c_str(), 0);
    if (rc)
        return rc;
    int total = 0;
    if (int r = countRows(rs.get(), total))
        return r;
    if (total <= 0)
        return AD_OK;
    std::unique_ptr<AddressGroupRecord[]> out(new (std::nothrow) AddressGroupRecord[static_cast<size_t>(total)]);
    if (!out)
        return AD_NOMEMORY;
    // Reading stops at the first row that is not a number and a name.
    int read = 0;
    while (read < total) {
        AddressGroupRecord& g = out[read];
        g = AddressGroupRecord{};
        Value number, name;
        if (DaoGetFieldValue(rs.get(), N.groupNo.c_str(), number) || number.type() != Value::Long ||
            DaoGetFieldValue(rs.get(), N.groupName.c_str(), name) || name.type() != Value::Text)
            break;
        g.GroupNo = number.asLong();
        SetAdText(g.Name, name.asText());
        // Counted before moving on, so a complete row stays in the result even if the next one
        // cannot be reached.
        ++read;
        if (DaoMoveNext(rs.get()))
            break;
    }
    if (read == 0)
        return AD_OK;
    // The array has room for total records, but only the first count of them are valid.
    records = out.release();
    count = read;
    return AD_OK;
}

// ---- Changing ---------------------------------------------------------------------------------------

int CAddressDatabase::AddEntry(AddressRow& row)
{
    std::unique_ptr<CDaoRecordset> people, access;
    if (int rc = OpenRecordset(people, dbOpenTable, N.people))
        return rc;
    if (!DaoCanAppend(people.get()))
        return AD_FAILED;
    if (row.Yomi[0] == '\0')
        return AD_NOREADING;
    if (int rc = OpenRecordset(access, dbOpenTable, N.access))
        return rc;
    if (!DaoCanAppend(access.get()))
        return AD_FAILED;
    // A copy is changed inside the transaction because the commit can still fail after the row was
    // stored; the caller's row would otherwise show a number that does not exist in the file.
    AddressRow stored = row;
    const int rc = inTransaction(m_db.get(), [&]() -> int {
        bool personLeft = false;
        return AddPersonWithAccessRow(people.get(), access.get(), stored, true, personLeft);
    });
    // Now the caller sees the new record number and the stored dates.
    if (rc == AD_OK)
        row = stored;
    return rc;
}

// The record number selects the entry and is not changed. The new change date goes into the file
// but not into row, so a caller who shows it has to read the entry again.
int CAddressDatabase::UpdateEntry(AddressRow& row)
{
    if (row.Yomi[0] == '\0')
        return AD_NOREADING;
    std::unique_ptr<CDaoRecordset> people, access;
    if (int rc = OpenRecordset(people, dbOpenDynaset, oneRowSql(N.people, N.recNo, row.RecNo)))
        return rc;
    if (isEmptyResult(people.get()))
        return AD_NORECORD;
    if (!DaoCanUpdate(people.get()))
        return AD_FAILED;
    // Person and access date are changed together: if the date cannot be stored, the new texts are
    // rolled back as well.
    return inTransaction(m_db.get(), [&]() -> int {
        if (int rc = DaoEdit(people.get()))
            return rc;
        int rc = DaoSetFieldText(people.get(), N.yomi.c_str(), row.Yomi);
        const std::pair<const std::string*, const char*> texts[] = {{&N.name, row.Name},
                                                                    {&N.mail, row.Address},
                                                                    {&N.note1, row.Note1},
                                                                    {&N.note2, row.Note2},
                                                                    {&N.note3, row.Note3}};
        for (const auto& [field, text] : texts)
            if (!rc)
                rc = setTextOrNull(people.get(), *field, text);
        if (!rc)
            rc = setNow(people.get(), N.updated);
        if (rc) {
            DaoCancelUpdate(people.get());
            return rc;
        }
        if (int r = DaoUpdate(people.get()))
            return r;
        if (int r = openRecordset(m_db.get(), access, dbOpenDynaset, oneRowSql(N.access, N.recNo, row.RecNo)))
            return r;
        AccessDateRecord record{row.RecNo, row.Access};
        // An entry may have no access row yet, as the LEFT JOIN in buildEntrySql() allows, so it
        // is added here instead of edited.
        if (isEmptyResult(access.get()) || DaoIsEOF(access.get())) {
            if (!DaoCanAppend(access.get()))
                return AD_FAILED;
            return AddAccessRow(access.get(), record);
        }
        if (!DaoCanUpdate(access.get()))
            return AD_FAILED;
        return EditAccessRow(access.get(), record);
    });
}

// Deletes the row in the people table and issues no delete of its own for the access row or the
// group memberships. An unknown number gives AD_NORECORD, which DeleteAll() relies on.
int CAddressDatabase::DeleteEntry(int recNo)
{
    std::unique_ptr<CDaoRecordset> rs;
    if (int rc = OpenRecordset(rs, dbOpenDynaset, oneRowSql(N.people, N.recNo, recNo)))
        return rc;
    if (isEmptyResult(rs.get()))
        return AD_NORECORD;
    return DaoCanUpdate(rs.get()) ? DaoDelete(rs.get()) : AD_FAILED;
}

// Sets the access date to now and adds the row if there is none. A single row is written, so no
// transaction of its own is needed. The people table is not consulted.
int CAddressDatabase::StampAccessDate(int recNo)
{
    std::unique_ptr<CDaoRecordset> rs;
    if (int rc = OpenRecordset(rs, dbOpenDynaset, oneRowSql(N.access, N.recNo, recNo)))
        return rc;
    AccessDateRecord record{recNo, nowToTheSecond()};
    if (isEmptyResult(rs.get()))
        return DaoCanAppend(rs.get()) ? AddAccessRow(rs.get(), record) : AD_FAILED;
    return DaoCanUpdate(rs.get()) ? EditAccessRow(rs.get(), record) : AD_FAILED;
}

// The group is found by its number; just the name is replaced, and the memberships stay as they
// refer to the number.
int CAddressDatabase::RenameGroup(const AddressGroupRecord& record)
{
    std::unique_ptr<CDaoRecordset> rs;
    if (int rc = OpenRecordset(rs, dbOpenDynaset, oneRowSql(N.groups, N.groupNo, record.GroupNo)))
        return rc;
    if (isEmptyResult(rs.get()))
        return AD_NORECORD;
    if (!DaoCanUpdate(rs.get()))
        return AD_FAILED;
    if (int rc = DaoEdit(rs.get()))
        return rc;
    if (int rc = DaoSetFieldText(rs.get(), N.groupName.c_str(), record.Name)) {
        DaoCancelUpdate(rs.get());
        return rc;
    }
    return DaoUpdate(rs.get());
}

// Does not look up the group, the entry or an existing membership first; if the tables refuse the
// pair, the result of DaoUpdate() is what tells the caller.
int CAddressDatabase::AddToGroup(int group, int recNo)
{
    std::unique_ptr<CDaoRecordset> rs;
    if (int rc = OpenRecordset(rs, dbOpenTable, N.members))
        return rc;
    if (!DaoCanAppend(rs.get()))
        return AD_FAILED;
    if (int rc = DaoAddNew(rs.get()))
        return rc;
    int rc = setLong(rs.get(), N.groupNo, group);
    if (!rc)
        rc = setLong(rs.get(), N.recNo, recNo);
    if (rc) {
        DaoCancelUpdate(rs.get());
        return rc;
    }
    return DaoUpdate(rs.get());
}

int CAddressDatabase::RemoveFromGroup(int group, int recNo)
{
    // For group 2 and entry 15 the condition reads WHERE ((t.g)=2) AND ((t.r)=15), with t, g and r
    // for the real names. Both parts are needed, as the first alone would match the group's other
    // members too.
    const std::string sql = oneRowSql(N.members, N.groupNo, group) + " AND ((" + N.members + "." + N.recNo +
                            ")=" + std::to_string(recNo) + ")";
    std::unique_ptr<CDaoRecordset> rs;
    if (int rc = OpenRecordset(rs, dbOpenDynaset, sql))
        return rc;
    if (isEmptyResult(rs.get()))
        return AD_NORECORD;
    return DaoCanUpdate(rs.get()) ? DaoDelete(rs.get()) : AD_FAILED;
}

// ---- Import -----------------------------------------------------------------------------------------

int CAddressDatabase::Import(const char* path, int kind, int* count, AdImportNotes* notes)
{
    return RunImport(path, kind, nullptr, count, notes);
}

int CAddressDatabase::ImportReplacing(const char* path, int kind, const std::vector<int>& recNos, int* count,
                                      AdImportNotes* notes)
{
    return RunImport(path, kind, &recNos, count, notes);
}

// The common path of both imports; a null replace means adding to the book, while a list names the
// entries that make way. count is written on failure too and then tells how many entries were
// kept.
int CAddressDatabase::RunImport(const char* path, int kind, const std::vector<int>* replace, int* count,
                                AdImportNotes* notes)
{
    int added = 0;
    AdImportNotes local;
    AdImportNotes& n = notes ? *notes : local;
    n = {};
    int rc = CheckTarget(path);
    std::uint64_t size = 0;
    // Opening a named pipe or a device could block or read without end, so such a path is refused
    // before it is opened. The size limit is the largest possible value, so no file is too big
    // here. Other answers of the check are left for the importers to meet when they open the file.
    if (rc == AD_OK && tv::os::checkRegularFile(fsPath(path), UINT64_MAX, size) == tv::os::FileCheck::NotRegular)
        rc = AD_NOTREGULAR;
    if (rc == AD_OK) {
        switch (static_cast<AdImportKind>(kind)) {
        case AdImportKind::Mdb:
            rc = ImportMdb(path, added, replace, n);
            break;
        case AdImportKind::Csv:
            rc = ImportCsv(path, added, replace, n);
            break;
        default:
            rc = AD_FAILED;
        }
    }
    if (count)
        *count = added;
    return rc;
}

// An entry that is already gone is passed over, so a number listed twice does no harm. Meant to
// run inside the caller's transaction, since an error in the middle leaves the earlier ones
// deleted.
int CAddressDatabase::DeleteAll(const std::vector<int>& recNos)
{
    for (int recNo : recNos) {
        const int rc = DeleteEntry(recNo);
        if (rc != AD_OK && rc != AD_NORECORD)
            return rc;
    }
    return AD_OK;
}

// Called before any transaction starts, so a book that cannot take new rows is refused while the
// old entries are still untouched.
int CAddressDatabase::OpenAppendTargets(std::unique_ptr<CDaoRecordset>& people, std::unique_ptr<CDaoRecordset>& access)
{
    if (int rc = NewRecordset(people))
        return rc;
    if (int rc = NewRecordset(access))
        return rc;
    if (DaoOpenRecordset(people.get(), dbOpenTable, N.people.c_str(), 0) ||
        DaoOpenRecordset(access.get(), dbOpenTable, N.access.c_str(), 0) || !DaoCanAppend(people.get()) ||
        !DaoCanAppend(access.get()))
        return AD_FAILED;
    return AD_OK;
}

int CAddressDatabase::ImportMdb(const char* path, int& added, const std::vector<int>* replace, AdImportNotes& notes)
{
    std::unique_ptr<CDaoRecordset> people, access;
    if (int rc = OpenAppendTargets(people, access))
        return rc;

    // The source comes from outside: only the tables and columns of this book's template (and of the
    // label layout) in plain tables; a view or virtual table could run without end when read.
    tv::dao::AllowedTables allowed;
    // The book's own columns serve as the measure, so a column that its template has is accepted
    // without being listed here. The people table gets the columns of both layouts added below.
    for (const std::string* table : {&N.people, &N.access, &N.groups, &N.members, &N.shortcuts, &N.attributes})
        allowed[*table] = columnsOf(m_db.get(), *table);
    for (const std::string* column : {&N.recNo, &N.registered, &N.updated, &N.yomi, &N.name, &N.mail, &N.note1,
                                      &N.note2, &N.note3, &N.labelYomi, &N.labelName, &N.memo1, &N.memo2, &N.memo3})
        allowed[N.people].insert(*column);
    // Has to come before the source is opened as a database.
    if (!tv::dao::isPlainTableFile(fsPath(path), allowed))
        return AD_BADSOURCE;
    // The source is only read, so a write-protected file imports too.
    std::unique_ptr<CDaoDatabase> source(new (std::nothrow) CDaoDatabase());
    if (!source)
        return AD_NOMEMORY;
    if (openDatabaseFile(source.get(), path, true))
        return AD_BADSOURCE;
    std::unique_ptr<CDaoRecordset> src;
    if (openRecordset(source.get(), src, dbOpenTable, N.people) != AD_OK)
        return AD_BADSOURCE;
    const int layout = classifySourceFields(src.get());
    if (layout < 0)
        return AD_BADSOURCE;
    int total = 0;
    // An empty source is fine when adding. When replacing, it goes on with total 0 and ends in
    // AD_NOENTRIES below, so the old entries survive.
    if (isEmptyResult(src.get())) {
        if (!replace)
            return AD_OK;
    } else if (countRows(src.get(), total) != AD_OK || total <= 0) {
        return AD_BADSOURCE;
    }
    // Noted before total is cut down, as the comparison would otherwise be lost.
    notes.cut = total > kAdMaxImportEntries;
    total = std::min(total, kAdMaxImportEntries);

    // Kept outside the work because adding can commit and still report an error. With 10 rows and
    // the seventh unreadable, adding keeps 6 entries, sets added to 6 and returns the error;
    // replacing rolls back and reports 0.
    int failure = AD_OK;
    const int rc = inTransaction(m_db.get(), [&]() -> int {
        // Replacing: the old entries go in the same transaction, so a failed import keeps them.
        if (replace)
            if (int del = DeleteAll(*replace))
                return del;
        for (int i = 0; i < total; ++i) {
            AddressRow row{};
            failure = layout == 0 ? ReadRow(src.get(), row) : ReadLabelRow(src.get(), row);
            if (failure)
                break;
            if (isImportableEntry(row)) {
                // A person needs a reading, as AddEntry() demands too, so a fixed text is put in
                // for an empty one.
                if (row.Yomi[0] == '\0')
                    SetAdText(row.Yomi, sj("よみ無し"));
                bool personLeft = false;
                failure = AddPersonWithAccessRow(people.get(), access.get(), row, false, personLeft);
                if (personLeft)
                    return failure; // drops the whole import rather than leave a half entry
                if (failure)
                    break;
                ++added;
            } else {
                ++notes.skipped;
            }
            if ((failure = DaoMoveNext(src.get())) != 0)
                break;
        }
        if (replace && failure)
            return failure;
        if (replace && added == 0)
            return AD_NOENTRIES; // the old entries stay
        return AD_OK;            // adding: entries added before a failure stay
    });
    if (rc) {
        added = 0; // rolled back
        return rc;
    }
    return failure;
}

int CAddressDatabase::ImportCsv(const char* path, int& added, const std::vector<int>* replace, AdImportNotes& notes)
{
    std::unique_ptr<CDaoRecordset> people, access;
    if (int rc = OpenAppendTargets(people, access))
        return rc;
    CAddressCsvFile csv;
    if (!csv.Open(path, false))
        return AD_BADSOURCE;
    std::vector<std::string> fields;
    // The first line is read ahead to see whether it is a header; a file without any line is a bad
    // source.
    if (!csv.ReadFields(fields, kCsvMaxFields))
        return AD_BADSOURCE;

    // Columns: reading, name, mail, notes 1-3; a header line names them in any order.
    int column[6] = {0, 1, 2, 3, 4, 5};
    {
        int found[6] = {-1, -1, -1, -1, -1, -1};
        const std::string* names[6] = {&N.yomi, &N.name, &N.mail, &N.note1, &N.note2, &N.note3};
        for (int slot = 0; slot < static_cast<int>(fields.size()); ++slot)
            for (int c = 0; c < 6; ++c)
                if (fields[static_cast<size_t>(slot)] == *names[c])
                    found[c] = slot;
        // The reading, name and mail columns must all be named, or the line is taken as an
        // ordinary entry. A header of name, reading, mail gives the column list 1, 0, 2, -1, -1,
        // -1, where -1 stands for a note column that is absent and stays empty. A repeated name
        // takes its last position.
        if (found[0] >= 0 && found[1] >= 0 && found[2] >= 0) {
            std::copy(std::begin(found), std::end(found), std::begin(column));
            if (!csv.ReadFields(fields, kCsvMaxFields))
                return AD_BADSOURCE;
        }
    }

    // Counts the lines handled, blank and refused ones included, so the limit bounds the work and
    // not just the entries added.
    int lines = 0;
    const int rc = inTransaction(m_db.get(), [&]() -> int {
        if (replace)
            if (int del = DeleteAll(*replace))
                return del;
        // The test is at the end because the first data line is already in fields. A continue in
        // the body jumps to that test, so it still counts the line and reads the next.
        do {
            if (fields.size() == 1 && fields[0].empty())
                continue; // a blank line
            // A line may be shorter than the header promises; a missing column is then an empty
            // text and no error.
            auto take = [&](int c) -> std::string {
                const int slot = column[c];
                if (slot < 0 || static_cast<size_t>(slot) >= fields.size())
                    return {};
                return CAddressCsvFile::StripQuotes(fields[static_cast<size_t>(slot)], '"');
            };
            AddressRow row{};
            const bool hasYomi = column[0] >= 0 && static_cast<size_t>(column[0]) < fields.size() &&
                                 !fields[static_cast<size_t>(column[0])].empty();
            SetAdText(row.Yomi, hasYomi ? take(0) : sj("よみ無し"));
            SetAdText(row.Name, take(1));
            SetAdText(row.Address, take(2));
            SetAdText(row.Note1, take(3));
            SetAdText(row.Note2, take(4));
            SetAdText(row.Note3, take(5));
            if (!isImportableEntry(row)) {
                ++notes.skipped;
                continue;
            }
            bool personLeft = false;
            const int lineRc = AddPersonWithAccessRow(people.get(), access.get(), row, false, personLeft);
            if (personLeft)
                return lineRc;
            // Unlike the database import, a line that cannot be stored does not stop the rest. It
            // is counted as skipped, and the person row was already taken back out.
            if (lineRc == AD_OK)
                ++added;
            else
                ++notes.skipped; // a refused line
        } while (++lines < kAdMaxImportEntries && csv.ReadFields(fields, kCsvMaxFields));
        // At the limit the loop stops before reading on, so one more read tells whether anything
        // was left: a file with exactly the limit of lines is not cut. Ending earlier means the
        // file ran out.
        notes.cut = lines == kAdMaxImportEntries && csv.ReadFields(fields, kCsvMaxFields);
        return replace && added == 0 ? AD_NOENTRIES : AD_OK; // replacing keeps the old entries then
    });
    if (rc)
        added = 0; // rolled back
    return rc;
}

// ---- Export -----------------------------------------------------------------------------------------

int CAddressDatabase::ExportCsv(const char* path, int form, int* count)
{
    if (int rc = CheckTarget(path))
        return rc;
    return static_cast<AdCsvForm>(form) == AdCsvForm::SixColumns ? WriteCsv(path, count) : AD_FAILED;
}

int CAddressDatabase::WriteCsv(const char* path, int* count)
{
    // The old file goes before anything is read from the book, so it is lost even if the export
    // fails later. ExportCsv() has made sure that it is not the book itself.
    std::error_code ec;
    fs::remove(fsPath(path), ec);
    CAddressCsvFile csv;
    if (!csv.Open(path, true))
        return AD_WRITEERROR;
    std::unique_ptr<CDaoRecordset> rs;
    if (int rc = NewRecordset(rs))
        return rc;
    ReadSnapshot snapshot(m_db.get());
    if (int rc = DaoOpenRecordset(rs.get(), dbOpenTable, N.people.c_str(), 0))
        return rc;
    int total = 0;
    if (int rc = countRows(rs.get(), total))
        return rc;
    int written = 0;
    int rc = AD_OK;
    for (; written < total; ++written) {
        AddressRow row{};
        if ((rc = ReadRow(rs.get(), row)) != 0)
            break;
        // The same order as the default columns of ImportCsv(). No header is written, so the file
        // can be read back by position.
        const std::vector<std::string> line{row.Yomi, row.Name, row.Address, row.Note1, row.Note2, row.Note3};
        if (!csv.WriteFields(line)) {
            rc = AD_WRITEERROR;
            break;
        }
        if ((rc = DaoMoveNext(rs.get())) != 0)
            break;
    }
    // Buffered data may reach the disk only on closing, so a full disk can first show here. An
    // earlier error is more telling and is kept.
    if (!csv.Close() && rc == AD_OK)
        rc = AD_WRITEERROR;
    if (count)
        *count = written;
    return rc;
}

// The order matters: check that the target is not the book, remove the old file, build an empty
// one, then fill it.
int CAddressDatabase::ExportMdb(const char* path, const char* templatePath, int* count)
{
    if (int rc = CheckTarget(path))
        return rc;
    std::error_code ec;
    fs::remove(fsPath(path), ec);
    if (int rc = CreateFromTemplate(templatePath, path))
        return rc;
    return CopyEntriesTo(path, count);
}

// The target is a file made by CreateFromTemplate(). Only people are copied, each with a new
// access row without a date and with numbers given by the new file; groups and memberships stay
// behind.
int CAddressDatabase::CopyEntriesTo(const char* path, int* count)
{
    // Declared before its recordsets, so that it is destroyed after them.
    std::unique_ptr<CDaoDatabase> target(new (std::nothrow) CDaoDatabase());
    if (!target)
        return AD_NOMEMORY;
    if (openDatabaseFile(target.get(), path, false))
        return AD_WRITEERROR;
    std::unique_ptr<CDaoRecordset> people, access, own;
    if (openRecordset(target.get(), people, dbOpenTable, N.people) != AD_OK ||
        openRecordset(target.get(), access, dbOpenTable, N.access) != AD_OK || !DaoCanAppend(people.get()) ||
        !DaoCanAppend(access.get()))
        return AD_WRITEERROR;
    if (int rc = NewRecordset(own))
        return rc;
    ReadSnapshot snapshot(m_db.get());
    if (int rc = DaoOpenRecordset(own.get(), dbOpenTable, N.people.c_str(), 0))
        return rc;
    int total = 0;
    if (int rc = countRows(own.get(), total))
        return rc;
    // The transaction belongs to the target, while the snapshot above holds the own book. One
    // failing row drops the whole copy, so count, set on success alone, is the full total.
    const int rc = inTransaction(target.get(), [&]() -> int {
        for (int i = 0; i < total; ++i) {
            AddressRow row{};
            bool personLeft = false;
            if (int r = ReadRow(own.get(), row))
                return r;
            if (int r = AddPersonWithAccessRow(people.get(), access.get(), row, false, personLeft))
                return r;
            if (int r = DaoMoveNext(own.get()))
                return r;
        }
        return AD_OK;
    });
    if (rc == AD_OK && count)
        *count = total;
    return rc;
}

// ---- A new file -------------------------------------------------------------------------------------

int CAddressDatabase::CreateFromTemplate(const char* templatePath, const char* targetPath)
{
    if (!templatePath || !targetPath)
        return AD_BADARG;
    // Also callable without an open book; with one, its own file is refused as the target.
    if (IsOpen() && SameAddressFile(targetPath, DaoGetDatabaseName(m_db.get())))
        return AD_BADARG;
    {
        // The braces end the template's life before the finished file is opened below.
        std::unique_ptr<CAddressTemplate> tpl(new (std::nothrow) CAddressTemplate());
        if (!tpl)
            return AD_NOMEMORY;
        if (tpl->CreateDatabase(templatePath, targetPath) != 0)
            return AD_FAILED;
    }
    std::unique_ptr<CDaoDatabase> db(new (std::nothrow) CDaoDatabase());
    if (!db)
        return AD_NOMEMORY;
    if (int rc = openDatabaseFile(db.get(), targetPath, false))
        return rc;
    // Each step runs only if the one before it succeeded. The relations come after the tables they
    // connect, and the default groups last, when their table is complete.
    int rc = CreateGroupNameTable(db.get());
    if (!rc)
        rc = CreateGroupMemberTable(db.get());
    if (!rc)
        rc = CreateShortcutTable(db.get());
    if (!rc)
        rc = CreateAccessTable(db.get());
    if (!rc)
        rc = CreateRelations(db.get());
    if (!rc)
        rc = CreateDefaultGroups(db.get());
    // Closed on failure as well, so the caller can open or remove the file at once.
    DaoCloseDatabase(db.get());
    return rc;
}
