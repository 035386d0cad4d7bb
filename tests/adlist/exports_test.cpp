// The address exports of TvAdList.so, called as other modules call them: the book of the settings is
// opened, read and closed by every call.

#include "AdFixture.h"

#include "adlist/AddressTemplate.h"
#include "platform/os/Folders.h"
#include "platform/os/Module.h"
#include "shared/AddressRec.h"

#include <cstring>
#include <filesystem>

namespace tv::test {
namespace {

namespace fs = std::filesystem;

// The exports are looked up by name in the loaded module, so a renamed or dropped export fails in
// SetUp and the test body does not run.
class AdExportsTest : public TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        module = tv::os::loadModule("TvAdList");
        ASSERT_NE(module, nullptr);
        getAddressData = reinterpret_cast<GetAddressDataFn>(tv::os::moduleSymbol(module, "GetAddressData"));
        getGroupAddressData =
            reinterpret_cast<GetGroupAddressDataFn>(tv::os::moduleSymbol(module, "GetGroupAddressData"));
        getGroupName = reinterpret_cast<GetGroupNameFn>(tv::os::moduleSymbol(module, "GetGroupName"));
        ASSERT_TRUE(getAddressData && getGroupAddressData && getGroupName);
        // The default book: "MlAddres.mdb" in the data folder.
        path = tv::os::fromFsPath(tv::os::dataDir() / "MlAddres.mdb");
    }

    // Builds the book that the expected numbers below rest on. Entries get record numbers 1 to 4
    // in the order they are added, so 佐藤 is records 1, 2 and 4, and 鈴木 is record 3.
    void makeBook()
    {
        ASSERT_EQ(CAddressDatabase().CreateFromTemplate(shippedTemplate().c_str(), path.c_str()), AD_OK);
        CAddressDatabase book;
        ASSERT_EQ(book.Open(path.c_str()), AD_OK);
        for (const auto& [yomi, name, mail] : {std::tuple{"さとう", "佐藤", "a@example.jp"},
                                               {"さとう", "佐藤", "b@example.jp"},
                                               {"すずき", "鈴木", "Sato@example.jp"},
                                               {"さとう", "佐藤", "c@example.jp"}}) {
            AddressRow row = entry(yomi, name, mail);
            ASSERT_EQ(book.AddEntry(row), AD_OK);
        }
        // Record 2 alone gets an access date, which lets the tests tell a stamped record from one
        // whose year is still 0.
        ASSERT_EQ(book.StampAccessDate(2), AD_OK);
        // Group 3 ends up with two members, records 2 and 4, out of the four entries.
        ASSERT_EQ(book.AddToGroup(3, 2), AD_OK);
        ASSERT_EQ(book.AddToGroup(3, 4), AD_OK);
    }

    void* module = nullptr;
    GetAddressDataFn getAddressData = nullptr;
    GetGroupAddressDataFn getGroupAddressData = nullptr;
    GetGroupNameFn getGroupName = nullptr;
    std::string path;
};

TEST_F(AdExportsTest, AddressDataByNameMailAndReading)
{
    makeBook();
    ADDRESSREC recs[4];
    // The fill pattern makes untouched bytes recognisable: whatever still reads 0x55 after the
    // call was not written by the export.
    std::memset(recs, 0x55, sizeof recs);
    // The result is the number of matches, not of records copied: three entries carry the name,
    // though the array is offered as one slot.
    EXPECT_EQ(getAddressData(sj("佐藤").c_str(), 1, recs, 1), 3);
    EXPECT_EQ(std::string(recs[0].Address), "a@example.jp");
    EXPECT_EQ(std::string(recs[0].Yomi), sj("さとう"));
    EXPECT_EQ(recs[0].RecNo, 1);
    EXPECT_EQ(recs[0].Access.wYear, 0);
    // The byte held 0x55 before the call, so a zero here shows that the name field was written up
    // to this index and not just to the end of the text.
    EXPECT_EQ(recs[0].Name[255], '\0');
    EXPECT_EQ(static_cast<unsigned char>(recs[1].Name[0]), 0x55); // only count records written

    // A null array with a count of 0 asks for the number of matches alone, so a caller can size
    // its array first.
    EXPECT_EQ(getAddressData(sj("佐藤").c_str(), 1, nullptr, 0), 3);
    EXPECT_EQ(getAddressData("b@example.jp", 2, recs, 4), 1);
    EXPECT_EQ(recs[0].RecNo, 2);
    EXPECT_NE(recs[0].Access.wYear, 0);
    EXPECT_EQ(getAddressData("sato@example.jp", 2, recs, 4), 0); // letter case counts
    EXPECT_EQ(getAddressData(sj("すずき").c_str(), 3, recs, 4), 1);
    EXPECT_EQ(getAddressData(sj("佐").c_str(), 1, recs, 4), 0); // whole strings only
}

TEST_F(AdExportsTest, GroupMembersAndNames)
{
    makeBook();
    EXPECT_EQ(getGroupAddressData(3, nullptr, 0), 2);
    // Group 0 stands for the whole book, so it gives 4 where group 3 gives its two members.
    EXPECT_EQ(getGroupAddressData(0, nullptr, 0), 4);
    EXPECT_EQ(getGroupAddressData(5, nullptr, 0), 0);
    ADDRESSREC recs[2]{};
    EXPECT_EQ(getGroupAddressData(0, recs, 2), 4);
    EXPECT_EQ(recs[1].RecNo, 2);
    EXPECT_EQ(getGroupAddressData(3, recs, 1), 2);
    EXPECT_EQ(recs[0].RecNo, 2);

    // The caller owns the nine buffers of 31 bytes; the export gets only an array of pointers to
    // them.
    char buffers[9][31];
    char* names[9];
    for (int i = 0; i < 9; ++i)
        names[i] = buffers[i];
    ASSERT_EQ(getGroupName(names), 9);
    EXPECT_EQ(std::string(buffers[0]), sj("グループ１"));
    EXPECT_EQ(std::string(buffers[8]), sj("グループ９"));
    // A single null among the nine pointers fails the whole call, even though the other eight
    // buffers are usable.
    names[4] = nullptr;
    EXPECT_EQ(getGroupName(names), -1);
    EXPECT_EQ(getGroupName(nullptr), -1);
}

TEST_F(AdExportsTest, MissingOrIncompleteBookGivesMinusOne)
{
    char buffer[9][31];
    char* names[9];
    for (int i = 0; i < 9; ++i)
        names[i] = buffer[i];
    ADDRESSREC rec{};
    // The states share one path and build on each other, so the missing file has to come first:
    // the two later states leave a file behind.
    for (int state : {0, 1, 2}) { // missing, not a database, lacking the fixed tables
        if (state == 1)
            writeFile(tv::os::toFsPath(path), "not a database");
        if (state == 2) {
            ASSERT_EQ(CAddressTemplate().CreateDatabase(shippedTemplate().c_str(), path.c_str()), 0);
        }
        EXPECT_EQ(getAddressData("x", 1, &rec, 1), -1);
        EXPECT_EQ(getGroupAddressData(0, nullptr, 0), -1);
        EXPECT_EQ(getGroupName(names), -1);
    }
}

} // namespace
} // namespace tv::test
