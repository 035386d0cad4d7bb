// Recordset behaviour: positions, BOF/EOF, bookmarks, edits, Seek, typed values, schema rules.
#include "tests/platform/DaoFixture.h"

namespace tv::test {
namespace {

// Each test starts with a new MBX.mdb under root() that holds the mail table and no rows, so mail
// ids begin at 1 and the expectations can name them directly. Tests open recordsets on db, move or
// edit through them, and read the outcome with id() or idsOf(). Failures are compared as numbers:
// daoError() runs a callable and gives the error it raised, or 0 when it raised none. A recordset
// has one current row and at most one open edit, so the order of calls inside a test matters.
class DaoRecordset : public TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        db.Create(root() / "MBX.mdb");
        createMailTable(db);
    }

    // Appends count equal mails, all in box 1 with attribute 2, and returns their ids. The rows
    // differ in nothing but the automatic number, so a test tells them apart by id: three mails in
    // a new table are 1, 2 and 3.
    std::vector<int> addBoxOneMails(int count)
    {
        std::vector<Mail> mails(static_cast<size_t>(count), Mail{1, 2, oleDate(2020, 1, 1), false, "a@b", "s"});
        return addMails(db, mails);
    }

    // Reads the id of the current row. It raises kNoCurrentRecord at BOF or EOF and kRecordDeleted
    // on a deleted row, so position the recordset first.
    int id(CDaoRecordset& rs) { return rs.GetFieldValue(sj("メールＩＤ")).asLong(); }

    // The recordsets in the tests are built from its address. They are locals of the test body, so
    // they are gone before this member is.
    CDaoDatabase db;
};

TEST_F(DaoRecordset, BofEofRules)
{
    CDaoRecordset empty(&db);
    empty.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] "));
    EXPECT_TRUE(empty.IsBOF());
    EXPECT_TRUE(empty.IsEOF());
    EXPECT_EQ(empty.GetRecordCount(), 0);
    // The four moves have the same signature, so member pointers let one assertion cover them.
    // Without rows even the first step fails, whereas a filled recordset allows one step past
    // either end.
    for (auto move :
         {&CDaoRecordset::MoveFirst, &CDaoRecordset::MoveLast, &CDaoRecordset::MoveNext, &CDaoRecordset::MovePrev})
        EXPECT_EQ(daoError([&] { (empty.*move)(); }), kNoCurrentRecord);
    EXPECT_EQ(daoError([&] { empty.GetFieldValue(sj("メールＩＤ")); }), kNoCurrentRecord);

    addBoxOneMails(3);
    // A second recordset is opened after the rows were added; the empty one above is not used
    // again.
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] "));
    EXPECT_FALSE(rs.IsBOF());
    EXPECT_FALSE(rs.IsEOF());
    EXPECT_EQ(id(rs), 1);
    EXPECT_EQ(rs.GetRecordCount(), 1); // rows visited so far
    // Going to the last row visits all rows on the way, which raises the count from 1 to 3.
    rs.MoveLast();
    EXPECT_EQ(rs.GetRecordCount(), 3);
    // The first step past the last row succeeds and gives EOF. A second step from there is the
    // error, and so is reading a field.
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_FALSE(rs.IsBOF());
    EXPECT_EQ(daoError([&] { rs.MoveNext(); }), kNoCurrentRecord);
    EXPECT_EQ(daoError([&] { rs.GetFieldValue(sj("メールＩＤ")); }), kNoCurrentRecord);
    // EOF lies just behind the last row, so one step back lands on mail 3 again. BOF mirrors this
    // below: one step forward from it gives mail 1.
    rs.MovePrev();
    EXPECT_EQ(id(rs), 3);
    rs.MoveFirst();
    rs.MovePrev();
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_EQ(daoError([&] { rs.MovePrev(); }), kNoCurrentRecord);
    rs.MoveNext();
    EXPECT_EQ(id(rs), 1);

    // relative moves land on BOF or EOF beyond the ends
    struct Case {
        // The start is given as steps from the first row, so 0 is mail 1 and 2 is mail 3. The
        // second number is the relative move under test.
        long from, rows;
        int id; // 0: off the end
        // Read only when id is 0; it then says which end the move fell off.
        bool eof;
    };
    // With three rows the positions are 0 to 2. From 0, two rows on is mail 3 and three rows on is
    // EOF; from 2, three rows back is position -1, which is BOF. A distance far past the end, such
    // as 100, still stops at EOF without an error, and a move by 0 stays on mail 2.
    for (const Case& c : {Case{0, 2, 3, false}, Case{0, 3, 0, true}, Case{2, -2, 1, false}, Case{2, -3, 0, false},
                          Case{1, 100, 0, true}, Case{1, 0, 2, false}}) {
        // The case before may have ended on BOF or EOF. MoveFirst works from there, so the cases
        // do not depend on one another.
        rs.MoveFirst();
        rs.Move(c.from);
        rs.Move(c.rows);
        if (c.id) {
            EXPECT_EQ(id(rs), c.id) << c.from << "+" << c.rows;
        } else {
            // Off the end exactly one of the two flags is set, so BOF must be the opposite of EOF.
            EXPECT_EQ(rs.IsEOF(), c.eof) << c.from << "+" << c.rows;
            EXPECT_EQ(rs.IsBOF(), !c.eof) << c.from << "+" << c.rows;
        }
    }
    // The AFX_MOVE constants are special values of the same argument and mean a place, not a
    // distance. The recordset stands on mail 2 here, from the last case.
    rs.Move(AFX_MOVE_LAST);
    EXPECT_EQ(id(rs), 3);
    rs.Move(AFX_MOVE_FIRST);
    EXPECT_EQ(id(rs), 1);
}

