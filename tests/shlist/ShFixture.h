#pragma once
// An address book in the data folder (where the settings point by default) with three people, and
// helpers to look at and sabotage its shortcut table.

#include "adlist/AddressDatabase.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "shlist/ShortcutStore.h"
#include "tests/support/TestEnv.h"

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

namespace tv::test {

using tv::cp::sj;
using Rows = std::vector<std::pair<int, int>>; // {shortcut number, record number} of the set numbers

// People of the book: record numbers 1, 2, 3.
struct Person {
    const char *yomi, *name, *mail;
};
inline constexpr Person kPeople[] = {{"さとう", "佐藤", "sato@example.jp"},
                                     {"すずき", "鈴木", "suzuki@example.jp"},
                                     {"たなか", "田中", "tanaka@example.jp"}};

inline std::string makeBook()
{
    const std::string path = tv::os::fromFsPath(tv::os::dataDir() / "MlAddres.mdb");
    const std::string tpl = tv::os::fromFsPath(productDir() / "MlAddres.tpl");
    EXPECT_EQ(CAddressDatabase().CreateFromTemplate(tpl.c_str(), path.c_str()), AD_OK);
    CAddressDatabase db;
    EXPECT_EQ(db.Open(path.c_str()), AD_OK);
    for (const Person& p : kPeople) {
        AddressRow row{};
        SetAdText(row.Yomi, sj(p.yomi));
        SetAdText(row.Name, sj(p.name));
        SetAdText(row.Address, sj(p.mail));
        EXPECT_EQ(db.AddEntry(row), AD_OK);
    }
    return path;
}

inline int writeRows(const std::string& path, const Rows& rows)
{
    CAddressDatabase db;
    if (int rc = db.Open(path.c_str()))
        return rc;
    ShortcutPair pairs[kShortcutCount];
    for (int i = 0; i < kShortcutCount; ++i)
        pairs[i] = {i + 1, 0};
    for (const auto& [number, recNo] : rows)
        pairs[number - 1].recNo = recNo;
    return WriteShortcuts(db, pairs, kShortcutCount);
}

inline Rows tableRows(const std::string& path)
{
    CAddressDatabase db;
    EXPECT_EQ(db.Open(path.c_str()), AD_OK);
    ShortcutPair pairs[kShortcutCount];
    EXPECT_EQ(ReadShortcuts(db, pairs, kShortcutCount), AD_OK);
    Rows rows;
    for (const ShortcutPair& p : pairs)
        if (p.recNo != 0)
            rows.emplace_back(p.number, p.recNo);
    return rows;
}

// From now on the file refuses a shortcut row for number (as a full disk or a broken file would).
inline void refuseShortcutRow(const std::string& path, int number)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(tv::os::toFsPath(path).c_str(), &db), SQLITE_OK);
    const std::string sql =
        "CREATE TRIGGER refuse BEFORE INSERT ON \"ショートカット登録\" WHEN NEW.\"ショートカット番号\" = " +
        std::to_string(number) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;";
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

} // namespace tv::test
