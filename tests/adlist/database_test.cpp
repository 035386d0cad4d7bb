// The address database: a new file from the template, entries with their access dates, groups, and
// the cascade of a delete through the dependent tables.

#include "AdFixture.h"

#include "adlist/AddressTemplate.h"
#include "platform/dao/DaoCalls.h"

#include <filesystem>

namespace tv::test {
namespace {

namespace fs = std::filesystem;
const AddressNames& N = AdNames();

TEST_F(AdTest, NewFileHasTheTemplateFieldsRelationsAndNineGroups)
{
    CDaoDatabase db;
    db.Open(tv::os::toFsPath(path));
    CDaoTableDef people(&db);
    people.Open(N.people);
    // Each field becomes one number: its size for a text field, otherwise its negated type. The
    // reading gives 64 and the record number gives -dbLong, so one comparison checks names, order,
    // types and sizes together.
    std::vector<std::pair<std::string, long>> fields;
    for (short i = 0; i < people.GetFieldCount(); ++i) {
        CDaoFieldInfo f;
        people.GetFieldInfo(i, f);
        fields.emplace_back(f.m_strName, f.m_nType == dbText ? f.m_lSize : -f.m_nType);
        if (i == 0) {
            EXPECT_TRUE(f.m_lAttributes & dbAutoIncrField);
        }
        if (f.m_nType == dbDate) {
            EXPECT_EQ(f.m_strDefaultValue, "Date()+Time()");
        }
        if (f.m_nType == dbText) {
            EXPECT_FALSE(f.m_bAllowZeroLength);
        }
    }
    const std::vector<std::pair<std::string, long>> expected{
        {N.recNo, -dbLong}, {N.registered, -dbDate}, {N.updated, -dbDate}, {N.yomi, 64},  {N.name, 30},
        {N.mail, 50},       {N.note1, 128},          {N.note2, 128},       {N.note3, 128}};
    EXPECT_EQ(fields, expected);

    std::vector<std::string> relations;
    for (short i = 0; i < db.GetRelationCount(); ++i) {
        CDaoRelationInfo info;
        std::vector<CDaoRelationFieldInfo> links;
        db.GetRelationInfo(i, info, links);
        EXPECT_EQ(info.m_lAttributes, dbRelationDeleteCascade);
        relations.push_back(info.m_strTable + ">" + info.m_strForeignTable);
    }
    // The comparison is ordered, so it fixes the sequence in which the relations are created as
    // well as their two ends.
    EXPECT_EQ(relations, (std::vector<std::string>{N.groups + ">" + N.members, N.people + ">" + N.members,
                                                   N.people + ">" + N.shortcuts, N.people + ">" + N.access}));
    EXPECT_EQ(countRowsOf(path, N.attributes), 6);

    AddressGroupRecord* groups = nullptr;
    int count = 0;
    ASSERT_EQ(book.ReadGroupNames(groups, count, 0), AD_OK);
    ASSERT_EQ(count, 9);
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(groups[i].GroupNo, i + 1);
        // A full-width digit takes three bytes in UTF-8, so i * 3 steps from one digit to the
        // next: i = 4 takes bytes 12 to 14, which are "５", for group 5.
        EXPECT_EQ(std::string(groups[i].Name), sj("グループ") + sj(std::string("１２３４５６７８９").substr(i * 3, 3)));
    }
    CAddressDatabase::FreeRows(groups);