// A dynaset keeps the set of rows it found. Later edits and deletes change what a position reads
// as, but neither remove a position nor shift the ones behind it.
TEST_F(DaoRecordset, EditedAndDeletedRowsKeepTheirPositions)
{
    addBoxOneMails(5);
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] WHERE ((メールデータ.ボックスＩＤ)=1)"));
    // Visits all five rows, so the count is complete before anything changes.
    rs.MoveLast();
    ASSERT_EQ(rs.GetRecordCount(), 5);

    // move the second mail out of the query's box: it stays at its place
    rs.MoveFirst();
    rs.Move(1);
    rs.Edit();
    // The row no longer meets the WHERE condition on box 1. The condition is not applied again to
    // an open recordset, so mail 2 stays current and reads back with box 4.
    rs.SetFieldValue(sj("ボックスＩＤ"), Value(std::int32_t(4)));
    rs.Update();
    EXPECT_EQ(id(rs), 2);
    EXPECT_EQ(rs.GetFieldValue(sj("ボックスＩＤ")).asLong(), 4);

    // delete the third: it reads as deleted, the rows after it keep their positions
    rs.MoveNext();
    // Delete does not move on: the recordset stays on the deleted row, where reading and editing
    // both fail until the caller moves.
    rs.Delete();
    EXPECT_EQ(daoError([&] { rs.GetFieldValue(sj("メールＩＤ")); }), kRecordDeleted);
    EXPECT_EQ(daoError([&] { rs.Edit(); }), kRecordDeleted);
    rs.MoveNext();
    EXPECT_EQ(id(rs), 4);
    rs.MoveFirst();
    // Four steps from mail 1 reach mail 5 only because the deleted mail 3 still takes up position
    // 2. The count stays 5 for the same reason.
    rs.Move(4);
    EXPECT_EQ(id(rs), 5);
    EXPECT_EQ(rs.GetRecordCount(), 5);

    // a row deleted by another connection reads as deleted too
    CDaoDatabase other;
    other.Open(root() / "MBX.mdb");
    CDaoRecordset o(&other);
    o.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] WHERE ((メールデータ.メールＩＤ)=5)"));
    // The query yields one row and Open stands on it, so Delete needs no move before it.
    o.Delete();
    // The recordset already stood on mail 5, so it leaves and comes back to reach the row after
    // the other connection deleted it.
    rs.MoveFirst();
    rs.Move(4);
    EXPECT_EQ(daoError([&] { rs.GetFieldValue(sj("メールＩＤ")); }), kRecordDeleted);
    EXPECT_EQ(daoError([&] { rs.GetFieldValue("Subject"); }), kRecordDeleted);

    // a new query no longer holds them
    CDaoRecordset again(&db);
    // Mail 2 is now in box 4, and mails 3 and 5 are deleted, which leaves 1 and 4.
    again.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] WHERE ((メールデータ.ボックスＩＤ)=1)"));
    EXPECT_EQ(idsOf(again), (std::vector<int>{1, 4}));
}

