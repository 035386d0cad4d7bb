// The shortcut table, the slots of the list and the export GetShortcutAddressData.

#include "tests/shlist/ShFixture.h"

#include "platform/os/Module.h"
#include "tests/support/PmxTestHost.h"

#include <cstring>
#include <dlfcn.h>

namespace tv::test {
namespace {

using GetShortcutFn = int (*)(int, ADDRESSREC*);

// Each test gets a book of its own, so what one test writes or deletes is not seen by another.
class ShortcutStoreTest : public TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        path = makeBook();
    }
    std::string path;
};

TEST_F(ShortcutStoreTest, TheTableKeepsExactlyTheSetNumbers)
{
    EXPECT_EQ(tableRows(path), Rows{}); // an empty table: nine unset numbers
    struct Step {
        const char* what;
        Rows write;
        Rows stored;
    };
    // The steps run in order on the same table, and each write replaces the whole content: the
    // third leaves only number 1 although three numbers were set before it. Record 99 is left out
    // without making the write fail.
    const Step steps[] = {
        {"two numbers", {{1, 1}, {3, 2}}, {{1, 1}, {3, 2}}},
        {"a third", {{1, 1}, {3, 2}, {5, 3}}, {{1, 1}, {3, 2}, {5, 3}}},
        {"a person that does not exist is dropped", {{1, 1}, {4, 99}}, {{1, 1}}},
        {"clearing the only number", {}, {}},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(writeRows(path, s.write), AD_OK) << s.what;
        EXPECT_EQ(tableRows(path), s.stored) << s.what;
    }
}

TEST_F(ShortcutStoreTest, AFailedRewriteLeavesTheTableAsItWas)
{
    ASSERT_EQ(writeRows(path, {{1, 1}, {3, 2}}), AD_OK);
    refuseShortcutRow(path, 1); // the rewrite fails at its first row
    EXPECT_NE(writeRows(path, {{1, 1}, {3, 2}, {7, 3}}), AD_OK);
    EXPECT_EQ(tableRows(path), (Rows{{1, 1}, {3, 2}}));

    // The slots show what the table holds.
    CShortcutBook book;
    ASSERT_TRUE(book.Load(path));
    // Index 6 holds number 7. The slot carries the name and the reading in code page 932, and
    // record number 3.
    ShortcutSlot tanaka{7, sj("田中"), "tanaka@example.jp", sj("たなか"), 3};
    EXPECT_FALSE(book.Store(path, 6, tanaka));
    // A failed Store must leave the slot unset, keep the others and not mark the book as unread.
    EXPECT_EQ(book.Slot(6).recNo, 0);
    EXPECT_EQ(book.Slot(2).recNo, 2);
    EXPECT_TRUE(book.IsRead());
}

TEST_F(ShortcutStoreTest, SlotsFollowTheBookAndSpeakByMode)
{
    ASSERT_EQ(writeRows(path, {{1, 1}, {3, 2}}), AD_OK);
    CShortcutBook book;
    ASSERT_TRUE(book.Load(path));
    struct Case {
        int index;
        ShortcutSpeech mode;
        const char* spoken;
    };
    // The reading mode ends in a space where the address would follow. An unset number sounds the
    // same in the standard and address modes.
    const Case cases[] = {
        {0, ShortcutSpeech::Standard, "1 さとう sato@example.jp"},
        {0, ShortcutSpeech::Yomi, "1 さとう "},
        {0, ShortcutSpeech::Address, "1 sato@example.jp"},
        {1, ShortcutSpeech::Standard, "2 未登録"},
        {1, ShortcutSpeech::Address, "2 未登録"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tv::cp::toUtf8(book.ItemSpeech(c.index, c.mode)), c.spoken) << c.index;

    // A person deleted in the address book takes his shortcut with him.
    CAddressDatabase db;
    // The deletion goes through a connection of its own, closed before the book is loaded again.
    ASSERT_EQ(db.Open(path.c_str()), AD_OK);
    ASSERT_EQ(db.DeleteEntry(2), AD_OK);
    db.Close();
    ASSERT_TRUE(book.Load(path));
    // Index 2 is number 3, which pointed at the deleted record 2. Its row has left the table as
    // well, while number 1 is kept.
    EXPECT_EQ(book.Slot(2).recNo, 0);
    EXPECT_EQ(tableRows(path), (Rows{{1, 1}}));

    // Without a database nothing is read.
    EXPECT_FALSE(book.Load(tv::os::fromFsPath(root() / "missing.mdb")));
    // A failed Load also drops what the earlier one had read: slot 0 held record 1 until now.
    EXPECT_FALSE(book.IsRead());
    EXPECT_EQ(book.Slot(0).recNo, 0);
}

TEST_F(ShortcutStoreTest, TheExportReadsTheBookOfTheSettings)
{
    void* module = PmxTestHost::loadModule(TV_SHLIST_MODULE);
    ASSERT_NE(module, nullptr) << ::dlerror();
    // The export takes only a number and a buffer; no path is passed, so it must find the book by
    // itself.
    auto get = reinterpret_cast<GetShortcutFn>(::dlsym(module, "GetShortcutAddressData"));
    ASSERT_NE(get, nullptr);
    ASSERT_EQ(writeRows(path, {{2, 3}}), AD_OK);

    ADDRESSREC rec;
    // The filler makes untouched bytes visible: a four-byte number that was never written reads
    // 0x55555555.
    std::memset(&rec, 0x55, sizeof rec);
    ASSERT_EQ(get(2, &rec), 1);
    EXPECT_EQ(std::string(rec.Name), sj("田中"));
    EXPECT_EQ(std::string(rec.Yomi), sj("たなか"));
    EXPECT_EQ(std::string(rec.Address), "tanaka@example.jp");
    // The address is far shorter than 255 characters, so a zero here instead of the filler shows
    // that the export wrote beyond the end of the text.
    EXPECT_EQ(rec.Address[255], '\0');
    EXPECT_EQ(rec.RecNo, 0x55555555); // neither record number nor access date is written

    // 0 and 10 lie outside the range 1 to 9, and 1 is inside it but unset. All three must give 0
    // and leave the buffer alone.
    for (int number : {0, 1, 10}) {
        std::memset(&rec, 0x55, sizeof rec);
        EXPECT_EQ(get(number, &rec), 0) << number;
        EXPECT_EQ(static_cast<unsigned char>(rec.Name[0]), 0x55) << number;
    }
    EXPECT_EQ(get(2, nullptr), 0);
}

} // namespace
} // namespace tv::test