    // The shipped file is the same kind of file.
    CAddressDatabase shipped;
    EXPECT_EQ(shipped.Open(tv::os::fromFsPath(productDir() / "MlAddres.mdb").c_str()), AD_OK);
    int people_ = -1;
    EXPECT_EQ(shipped.CountEntries(people_, 0), AD_OK);
    EXPECT_EQ(people_, 0);
}

TEST_F(AdTest, OpenRefusals)
{
    EXPECT_EQ(book.Open(path.c_str()), AD_BADARG); // already holds one
    CAddressDatabase other;
    EXPECT_EQ(other.Open(tv::os::fromFsPath(root() / "missing.mdb").c_str()), AD_BADARG);
    // A file made from the template alone lacks the four fixed tables.
    const std::string bare = tv::os::fromFsPath(root() / "bare.mdb");
    ASSERT_EQ(CAddressTemplate().CreateDatabase(shippedTemplate().c_str(), bare.c_str()), 0);
    EXPECT_EQ(other.Open(bare.c_str()), AD_NOSCHEMA);
    other.Close();
    // A bare name lies beside the module, not in the current folder.
    const fs::path beside = tv::os::toFsPath(CAddressDatabase::GetModuleFolder()) / "adtest-book.mdb";
    fs::copy_file(tv::os::toFsPath(path), beside, fs::copy_options::overwrite_existing);
    // With the current folder moved to root(), where no file of this name lies, the bare name can
    // be found in the module's folder alone.
    fs::current_path(root());
    EXPECT_EQ(other.Open("adtest-book.mdb"), AD_OK);
    other.Close();
    // The copy was made beside the module rather than in the test's own folder, so it has to be
    // removed here.
    fs::remove(beside);
}

TEST_F(AdTest, AddUpdateAndDeleteCascadeThroughAllTables)
{
    AddressRow empty = entry("");
    EXPECT_EQ(book.AddEntry(empty), AD_NOREADING);
    EXPECT_EQ(countRowsOf(path, N.people), 0);

    AddressRow only = entry("たなか");
    ASSERT_EQ(book.AddEntry(only), AD_OK);
    // The refused entry above used up no number: the first one stored still gets 1.
    EXPECT_EQ(only.RecNo, 1);
    EXPECT_NE(only.Registered.wYear, 0);
    {
        CDaoDatabase db;
        db.Open(tv::os::toFsPath(path));
        CDaoRecordset rs(&db);
        rs.Open(dbOpenTable, N.people);
        // Empty texts are stored as Null, because the text fields do not allow zero-length
        // strings.
        EXPECT_TRUE(rs.GetFieldValue(N.name).isNull());
        EXPECT_TRUE(rs.GetFieldValue(N.note3).isNull());
    }

    AddressRow missing = entry("だれ");
    missing.RecNo = 99;
    EXPECT_EQ(book.UpdateEntry(missing), AD_NORECORD);
    AddressRow withNote = entry("すずき", "鈴木", "suzuki@example.jp", "メモ");
    const int suzuki = add(withNote);
    // add took withNote by value, so the new number has to be put into this row before it can
    // serve for an update.
    withNote.RecNo = suzuki;
    // An emptied note must overwrite the stored "メモ" with Null, while the name in the same row
    // stays as it was.
    SetAdText(withNote.Note1, "");
    ASSERT_EQ(book.UpdateEntry(withNote), AD_OK);
    {
        CDaoDatabase db;
        db.Open(tv::os::toFsPath(path));
        CDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, "SELECT [" + N.people + "].* FROM [" + N.people + "] WHERE ((" + N.people + "." +
                                   N.recNo + ")=" + std::to_string(suzuki) + ")");
        EXPECT_TRUE(rs.GetFieldValue(N.note1).isNull());
        EXPECT_EQ(rs.GetFieldValue(N.name).asText(), sj("鈴木"));
    }

    // A member of a group with a shortcut and an access date: deleting him removes every row of his.
    ASSERT_EQ(book.AddToGroup(3, suzuki), AD_OK);
    ASSERT_EQ(book.StampAccessDate(suzuki), AD_OK);
    {
        CDaoDatabase db;
        db.Open(tv::os::toFsPath(path));
        CDaoRecordset rs(&db);
        rs.Open(dbOpenTable, N.shortcuts);
        rs.AddNew();
        rs.SetFieldValue(sj("ショートカット番号"), Value(std::int32_t(1)));
        rs.SetFieldValue(N.recNo, Value(std::int32_t(suzuki)));
        rs.Update();
    }
    // One row in each of the four tables before the delete makes the zeros after it meaningful.
    for (const std::string* table : {&N.people, &N.access, &N.members, &N.shortcuts})
        EXPECT_EQ(countRowsOf(path, *table, suzuki), 1) << tv::cp::toUtf8(*table);
    EXPECT_EQ(book.DeleteEntry(suzuki), AD_OK);
    for (const std::string* table : {&N.people, &N.access, &N.members, &N.shortcuts})
        EXPECT_EQ(countRowsOf(path, *table, suzuki), 0) << tv::cp::toUtf8(*table);
    // Only the membership row goes; the group he belonged to stays, along with the other eight.
    EXPECT_EQ(countRowsOf(path, N.groups), 9);
    EXPECT_EQ(book.DeleteEntry(suzuki), AD_NORECORD);
    EXPECT_EQ(recNos(), std::vector<int>{1});
}