TEST_F(DaoRecordset, AddedRowsAndBookmarks)
{
    addBoxOneMails(2);
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] WHERE ((メールデータ.ボックスＩＤ)=1)"));
    // Taken before the addition and the edit below and used after both: a bookmark stays valid
    // while its recordset grows and moves.
    const Value first = rs.GetBookmark();
    rs.AddNew();
    rs.SetFieldValue(sj("ボックスＩＤ"), Value(std::int32_t(9))); // outside the query: appended all the same
    rs.SetFieldValue(sj("受信メール属性"), Value(std::uint8_t(1)));
    rs.SetFieldValue(sj("SavedSource"), Value(false));
    rs.Update();
    EXPECT_EQ(id(rs), 1); // the current row is the one before AddNew
    // The new row was put behind the two the query found, so it is the last one, although its box
    // 9 does not match the query.
    rs.MoveLast();
    EXPECT_EQ(id(rs), 3);
    EXPECT_EQ(rs.GetRecordCount(), 3);

    rs.MoveFirst();
    rs.Edit();
    rs.SetFieldValue("Subject", Value("edited"));
    rs.Update();
    // Leaves mail 1 first, so that being on it afterwards is the work of the bookmark. The last
    // modified row is the edited one here, not the row added earlier.
    rs.MoveLast();
    rs.SetBookmark(rs.GetLastModifiedBookmark());
    EXPECT_EQ(id(rs), 1);
    EXPECT_EQ(rs.GetFieldValue("Subject").asText(), "edited");
    rs.MoveLast();
    rs.SetBookmark(first);
    EXPECT_EQ(id(rs), 1);
    // A bookmark that belongs to no row and a plain number that is no bookmark at all give the
    // same error.
    EXPECT_EQ(daoError([&] { rs.SetBookmark(Value::bookmark(999)); }), kNotBookmark);
    EXPECT_EQ(daoError([&] { rs.SetBookmark(Value(std::int32_t(1))); }), kNotBookmark);

    // the edit buffer: CancelUpdate discards, Update or CancelUpdate without an edit fails
    rs.Edit();
    rs.SetFieldValue("Subject", Value("discarded"));
    rs.CancelUpdate();
    EXPECT_EQ(rs.GetFieldValue("Subject").asText(), "edited");
    // CancelUpdate has closed the edit, so there is no buffer left to store, discard or write to.
    // SetFieldValue needs Edit or AddNew before it as well.
    EXPECT_EQ(daoError([&] { rs.Update(); }), kUpdateWithoutEdit);
    EXPECT_EQ(daoError([&] { rs.CancelUpdate(); }), kUpdateWithoutEdit);
    EXPECT_EQ(daoError([&] { rs.SetFieldValue("Subject", Value("x")); }), kUpdateWithoutEdit);
}

