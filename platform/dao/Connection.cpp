/*
 * Opens and closes the SQLite file behind a database object, holds its sharing lock, hands out
 * cached statements and keeps the table, field and index definitions read from the file's own
 * tables. For an existing file the constructor takes the lock, opens the handle and loads the
 * definitions; close() undoes this and may run twice. SQL goes through prepare(), whose Stmt frees
 * its cache entry at the end of its scope, or through exec(); failures leave both by way of
 * throwSqlite(). Definitions are replaced as a whole when the schema version moves, row id lists
 * when the data version does.
 */
#include "platform/dao/Connection.h"

#include "platform/codepage/CodePage.h"
#include "platform/dao/JetText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::dao {

namespace fs = std::filesystem;

namespace {
// Distinct statements kept prepared per connection; beyond this the idle ones are finalised.
constexpr size_t kMaxCachedStatements = 200;
} // namespace

// The position returned is what IndexMeta::fields stores, so the order of fields must not change
// once the indexes are read. -1 when no name matches.
int TableMeta::findField(std::string_view wanted) const
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (jetSameName(fields[i].name, wanted))
            return static_cast<int>(i);
    return -1;
}

int TableMeta::findIndex(std::string_view wanted) const
{
    for (size_t i = 0; i < indexes.size(); ++i)
        if (jetSameName(indexes[i].name, wanted))
            return static_cast<int>(i);
    return -1;
}

// Doubling an inner quote keeps it from ending the identifier: a"b becomes "a""b". SQLite cannot
// bind names as parameters, so they enter the SQL text this way.
std::string quoteIdent(std::string_view utf8)
{
    std::string out = "\"";
    for (char c : utf8) {
        out += c;
        if (c == '"')
            out += '"';
    }
    out += '"';
    return out;
}

// Takes UTF-8 and stores code page 932. A pointer is thrown, so a handler must catch
// CDaoException*; one for a value or reference does not see it.
void throwDao(long code, std::string description) { throw new CDaoException(code, cp::fromUtf8(description)); }

void throwSqlite(sqlite3* db, int rc)
{
    // Without a handle, as after a failed open, there is only the general text for rc.
    const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // The digits after the prefix are the error code: "tv:3201" gives kRelatedRecordRequired. This
    // stands before the switch because a trigger's RAISE arrives as SQLITE_CONSTRAINT and would
    // end there as kEngineError.
    if (std::strncmp(msg, "tv:", 3) == 0) // raised by a relation trigger
        throwDao(std::atol(msg + 3), msg);
    // The low byte is the primary code: SQLITE_CONSTRAINT_UNIQUE, 2067, gives 19,
    // SQLITE_CONSTRAINT. The cases need no break, as each one throws.
    switch (rc & 0xff) {
    case SQLITE_NOMEM:
        throw CMemoryException::instance();
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        throwDao(kLocked, "Could not update; currently locked by another session.");
    case SQLITE_READONLY:
        throwDao(kReadOnly, "Cannot update. Database or object is read-only.");
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        throwDao(kNotADatabase, "Unrecognized database format.");
    case SQLITE_CANTOPEN:
        throwDao(kFileNotFound, "Couldn't find file.");
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY)
            throwDao(kDuplicateKey, "The changes you requested were not successful because they would create "
                                    "duplicate values in the index.");
        throwDao(kEngineError, msg);
    default:
        throwDao(kEngineError, msg);
    }
}

// ---- Statements -------------------------------------------------------------------------------------

Stmt::~Stmt()
{
    // The reset ends the statement's hold on the file, and clearing the bindings keeps old values
    // out of the next use; only then is the entry marked free. The flag lies in the connection's
    // cache, so a Stmt must be gone before close() runs.
    sqlite3_reset(m_s);
    sqlite3_clear_bindings(m_s);
    *m_inUse = false;
}

void Stmt::bind(int i, std::int64_t v) { sqlite3_bind_int64(m_s, i, v); }
void Stmt::bind(int i, double v) { sqlite3_bind_double(m_s, i, v); }
void Stmt::bindText(int i, std::string_view bytes)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before
    // step().
    sqlite3_bind_text(m_s, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}
void Stmt::bindNull(int i) { sqlite3_bind_null(m_s, i); }

bool Stmt::step()
{
    const int rc = sqlite3_step(m_s);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The extended code lets throwSqlite tell a duplicate key from other constraints; rc stands in
    // when the handle reports none.
    const int ext = sqlite3_extended_errcode(m_db);
    sqlite3_reset(m_s);
    throwSqlite(m_db, ext ? ext : rc);
}

