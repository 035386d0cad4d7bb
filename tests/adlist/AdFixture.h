/*
 * Gives each test a freshly made address book plus short ways to fill it and read it back. SetUp
 * creates the file at path and leaves it open in book; add, rows and recNos all work through that
 * open connection. countRowsOf opens the file a second time, so it reports what the file holds
 * independently of book. Texts are given in UTF-8 and pass through sj before they enter a row.
 */
#pragma once
// A new address book made from the shipped template in the test's own folder.

#include "adlist/AddressDatabase.h"
#include "adlist/AddressNames.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "tests/support/TestEnv.h"

#include <string>
#include <vector>

namespace tv::test {

using tv::cp::sj;
using namespace tv::dao;

inline std::string shippedTemplate() { return tv::os::fromFsPath(productDir() / "MlAddres.tpl"); }

// An entry from UTF-8 texts.
inline AddressRow entry(const char* yomi, const char* name = "", const char* mail = "", const char* note1 = "")
{
    AddressRow row{};
    SetAdText(row.Yomi, sj(yomi));
    SetAdText(row.Name, sj(name));
    SetAdText(row.Address, sj(mail));
    SetAdText(row.Note1, sj(note1));
    return row;
}

class AdTest : public TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        path = tv::os::fromFsPath(root() / "book.mdb");
        ASSERT_EQ(CAddressDatabase().CreateFromTemplate(shippedTemplate().c_str(), path.c_str()), AD_OK);
        ASSERT_EQ(book.Open(path.c_str()), AD_OK);
    }

    int add(AddressRow row)
    {
        // AddEntry puts the new number into this local copy, so the caller's row keeps its old
        // RecNo.
        EXPECT_EQ(book.AddEntry(row), AD_OK);
        return row.RecNo;
    }

    std::vector<AddressRow> rows(int group = 0)
    {
        AddressRow* raw = nullptr;
        int count = -1;
        EXPECT_EQ(book.ReadRows(raw, count, group), AD_OK);
        std::vector<AddressRow> out(raw, raw + count);
        // The rows are copied into out first, because this releases the array ReadRows handed
        // over.
        CAddressDatabase::FreeRows(raw);
        return out;
    }

    std::vector<int> recNos(int group = 0)
    {
        std::vector<int> out;
        for (const AddressRow& r : rows(group))
            out.push_back(r.RecNo);
        return out;
    }

    std::string path;
    CAddressDatabase book;
};

// Rows of a table of the file at path (optionally only those of one record number), read through a
// connection of its own.
inline int countRowsOf(const std::string& path, const std::string& table, int recNo = 0)
{
    CDaoDatabase db;
    db.Open(tv::os::toFsPath(path));
    CDaoRecordset rs(&db);
    const std::string& key = AdNames().recNo;
    rs.Open(dbOpenDynaset, recNo ? "SELECT [" + table + "].* FROM [" + table + "] WHERE ((" + table + "." + key +
                                       ")=" + std::to_string(recNo) + ")"
                                 : table);
    if (rs.IsBOF() && rs.IsEOF())
        return 0;
    // A dynaset counts just the records visited so far, so the cursor must reach the end before
    // the count is read.
    rs.MoveLast();
    return static_cast<int>(rs.GetRecordCount());
}

} // namespace tv::test