TEST_F(DaoRecordset, TableRecordsetFollowsInsertionOrder)
{
    CDaoRecordset rs(&db);
    // A table recordset takes the bare table name where the dynasets above take a SELECT.
    rs.Open(dbOpenTable, sj("メールデータ"));
    EXPECT_TRUE(rs.IsBOF() && rs.IsEOF());
    // These rows are not added through rs, which was opened while the table was empty. It must
    // still show them, together with the fourth row it adds itself.
    addBoxOneMails(3);
    rs.AddNew();
    rs.SetFieldValue(sj("ボックスＩＤ"), Value(std::int32_t(2)));
    rs.SetFieldValue(sj("受信メール属性"), Value(std::uint8_t(0)));
    rs.SetFieldValue(sj("SavedSource"), Value(true));
    rs.Update();
    // AddNew and Update do not make the new row current, so the bookmark is needed to reach mail
    // 4.
    rs.SetBookmark(rs.GetLastModifiedBookmark());
    EXPECT_EQ(id(rs), 4);
    EXPECT_EQ(rs.GetRecordCount(), 4); // a table's count is always whole
    EXPECT_EQ(idsOf(rs), (std::vector<int>{1, 2, 3, 4}));
    // FindFirst works on dynasets; a table recordset is searched with an index and Seek.
    EXPECT_EQ(daoError([&] { rs.FindFirst(sj("メールＩＤ=1")); }), kNotSupported);
}

TEST_F(DaoRecordset, TypedValuesAndFieldRules)
{
    // The null subject pointer is stored as Null, which the Subject checks below rely on.
    addMails(db, {{1, 2, oleDate(2001, 3, 2, 14, 5, 9), true, "from", nullptr}});
    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, sj("メールデータ"));
    EXPECT_EQ(rs.GetFieldValue(sj("メールＩＤ")).type(), Value::Long);
    EXPECT_EQ(rs.GetFieldValue(sj("受信メール属性")).type(), Value::Byte);
    EXPECT_EQ(rs.GetFieldValue(sj("SavedSource")).type(), Value::Boolean);
    EXPECT_TRUE(rs.GetFieldValue(sj("SavedSource")).asBool());
    EXPECT_EQ(rs.GetFieldValue(sj("送受信日時")).asDate(), oleDate(2001, 3, 2, 14, 5, 9));
    EXPECT_TRUE(rs.GetFieldValue("Subject").isNull());
    EXPECT_EQ(rs.GetFieldValue(4).type(), Value::Boolean); // by index, in field order
    // The getters do not convert: a Byte cannot be read as a Long, and asking a Null for its text
    // fails instead of giving an empty string. Callers must test isNull() or type() first.
    EXPECT_EQ(daoError([&] { rs.GetFieldValue(sj("受信メール属性")).asLong(); }), kTypeConversion);
    EXPECT_EQ(daoError([&] { rs.GetFieldValue("Subject").asText(); }), kTypeConversion);
    // An unknown name and an index out of range are the same error.
    EXPECT_EQ(daoError([&] { rs.GetFieldValue("Nope"); }), kItemNotFound);
    EXPECT_EQ(daoError([&] { rs.GetFieldValue(99); }), kItemNotFound);

    struct Case {
        const char* field;
        Value value;
        // The error SetFieldValue must raise; 0 means the value is accepted.
        long error;
    };
    // The pairs sit on both sides of a limit: From takes 255 characters but not 256, and the Byte
    // field takes the Long 255 but not 256. Text is not turned into a number or a number into
    // text, and the automatic number cannot be written.
    const Case writes[] = {
        {"ボックスＩＤ", Value("1"), kTypeConversion},
        {"From", Value(std::int32_t(1)), kTypeConversion},
        {"From", Value(std::string(256, 'x')), kFieldTooSmall},
        {"From", Value(std::string(255, 'x')), 0},
        {"受信メール属性", Value(std::int32_t(256)), kFieldTooSmall},
        {"受信メール属性", Value(std::int32_t(255)), 0},
        {"メールＩＤ", Value(std::int32_t(7)), kFieldNotUpdatable},
        {"Nope", Value(std::int32_t(7)), kItemNotFound},
    };
    // One edit serves all the writes. A refused value leaves the edit open, so the accepted ones
    // among them are still stored by the Update below.
    rs.Edit();
    for (const Case& c : writes)
        EXPECT_EQ(daoError([&] { rs.SetFieldValue(sj(c.field), c.value); }), c.error) << c.field;
    rs.SetFieldValue(sj("SavedSource"), Value(std::int32_t(5))); // any non-zero number is Yes
    rs.Update();
    EXPECT_EQ(rs.GetFieldValue(sj("SavedSource")), Value(true));
    // The value was given as a Long and comes back as a Byte: storing converts it to the type of
    // the field.
    EXPECT_EQ(rs.GetFieldValue(sj("受信メール属性")), Value(std::uint8_t(255)));

    rs.AddNew();
    rs.SetFieldValue(sj("受信メール属性"), Value(std::uint8_t(1)));
    rs.SetFieldValue(sj("SavedSource"), Value(false));
    // Required fields are checked when the row is stored, not when single fields are set, so a
    // caller may fill them in any order.
    EXPECT_EQ(daoError([&] { rs.Update(); }), kNullNotAllowed); // ボックスＩＤ is required
    // The failed Update leaves the new row in the edit buffer, so it has to be discarded
    // explicitly. The count shows that nothing was added.
    rs.CancelUpdate();
    EXPECT_EQ(rs.GetRecordCount(), 1);
}

