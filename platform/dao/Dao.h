#pragma once
// The mail store's database engine: Jet-style workspaces, databases, table definitions and recordsets
// over SQLite files.
//
// Names and texts. Every table, field, index and relation name and every text value crosses this API as
// code page 932 bytes. Inside the file, names are UTF-8 identifiers (converted at this boundary) and text
// values are stored as TEXT holding the code page 932 bytes unchanged. Names are matched without regard to
// ASCII letter case, as Jet does; a name is returned as it was created.
//
// Types. Each field keeps its Jet type (dbBoolean, dbByte, dbInteger, dbLong, dbSingle, dbDouble, dbDate,
// dbText, dbMemo) in the file's own field table, so a read hands back a Value of exactly that type and a
// write is converted to it or refused (range, size, required, zero length). Yes/No is -1 or 0; Date/Time
// is an OLE date (days since 30 December 1899, the time as the fraction). Auto-increment fields are
// SQLite AUTOINCREMENT keys: a number is never given out twice, not even after its row was deleted.
//
// Text comparison (=, <, ORDER BY, indexes, Seek) is by code page 932 characters, ASCII letters without
// regard to case; full-width letters, kana and kanji compare by their code. Like follows Jet: '*' any
// run, '?' one character, '#' one ASCII digit, "[list]" and "[!list]" with ranges; a double-byte
// character is one character and never splits; ASCII letters match either case. An empty list "[]"
// stands for no character (so "[]]" matches ']') and "[!]" is the character '!'.
//
// SQL. A recordset opened from SQL text accepts the select statements the system builds: SELECT lists of
// "table.*" and "table.field", FROM one table or "a LEFT JOIN b ON (a.x = b.y)", WHERE with AND, OR, NOT,
// parentheses, = <> < <= > >=, Like, IN (sub-select of one field), IS [NOT] NULL, and ORDER BY; literals
// are whole numbers, decimals, "text" or 'text' (a doubled quote stands for itself), #m/d/y h:mm:ss#
// dates (a two-digit year 00-29 is 20xx, 30-99 is 19xx) and True/False; names are bare or [bracketed]
// (a sort list may name a field such as From bare); a trailing ';' is allowed. Every name must exist in
// the database. The text becomes a parameterised SQLite statement with every identifier quoted; anything
// else is refused with a CDaoException (kSyntaxError, kUnknownTable, kUnknownName or kTypeMismatch).
//
// Recordsets are keysets: opening one collects the row ids in order once; moves are arithmetic on that
// list and a row is read when a field of it is asked for. A row changed through the recordset keeps its
// place even when it no longer matches the query; a deleted row keeps its place too, and reading it fails
// with kRecordDeleted (also when another connection deleted it); rows added through the recordset are
// appended at its end. Prepared statements are kept for reuse but reset at the end of every call, so no
// statement, read or write transaction stays open between calls. Table-type recordsets in table order
// share one list of row ids per connection until the table changes, so opening one per call costs no
// rebuild.
//
// Durability and sharing. Files use the rollback journal (journal_mode=DELETE) with synchronous=FULL: a
// row whose Update returned is in the file and survives a crash of the process; a power loss leaves the
// file intact (at worst without the last changes). Outside a call the store is always one self-contained
// file, with no journal or shared-memory file beside it, so a plain copy backs it up. Every connection
// waits up to kBusyTimeoutMs for another process's write. Each open database holds a shared lock on a lock
// file in the user's runtime folder named after the database file's device and inode; an exclusive open,
// CompactDatabase and RepairDatabase take it exclusively and fail with kFileInUse while anyone else has
// the file open.
//
// Errors are thrown as CDaoException* (delete with Delete()); memory exhaustion as CMemoryException*.
// Objects are used from one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::dao {

// ---- Constants -------------------------------------------------------------------------------------

// Field types.
enum : short {
    dbBoolean = 1,
    dbByte = 2,
    dbInteger = 3,
    dbLong = 4,
    dbSingle = 6,
    dbDouble = 7,
    dbDate = 8,
    dbText = 10,
    dbMemo = 12,
};

// Field attributes.
enum : long {
    dbFixedField = 0x1,
    dbVariableField = 0x2,
    dbAutoIncrField = 0x10,
    dbUpdatableField = 0x20,
};

