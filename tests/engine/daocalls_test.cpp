// The database call wrappers: plain results instead of exceptions, and moves that stop on the ends.

#include "StoreFixture.h"

#include "platform/dao/DaoCalls.h"

namespace {

class DaoCallsTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        for (int i = 0; i < 3; ++i)
            storeSimple(1, "m" + std::to_string(i), "b");
        rs = std::make_unique<CDaoRecordset>(dbHandle());
    }

    // The store's database, reached through a recordset of the store object.
    CDaoDatabase* dbHandle()
    {
        CDaoRecordset* probe = nullptr;
        EXPECT_EQ(db.CreateRecordset(&probe), 0);
        CDaoDatabase* handle = probe->m_pDatabase;
        delete probe;
        return handle;
    }

    int currentId()
    {
        tv::dao::Value v;
        EXPECT_EQ(DaoGetFieldValue(rs.get(), tv::cp::sj("メールＩＤ").c_str(), v), 0);
        return v.type() == tv::dao::Value::Long ? v.asLong() : -1;
    }

    std::unique_ptr<CDaoRecordset> rs;
};

TEST_F(DaoCallsTest, MovesStopOnTheFirstAndLastRow)
{
    ASSERT_EQ(DaoOpenRecordset(rs.get(), tv::dao::dbOpenDynaset, tv::cp::sj("メールデータ").c_str(), 0), 0);
    EXPECT_EQ(DaoMove(rs.get(), 10), 0);
    EXPECT_EQ(currentId(), 3);
    EXPECT_EQ(DaoMoveNext(rs.get()), 0);
    EXPECT_EQ(currentId(), 3);
    EXPECT_EQ(DaoMove(rs.get(), -10), 0);
    EXPECT_EQ(currentId(), 1);
    EXPECT_EQ(DaoMove(rs.get(), 1), 0);
    EXPECT_EQ(currentId(), 2);
    int count = -1;
    EXPECT_EQ(DaoGetRecordCount(rs.get(), count), 0);
    EXPECT_EQ(count, 3); // the move past the end visited every row
}

TEST_F(DaoCallsTest, ErrorsBecomeCodes)
{
    // Nothing open yet: every call fails without throwing; questions answer no.
    EXPECT_EQ(DaoMoveFirst(rs.get()), DAO_ERROR);
    EXPECT_EQ(DaoIsEOF(rs.get()), 0);
    EXPECT_EQ(DaoIsBOF(rs.get()), 0);
    EXPECT_EQ(DaoCanUpdate(rs.get()), 0);
    EXPECT_EQ(DaoFindFirst(rs.get(), "x=1"), 0);
    EXPECT_EQ(DaoOpenRecordset(rs.get(), tv::dao::dbOpenDynaset, "SELECT nonsense", 0), DAO_ERROR);
    EXPECT_EQ(DaoOpenRecordset(rs.get(), tv::dao::dbOpenTable, "no such table", 0), DAO_ERROR);
    tv::dao::CDaoTableDefInfo info;
    EXPECT_EQ(DaoGetTableDefInfo(dbHandle(), "no such table", info), DAO_ERROR);
    CDaoDatabase other(nullptr);
    EXPECT_EQ(DaoOpenDatabase(&other, (folder + "missing.mdb").c_str(), false), DAO_ERROR);

    // Compaction refuses a file in use, whatever workspace is passed.
    CDaoWorkspace ws;
    EXPECT_EQ(DaoCompactDatabase(&ws, dbPath().c_str(), (folder + "x.mdb").c_str()), DAO_ERROR);
    EXPECT_EQ(DaoCompactDatabase(nullptr, dbPath().c_str(), (folder + "x.mdb").c_str()), DAO_ERROR);
}

} // namespace