TEST_F(DaoRecordset, AutoIncrementNumbersAreNeverReused)
{
    addBoxOneMails(3);
    {
        CDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] WHERE ((メールデータ.メールＩＤ)=3)"));
        // Removes the highest number on purpose. Counting on from the highest row left would give
        // 3 again, but the next mail must be 4.
        rs.Delete();
    }
    EXPECT_EQ(addBoxOneMails(1), (std::vector<int>{4}));
    // After reopening, the next number can come only from what the file holds.
    db.Close();
    db.Open(root() / "MBX.mdb");
    {
        CDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] WHERE ((メールデータ.メールＩＤ)=4)"));
        // Mails 1 and 2 remain, so the rows themselves no longer show that 3 and 4 were used.
        rs.Delete();
    }
    db.Close();
    // Compaction writes a new file and needs the source closed. The counter must go along with the
    // rows, so the next mail in the new file is 5.
    CDaoWorkspace::CompactDatabase(root() / "MBX.mdb", root() / "MBX.$$$");
    db.Open(root() / "MBX.$$$");
    EXPECT_EQ(addBoxOneMails(1), (std::vector<int>{5}));
}

// Seek on indexes of one to three fields, a text key without regard to case, and a descending index.
TEST_F(DaoRecordset, SeekOnAnIndex)
{
    {
        CDaoTableDef td(&db);
        td.Create(sj("索引"));
        addField(td, "K1", dbLong, 4, true);
        addField(td, "K2", dbText, 10, false);
        addField(td, "K3", dbLong, 4, false);
        // The flag beside each field makes it descending. This index allows duplicates: the rows
        // below hold K1=2 three times and the pair 2, "b" twice.
        addIndex(td, "三", {{"K1", false}, {"K2", false}, {"K3", false}}, false, false);
        addIndex(td, "逆", {{"K1", true}}, false, false);
        // No two rows share a K3, so the tests use its value as the name of a row.
        addIndex(td, "ショートカット番号", {{"K3", false}}, true, true);
        td.Append();
    }
    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, sj("索引"));
    const struct {
        int k1;
        const char* k2;
        int k3;
    } rows[] = {{2, "b", 20}, {1, "ABC", 10}, {2, "a", 21}, {3, "c", 30}, {2, "b", 22}};
    for (const auto& r : rows) {
        rs.AddNew();
        rs.SetFieldValue("K1", Value(std::int32_t(r.k1)));
        rs.SetFieldValue("K2", Value(r.k2));
        rs.SetFieldValue("K3", Value(std::int32_t(r.k3)));
        rs.Update();
    }
    // A table recordset has no index after Open, so Seek fails until SetCurrentIndex has chosen
    // one.
    EXPECT_EQ(daoError([&] {
                  const Value k(std::int32_t(1));
                  rs.Seek("=", &k);
              }),
              kNoCurrentIndex);
    EXPECT_EQ(daoError([&] { rs.SetCurrentIndex(sj("無い")); }), kNotAnIndex);

    struct Case {
        const char* index;
        const char* op;
        std::vector<Value> keys;
        int k3; // 0: not found
    };
    // Index 三 orders the rows by K3 as 10, 21, 20, 22, 30. With "=", ">=" and ">" the first match
    // in index order is taken; with "<" and "<=" the last. So ">" on 2, "b" skips both of its rows
    // and gives 30, while "<=" on the same key gives 22. A key may name just the leading fields:
    // "=" on 2 alone gives 21.
    const Case cases[] = {
        {"三", "=", {Value(std::int32_t(2))}, 21},
        {"三", "=", {Value(std::int32_t(2)), Value("B")}, 20},
        {"三", "=", {Value(std::int32_t(2)), Value("b"), Value(std::int32_t(22))}, 22},
        {"三", "=", {Value(std::int32_t(1)), Value("abc")}, 10},
        {"三", "=", {Value(std::int32_t(4))}, 0},
        {"三", ">=", {Value(std::int32_t(2)), Value("aa")}, 20},
        {"三", ">", {Value(std::int32_t(2)), Value("b")}, 30},
        {"三", "<", {Value(std::int32_t(2))}, 10},
        {"三", "<=", {Value(std::int32_t(2)), Value("b")}, 22},
        {"三", "<", {Value(std::int32_t(1))}, 0},
        {"逆", ">=", {Value(std::int32_t(2))}, 30}, // first in index order, which runs downwards
        {"逆", "<=", {Value(std::int32_t(2))}, 10},
        {"ショートカット番号", "=", {Value(std::int32_t(21))}, 21},
        {"ショートカット番号", "=", {Value(std::int32_t(5))}, 0},
    };
    for (const Case& c : cases) {
        rs.SetCurrentIndex(sj(c.index));
        // Puts the recordset on a known row before each search, since a Seek that finds nothing
        // must leave it there.
        rs.MoveLast();
        const int before = rs.GetFieldValue("K3").asLong();
        // Key fields that are not given are passed as null pointers. The first is not optional, so
        // every case needs at least one key.
        const bool found = rs.Seek(c.op, &c.keys[0], c.keys.size() > 1 ? &c.keys[1] : nullptr,
                                   c.keys.size() > 2 ? &c.keys[2] : nullptr);
        EXPECT_EQ(found, c.k3 != 0) << c.index << " " << c.op << " " << c.keys.size();
        EXPECT_EQ(rs.GetFieldValue("K3").asLong(), found ? c.k3 : before) << c.index << " " << c.op;
    }
    rs.SetCurrentIndex(sj("三"));
    // The current index also sets the order of a walk. Rows 20 and 22 agree in K1 and K2, so K3
    // decides between them.
    EXPECT_EQ(idsOf(rs, "K3"), (std::vector<int>{10, 21, 20, 22, 30}));

    CDaoRecordset dyn(&db);
    dyn.Open(dbOpenDynaset, sj("索引"));
    EXPECT_EQ(daoError([&] { dyn.SetCurrentIndex(sj("三")); }), kNotSupported);
}

