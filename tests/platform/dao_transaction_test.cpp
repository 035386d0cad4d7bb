// Explicit transactions and the relations a file records.
#include "tests/platform/DaoFixture.h"

namespace tv::test {
namespace {

// Fixture that gives each test a new MBX.mdb holding only the mail table. The db connection stays
// open for the whole test and runs the transactions, while mails() looks at the same file from
// outside.
class DaoTrans : public TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        db.Create(root() / "MBX.mdb");
        createMailTable(db);
    }

    // Counts the mail rows as committed in the file. It can be called while db has a transaction
    // open: the pending insert in the first test leaves the count at 0 until CommitTrans, then it
    // is 1.
    int mails()
    {
        CDaoDatabase other; // a connection of its own sees only what was committed
        other.Open(root() / "MBX.mdb");
        CDaoRecordset rs(&other);
        rs.Open(dbOpenTable, sj("メールデータ"));
        return static_cast<int>(rs.GetRecordCount());
    }

    CDaoDatabase db;
};

TEST_F(DaoTrans, CommitKeepsAndRollbackDropsEverything)
{
    db.BeginTrans();
    // The refused second BeginTrans leaves the first transaction open, so the insert below is
    // still pending and one CommitTrans writes it.
    EXPECT_EQ(daoError([&] { db.BeginTrans(); }), kInvalidOperation);
    addMails(db, {{1, 0, std::nullopt, false, "a", "s"}});
    EXPECT_EQ(mails(), 0);
    db.CommitTrans();
    EXPECT_EQ(mails(), 1);
    EXPECT_EQ(daoError([&] { db.CommitTrans(); }), kInvalidOperation);

    // This recordset stays open across the rollback; the rows are read afterwards through a second
    // one opened once the rollback is done.
    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, sj("メールデータ"));
    db.BeginTrans();
    addMails(db, {{1, 0, std::nullopt, false, "b", "s"}});
    {
        CDaoTableDef td(&db);
        td.Create("Extra");
        td.CreateField("Id", dbLong, 4);
        td.Append();
    }
    CDaoRelationFieldInfo link{sj("メールＩＤ"), "Id"};
    db.CreateRelation({"Link", sj("メールデータ"), "Extra", dbRelationDeleteCascade, &link, 1}); // a savepoint
    db.Rollback();
    db.Rollback(); // nothing open: nothing happens
    EXPECT_EQ(mails(), 1);
    CDaoTableDefInfo info;
    EXPECT_EQ(daoError([&] { db.GetTableDefInfo("Extra", info); }), kItemNotFound);
    // The relation goes with the table it points to, although CreateRelation had succeeded inside
    // the transaction.
    EXPECT_EQ(db.GetRelationCount(), 0);
    CDaoRecordset fresh(&db);
    fresh.Open(dbOpenTable, sj("メールデータ"));
    EXPECT_EQ(idsOf(fresh), std::vector<int>{1});
    // The number handed out in the dropped transaction is free again; nothing refers to it.
    EXPECT_EQ(addMails(db, {{1, 0, std::nullopt, false, "c", "s"}}), std::vector<int>{2});
}

TEST_F(DaoTrans, RelationsAreListedEnforcedOrNot)
{
    for (const char* name : {"Ref", "Child"}) {
        CDaoTableDef td(&db);
        td.Create(name);
        td.CreateField("Id", dbLong, 4);
        td.Append();
    }
    CDaoRelationFieldInfo toMail{sj("メールＩＤ"), "Id"};
    db.CreateRelation({"Cascade", sj("メールデータ"), "Child", dbRelationDeleteCascade, &toMail, 1});
    CDaoRelationFieldInfo same{"Id", "Id"};
    db.CreateRelation({"Reference1", "Ref", "Child", dbRelationDontEnforce, &same, 1});
    // The name alone decides the clash: the attributes differ here (0 against
    // dbRelationDontEnforce) and the call is still refused.
    EXPECT_EQ(daoError([&] { db.CreateRelation({"Reference1", "Ref", "Child", 0, &same, 1}); }), kTableExists);
    ASSERT_EQ(db.GetRelationCount(), 2);
    CDaoRelationInfo info;
    std::vector<CDaoRelationFieldInfo> fields;
    // Indexes start at 0 in order of creation, so 1 is the second relation and 2, tried below, is
    // the first one past the end.
    db.GetRelationInfo(1, info, fields);
    EXPECT_EQ(info.m_strName, "Reference1");
    EXPECT_EQ(info.m_strTable, "Ref");
    EXPECT_EQ(info.m_lAttributes, dbRelationDontEnforce);
    ASSERT_EQ(info.m_nFields, 1);
    EXPECT_EQ(info.m_pFieldInfos[0].m_strForeignName, "Id");
    EXPECT_EQ(daoError([&] { db.GetRelationInfo(2, info, fields); }), kItemNotFound);

    // Not enforced: a child row may name a value Ref lacks; the enforced one still needs its mail.
    CDaoRecordset child(&db);
    child.Open(dbOpenTable, "Child");
    child.AddNew();
    child.SetFieldValue("Id", Value(std::int32_t(7)));
    // No mail has number 7, so the cascade relation rejects the row. Ref stays empty throughout,
    // so the later success with Id 1 rests on the new mail alone.
    EXPECT_EQ(daoError([&] { child.Update(); }), kRelatedRecordRequired);
    child.CancelUpdate();
    addMails(db, {{1, 0, std::nullopt, false, "a", "s"}});
    child.AddNew();
    child.SetFieldValue("Id", Value(std::int32_t(1)));
    EXPECT_EQ(daoError([&] { child.Update(); }), 0);
}

} // namespace
} // namespace tv::test