// Recordset types.
enum : int {
    dbOpenTable = 1,
    dbOpenDynaset = 2,
};

// Relation attributes.
enum : long {
    dbRelationUnique = 0x1,
    dbRelationDontEnforce = 0x2,
    dbRelationUpdateCascade = 0x100,
    dbRelationDeleteCascade = 0x1000,
};

// Edit modes (CDaoRecordset::GetEditMode).
enum : short {
    dbEditNone = 0,
    dbEditInProgress = 1,
    dbEditAdd = 2,
};

// The Japanese locale the store creates and compacts with.
inline constexpr const char* dbLangJapanese = ";LANGID=0x0411;CP=932;COUNTRY=0";
// Collating order of a Japanese field.
inline constexpr long dbSortJapanese = 1041;

// Move(AFX_MOVE_FIRST) is MoveFirst, Move(AFX_MOVE_LAST) is MoveLast.
inline constexpr long AFX_MOVE_FIRST = INT32_MIN;
inline constexpr long AFX_MOVE_LAST = INT32_MAX;

// How long a connection waits for another connection's lock before failing with kLocked.
inline constexpr int kBusyTimeoutMs = 10000;

// Error codes (CDaoException::GetErrorCode), Jet's numbers.
enum DaoError : long {
    kInvalidArgument = 3001,
    kUpdateWithoutEdit = 3020, // Update or CancelUpdate without AddNew or Edit
    kNoCurrentRecord = 3021,
    kDuplicateKey = 3022, // a unique index already holds the value
    kFileNotFound = 3024,
    kReadOnly = 3027, // the database or recordset cannot be changed
    kTableExists = 3010,
    kFileInUse = 3045, // the file is open elsewhere (exclusive open, compaction, repair)
    kNotADatabase = 3049,
    kUnknownName = 3061, // a name in the SQL text that the database does not have
    kSyntaxError = 3075, // SQL, criteria or sort text outside the accepted forms
    kUnknownTable = 3078,
    kNotBookmark = 3159,
    kFieldTooSmall = 3163,     // text longer than the field size, or a number out of the type's range
    kFieldNotUpdatable = 3164, // auto-increment field written
    kRecordDeleted = 3167,
    kRelatedRecordRequired = 3201,
    kRelatedRecordsExist = 3200,
    kDatabaseExists = 3204,
    kLocked = 3218, // another connection kept its lock longer than kBusyTimeoutMs
    kInvalidOperation = 3219,
    kNotSupported = 3251, // e.g. Seek on a dynaset, Edit on a join
    kItemNotFound = 3265, // field or table definition not in the collection
    kNullNotAllowed = 3314,
    kZeroLengthNotAllowed = 3315,
    kObjectClosed = 3420,
    kTypeConversion = 3421, // a Value of another type than asked for, or not convertible
    kTypeMismatch = 3464,   // criteria comparing a field with a literal of another type
    kNoCurrentIndex = 3019,
    kNotAnIndex = 3800,
    kEngineError = 3000, // any other failure of the underlying engine
};

// ---- Exceptions --------------------------------------------------------------------------------------

struct CDaoErrorInfo {
    long m_lErrorCode = 0;
    std::string m_strSource;
    std::string m_strDescription; // code page 932
};

// Thrown as a pointer allocated with new; the catcher calls Delete().
class CDaoException {
public:
    CDaoException(long errorCode, std::string description);
    CDaoException(const CDaoException&) = delete;
    CDaoException& operator=(const CDaoException&) = delete;

    long GetErrorCode() const { return m_errorInfo.m_lErrorCode; }
    void Delete();

    CDaoErrorInfo* m_pErrorInfo;
    long m_scode;

private:
    ~CDaoException() = default;
    CDaoErrorInfo m_errorInfo;
};

// Thrown as a pointer when memory runs out; Delete() does nothing (the object is static).
class CMemoryException {
public:
    static CMemoryException* instance();
    void Delete() {}

private:
    CMemoryException() = default;
};

// ---- Values ------------------------------------------------------------------------------------------

// One field value, a bookmark or nothing, typed as Jet types it.
class Value {
public:
    enum Type : std::uint8_t { Empty, Null, Boolean, Byte, Integer, Long, Single, Double, Date, Text, Bookmark };