TEST_F(DaoRecordset, SchemaRulesAndInformation)
{
    CDaoTableDefInfo info;
    db.GetTableDefInfo(sj("メールデータ"), info);
    EXPECT_EQ(info.m_strName, sj("メールデータ"));
    EXPECT_TRUE(info.m_bUpdatable);
    EXPECT_EQ(daoError([&] { db.GetTableDefInfo(sj("ボックスデータ"), info); }), kItemNotFound);
    EXPECT_EQ(db.GetTableDefCount(), 1);

    // Builds a table with a number and a unique name. The whole definition runs inside the
    // callable given to daoError(), so the checks below do not fix which of its calls refuses the
    // name.
    auto makeTable = [&](const char* name) {
        CDaoTableDef td(&db);
        td.Create(sj(name));
        addField(td, "ボックスＩＤ", dbLong, 4, true, dbAutoIncrField);
        addIndex(td, "ボックスＩＤ", {{"ボックスＩＤ", false}}, true, true);
        addField(td, "ボックス名", dbText, 30, false);
        addIndex(td, "ボックス名", {{"ボックス名", false}}, false, true);
        td.Append();
    };
    makeTable("Boxes");
    db.GetTableDefInfo("BOXES", info); // names match without regard to case
    EXPECT_EQ(info.m_strName, "Boxes");
    EXPECT_EQ(daoError([&] { makeTable("boxes"); }), kTableExists);
    EXPECT_EQ(daoError([&] { makeTable("a.b"); }), kInvalidArgument);

    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, "Boxes");
    for (const char* name : {"Inbox", "INBOX"}) {
        rs.AddNew();
        rs.SetFieldValue(sj("ボックス名"), Value(name));
        // Compares as std::string, because == on two const char pointers would compare addresses.
        if (std::string(name) == "Inbox")
            rs.Update();
        else
            EXPECT_EQ(daoError([&] { rs.Update(); }), kDuplicateKey); // unique without regard to case
    }
    // The last Update was refused and left its row in the buffer; CancelUpdate succeeds only
    // because that edit is still open.
    rs.CancelUpdate();

    CDaoTableDef td(&db);
    td.Open("Boxes");
    ASSERT_EQ(td.GetFieldCount(), 2);
    CDaoFieldInfo field;
    // Field indexes start at 0, so 1 is the second field.
    td.GetFieldInfo(1, field);
    EXPECT_EQ(field.m_strName, sj("ボックス名"));
    EXPECT_EQ(field.m_nType, dbText);
    EXPECT_EQ(field.m_lSize, 30);
    // Fields can be added while a new table is being defined, before Append. This one was opened
    // and exists already, so the call is refused.
    EXPECT_EQ(daoError([&] { td.CreateField("Late", dbLong, 4); }), kNotSupported);
}