TEST_F(AdTest, RecordNumbersAreNeverGivenOutTwice)
{
    for (const char* yomi : {"あ", "い", "う"})
        add(entry(yomi));
    // Deleting the highest number is the telling case: taking the largest remaining number plus
    // one would give out 3 again, but the next entry must get 4.
    ASSERT_EQ(book.DeleteEntry(3), AD_OK);
    EXPECT_EQ(add(entry("え")), 4);
    // Closing and reopening shows that the last number given out is remembered in the file and not
    // just by the open object: after 4 is deleted the next is 5.
    book.Close();
    ASSERT_EQ(book.Open(path.c_str()), AD_OK);
    ASSERT_EQ(book.DeleteEntry(4), AD_OK);
    EXPECT_EQ(add(entry("お")), 5);
    EXPECT_EQ(recNos(), (std::vector<int>{1, 2, 5}));
}

TEST_F(AdTest, EntriesWithAccessDatesAndGroups)
{
    AddressRow a = entry("あ", "A");
    // SYSTEMTIME lists year, month, day of the week, day, then the time, so this is 6 May 2024,
    // 10:00; the third value is the weekday and is left at 0.
    a.Access = SYSTEMTIME{2024, 5, 0, 6, 10, 0, 0, 0};
    ASSERT_EQ(book.AddEntry(a), AD_OK);
    EXPECT_EQ(a.Access.wDay, 6);
    const int b = add(entry("い", "B"));
    const int c = add(entry("う", "C"));
    AddressRow impossible = entry("え");
    // 30 February: the entry itself must still be accepted, and the caller's row must come back
    // with the date cleared.
    impossible.Access = SYSTEMTIME{2024, 2, 0, 30, 0, 0, 0, 0};
    ASSERT_EQ(book.AddEntry(impossible), AD_OK);
    EXPECT_EQ(impossible.Access.wYear, 0); // an impossible date is stored as none

    const auto all = rows();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].Access.wYear, 2024);
    EXPECT_EQ(all[0].Access.wHour, 10);
    EXPECT_EQ(all[1].Access.wYear, 0);
    EXPECT_EQ(std::string(all[2].Name), "C");

    ASSERT_EQ(book.AddToGroup(3, c), AD_OK);
    // The higher number c went in before b, yet the group reads back as b, c: the order follows
    // the record numbers and not the order of joining.
    ASSERT_EQ(book.AddToGroup(3, b), AD_OK);
    ASSERT_EQ(book.AddToGroup(3, b), AD_OK); // listed twice, read once
    ASSERT_EQ(book.AddToGroup(1, b), AD_OK);
    EXPECT_EQ(recNos(3), (std::vector<int>{b, c}));
    int count = -1;
    EXPECT_EQ(book.CountEntries(count, 3), AD_OK);
    EXPECT_EQ(count, 2);
    // Group 0 stands for the whole book, so the count covers all four entries, including those in
    // no group.
    EXPECT_EQ(book.CountEntries(count, 0), AD_OK);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(rows(5).empty());

    AddressGroupRecord* groups = nullptr;
    // A record number as the last argument limits the list to that person's groups, while 0 lists
    // the book's groups. Group 1 comes first although b joined it last.
    ASSERT_EQ(book.ReadGroupNames(groups, count, b), AD_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(groups[0].GroupNo, 1);
    EXPECT_EQ(groups[1].GroupNo, 3);
    CAddressDatabase::FreeRows(groups);

    // b is in groups 1 and 3 but not in 2, so there is no membership row to remove.
    EXPECT_EQ(book.RemoveFromGroup(2, b), AD_NORECORD);
    EXPECT_EQ(book.RemoveFromGroup(1, b), AD_OK);
    AddressGroupRecord renamed{2, {}};
    SetAdText(renamed.Name, sj("友人"));
    EXPECT_EQ(book.RenameGroup(renamed), AD_OK);
    renamed.GroupNo = 10;
    EXPECT_EQ(book.RenameGroup(renamed), AD_NORECORD);

    {
        // A group without a name ends the list of names.
        CDaoRecordset rs(book.GetDatabase());
        rs.Open(dbOpenDynaset,
                "SELECT [" + N.groups + "].* FROM [" + N.groups + "] WHERE ((" + N.groups + "." + N.groupNo + ")=5)");
        rs.Edit();
        rs.SetFieldValueNull(N.groupName);
        rs.Update();
    }
    ASSERT_EQ(book.ReadGroupNames(groups, count, 0), AD_OK);
    // Groups 6 to 9 still have names, but reading stops at the nameless group 5 and returns groups
    // 1 to 4.
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(groups[1].Name), sj("友人"));
    CAddressDatabase::FreeRows(groups);

    ASSERT_EQ(book.StampAccessDate(b), AD_OK);
    SYSTEMTIME now{};
    ASSERT_TRUE(OleDateToSystemTime(nowOleDate(), now));
    // Index 1 is b, whose access date was empty until the stamp.
    EXPECT_EQ(rows()[1].Access.wYear, now.wYear);
    EXPECT_EQ(rows()[1].Access.wDay, now.wDay);
}