// ---- SQLite functions -------------------------------------------------------------------------------

namespace {

// The text is fetched before its length because fetching may convert the value. The view is good
// only during the function call.
std::string_view textOf(sqlite3_value* v)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return {p ? p : "", static_cast<size_t>(sqlite3_value_bytes(v))};
}

void freePattern(void* p) { delete static_cast<LikePattern*>(p); }

// tvlike(text, pattern): 1 or 0, Null when either is Null.
void likeFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // SQLite keeps this data with a pattern argument that is constant for the statement, so a scan
    // parses the pattern once and not again for each row.
    auto* pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 1));
    if (!pattern) {
        // An exception here would have to pass through SQLite's C code, so a failed allocation
        // becomes SQLITE_NOMEM, which throwSqlite turns into a CMemoryException.
        auto* fresh = new (std::nothrow) LikePattern;
        if (!fresh) {
            sqlite3_result_error_nomem(ctx);
            return;
        }
        // A pattern that cannot be parsed matches nothing and raises no error.
        if (!fresh->parse(textOf(argv[1]))) {
            delete fresh;
            sqlite3_result_int(ctx, 0);
            return;
        }
        pattern = fresh;
        // From here SQLite owns the pattern and frees it with freePattern.
        sqlite3_set_auxdata(ctx, 1, fresh, freePattern);
        // set_auxdata may have deleted it already when the argument is not constant
        pattern = static_cast<LikePattern*>(sqlite3_get_auxdata(ctx, 1));
        if (!pattern) {
            LikePattern once;
            sqlite3_result_int(ctx, once.parse(textOf(argv[1])) && once.matches(textOf(argv[0])) ? 1 : 0);
            return;
        }
    }
    sqlite3_result_int(ctx, pattern->matches(textOf(argv[0])) ? 1 : 0);
}

// An empty XDG_RUNTIME_DIR counts as unset. /tmp is shared by all users, so the fallback carries
// the user id: user 1000 gets /tmp/tavrel-dao-1000.
fs::path lockFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return fs::path(runtime) / "tavrel-dao";
    return fs::path("/tmp") / ("tavrel-dao-" + std::to_string(::getuid()));
}

} // namespace

sqlite3* openHandle(const fs::path& path, int flags)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed.
        // That is why the error is then built from rc alone.
        sqlite3_close(db);
        if (rc == SQLITE_CANTOPEN)
            throwDao(kFileNotFound, "Couldn't find file '" + path.string() + "'.");
        throwSqlite(nullptr, rc);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // The collation and the function belong to the handle, not to the file, so they are registered
    // at each opening; SQL naming TVJET fails on a handle without it.
    sqlite3_create_collation_v2(db, "TVJET", SQLITE_UTF8, nullptr, jetCollation, nullptr);
    sqlite3_create_function_v2(db, "tvlike", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr,
                               nullptr, nullptr);
    return db;
}

int lockDatabaseFile(const fs::path& path, bool exclusive)
{
    // stat follows symbolic links, so two paths to one file lead to the same lock: device 2049 and
    // inode 77 give "2049-77.lock".
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throwDao(kFileNotFound, "Couldn't find file '" + path.string() + "'.");
    const fs::path folder = lockFolder();
    ::mkdir(folder.c_str(), 0700);
    struct stat dir {};
    // The result of mkdir is not used, since the folder may be there already; this check decides.
    // lstat does not follow a symbolic link, so a link in the folder's place is refused.
    if (::lstat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode) || dir.st_uid != ::getuid())
        throwDao(kEngineError, "The lock folder '" + folder.string() + "' is missing or not the user's own.");
    const fs::path lockPath = folder / (std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
                                        std::to_string(static_cast<unsigned long long>(st.st_ino)) + ".lock");
    // O_CLOEXEC matters for the lock: a program started from here would otherwise inherit the
    // descriptor and keep the lock after close().
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throwDao(kEngineError, "Cannot create the lock file '" + lockPath.string() + "'.");
    // LOCK_NB fails at once instead of waiting. The lock belongs to this opening of the lock file,
    // so an exclusive and a shared connection within one process exclude each other too.
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        ::close(fd);
        throwDao(kFileInUse, "Could not use '" + path.string() + "'; file already in use.");
    }
    return fd;
}

// ---- Connection -------------------------------------------------------------------------------------