    Value() = default; // Empty
    static Value makeNull();
    explicit Value(bool yes);                // Boolean: true is stored as -1
    explicit Value(std::uint8_t b);          // Byte
    explicit Value(std::int16_t i);          // Integer
    explicit Value(std::int32_t l);          // Long
    explicit Value(float f);                 // Single
    explicit Value(double d);                // Double
    explicit Value(std::string_view cp932);  // Text
    explicit Value(const char* cp932);       // Text
    static Value date(double oleDate);       // Date
    static Value bookmark(std::int64_t key); // Bookmark

    Type type() const { return m_type; }
    bool isNull() const { return m_type == Null; }
    bool isEmpty() const { return m_type == Empty; }

    // Typed reads; each throws CDaoException(kTypeConversion) when the value has another type.
    bool asBool() const;
    std::uint8_t asByte() const;
    std::int16_t asInteger() const;
    std::int32_t asLong() const;
    float asSingle() const;
    double asDouble() const;
    double asDate() const;
    const std::string& asText() const;
    std::int64_t asBookmark() const;

    bool operator==(const Value& other) const;

private:
    Type m_type = Empty;
    std::int64_t m_int = 0;
    double m_real = 0;
    std::string m_text;
};

// Calendar parts of an OLE date; second resolution.
struct DateParts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    bool operator==(const DateParts&) const = default;
};
// The OLE date of a valid date and time (years 100-9999); false for an impossible one (month 13, 30 Feb …).
bool toOleDate(const DateParts& parts, double& oleDate);
// The calendar parts of an OLE date, rounded to the second; false when out of range.
bool fromOleDate(double oleDate, DateParts& parts);
// The local date and time now, to the second.
double nowOleDate();

// ---- Information records -----------------------------------------------------------------------------

struct CDaoFieldInfo {
    std::string m_strName;
    short m_nType = 0;
    long m_lSize = 0;
    long m_lAttributes = 0;
    short m_nOrdinalPosition = 0;
    bool m_bRequired = false;
    bool m_bAllowZeroLength = false;
    long m_lCollatingOrder = 0;
    std::string m_strForeignName;
    std::string m_strSourceField;
    std::string m_strSourceTable;
    std::string m_strValidationRule;
    std::string m_strValidationText;
    // Default value: empty, a number, a "quoted text", or Date(), Time(), Now(), Date()+Time().
    std::string m_strDefaultValue;
};

struct CDaoIndexFieldInfo {
    std::string m_strName;
    bool m_bDescending = false;
};

struct CDaoIndexInfo {
    std::string m_strName;
    CDaoIndexFieldInfo* m_pFieldInfos = nullptr; // m_nFields entries, owned by the caller
    short m_nFields = 0;
    bool m_bPrimary = false;
    bool m_bUnique = false;
    bool m_bClustered = false;
    bool m_bIgnoreNulls = false;
    bool m_bRequired = false;
    bool m_bForeign = false;
    long m_lDistinctCount = 0;
};

struct CDaoRelationFieldInfo {
    std::string m_strName;        // field of the primary table
    std::string m_strForeignName; // field of the foreign table
};

struct CDaoRelationInfo {
    std::string m_strName;
    std::string m_strTable;        // primary table
    std::string m_strForeignTable; // table whose rows refer to it
    long m_lAttributes = 0;
    CDaoRelationFieldInfo* m_pFieldInfos = nullptr; // m_nFields entries, owned by the caller
    short m_nFields = 0;
};

struct CDaoTableDefInfo {
    std::string m_strName;
    bool m_bUpdatable = false;
    long m_lAttributes = 0;
    std::string m_strSrcTableName;
    std::string m_strConnect;
    long m_lRecordCount = 0;
};

// ---- Objects -----------------------------------------------------------------------------------------

class CDaoDatabase;
class CDaoTableDef;
class CDaoRecordset;
struct Connection; // internal

class CDaoWorkspace {
public:
    CDaoWorkspace();
    ~CDaoWorkspace();
    CDaoWorkspace(const CDaoWorkspace&) = delete;
    CDaoWorkspace& operator=(const CDaoWorkspace&) = delete;

    // Opens the default workspace (name null or empty) or a named one; there is nothing else behind it.
    void Open(const char* name = nullptr);
    void Close();
    bool IsOpen() const { return m_open; }

