/*
 * Provides DAO-style workspaces, databases and table definitions on top of SQLite files. A
 * database object holds a shared Connection, which table definitions take a reference to. A new
 * table is collected in memory by Create, CreateField and CreateIndex, in that order, and reaches
 * the file only in Append, which writes both the SQL objects and their description in the "tv."
 * tables. Relations are built from triggers. Names are held in the code page and converted to
 * UTF-8 for SQL and messages; errors are raised through throwDao and throwSqlite.
 */
#include "platform/codepage/CodePage.h"
#include "platform/dao/Connection.h"
#include "platform/dao/JetText.h"

#include <fcntl.h>
#include <unistd.h>

namespace tv::dao {

namespace fs = std::filesystem;

namespace {

// Jet's naming rules: 1-64 bytes, no leading space, no control characters, none of . ! ` [ ].
void checkName(std::string_view name)
{
    // The test for an empty name comes first because name[0] is read later in the same expression.
    // The limit counts bytes, so 64 allows only 32 double-byte characters.
    bool ok = !name.empty() && name.size() <= 64 && name[0] != ' ';
    for (size_t i = 0; ok && i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The second byte of a double-byte character is skipped, since it can have the value of a
        // forbidden character. In code page 932 the long vowel mark is 0x81 0x5B, and 0x5B alone
        // is '['; without the skip such names would be refused.
        if (cp::isLeadByte(c)) {
            ++i;
            continue;
        }
        if (c < 0x20 || c == '.' || c == '!' || c == '`' || c == '[' || c == ']')
            ok = false;
    }
    if (!ok)
        throwDao(kInvalidArgument, "'" + cp::toUtf8(name) + "' is not a valid name.");
}

// Picks the SQLite storage for a field. Text carries the TVJET collation in the column itself, so
// comparisons and indexes on it follow that order by default. Dates are kept as floating-point
// numbers.
std::string columnType(const CDaoFieldInfo& f)
{
    switch (f.m_nType) {
    case dbText:
    case dbMemo:
        return "TEXT COLLATE TVJET";
    case dbSingle:
    case dbDouble:
    case dbDate:
        return "REAL";
    // CreateField has already turned away types that knownType does not list, so what arrives here
    // is Boolean, Byte, Integer or Long.
    default:
        return "INTEGER";
    }
}

// The gate for CreateField. A type added here also needs a look at columnType, which would
// otherwise store it as INTEGER.
bool knownType(short t)
{
    switch (t) {
    case dbBoolean:
    case dbByte:
    case dbInteger:
    case dbLong:
    case dbSingle:
    case dbDouble:
    case dbDate:
    case dbText:
    case dbMemo:
        return true;
    default:
        return false;
    }
}

// Opening read-only is enough for fsync and also works for a directory, which CompactDatabase
// relies on. A path that cannot be opened is skipped without an error.
void fsyncFile(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Closes the connection when the scope ends, also while an exception is passing through.
// sqlite3_close refuses to close while statements are still open, so each statement must be
// finalized before this runs.
struct Handle {
    sqlite3* db;
    ~Handle() { sqlite3_close(db); }
};

// Runs one statement on a plain handle; the first column of its first row, empty without rows.
std::string single(sqlite3* db, const char* sql, const std::string* bindText = nullptr)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        throwSqlite(db, sqlite3_extended_errcode(db));
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the bound string need not outlive the
    // call.
    if (bindText)
        sqlite3_bind_text(s, 1, bindText->data(), static_cast<int>(bindText->size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(s);
    std::string out;
    // The text belongs to the statement and is gone after sqlite3_finalize, so it is copied first.
    // A NULL in the first column gives an empty string, the same as no row.
    if (rc == SQLITE_ROW && sqlite3_column_text(s, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    // Finalizing comes before the error check so that the throw below does not leave a statement
    // behind and block the closing of the handle.
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throwSqlite(db, sqlite3_extended_errcode(db));
    return out;
}

} // namespace

// ---- Workspace --------------------------------------------------------------------------------------

CDaoWorkspace::CDaoWorkspace() = default;
CDaoWorkspace::~CDaoWorkspace() = default;

// A workspace has no resource behind it: opening and closing only switch a flag, and the name is
// ignored.
void CDaoWorkspace::Open(const char*) { m_open = true; }
void CDaoWorkspace::Close() { m_open = false; }

// Writes a compacted copy of src to dst and leaves src as it was. The destination must not exist
// yet. The language and option arguments are ignored.
void CDaoWorkspace::CompactDatabase(const fs::path& src, const fs::path& dst, const char*, int)
{
    guarded([&] {
        std::error_code ec;
        if (!fs::is_regular_file(src, ec))
            throwDao(kFileNotFound, "Couldn't find file '" + src.string() + "'.");
        if (fs::exists(dst, ec))
            throwDao(kDatabaseExists, "Database '" + dst.string() + "' already exists.");
        // The lock is a plain file descriptor without an owner object, so it is closed by hand on
        // both the normal and the failing path. Handle lives inside the try block and is therefore
        // closed before the lock is given up.
        const int lock = lockDatabaseFile(src, true);
        try {
            Handle h{openHandle(src, SQLITE_OPEN_READONLY)};
            // The "tv.tables" table marks a file as one of this layer's databases. A valid SQLite
            // file without it gives a count of 0 and is refused before anything is written.
            if (single(h.db, "SELECT count(*) FROM sqlite_master WHERE name = 'tv.tables'") != "1")
                throwDao(kNotADatabase, "Unrecognized database format '" + src.string() + "'.");
            const std::string target = dst.string();
            try {
                single(h.db, "VACUUM INTO ?", &target);
            } catch (...) {
                // A failed copy may leave a partial file. Since dst was found not to exist above,
                // it is removed here, which lets a later attempt pass that check again.
                fs::remove(dst, ec);
                throw;
            }
            // The file is flushed first and its directory second, because a new file's name is
            // stored in the directory. A bare file name has no parent path, and the directory step
            // is then left out.
            fsyncFile(dst);
            if (dst.has_parent_path())
                fsyncFile(dst.parent_path());
        } catch (...) {
            ::close(lock);
            throw;
        }
        ::close(lock);
    });
}

// Checks the file and changes nothing in it: the handle is read-only, and a damaged database is
// reported as an error.
void CDaoWorkspace::RepairDatabase(const fs::path& path)
{
    guarded([&] {
        const int lock = lockDatabaseFile(path, true);
        try {
            Handle h{openHandle(path, SQLITE_OPEN_READONLY)};
            // quick_check gives the single row "ok" when it finds no problem, and a description
            // otherwise. It does not compare index contents with the tables, which makes it faster
            // than integrity_check.
            if (single(h.db, "PRAGMA quick_check") != "ok")
                throwDao(kNotADatabase, "The database '" + path.string() + "' is damaged.");
        } catch (...) {
            ::close(lock);
            throw;
        }
        ::close(lock);
    });
}

// ---- Database ---------------------------------------------------------------------------------------

CDaoDatabase::CDaoDatabase(CDaoWorkspace* workspace) : m_pWorkspace(workspace) {}

CDaoDatabase::~CDaoDatabase() { Close(); }

// Differs from Open only in the flags given to Connection. The member is assigned after the
// constructor has succeeded, so a failed attempt leaves the object closed and ready for another
// try.
void CDaoDatabase::Create(const fs::path& path, const char*, int)
{
    guarded([&] {
        if (IsOpen())
            throwDao(kInvalidOperation, "The database is already open.");
        m_conn = std::make_shared<Connection>(path, true, false, false);
    });
}

void CDaoDatabase::Open(const fs::path& path, bool exclusive, bool readOnly, const char*)
{
    guarded([&] {
        if (IsOpen())
            throwDao(kInvalidOperation, "The database is already open.");
        m_conn = std::make_shared<Connection>(path, false, exclusive, readOnly);
    });
}

// The connection is closed explicitly because table definitions may still hold a reference to it;
// dropping ours alone would keep it open. Those holders then find it closed through isOpen or
// checkOpen. Calling this twice does no harm.
void CDaoDatabase::Close()
{
    if (m_conn)
        m_conn->close();
    m_conn.reset();
}

bool CDaoDatabase::IsOpen() const { return m_conn && m_conn->isOpen(); }

bool CDaoDatabase::CanUpdate() const { return IsOpen() && m_conn->canUpdate(); }

fs::path CDaoDatabase::GetName() const { return m_conn ? m_conn->path : fs::path(); }

// Hands out shared ownership, so the Connection object outlives this database object for as long
// as someone uses it. A closed database raises an error here, which spares the callers their own
// check.
std::shared_ptr<Connection> CDaoDatabase::connection() const
{
    if (!IsOpen())
        throwDao(kObjectClosed, "Object invalid or no longer set.");
    return m_conn;
}

namespace {

void fillTableInfo(Connection& conn, const TableMeta& t, CDaoTableDefInfo& info)
{
    info = {};
    info.m_strName = t.name;
    info.m_bUpdatable = conn.canUpdate();
    info.m_lAttributes = t.attributes;
    info.m_strSrcTableName = t.name;
    // The rows are counted afresh on each request. SQLite keeps no stored count, so the cost grows
    // with the size of the table.
    Stmt s = conn.prepare("SELECT count(*) FROM " + t.sqlName);
    if (s.step())
        info.m_lRecordCount = static_cast<long>(sqlite3_column_int64(s.get(), 0));
}

} // namespace

void CDaoDatabase::GetTableDefInfo(const std::string& name, CDaoTableDefInfo& info)
{
    guarded([&] {
        auto conn = connection();
        auto t = conn->findTable(name);
        if (!t)
            throwDao(kItemNotFound, "Item '" + cp::toUtf8(name) + "' not found in this collection.");
        fillTableInfo(*conn, *t, info);
    });
}

short CDaoDatabase::GetTableDefCount()
{
    return guarded([&] { return static_cast<short>(connection()->tables().size()); });
}

void CDaoDatabase::GetTableDefInfo(int index, CDaoTableDefInfo& info)
{
    guarded([&] {
        auto conn = connection();
        const auto& tables = conn->tables();
        // The sign is tested before the cast, since -1 as size_t would become a huge number. Valid
        // indexes run from 0 to GetTableDefCount() - 1.
        if (index < 0 || static_cast<size_t>(index) >= tables.size())
            throwDao(kItemNotFound, "Item not found in this collection.");
        fillTableInfo(*conn, *tables[static_cast<size_t>(index)], info);
    });
}

// Checks everything first, then builds the trigger texts, and runs them at the end in one
// transaction. Triggers on the foreign table demand a matching parent row; one on the primary
// table either deletes the children or forbids the delete.
void CDaoDatabase::CreateRelation(const CDaoRelationInfo& info)
{
    guarded([&] {
        auto conn = connection();
        if (!conn->canUpdate())
            throwDao(kReadOnly, "Cannot update. Database or object is read-only.");
        checkName(info.m_strName);
        auto primary = conn->table(info.m_strTable);
        auto foreign = conn->table(info.m_strForeignTable);
        if (info.m_nFields < 1 || !info.m_pFieldInfos)
            throwDao(kInvalidArgument, "A relation needs at least one field.");
        const bool enforced = (info.m_lAttributes & dbRelationDontEnforce) == 0;
        // "P.pf = F.ff AND …" with the given row prefixes.
        auto match = [&](const std::string& pRow, const std::string& fRow) {
            std::string out;
            for (short i = 0; i < info.m_nFields; ++i) {
                // Both names are looked up each time, and a missing one raises an error. Because
                // match is called for relations that are not enforced too, their fields are
                // checked as well.
                const int pf = primary->findField(info.m_pFieldInfos[i].m_strName);
                const int ff = foreign->findField(info.m_pFieldInfos[i].m_strForeignName);
                if (pf < 0 || ff < 0)
                    throwDao(kItemNotFound, "Relation field not found.");
                out += std::string(i ? " AND " : "") + pRow + primary->fields[static_cast<size_t>(pf)].sqlName + " = " +
                       fRow + foreign->fields[static_cast<size_t>(ff)].sqlName;
            }
            return out;
        };
        // Holds the condition that all foreign fields are filled in. The parent check applies only
        // then, so with two fields, a row with one of them NULL is accepted without a parent.
        std::string foreignNotNull;
        for (short i = 0; i < info.m_nFields; ++i) {
            const int ff = foreign->findField(info.m_pFieldInfos[i].m_strForeignName);
            if (ff < 0)
                throwDao(kItemNotFound, "Relation field not found.");
            foreignNotNull += std::string(i ? " AND " : "") + "NEW." +
                              foreign->fields[static_cast<size_t>(ff)].sqlName + " IS NOT NULL";
        }
        // Common stem of the trigger names. A relation R gives tv.rel.R.INSERT, tv.rel.R.UPDATE
        // and tv.rel.R.DELETE. checkName has ruled out dots in R, so the endings cannot be
        // confused with a part of the name.
        const std::string base = "tv.rel." + cp::toUtf8(info.m_strName);
        // The name is looked for twice: among the recorded relations, and then among the triggers
        // themselves, which would collide in CREATE TRIGGER even without a record.
        if (relationExists(*conn, info.m_strName))
            throwDao(kTableExists, "Relation '" + cp::toUtf8(info.m_strName) + "' already exists.");
        {
            Stmt s =
                conn->prepare("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name IN (? || '.INSERT', "
                              "? || '.UPDATE', ? || '.DELETE')");
            for (int i = 1; i <= 3; ++i)
                s.bindText(i, base);
            if (s.step() && sqlite3_column_int(s.get(), 0) > 0)
                throwDao(kTableExists, "Relation '" + cp::toUtf8(info.m_strName) + "' already exists.");
        }
        // The same field pairs serve both directions. Here the new child row is given and a parent
        // p is searched; for childExists the old parent row is given and a child f is searched.
        const std::string parentExists =
            "EXISTS (SELECT 1 FROM " + primary->sqlName + " AS p WHERE " + match("p.", "NEW.") + ")";
        const std::string childExists =
            "EXISTS (SELECT 1 FROM " + foreign->sqlName + " AS f WHERE " + match("OLD.", "f.") + ")";
        std::vector<std::string> ddl;
        for (const char* when : {"INSERT", "UPDATE"}) {
            if (!enforced)
                break;
            // The trigger runs before the row is written, and RAISE(ABORT) undoes the whole
            // statement. The message begins with "tv:" and the error number, so the number travels
            // inside the SQLite error text.
            ddl.push_back("CREATE TRIGGER " + quoteIdent(base + "." + when) + " BEFORE " + when + " ON " +
                          foreign->sqlName + " WHEN " + foreignNotNull + " AND NOT " + parentExists +
                          " BEGIN SELECT RAISE(ABORT, 'tv:" + std::to_string(kRelatedRecordRequired) +
                          " A related record is required.'); END");
        }
        if (!enforced) {
            // Only documented: no trigger.
        } else if (info.m_lAttributes & dbRelationDeleteCascade) {
            // The field numbers need no check for -1 here, as match has already raised an error
            // for unknown names. The unprefixed column belongs to the foreign table, and OLD is
            // the parent row just deleted.
            std::string cond;
            for (short i = 0; i < info.m_nFields; ++i) {
                const int pf = primary->findField(info.m_pFieldInfos[i].m_strName);
                const int ff = foreign->findField(info.m_pFieldInfos[i].m_strForeignName);
                cond += std::string(i ? " AND " : "") + foreign->fields[static_cast<size_t>(ff)].sqlName + " = OLD." +
                        primary->fields[static_cast<size_t>(pf)].sqlName;
            }
            ddl.push_back("CREATE TRIGGER " + quoteIdent(base + ".DELETE") + " AFTER DELETE ON " + primary->sqlName +
                          " BEGIN DELETE FROM " + foreign->sqlName + " WHERE " + cond + "; END");
        } else {
            // Without cascading, a parent with children stays: the check runs before the delete
            // and aborts it.
            ddl.push_back("CREATE TRIGGER " + quoteIdent(base + ".DELETE") + " BEFORE DELETE ON " + primary->sqlName +
                          " WHEN " + childExists + " BEGIN SELECT RAISE(ABORT, 'tv:" +
                          std::to_string(kRelatedRecordsExist) + " Related records exist.'); END");
        }
        // The triggers and the record of the relation are written together or not at all, so a
        // failure in the middle leaves no half-built relation.
        conn->transaction([&] {
            for (const std::string& sql : ddl)
                conn->exec(sql);
            recordRelation(*conn, info);
        });
    });
}

// ---- Table definitions ------------------------------------------------------------------------------

struct CDaoTableDef::Def {
    // Keeps the Connection object alive, but not open: closing the database closes it for this
    // definition too.
    std::shared_ptr<Connection> conn;
    std::string name;
    long attributes = 0;
    std::vector<CDaoFieldInfo> fields;
    struct Index {
        CDaoIndexInfo info;
        // Own copies of the index fields, since the array that info points to belongs to the
        // caller.
        std::vector<CDaoIndexFieldInfo> fields;
    };
    std::vector<Index> indexes;
    // While this is null, the lists above describe the table; afterwards the getters read from
    // here. For a definition made by Open those lists stay empty.
    std::shared_ptr<const TableMeta> meta; // once the table exists
};

// The database pointer is not owned. It must still be valid when Create or Open takes the
// connection from it.
CDaoTableDef::CDaoTableDef(CDaoDatabase* database) : m_pDatabase(database) {}

CDaoTableDef::~CDaoTableDef() { Close(); }

// Starts a definition in memory without running any SQL; whether the table already exists is
// tested in Append. The last two arguments are ignored.
void CDaoTableDef::Create(const std::string& name, long attributes, const std::string&, const std::string&)
{
    guarded([&] {
        if (m_open)
            throwDao(kInvalidOperation, "The table definition is already open.");
        checkName(name);
        // The definition is filled in a local object and moved into place last, so an error on the
        // way leaves this object unopened.
        auto def = std::make_unique<Def>();
        def->conn = m_pDatabase->connection();
        def->name = name;
        def->attributes = attributes;
        m_def = std::move(def);
        m_open = true;
        m_appended = false;
    });
}

void CDaoTableDef::Open(const std::string& name)
{
    guarded([&] {
        if (m_open)
            throwDao(kInvalidOperation, "The table definition is already open.");
        auto def = std::make_unique<Def>();
        def->conn = m_pDatabase->connection();
        def->meta = def->conn->findTable(name);
        if (!def->meta)
            throwDao(kItemNotFound, "Item '" + cp::toUtf8(name) + "' not found in this collection.");
        // The name as stored in the database replaces the caller's spelling.
        def->name = def->meta->name;
        def->attributes = def->meta->attributes;
        m_def = std::move(def);
        m_open = true;
        // Marks the table as existing, which makes CreateField, CreateIndex and Append refuse to
        // work on it.
        m_appended = true;
    });
}

// Throws away whatever has been collected. A table created but not yet appended is lost without a
// trace in the file.
void CDaoTableDef::Close()
{
    m_def.reset();
    m_open = false;
    m_appended = false;
}

void CDaoTableDef::CreateField(const std::string& name, short type, long size, long attributes)
{
    CDaoFieldInfo info;
    info.m_strName = name;
    info.m_nType = type;
    info.m_lSize = size;
    info.m_lAttributes = attributes;
    // This shorter form allows empty strings in text and memo fields. With the CDaoFieldInfo form
    // the caller's own setting is kept.
    info.m_bAllowZeroLength = type == dbText || type == dbMemo;
    CreateField(info);
}

void CDaoTableDef::CreateField(const CDaoFieldInfo& info)
{
    guarded([&] {
        if (!m_open)
            throwDao(kObjectClosed, "Object invalid or no longer set.");
        if (m_appended)
            throwDao(kNotSupported, "Fields are added before the table is appended.");
        checkName(info.m_strName);
        if (!knownType(info.m_nType))
            throwDao(kInvalidArgument, "Invalid field data type.");
        // Names are compared by jetSameName instead of byte by byte, so the names must differ by
        // that rule too.
        for (const auto& f : m_def->fields)
            if (jetSameName(f.m_strName, info.m_strName))
                throwDao(kInvalidArgument, "Field '" + cp::toUtf8(info.m_strName) + "' is defined twice.");
        CDaoFieldInfo f = info;
        if (f.m_nType == dbText && (f.m_lSize < 0 || f.m_lSize > 255))
            throwDao(kInvalidArgument, "Invalid field size.");
        // Size 0 means "not given" and becomes 50. Together with the test above, a text size of 0
        // to 255 is accepted, while -1 and 256 are refused.
        if (f.m_nType == dbText && f.m_lSize == 0)
            f.m_lSize = 50;
        if (f.m_lAttributes & dbAutoIncrField) {
            if (f.m_nType != dbLong)
                throwDao(kInvalidArgument, "Only a Long field can be an auto-increment field.");
            // Append turns this field into the INTEGER PRIMARY KEY of the table, and SQLite
            // permits one primary key per table.
            for (const auto& other : m_def->fields)
                if (other.m_lAttributes & dbAutoIncrField)
                    throwDao(kInvalidArgument, "A table has at most one auto-increment field.");
        }
        // Position 0 stands for "not given". With two fields already collected, the next one gets
        // 3.
        if (f.m_nOrdinalPosition == 0)
            f.m_nOrdinalPosition = static_cast<short>(m_def->fields.size() + 1);
        m_def->fields.push_back(std::move(f));
    });
}

// The fields must have been created before the index that names them, because they are looked up
// in the list collected so far.
void CDaoTableDef::CreateIndex(const CDaoIndexInfo& info)
{
    guarded([&] {
        if (!m_open)
            throwDao(kObjectClosed, "Object invalid or no longer set.");
        if (m_appended)
            throwDao(kNotSupported, "Indexes are added before the table is appended.");
        checkName(info.m_strName);
        if (info.m_nFields < 1 || !info.m_pFieldInfos)
            throwDao(kInvalidArgument, "An index needs at least one field.");
        for (const auto& ix : m_def->indexes) {
            if (jetSameName(ix.info.m_strName, info.m_strName))
                throwDao(kInvalidArgument, "Index '" + cp::toUtf8(info.m_strName) + "' already exists.");
            if (ix.info.m_bPrimary && info.m_bPrimary)
                throwDao(kInvalidArgument, "The table already has a primary index.");
        }
        Def::Index ix;
        ix.info = info;
        for (short i = 0; i < info.m_nFields; ++i) {
            bool found = false;
            for (const auto& f : m_def->fields)
                found = found || jetSameName(f.m_strName, info.m_pFieldInfos[i].m_strName);
            if (!found)
                throwDao(kItemNotFound, "Index field '" + cp::toUtf8(info.m_pFieldInfos[i].m_strName) + "' not found.");
            ix.fields.push_back(info.m_pFieldInfos[i]);
        }
        // The copied pointer still leads to the caller's array, which may be gone later. It is
        // cleared, and the copies in ix.fields are used from here on.
        ix.info.m_pFieldInfos = nullptr;
        m_def->indexes.push_back(std::move(ix));
    });
}

void CDaoTableDef::Append()
{
    guarded([&] {
        if (!m_open)
            throwDao(kObjectClosed, "Object invalid or no longer set.");
        if (m_appended)
            throwDao(kInvalidOperation, "The table already exists.");
        // The database may have been closed since Create, so the connection is checked again
        // before use.
        Connection& conn = *m_def->conn;
        conn.checkOpen();
        if (!conn.canUpdate())
            throwDao(kReadOnly, "Cannot update. Database or object is read-only.");
        if (m_def->fields.empty())
            throwDao(kInvalidArgument, "A table needs at least one field.");
        if (conn.findTable(m_def->name))
            throwDao(kTableExists, "Table '" + cp::toUtf8(m_def->name) + "' already exists.");

        const std::string tableUtf8 = cp::toUtf8(m_def->name);
        // Name of the column that serves as SQLite's row id. A user field cannot clash with
        // "tv.row", since checkName forbids dots. An auto-increment field takes over this role,
        // and no hidden column is added.
        std::string rowid = "tv.row";
        for (const auto& f : m_def->fields)
            if (f.m_lAttributes & dbAutoIncrField)
                rowid = cp::toUtf8(f.m_strName);

        // A table T with an auto-increment Id and a text Name becomes, apart from quoting, CREATE
        // TABLE T (Id INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT COLLATE TVJET). AUTOINCREMENT
        // also keeps the numbers of deleted rows from being given out again.
        std::string ddl = "CREATE TABLE " + quoteIdent(tableUtf8) + " (";
        if (rowid == "tv.row")
            ddl += quoteIdent(rowid) + " INTEGER PRIMARY KEY AUTOINCREMENT, ";
        for (size_t i = 0; i < m_def->fields.size(); ++i) {
            const auto& f = m_def->fields[i];
            ddl += quoteIdent(cp::toUtf8(f.m_strName)) + " " +
                   ((f.m_lAttributes & dbAutoIncrField) ? "INTEGER PRIMARY KEY AUTOINCREMENT" : columnType(f));
            ddl += i + 1 < m_def->fields.size() ? ", " : ")";
        }

        // SQLite can roll back schema changes, so the table, its indexes and their descriptions
        // appear together or not at all.
        conn.transaction([&] {
            conn.exec(ddl);
            {
                Stmt s = conn.prepare(R"(INSERT INTO "tv.tables"(name, attributes, rowid_column) VALUES (?, ?, ?))");
                s.bindText(1, tableUtf8);
                s.bind(2, static_cast<std::int64_t>(m_def->attributes));
                s.bindText(3, rowid);
                s.step();
            }
            for (size_t i = 0; i < m_def->fields.size(); ++i) {
                const auto& f = m_def->fields[i];
                // The CREATE TABLE text has no size, NOT NULL or default clause; those properties
                // are recorded only here. position is the 0-based order of creation, while ordinal
                // is the number the caller gave or CreateField assigned.
                Stmt s = conn.prepare(R"(INSERT INTO "tv.fields"(tbl, name, position, ordinal, type, size, attributes,
                    required, allow_zero, collating, default_value) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))");
                s.bindText(1, tableUtf8);
                s.bindText(2, cp::toUtf8(f.m_strName));
                s.bind(3, static_cast<std::int64_t>(i));
                s.bind(4, static_cast<std::int64_t>(f.m_nOrdinalPosition));
                s.bind(5, static_cast<std::int64_t>(f.m_nType));
                s.bind(6, static_cast<std::int64_t>(f.m_lSize));
                s.bind(7, static_cast<std::int64_t>(f.m_lAttributes));
                // An auto-increment field counts as required whatever the caller said.
                s.bind(8, static_cast<std::int64_t>(f.m_bRequired || (f.m_lAttributes & dbAutoIncrField)));
                s.bind(9, static_cast<std::int64_t>(f.m_bAllowZeroLength));
                s.bind(10, static_cast<std::int64_t>(f.m_lCollatingOrder));
                s.bindText(11, f.m_strDefaultValue);
                s.step();
            }
            for (const auto& ix : m_def->indexes) {
                const std::string ixUtf8 = cp::toUtf8(ix.info.m_strName);
                const std::string sqlName = "tv.ix." + tableUtf8 + "." + ixUtf8;
                // The row id column is unique and ordered by itself, so an index on that one field
                // needs no SQL index. It is still recorded below. The names are compared in the
                // code page, hence the conversion back.
                const bool onRowid = ix.fields.size() == 1 && jetSameName(ix.fields[0].m_strName, cp::fromUtf8(rowid));
                if (!onRowid) {
                    // Both lists grow in step: for fields A and B descending, cols is A, B DESC
                    // and cond is A IS NOT NULL AND B IS NOT NULL, apart from quoting.
                    std::string cols, cond;
                    for (const auto& f : ix.fields) {
                        const std::string col = quoteIdent(cp::toUtf8(f.m_strName));
                        cols += (cols.empty() ? "" : ", ") + col + (f.m_bDescending ? " DESC" : "");
                        cond += (cond.empty() ? "" : " AND ") + col + " IS NOT NULL";
                    }
                    std::string sql = std::string("CREATE ") +
                                      (ix.info.m_bPrimary || ix.info.m_bUnique ? "UNIQUE " : "") + "INDEX " +
                                      quoteIdent(sqlName) + " ON " + quoteIdent(tableUtf8) + " (" + cols + ")";
                    // Makes it a partial index: a row with a NULL in one of the fields is left out
                    // of it altogether.
                    if (ix.info.m_bIgnoreNulls)
                        sql += " WHERE " + cond;
                    conn.exec(sql);
                }
                Stmt s = conn.prepare(R"(INSERT INTO "tv.indexes"(tbl, name, sql_name, is_primary, is_unique,
                    clustered, ignore_nulls, required, is_foreign) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?))");
                s.bindText(1, tableUtf8);
                s.bindText(2, ixUtf8);
                s.bindText(3, sqlName);
                s.bind(4, static_cast<std::int64_t>(ix.info.m_bPrimary));
                // A primary index is recorded as unique, and further down as required, even if the
                // caller left those flags off.
                s.bind(5, static_cast<std::int64_t>(ix.info.m_bPrimary || ix.info.m_bUnique));
                s.bind(6, static_cast<std::int64_t>(ix.info.m_bClustered));
                s.bind(7, static_cast<std::int64_t>(ix.info.m_bIgnoreNulls));
                s.bind(8, static_cast<std::int64_t>(ix.info.m_bPrimary || ix.info.m_bRequired));
                s.bind(9, static_cast<std::int64_t>(ix.info.m_bForeign));
                s.step();
                for (size_t k = 0; k < ix.fields.size(); ++k) {
                    Stmt fs2 = conn.prepare(R"(INSERT INTO "tv.index_fields"(tbl, idx, position, field, descending)
                        VALUES (?, ?, ?, ?, ?))");
                    fs2.bindText(1, tableUtf8);
                    fs2.bindText(2, ixUtf8);
                    // The position keeps the order of the fields, which decides how a multi-field
                    // index sorts.
                    fs2.bind(3, static_cast<std::int64_t>(k));
                    fs2.bindText(4, cp::toUtf8(ix.fields[k].m_strName));
                    fs2.bind(5, static_cast<std::int64_t>(ix.fields[k].m_bDescending));
                    fs2.step();
                }
            }
        });
        // The reload comes after the commit and before the lookup, so that meta describes the
        // finished table. From then on the getters use it and further changes are refused.
        conn.reloadSchema();
        m_def->meta = conn.findTable(m_def->name);
        m_appended = true;
    });
}

std::string CDaoTableDef::GetName() const { return m_def ? m_def->name : std::string(); }

// The database can be closed while this definition is still open, so the connection is asked about
// that first.
bool CDaoTableDef::CanUpdate() const { return m_def && m_def->conn->isOpen() && m_def->conn->canUpdate(); }

short CDaoTableDef::GetFieldCount() const
{
    if (!m_def)
        return 0;
    return static_cast<short>(m_def->meta ? m_def->meta->fields.size() : m_def->fields.size());
}

void CDaoTableDef::GetFieldInfo(int index, CDaoFieldInfo& info) const
{
    guarded([&] {
        // Without a definition the count is 0 and each index is refused here, which is why m_def
        // can be used below without a test of its own.
        if (index < 0 || index >= GetFieldCount())
            throwDao(kItemNotFound, "Item not found in this collection.");
        // Before Append the field is given back as CreateField stored it, with size and position
        // already filled in.
        if (!m_def->meta) {
            info = m_def->fields[static_cast<size_t>(index)];
            return;
        }
        const FieldMeta& f = m_def->meta->fields[static_cast<size_t>(index)];
        info = {};
        info.m_strName = f.name;
        info.m_nType = f.type;
        info.m_lSize = f.size;
        info.m_lAttributes = f.attributes;
        info.m_nOrdinalPosition = f.ordinal;
        info.m_bRequired = f.required;
        info.m_bAllowZeroLength = f.allowZeroLength;
        info.m_lCollatingOrder = f.collating;
        info.m_strDefaultValue = f.defaultValue;
        info.m_strSourceField = f.name;
        info.m_strSourceTable = m_def->meta->name;
    });
}

short CDaoTableDef::GetIndexCount() const
{
    if (!m_def)
        return 0;
    return static_cast<short>(m_def->meta ? m_def->meta->indexes.size() : m_def->indexes.size());
}

void CDaoTableDef::GetIndexInfo(int index, CDaoIndexInfo& info, std::vector<CDaoIndexFieldInfo>& fields) const
{
    guarded([&] {
        if (index < 0 || index >= GetIndexCount())
            throwDao(kItemNotFound, "Item not found in this collection.");
        fields.clear();
        if (!m_def->meta) {
            const auto& ix = m_def->indexes[static_cast<size_t>(index)];
            // The pointer in this copy is null; it is set at the end, for both branches.
            info = ix.info;
            fields = ix.fields;
        } else {
            const IndexMeta& ix = m_def->meta->indexes[static_cast<size_t>(index)];
            info = {};
            info.m_strName = ix.name;
            info.m_bPrimary = ix.primary;
            info.m_bUnique = ix.unique;
            info.m_bClustered = ix.clustered;
            info.m_bIgnoreNulls = ix.ignoreNulls;
            info.m_bRequired = ix.required;
            info.m_bForeign = ix.foreign;
            // The stored index refers to its fields by number, which is turned back into a name
            // through the table's field list.
            for (const auto& [field, desc] : ix.fields)
                fields.push_back({m_def->meta->fields[static_cast<size_t>(field)].name, desc});
        }
        // The pointer leads into the caller's vector, so info is valid only while that vector
        // lives and is not resized. It must be set after the vector has been filled, since growing
        // can move the elements.
        info.m_pFieldInfos = fields.data();
        info.m_nFields = static_cast<short>(fields.size());
    });
}

} // namespace tv::dao