namespace {

// The dot is part of each name, hence the quotes; unquoted, tv would be read as a database name.
// reloadSchema() takes "tv.tables" as the sign that a file is a store.
const char* kMetaSchema = R"sql(
CREATE TABLE "tv.tables"(name TEXT PRIMARY KEY, attributes INTEGER NOT NULL, rowid_column TEXT NOT NULL);
CREATE TABLE "tv.fields"(tbl TEXT NOT NULL, name TEXT NOT NULL, position INTEGER NOT NULL,
  ordinal INTEGER NOT NULL, type INTEGER NOT NULL, size INTEGER NOT NULL, attributes INTEGER NOT NULL,
  required INTEGER NOT NULL, allow_zero INTEGER NOT NULL, collating INTEGER NOT NULL, default_value BLOB,
  PRIMARY KEY(tbl, name));
CREATE TABLE "tv.indexes"(tbl TEXT NOT NULL, name TEXT NOT NULL, sql_name TEXT NOT NULL,
  is_primary INTEGER NOT NULL, is_unique INTEGER NOT NULL, clustered INTEGER NOT NULL,
  ignore_nulls INTEGER NOT NULL, required INTEGER NOT NULL, is_foreign INTEGER NOT NULL,
  PRIMARY KEY(tbl, name));
CREATE TABLE "tv.index_fields"(tbl TEXT NOT NULL, idx TEXT NOT NULL, position INTEGER NOT NULL,
  field TEXT NOT NULL, descending INTEGER NOT NULL, PRIMARY KEY(tbl, idx, position));
)sql";

std::string columnText(sqlite3_stmt* s, int i)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    return {p ? p : "", static_cast<size_t>(sqlite3_column_bytes(s, i))};
}

} // namespace

Connection::Connection(const fs::path& p, bool create, bool exclusive, bool ro) : path(p), readOnly(ro)
{
    if (create) {
        std::error_code ec;
        if (fs::exists(p, ec))
            throwDao(kDatabaseExists, "Database '" + p.string() + "' already exists.");
        db = openHandle(p, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        try {
            exec("PRAGMA journal_mode=DELETE");
            exec("PRAGMA synchronous=FULL");
            // One transaction, so the file gets all the definition tables or none.
            transaction([&] { exec(kMetaSchema); });
            // The lock comes after the tables here because it is named after the file's inode,
            // which needs the file to exist.
            lockFd = lockDatabaseFile(p, exclusive);
        } catch (...) {
            // A constructor that throws gets no destructor call, so the handle and lock are
            // released by hand before the unfinished file is removed.
            close();
            std::filesystem::remove(p, ec);
            throw;
        }
        // No definitions are loaded yet; -1 makes the first tables() call read them.
        m_schemaVersion = -1;
        return;
    }

    std::error_code ec;
    if (!fs::is_regular_file(p, ec))
        throwDao(kFileNotFound, "Couldn't find file '" + p.string() + "'.");
    // Taken before SQLite opens the file, so a file in use elsewhere is refused untouched.
    lockFd = lockDatabaseFile(p, exclusive);
    try {
        if (::access(p.c_str(), W_OK) != 0)
            readOnly = true;
        db = openHandle(p, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
        if (readOnly)
            exec("PRAGMA trusted_schema=OFF"); // a file opened only to be read may come from outside
        else
            exec("PRAGMA journal_mode=DELETE");
        exec("PRAGMA synchronous=FULL");
        // Up to 32 MiB of pages, enough for the whole row table of a store of 100,000 mails: a walk
        // in another order than the table's (by date or subject) would otherwise read most pages again.
        exec("PRAGMA cache_size=-32768");
        reloadSchema();
    } catch (...) {
        // The statements cached so far go first: with one left, the handle would stay open.
        close();
        throw;
    }
}

Connection::~Connection() { close(); }

// Statements are finalised before the handle closes, and the lock goes last, so whoever gets it
// exclusively finds no handle of this connection open. The reset members make a second call do
// nothing.
void Connection::close()
{
    for (auto& [sql, c] : m_cache)
        sqlite3_finalize(c.stmt);
    m_cache.clear();
    m_tableKeys.clear();
    if (db)
        sqlite3_close(db);
    db = nullptr;
    if (lockFd >= 0)
        ::close(lockFd);
    lockFd = -1;
}

// prepare() and exec() use db without this test, so it belongs before them.
void Connection::checkOpen() const
{
    if (!db)
        throwDao(kObjectClosed, "Object invalid or no longer set.");
}

// The cache key is the exact SQL text. Values should be bound, since a value written into the text
// makes a new entry each time.
Stmt Connection::prepare(const std::string& sql)
{
    auto it = m_cache.find(sql);
    if (it == m_cache.end()) {
        // At the limit all idle statements go at once. Those in use stay, as a Stmt still points
        // at them, so the cache can grow past the limit.
        if (m_cache.size() >= kMaxCachedStatements) {
            for (auto c = m_cache.begin(); c != m_cache.end();) {
                if (c->second.inUse) {
                    ++c;
                } else {
                    sqlite3_finalize(c->second.stmt);
                    c = m_cache.erase(c);
                }
            }
        }
        sqlite3_stmt* s = nullptr;
        const int rc =
            sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr);
        if (rc != SQLITE_OK)
            throwSqlite(db, sqlite3_extended_errcode(db));
        // Added only after a successful prepare, so bad SQL leaves no entry. An unordered_map
        // keeps its elements in place when it grows, so the inUse pointers held by living Stmts
        // stay good.
        it = m_cache.emplace(sql, Cached{s, false}).first;
    }
    // Two users of one statement would share its position and bindings, so code must let the first
    // Stmt go before preparing the same SQL again.
    if (it->second.inUse)
        throwDao(kEngineError, "Statement already in use.");
    return Stmt(db, it->second.stmt, &it->second.inUse);
}

std::shared_ptr<const std::vector<std::int64_t>> Connection::tableKeys(const TableMeta& table)
{
    std::int64_t version = 0;
    {
        // data_version moves when another connection commits. It is read before the row ids, so a
        // commit in between leaves the older number stored and the next call builds the list
        // again.
        Stmt s = prepare("PRAGMA data_version");
        if (s.step())
            version = sqlite3_column_int64(s.get(), 0);
    }
    // The number does not tell which table changed, so every list is dropped. Recordsets holding
    // one keep it through their shared pointer.
    if (version != m_dataVersion) {
        m_tableKeys.clear();
        m_dataVersion = version;
    }
    // If the query below throws, the entry stays null and the next call tries again.
    auto& keys = m_tableKeys[table.sqlName];
    if (!keys) {
        auto fresh = std::make_shared<std::vector<std::int64_t>>();
        Stmt s = prepare("SELECT " + table.rowidSql + " FROM " + table.sqlName + " ORDER BY " + table.rowidSql);
        while (s.step())
            fresh->push_back(sqlite3_column_int64(s.get(), 0));
        keys = std::move(fresh);
    }
    return keys;
}

// data_version does not move for this connection's own commits, so tableKeys() cannot notice them;
// without this call it would go on handing out the old list.
void Connection::tableChanged(const TableMeta* table)
{
    if (table)
        m_tableKeys.erase(table->sqlName);
    else
        m_tableKeys.clear();
}

bool Connection::fileVersion(FileVersion& out) const
{
    // Reading through SQLite's own file object avoids a second descriptor, whose closing would
    // drop the POSIX locks this process holds on the file.
    sqlite3_file* file = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
        !file->pMethods)
        return false;
    // Bytes 16 to 27: page size, write and read versions (2 in a write-ahead log), …, change counter.
    if (file->pMethods->xRead(file, out.data(), static_cast<int>(out.size()), 16) != SQLITE_OK)
        return false;
    // out starts at byte 16, so out[2] and out[3] are bytes 18 and 19, the write and read
    // versions.
    return out[2] != 2 && out[3] != 2;
}

