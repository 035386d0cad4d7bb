// The check of a database file from outside before it is opened as a database.
#include "tests/platform/DaoFixture.h"

#include "platform/dao/SourceCheck.h"

#include <filesystem>

#include <sqlite3.h>
#include <sys/stat.h>

namespace tv::test {
namespace {

namespace fs = std::filesystem;

class SourceCheck : public TavrelTest {};

TEST_F(SourceCheck, OnlyRegularFilesOfPlainTablesPass)
{
    const AllowedTables allowed = {{"t", {"a"}},
                                   {"v",
                                    {"name", "path", "pageno", "pagetype", "ncell", "payload", "unused", "mx_payload",
                                     "pgoffset", "pgsize", "schema", "aggregate"}}};
    const struct {
        const char* name;
        const char* sql;
        bool plain;
    } cases[] = {
        {"plain.db", "CREATE TABLE t(a)", true},
        // A virtual table is refused however its SQL is spelled.
        {"virtual.db", "CREATE  VIRTUAL TABLE v USING dbstat", false},
        {"comment.db", "CREATE /* x */ VIRTUAL TABLE v USING dbstat", false},
    };
    for (const auto& c : cases) {
        const fs::path file = root() / c.name;
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK) << c.name;
        sqlite3_close(db);
        EXPECT_EQ(tv::dao::isPlainTableFile(file, allowed), c.plain) << c.name;
    }
    // A FIFO or a device is refused at once, before SQLite could block on it or read it without end.
    const fs::path fifo = root() / "pipe.db";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& file : {fifo, fs::path("/dev/zero")})
        EXPECT_FALSE(tv::dao::isPlainTableFile(file, allowed)) << file;
}

} // namespace
} // namespace tv::test