TEST_F(DaoRecordset, RelationsAndDefaultValues)
{
    {
        CDaoTableDef td(&db);
        td.Create(sj("個人データ"));
        addField(td, "＠レコード番号", dbLong, 4, true, dbAutoIncrField);
        addIndex(td, "＠レコード番号", {{"＠レコード番号", false}}, true, true);
        CDaoFieldInfo stamp;
        stamp.m_strName = sj("＠登録日付");
        stamp.m_nType = dbDate;
        stamp.m_lSize = 8;
        // The default is an expression, worked out for each new row, not a fixed value.
        stamp.m_strDefaultValue = "Date()+Time()";
        td.CreateField(stamp);
        td.Append();
    }
    // These two tables refer to a person by record number, so their number field is an ordinary
    // one that the caller fills in.
    for (const char* name : {"拡張データ", "グループ登録"}) {
        CDaoTableDef td(&db);
        td.Create(sj(name));
        addField(td, "＠レコード番号", dbLong, 4, true);
        td.Append();
    }
    // The field has the same name on both sides. The relations hold a pointer to this object, so
    // it must live until both CreateRelation calls are done.
    CDaoRelationFieldInfo link{sj("＠レコード番号"), sj("＠レコード番号")};
    CDaoRelationInfo cascade{sj("拡張データ"), sj("個人データ"), sj("拡張データ"), dbRelationDeleteCascade, &link, 1};
    db.CreateRelation(cascade);
    // Without the cascade attribute a person with rows in this table cannot be deleted.
    CDaoRelationInfo strict{sj("グループ登録"), sj("個人データ"), sj("グループ登録"), 0, &link, 1};
    db.CreateRelation(strict);
    // A second relation of the same name gives the same error as a second table of the same name.
    EXPECT_EQ(daoError([&] { db.CreateRelation(strict); }), kTableExists);

    CDaoRecordset people(&db);
    people.Open(dbOpenTable, sj("個人データ"));
    const double before = nowOleDate();
    // No field is set: the record number becomes 1 and the date comes from the default. The times
    // taken before and after bound it, as the exact moment cannot be known.
    people.AddNew();
    people.Update();
    people.SetBookmark(people.GetLastModifiedBookmark());
    const double stamped = people.GetFieldValue(sj("＠登録日付")).asDate();
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, nowOleDate());

    auto addRef = [&](const char* table, int rec) {
        CDaoRecordset rs(&db);
        rs.Open(dbOpenTable, sj(table));
        rs.AddNew();
        rs.SetFieldValue(sj("＠レコード番号"), Value(std::int32_t(rec)));
        rs.Update();
    };
    addRef("拡張データ", 1);
    // There is no person 2, so the row is refused when it is stored.
    EXPECT_EQ(daoError([&] { addRef("拡張データ", 2); }), kRelatedRecordRequired);
    addRef("グループ登録", 1);
    // Person 1 has a row in both tables. The strict relation blocks the delete although the other
    // one would cascade.
    EXPECT_EQ(daoError([&] { people.Delete(); }), kRelatedRecordsExist);

    CDaoRecordset members(&db);
    members.Open(dbOpenTable, sj("グループ登録"));
    // Removes the one row that blocked the delete. The people recordset still stands on person 1,
    // so its Delete can simply be repeated.
    members.Delete();
    people.Delete(); // cascades to 拡張データ
    CDaoRecordset ext(&db);
    ext.Open(dbOpenTable, sj("拡張データ"));
    EXPECT_TRUE(ext.IsBOF() && ext.IsEOF());
}

