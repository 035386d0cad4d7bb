/*
 * Decides whether a database file holds nothing but expected plain tables, by reading its schema
 * through a separate read-only SQLite connection. The first pass walks sqlite_master, refuses
 * unexpected object types and table names, and collects the tables found. The second pass compares
 * the columns of the collected tables with the caller's list. A failed open, prepare, bind or step
 * gives the same false as a forbidden object, so the caller learns no reason.
 */
#include "platform/dao/SourceCheck.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/RegularFile.h"

#include <sqlite3.h>

#include <cstdint>
#include <memory>

namespace tv::dao {

namespace {

constexpr int kMaxSchemaRows = 1000;

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;
using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

// Gives null when the SQL does not compile, for instance because the file is not a readable
// database; callers must test before stepping.
Statement prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
        return nullptr;
    return Statement(s);
}

std::string text(sqlite3_stmt* s, int column)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return p ? std::string(p, size_t(sqlite3_column_bytes(s, column))) : std::string();
}

// These names pass without being listed by the caller. The prefix sqlite_stat also covers numbered
// tables such as sqlite_stat1.
bool isBookkeeping(const std::string& name)
{
    return name.starts_with("tv.") || name == "sqlite_sequence" || name.starts_with("sqlite_stat");
}

} // namespace

bool isPlainTableFile(const std::filesystem::path& path, const AllowedTables& allowed)
{
    // SQLite would block on a FIFO and read a device without end: only a regular file is opened.
    std::uint64_t size = 0;
    if (os::checkRegularFile(path, UINT64_MAX, size) != os::FileCheck::Ok)
        return false;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite usually hands out a handle even when opening fails, so it is owned before rc is
    // looked at.
    Handle db(raw);
    if (rc != SQLITE_OK || sqlite3_exec(raw, "PRAGMA trusted_schema=OFF", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // The map points into the caller's sets instead of copying them, so allowed must outlive it.
    std::map<std::string, const std::set<std::string>*> tables; // UTF-8 name → allowed columns
    for (const auto& [name, columns] : allowed)
        tables[cp::toUtf8(name)] = &columns;
    Statement master = prepare(raw, "SELECT type, name, rootpage FROM sqlite_master");
    if (!master)
        return false;
    std::set<std::string> present;
    int rows = 0;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(master.get())) == SQLITE_ROW) {
        if (++rows > kMaxSchemaRows)
            return false;
        const std::string type = text(master.get(), 0), name = text(master.get(), 1);
        if (type == "table") {
            // A virtual table has no page of its own, however its SQL is spelled.
            if (sqlite3_column_int64(master.get(), 2) <= 0)
                return false;
            if (!isBookkeeping(name) && !tables.contains(name))
                return false;
            present.insert(name);
        } else if (type != "index" && type != "trigger") {
            return false; // a view, or anything else
        }
    }
    // The loop ends on an error as well as at the end of the rows. Only SQLITE_DONE proves that
    // the whole schema was seen.
    if (step != SQLITE_DONE)
        return false;
    for (const std::string& name : present) {
        const auto found = tables.find(name);
        // Only bookkeeping tables can be missing from the map here, as the first pass refused
        // other unknown names.
        if (found == tables.end())
            continue;
        std::set<std::string> columns;
        for (const std::string& c : *found->second)
            columns.insert(cp::toUtf8(c));
        // table_xinfo is used because table_info leaves hidden and generated columns out. The
        // table name goes in as a parameter, so its characters need no quoting.
        Statement info = prepare(raw, "SELECT name, hidden FROM pragma_table_xinfo(?)");
        if (!info || sqlite3_bind_text(info.get(), 1, name.c_str(), int(name.size()), SQLITE_TRANSIENT) != SQLITE_OK)
            return false;
        while ((step = sqlite3_step(info.get())) == SQLITE_ROW) {
            const std::string column = text(info.get(), 0);
            // Hidden column kinds 2 and 3 are generated columns, computed by the file's own expression.
            if (sqlite3_column_int(info.get(), 1) != 0 || (!columns.contains(column) && column != "tv.row"))
                return false;
        }
        if (step != SQLITE_DONE)
            return false;
    }
    return true;
}

} // namespace tv::dao