// A book whose access table refuses a row without a date, so that the second write of an entry fails.
class AdStrictAccessTest : public TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        path = tv::os::fromFsPath(root() / "strict.mdb");
        // The template supplies the table of people. The other tables are added one by one so that
        // the access table can be made with a stricter date field; the relations and default
        // groups come last because they need those tables to exist.
        ASSERT_EQ(CAddressTemplate().CreateDatabase(shippedTemplate().c_str(), path.c_str()), 0);
        {
            CDaoDatabase db;
            db.Open(tv::os::toFsPath(path));
            ASSERT_EQ(CAddressDatabase::CreateGroupNameTable(&db), 0);
            ASSERT_EQ(CAddressDatabase::CreateGroupMemberTable(&db), 0);
            ASSERT_EQ(CAddressDatabase::CreateShortcutTable(&db), 0);
            CDaoTableDef td(&db);
            td.Create(N.access);
            td.CreateField(N.recNo, dbLong, 4);
            CDaoFieldInfo date;
            date.m_strName = N.accessDate;
            date.m_nType = dbDate;
            date.m_lSize = 8;
            // This is what makes an entry without an access date fail: its access row would hold
            // Null in a required field.
            date.m_bRequired = true;
            td.CreateField(date);
            td.Append();
            ASSERT_EQ(CAddressDatabase::CreateRelations(&db), 0);
            ASSERT_EQ(CAddressDatabase::CreateDefaultGroups(&db), 0);
        }
        ASSERT_EQ(book.Open(path.c_str()), AD_OK);
    }

    std::string path;
    CAddressDatabase book;
};

TEST_F(AdStrictAccessTest, AFailedAccessRowLeavesNoEntryAndNoChange)
{
    AddressRow undated = entry("あ", "A");
    // The entry's own row is acceptable and just its access row is refused, so an empty table
    // afterwards shows that both writes are undone together.
    EXPECT_NE(book.AddEntry(undated), AD_OK);
    EXPECT_EQ(countRowsOf(path, N.people), 0);

    AddressRow dated = entry("い", "B");
    dated.Access = SYSTEMTIME{2024, 1, 0, 2, 3, 4, 5, 0};
    ASSERT_EQ(book.AddEntry(dated), AD_OK);
    EXPECT_EQ(countRowsOf(path, N.people), 1);

    AddressRow changed = dated;
    SetAdText(changed.Name, "C");
    // Clearing the date makes the access write fail, and the new name "C" must then be dropped
    // with it: the row still reads "B" with its 2024 date.
    changed.Access = SYSTEMTIME{};
    EXPECT_NE(book.UpdateEntry(changed), AD_OK);
    AddressRow* raw = nullptr;
    int count = 0;
    ASSERT_EQ(book.ReadRows(raw, count, 0), AD_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(raw[0].Name), "B");
    EXPECT_EQ(raw[0].Access.wYear, 2024);
    CAddressDatabase::FreeRows(raw);

    // The import of a CSV file adds each line whole or not at all.
    const std::string csv = tv::os::fromFsPath(root() / "in.csv");
    // A CSV line carries no access date, so its access row is refused as well. The import still
    // returns AD_OK: a line that cannot be stored is passed over and not counted.
    writeFile(tv::os::toFsPath(csv), "x,X\r\n");
    int added = -1;
    EXPECT_EQ(book.Import(csv.c_str(), 1, &added), AD_OK);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(countRowsOf(path, N.people), 1);
}

} // namespace
} // namespace tv::test