TEST_F(DaoRecordset, ReadOnlyDatabaseRefusesChanges)
{
    addBoxOneMails(1);
    // Closes the writing connection, so the read-only one is the only one left on the file.
    db.Close();
    CDaoDatabase ro;
    // The second argument asks for exclusive use, the third for read-only.
    ro.Open(root() / "MBX.mdb", false, true);
    EXPECT_FALSE(ro.CanUpdate());
    CDaoTableDefInfo info;
    ro.GetTableDefInfo(sj("メールデータ"), info);
    EXPECT_FALSE(info.m_bUpdatable);
    CDaoRecordset rs(&ro);
    rs.Open(dbOpenTable, sj("メールデータ"));
    EXPECT_FALSE(rs.CanUpdate());
    // The refusal comes from AddNew itself, not from a later Update. Reading still works, and mail
    // 1 is still there after the refused Delete.
    EXPECT_EQ(daoError([&] { rs.AddNew(); }), kReadOnly);
    EXPECT_EQ(daoError([&] { rs.Delete(); }), kReadOnly);
    EXPECT_EQ(rs.GetFieldValue(sj("メールＩＤ")).asLong(), 1);
}

TEST_F(DaoRecordset, OpenAndCreateFailures)
{
    CDaoDatabase other;
    EXPECT_EQ(daoError([&] { other.Open(root() / "missing.mdb"); }), kFileNotFound);
    // A failed Open leaves the object closed, so the same object can be used for the next
    // attempts.
    EXPECT_FALSE(other.IsOpen());
    writeFile(root() / "text.mdb", "not a database at all, just text that is long enough to be read");
    EXPECT_EQ(daoError([&] { other.Open(root() / "text.mdb"); }), kNotADatabase);
    // SetUp already made this file, and Create does not overwrite an existing one.
    EXPECT_EQ(daoError([&] { other.Create(root() / "MBX.mdb"); }), kDatabaseExists);
    db.Close();
    CDaoRecordset rs(&db);
    // The recordset was built after the database was closed: the state is checked on Open, not on
    // construction.
    EXPECT_EQ(daoError([&] { rs.Open(dbOpenTable, sj("メールデータ")); }), kObjectClosed);
}

} // namespace
} // namespace tv::test