// Runs all statements in the text, uncached, as the transaction over kMetaSchema needs.
void Connection::exec(const std::string& sql)
{
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throwSqlite(db, sqlite3_extended_errcode(db));
}

void Connection::reloadSchema()
{
    {
        Stmt s = prepare(R"(SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tv.tables')");
        if (!s.step() || sqlite3_column_int(s.get(), 0) != 1)
            throwDao(kNotADatabase, "Unrecognized database format '" + path.string() + "'.");
    }
    // Read before the definitions: a change made meanwhile leaves the older number stored, so the
    // next tables() call loads again.
    int version = 0;
    {
        Stmt s = prepare("PRAGMA schema_version");
        if (s.step())
            version = sqlite3_column_int(s.get(), 0);
    }
    std::vector<std::shared_ptr<const TableMeta>> tables;
    {
        Stmt t = prepare(R"(SELECT name, attributes, rowid_column FROM "tv.tables" ORDER BY rowid)");
        while (t.step()) {
            auto meta = std::make_shared<TableMeta>();
            const std::string utf8 = columnText(t.get(), 0);
            meta->name = cp::fromUtf8(utf8);
            meta->sqlName = quoteIdent(utf8);
            meta->attributes = static_cast<long>(sqlite3_column_int64(t.get(), 1));
            meta->rowidSql = quoteIdent(columnText(t.get(), 2));
            tables.push_back(meta);
        }
    }
    for (auto& shared : tables) {
        // The cast is allowed because the objects were created above as non-const TableMeta.
        // Nobody else sees them until they reach m_tables.
        auto* meta = const_cast<TableMeta*>(shared.get());
        const std::string tableUtf8 = cp::toUtf8(meta->name);
        {
            Stmt f = prepare(R"(SELECT name, ordinal, type, size, attributes, required, allow_zero, collating,
                default_value FROM "tv.fields" WHERE tbl = ? ORDER BY ordinal, position)");
            f.bindText(1, tableUtf8);
            while (f.step()) {
                FieldMeta fm;
                const std::string utf8 = columnText(f.get(), 0);
                fm.name = cp::fromUtf8(utf8);
                fm.sqlName = quoteIdent(utf8);
                fm.ordinal = static_cast<short>(sqlite3_column_int(f.get(), 1));
                fm.type = static_cast<short>(sqlite3_column_int(f.get(), 2));
                fm.size = static_cast<long>(sqlite3_column_int64(f.get(), 3));
                fm.attributes = static_cast<long>(sqlite3_column_int64(f.get(), 4));
                fm.required = sqlite3_column_int(f.get(), 5) != 0;
                fm.allowZeroLength = sqlite3_column_int(f.get(), 6) != 0;
                fm.collating = static_cast<long>(sqlite3_column_int64(f.get(), 7));
                fm.defaultValue = columnText(f.get(), 8);
                meta->fields.push_back(std::move(fm));
            }
        }
        // Indexes come after the fields, since their columns are looked up in meta->fields.
        Stmt ix = prepare(R"(SELECT name, sql_name, is_primary, is_unique, clustered, ignore_nulls, required,
            is_foreign FROM "tv.indexes" WHERE tbl = ? ORDER BY rowid)");
        ix.bindText(1, tableUtf8);
        while (ix.step()) {
            IndexMeta im;
            const std::string utf8 = columnText(ix.get(), 0);
            im.name = cp::fromUtf8(utf8);
            im.sqlName = quoteIdent(columnText(ix.get(), 1));
            im.primary = sqlite3_column_int(ix.get(), 2) != 0;
            im.unique = sqlite3_column_int(ix.get(), 3) != 0;
            im.clustered = sqlite3_column_int(ix.get(), 4) != 0;
            im.ignoreNulls = sqlite3_column_int(ix.get(), 5) != 0;
            im.required = sqlite3_column_int(ix.get(), 6) != 0;
            im.foreign = sqlite3_column_int(ix.get(), 7) != 0;
            // fl lives for one index only; if it lasted longer, prepare() would refuse the same
            // SQL in the next round.
            Stmt fl = prepare(
                R"(SELECT field, descending FROM "tv.index_fields" WHERE tbl = ? AND idx = ? ORDER BY position)");
            fl.bindText(1, tableUtf8);
            fl.bindText(2, utf8);
            while (fl.step()) {
                const int field = meta->findField(cp::fromUtf8(columnText(fl.get(), 0)));
                // A column that matches no field is left out of the index's list.
                if (field >= 0)
                    im.fields.emplace_back(field, sqlite3_column_int(fl.get(), 1) != 0);
            }
            meta->indexes.push_back(std::move(im));
        }
    }
    // Replaced only at the end, so a failure on the way keeps the old definitions. Holders of an
    // old TableMeta keep it alive.
    m_tables = std::move(tables);
    m_schemaVersion = version;
}

