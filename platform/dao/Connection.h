#pragma once
// Internal: one SQLite connection with the Jet schema read from the file's own field tables.

#include "platform/dao/Dao.h"

#include <sqlite3.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tv::dao {

struct FieldMeta {
    std::string name;    // code page 932
    std::string sqlName; // quoted UTF-8 identifier
    short type = 0;
    long size = 0;
    long attributes = 0;
    short ordinal = 0;
    bool required = false;
    bool allowZeroLength = false;
    long collating = 0;
    std::string defaultValue; // code page 932

    bool autoIncrement() const { return (attributes & dbAutoIncrField) != 0; }
    bool isText() const { return type == dbText || type == dbMemo; }
};

struct IndexMeta {
    std::string name;
    std::string sqlName;                      // quoted
    std::vector<std::pair<int, bool>> fields; // field index, descending
    bool primary = false, unique = false, clustered = false, ignoreNulls = false, required = false, foreign = false;
};

struct TableMeta {
    std::string name;
    std::string sqlName;  // quoted
    std::string rowidSql; // quoted name of the INTEGER PRIMARY KEY column
    long attributes = 0;
    std::vector<FieldMeta> fields; // in ordinal order
    std::vector<IndexMeta> indexes;

    int findField(std::string_view wanted) const;
    int findIndex(std::string_view wanted) const;
};

// Quotes a UTF-8 identifier for SQLite.
std::string quoteIdent(std::string_view utf8);
// Throws the CDaoException for an SQLite result code.
[[noreturn]] void throwSqlite(sqlite3* db, int rc);
[[noreturn]] void throwDao(long code, std::string description);

// A prepared statement from the connection's cache, reset and unbound when it goes out of scope, so no
// statement stays active between calls.
class Stmt {
public:
    Stmt(sqlite3* db, sqlite3_stmt* s, bool* inUse) : m_db(db), m_s(s), m_inUse(inUse) { *m_inUse = true; }
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    void bind(int i, std::int64_t v);
    void bind(int i, double v);
    void bindText(int i, std::string_view bytes);
    void bindNull(int i);
    // True while a row is available; throws on error.
    bool step();
    sqlite3_stmt* get() const { return m_s; }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_s;
    bool* m_inUse;
};

struct Connection {
    Connection(const std::filesystem::path& path, bool create, bool exclusive, bool readOnly);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Stmt prepare(const std::string& sql);
    void exec(const std::string& sql);
    // Runs fn inside BEGIN IMMEDIATE … COMMIT, rolling back when it throws.
    template <class F>
    void transaction(F&& fn);

    // The table of that name, reading the schema again when another connection changed it; null when
    // there is none.
    std::shared_ptr<const TableMeta> findTable(std::string_view cp932Name);
    std::shared_ptr<const TableMeta> table(std::string_view cp932Name); // throws kUnknownTable
    const std::vector<std::shared_ptr<const TableMeta>>& tables();
    void reloadSchema();
    bool canUpdate() const { return !readOnly; }
    // Closes the handle and releases the lock; objects still holding the connection fail with kObjectClosed.
    void close();
    bool isOpen() const { return db != nullptr; }
    void checkOpen() const;

    // The row ids of a table in table order, shared by the table-type recordsets of this connection
    // until the table changes (here or, seen through data_version, in another connection).
    std::shared_ptr<const std::vector<std::int64_t>> tableKeys(const TableMeta& table);
    // Rows were added to the table, or deleted anywhere (null: relations may cascade).
    void tableChanged(const TableMeta* table);
    // The bytes of the file's header that change with every committed write of any connection (the
    // change counter and the journal mode), read without a lock; false when they cannot be read or the
    // file keeps a write-ahead log (whose commits leave them as they are).
    using FileVersion = std::array<unsigned char, 12>;
    bool fileVersion(FileVersion& out) const;

    sqlite3* db = nullptr;
    std::filesystem::path path;
    bool readOnly = false;
    int lockFd = -1;

private:
    std::vector<std::shared_ptr<const TableMeta>> m_tables;
    int m_schemaVersion = -1;
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    std::unordered_map<std::string, Cached> m_cache;
    std::unordered_map<std::string, std::shared_ptr<const std::vector<std::int64_t>>> m_tableKeys;
    std::int64_t m_dataVersion = -1;
};

template <class F>
void Connection::transaction(F&& fn)
{
    // Inside a transaction of the caller (BeginTrans) the work becomes a savepoint of it.
    const bool nested = db && sqlite3_get_autocommit(db) == 0;
    exec(nested ? "SAVEPOINT \"tv.nested\"" : "BEGIN IMMEDIATE");
    try {
        fn();
    } catch (...) {
        sqlite3_exec(db, nested ? "ROLLBACK TO \"tv.nested\"; RELEASE \"tv.nested\"" : "ROLLBACK", nullptr, nullptr,
                     nullptr);
        throw;
    }
    exec(nested ? "RELEASE \"tv.nested\"" : "COMMIT");
}

// Relations as documented in the file ("tv.relations"), enforced or not; the triggers of enforced ones
// are made by CDaoDatabase::CreateRelation.
bool relationExists(Connection& conn, std::string_view cp932Name);
void recordRelation(Connection& conn, const CDaoRelationInfo& info);

// Opens a plain SQLite handle with the collation and Like function registered.
sqlite3* openHandle(const std::filesystem::path& path, int flags);
// Takes the sharing lock of a database file: shared, or exclusive. Returns the lock's descriptor;
// throws kFileInUse when it is held the other way.
int lockDatabaseFile(const std::filesystem::path& path, bool exclusive);

// Runs fn, turning std::bad_alloc into CMemoryException*.
template <class F>
auto guarded(F&& fn) -> decltype(fn())
{
    try {
        return fn();
    } catch (const std::bad_alloc&) {
        throw CMemoryException::instance();
    }
}

} // namespace tv::dao