    // Copies src into the new file dst, dropping free space; auto-increment counters, indexes and
    // relations come along. Fails with kFileInUse while src is open anywhere, kDatabaseExists when dst
    // exists, kFileNotFound without src. src is not changed.
    static void CompactDatabase(const std::filesystem::path& src, const std::filesystem::path& dst,
                                const char* locale = dbLangJapanese, int options = 0);
    // Checks the file under an exclusive lock: kFileInUse while it is open elsewhere, kNotADatabase
    // when it is damaged. SQLite files need no repair, so a sound file is left as it is.
    static void RepairDatabase(const std::filesystem::path& path);

private:
    bool m_open = false;
};

class CDaoDatabase {
public:
    explicit CDaoDatabase(CDaoWorkspace* workspace = nullptr);
    ~CDaoDatabase(); // closes
    CDaoDatabase(const CDaoDatabase&) = delete;
    CDaoDatabase& operator=(const CDaoDatabase&) = delete;

    // Creates a new, empty database file and leaves it open (kDatabaseExists when the file exists).
    void Create(const std::filesystem::path& path, const char* locale = dbLangJapanese, int options = 0);
    // Opens an existing file. readOnly refuses every change; a write-protected file opens read-only.
    void Open(const std::filesystem::path& path, bool exclusive = false, bool readOnly = false,
              const char* connect = "");
    void Close();
    bool IsOpen() const;
    bool CanUpdate() const;
    std::filesystem::path GetName() const;

    // Name, updatable flag, attributes and row count of a table (kItemNotFound when it does not exist).
    void GetTableDefInfo(const std::string& name, CDaoTableDefInfo& info);
    short GetTableDefCount();
    void GetTableDefInfo(int index, CDaoTableDefInfo& info);

    // Relates the foreign table's fields to the primary table's. Unless dbRelationDontEnforce, a foreign
    // row needs its primary row (kRelatedRecordRequired) and deleting a primary row with foreign rows
    // fails (kRelatedRecordsExist) or, with dbRelationDeleteCascade, deletes them. A relation with
    // dbRelationDontEnforce is only recorded. kTableExists when the name is taken.
    void CreateRelation(const CDaoRelationInfo& info);
    // The relations of the file in creation order; fields receives the field pairs of one
    // (info.m_pFieldInfos points into it). kItemNotFound for an index out of range.
    short GetRelationCount();
    void GetRelationInfo(int index, CDaoRelationInfo& info, std::vector<CDaoRelationFieldInfo>& fields);

    // One transaction over every change made through this database's objects: BeginTrans takes the
    // write lock (waiting up to kBusyTimeoutMs), CommitTrans makes the changes durable together,
    // Rollback drops them (as does closing the database). Transactions do not nest: a second
    // BeginTrans, or CommitTrans without one, fails with kInvalidOperation; Rollback without one does
    // nothing. Recordsets keep the rows they listed; rows dropped by Rollback read as deleted. An
    // auto-increment number handed out inside a dropped transaction may be handed out again.
    void BeginTrans();
    // A transaction for reading only: one state of the file for every read until Rollback, without
    // the write lock (other readers go on; writers wait until it ends). Also on a read-only file.
    void BeginReadTrans();
    void CommitTrans();
    void Rollback();
    bool InTransaction() const;

    CDaoWorkspace* m_pWorkspace;

private:
    friend class CDaoTableDef;
    friend class CDaoRecordset;
    std::shared_ptr<Connection> connection() const;
    std::shared_ptr<Connection> m_conn;
};

class CDaoTableDef {
public:
    explicit CDaoTableDef(CDaoDatabase* database);
    ~CDaoTableDef(); // closes
    CDaoTableDef(const CDaoTableDef&) = delete;
    CDaoTableDef& operator=(const CDaoTableDef&) = delete;

    // A new definition: add fields and indexes, then Append() makes the table.
    void Create(const std::string& name, long attributes = 0, const std::string& srcTable = {},
                const std::string& connect = {});
    // An existing table (kItemNotFound when there is none).
    void Open(const std::string& name);
    void Append();
    void Close();
    bool IsOpen() const { return m_open; }