// The reference is to m_tables itself, whose content the next reload replaces; copy the shared
// pointers to keep a table longer.
const std::vector<std::shared_ptr<const TableMeta>>& Connection::tables()
{
    int version = 0;
    {
        // The inner block frees this statement before reloadSchema() prepares the same SQL, which
        // would otherwise fail as already in use.
        Stmt s = prepare("PRAGMA schema_version");
        if (s.step())
            version = sqlite3_column_int(s.get(), 0);
    }
    if (version != m_schemaVersion)
        reloadSchema();
    return m_tables;
}

std::shared_ptr<const TableMeta> Connection::findTable(std::string_view cp932Name)
{
    // The list in memory is tried first without a query; the schema version is looked at only
    // after a miss.
    for (auto& t : m_tables)
        if (jetSameName(t->name, cp932Name))
            return t;
    for (auto& t : tables()) // another connection may have added it
        if (jetSameName(t->name, cp932Name))
            return t;
    return nullptr;
}

std::shared_ptr<const TableMeta> Connection::table(std::string_view cp932Name)
{
    auto t = findTable(cp932Name);
    if (!t)
        throwDao(kUnknownTable, "Cannot find the table '" + cp::toUtf8(cp932Name) + "'.");
    return t;
}

} // namespace tv::dao