    // Fields and indexes are added to a definition before Append(). A field needs a type above; a text
    // field a size of 1-255. An index needs existing fields; at most one auto-increment field per table.
    void CreateField(const CDaoFieldInfo& info);
    void CreateField(const std::string& name, short type, long size, long attributes = 0);
    void CreateIndex(const CDaoIndexInfo& info);

    std::string GetName() const;
    bool CanUpdate() const;
    short GetFieldCount() const;
    void GetFieldInfo(int index, CDaoFieldInfo& info) const;
    short GetIndexCount() const;
    void GetIndexInfo(int index, CDaoIndexInfo& info, std::vector<CDaoIndexFieldInfo>& fields) const;

    CDaoDatabase* m_pDatabase;

private:
    friend class CDaoRecordset;
    struct Def;
    std::unique_ptr<Def> m_def;
    bool m_open = false;
    bool m_appended = false;
};

class CDaoRecordset {
public:
    explicit CDaoRecordset(CDaoDatabase* database);
    ~CDaoRecordset(); // closes
    CDaoRecordset(const CDaoRecordset&) = delete;
    CDaoRecordset& operator=(const CDaoRecordset&) = delete;

    // dbOpenTable: sql is a table name; rows in table order (order of insertion) until SetCurrentIndex.
    // dbOpenDynaset: sql is a select statement (see above) or a table name; m_strSort, when set before
    // opening, is an ORDER BY list ("field [ASC|DESC], …") that replaces the statement's own order.
    // The recordset stands on its first row, or on BOF and EOF when it is empty.
    void Open(int openType, const std::string& sql, int options = 0);
    void Open(CDaoTableDef* tableDef, int openType = dbOpenTable, int options = 0);
    void Close();
    bool IsOpen() const;

    std::string m_strSort;
    CDaoDatabase* m_pDatabase;

    // Position. BOF: before the first row; EOF: after the last; both on an empty recordset.
    bool IsBOF() const;
    bool IsEOF() const;
    // Rows visited so far (the whole count once MoveLast ran; always the whole count of a table-type
    // recordset); deleted rows keep counting until the recordset is opened again.
    long GetRecordCount() const;
    long GetAbsolutePosition() const; // 0-based; -1 on BOF or EOF
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrev();
    // Relative move; before the first row lands on BOF, after the last on EOF. AFX_MOVE_FIRST and
    // AFX_MOVE_LAST move to the first and last row. kNoCurrentRecord when there is nothing to move from.
    void Move(long rows);

    // Makes the first row (from the start, in recordset order) matching the criteria current; false, and
    // the position unchanged, when none does. The criteria are a WHERE condition of the accepted form.
    bool FindFirst(const std::string& criteria);

    // Table-type recordsets: orders the rows by the named index and enables Seek.
    void SetCurrentIndex(const std::string& indexName);
    // Finds a row by the current index's first one to three fields: "=", ">=", ">" take the first
    // match in index order, "<=", "<" the last. False, and the position unchanged, when none matches.
    bool Seek(const char* comparison, const Value* key1, const Value* key2 = nullptr, const Value* key3 = nullptr);

    // Fields of the current row (or of the edit buffer during AddNew/Edit).
    Value GetFieldValue(const std::string& name);
    Value GetFieldValue(int index);
    void GetFieldValue(const std::string& name, Value& value) { value = GetFieldValue(name); }
    short GetFieldCount() const;
    void GetFieldInfo(int index, CDaoFieldInfo& info) const;

    bool CanUpdate() const;
    bool CanAppend() const;
    short GetEditMode() const;
    void AddNew();
    void Edit();
    // Writes a field of the edit buffer; the value is converted to the field's type or refused.
    void SetFieldValue(const std::string& name, const Value& value);
    void SetFieldValue(const std::string& name, const char* cp932Text);
    void SetFieldValueNull(const std::string& name);
    // Stores the edit buffer. After AddNew the current row stays as it was; the new row is appended to
    // the recordset and is the last-modified row.
    void Update();
    void CancelUpdate();
    // Deletes the current row; the position stays on it and it reads as deleted.
    void Delete();

    Value GetBookmark() const;
    void SetBookmark(const Value& bookmark);
    Value GetLastModifiedBookmark() const;

    struct State; // internal
private:
    std::unique_ptr<State> m_state;
};

} // namespace tv::dao
