// Durability, sharing between connections and processes, and compaction.
#include "tests/platform/DaoFixture.h"

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace tv::test {
namespace {

namespace fs = std::filesystem;

class DaoSharing : public TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        path = root() / "MBX.mdb";
        CDaoDatabase db;
        db.Create(path);
        createMailTable(db);
    }

    // A child process that opens the store, runs body and then waits to be killed. Returns its pid once
    // it reported through the pipe that body is done.
    template <class F>
    pid_t childHolding(F&& body)
    {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            try {
                CDaoDatabase db;
                db.Open(path);
                body(db, fds[1]);
                const char done = 'd';
                [[maybe_unused]] auto w = ::write(fds[1], &done, 1);
                for (;;)
                    ::pause();
            } catch (...) {
                ::_exit(3);
            }
        }
        ::close(fds[1]);
        readFds = fds[0];
        return pid;
    }

    // The next byte the child wrote; 0 when it ended.
    char fromChild()
    {
        char c = 0;
        return ::read(readFds, &c, 1) == 1 ? c : 0;
    }

    void kill(pid_t pid)
    {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(readFds);
    }

    fs::path path;
    int readFds = -1;
};

TEST_F(DaoSharing, StoredRowsSurviveAKilledProcess)
{
    const pid_t pid = childHolding([](CDaoDatabase& db, int out) {
        CDaoRecordset rs(&db);
        rs.Open(dbOpenTable, sj("メールデータ"));
        for (int i = 0; i < 5; ++i) {
            rs.AddNew();
            rs.SetFieldValue(sj("ボックスＩＤ"), Value(std::int32_t(1)));
            rs.SetFieldValue(sj("受信メール属性"), Value(std::uint8_t(2)));
            rs.SetFieldValue(sj("SavedSource"), Value(false));
            rs.SetFieldValue("Subject", Value(sj("件名")));
            rs.Update();
            const char stored = 's';
            [[maybe_unused]] auto w = ::write(out, &stored, 1);
        }
        // a row left in the edit buffer is not stored
        rs.AddNew();
        rs.SetFieldValue(sj("ボックスＩＤ"), Value(std::int32_t(2)));
    });
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(fromChild(), 's');
    ASSERT_EQ(fromChild(), 'd');
    kill(pid);

    CDaoDatabase db;
    db.Open(path);
    CDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] "));
    EXPECT_EQ(idsOf(rs), (std::vector<int>{1, 2, 3, 4, 5}));
    rs.MoveLast();
    EXPECT_EQ(rs.GetFieldValue("Subject").asText(), sj("件名"));
}

TEST_F(DaoSharing, CompactionNeedsTheStoreToItself)
{
    {
        CDaoDatabase db;
        db.Open(path);
        addMails(db, {{1, 2, std::nullopt, false, "a", "s"}, {1, 2, std::nullopt, false, "b", "t"}});
        EXPECT_EQ(daoError([&] { CDaoWorkspace::CompactDatabase(path, root() / "MBX.$$$"); }), kFileInUse);
        EXPECT_EQ(daoError([&] { CDaoWorkspace::RepairDatabase(path); }), kFileInUse);
        CDaoDatabase second; // sharing is fine, an exclusive open is not
        second.Open(path);
        CDaoDatabase exclusive;
        EXPECT_EQ(daoError([&] { exclusive.Open(path, true); }), kFileInUse);
    }
    EXPECT_FALSE(fs::exists(root() / "MBX.$$$"));

    const pid_t pid = childHolding([](CDaoDatabase&, int) {});
    ASSERT_EQ(fromChild(), 'd');
    EXPECT_EQ(daoError([&] { CDaoWorkspace::CompactDatabase(path, root() / "MBX.$$$"); }), kFileInUse);
    kill(pid);

    CDaoWorkspace::RepairDatabase(path);
    CDaoWorkspace::CompactDatabase(path, root() / "MBX.$$$");
    EXPECT_EQ(daoError([&] { CDaoWorkspace::CompactDatabase(path, root() / "MBX.$$$"); }), kDatabaseExists);
    EXPECT_EQ(daoError([&] { CDaoWorkspace::CompactDatabase(root() / "none.mdb", root() / "x.mdb"); }), kFileNotFound);
    CDaoDatabase compacted;
    compacted.Open(root() / "MBX.$$$");
    CDaoRecordset rs(&compacted);
    rs.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] WHERE ((メールデータ.From) Like \"B\")"));
    EXPECT_EQ(idsOf(rs), (std::vector<int>{2}));
}

TEST_F(DaoSharing, AClosedStoreIsOneFile)
{
    {
        CDaoDatabase db;
        db.Open(path);
        addMails(db, {{1, 2, std::nullopt, false, "a", "s"}});
        CDaoRecordset rs(&db);
        rs.Open(dbOpenTable, sj("メールデータ"));
        rs.Edit();
        rs.SetFieldValue("Subject", Value("t"));
        rs.Update();
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root()))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"MBX.mdb"}));

    // a plain copy is a complete store
    fs::copy_file(path, root() / "copy.mdb");
    CDaoDatabase copy;
    copy.Open(root() / "copy.mdb");
    CDaoRecordset rs(&copy);
    rs.Open(dbOpenTable, sj("メールデータ"));
    EXPECT_EQ(rs.GetFieldValue("Subject").asText(), "t");
}

// An open recordset holds no lock between calls: another connection writes without waiting for it.
TEST_F(DaoSharing, OpenRecordsetsDoNotBlockWriters)
{
    CDaoDatabase reader, writer;
    reader.Open(path);
    writer.Open(path);
    addMails(writer, {{1, 2, std::nullopt, false, "a", "s"}});
    CDaoRecordset rs(&reader);
    rs.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] "));
    EXPECT_EQ(rs.GetFieldValue("From").asText(), "a");
    addMails(writer, {{1, 2, std::nullopt, false, "b", "s"}});
    CDaoRecordset w(&writer);
    w.Open(dbOpenTable, sj("メールデータ"));
    w.Edit();
    w.SetFieldValue("From", Value("c"));
    w.Update();
    rs.Move(0); // re-read the current row
    EXPECT_EQ(rs.GetFieldValue("From").asText(), "c");
}

// Table-type recordsets opened later see every change made before, through this connection or another.
TEST_F(DaoSharing, TableRecordsetsSeeEarlierChanges)
{
    CDaoDatabase db, other;
    db.Open(path);
    other.Open(path);
    auto count = [&] {
        CDaoRecordset rs(&db);
        rs.Open(dbOpenTable, sj("メールデータ"));
        if (rs.IsEOF())
            return 0L;
        rs.MoveLast();
        return rs.GetRecordCount();
    };
    addMails(db, {{1, 2, std::nullopt, false, "a", "s"}});
    EXPECT_EQ(count(), 1);
    addMails(other, {{1, 2, std::nullopt, false, "b", "s"}});
    EXPECT_EQ(count(), 2);
    addMails(db, {{1, 2, std::nullopt, false, "c", "s"}});
    EXPECT_EQ(count(), 3);
    {
        CDaoRecordset rs(&db);
        rs.Open(dbOpenDynaset, sj("SELECT [メールデータ].* FROM [メールデータ] WHERE ((メールデータ.メールＩＤ)=2)"));
        rs.Delete();
    }
    EXPECT_EQ(count(), 2);
    CDaoRecordset rs(&db);
    rs.Open(dbOpenTable, sj("メールデータ"));
    EXPECT_EQ(idsOf(rs), (std::vector<int>{1, 3}));
}

// A walk from row to row reads the rows ahead of it together; every row it reaches is the row as it is
// then: changed through another connection or another recordset of its own, deleted, changed inside
// an open transaction, and as it was again after the rollback.
TEST_F(DaoSharing, AWalkReadsEveryRowAsItIsNow)
{
    constexpr int kRows = 150;
    CDaoDatabase db, other;
    db.Open(path);
    other.Open(path);
    std::vector<std::string> froms;
    for (int i = 0; i < kRows; ++i)
        froms.push_back("r" + std::to_string(i));
    std::vector<Mail> mails;
    for (const std::string& from : froms)
        mails.push_back({1, 2, std::nullopt, false, from.c_str(), "s"});
    const std::vector<int> ids = addMails(db, mails);
    const std::string select = sj("SELECT [メールデータ].* FROM [メールデータ] ");
    auto byId = [&](CDaoRecordset& rs, int row) {
        rs.Open(dbOpenDynaset,
                select + sj("WHERE ((メールデータ.メールＩＤ)=") + std::to_string(ids[size_t(row)]) + ")");
    };
    auto change = [&](CDaoDatabase& by, int row, const std::string& from) {
        CDaoRecordset w(&by);
        byId(w, row);
        w.Edit();
        w.SetFieldValue("From", Value(from));
        w.Update();
        froms[size_t(row)] = from;
    };
    // Per step: every fourth a committed change two rows ahead; then a transaction on the row and the
    // next; then nothing, so the walk reads ahead; then the next row is deleted once.
    const int deleted = kRows - 1 - 44;
    bool gone = false;
    for (const int step : {1, -1}) {
        CDaoRecordset rs(&db);
        if (step > 0)
            rs.m_strSort = sj("メールＩＤ DESC");
        rs.Open(dbOpenDynaset, select);
        std::vector<int> order; // the rows in the recordset's order
        for (int i = 0; i < kRows; ++i)
            if (!(gone && i == deleted))
                order.push_back(step > 0 ? kRows - 1 - i : i);
        const int n = int(order.size());
        if (step < 0)
            rs.MoveLast();
        for (int k = step > 0 ? 0 : n - 1; k >= 0 && k < n; k += step) {
            const int row = order[size_t(k)];
            const int next = k + step >= 0 && k + step < n ? order[size_t(k + step)] : -1;
            if (row == deleted) {
                EXPECT_EQ(daoError([&] { rs.GetFieldValue("From"); }), kRecordDeleted);
            } else if (k % 4 == 0) {
                const int ahead = k + 2 * step;
                if (ahead >= 0 && ahead < n && order[size_t(ahead)] != deleted)
                    change(k % 8 ? other : db, order[size_t(ahead)], froms[size_t(order[size_t(ahead)])] + "+");
                EXPECT_EQ(rs.GetFieldValue("From").asText(), froms[size_t(row)]);
            } else if (k % 4 == 1) {
                const std::vector<std::string> before = froms;
                db.BeginTrans();
                change(db, row, froms[size_t(row)] + "t");
                if (next >= 0 && next != deleted)
                    change(db, next, froms[size_t(next)] + "t");
                EXPECT_EQ(rs.GetFieldValue("From").asText(), froms[size_t(row)]);
                db.Rollback();
                froms = before;
                rs.Move(0);
                EXPECT_EQ(rs.GetFieldValue("From").asText(), froms[size_t(row)]);
            } else {
                EXPECT_EQ(rs.GetFieldValue("From").asText(), froms[size_t(row)]);
                if (next == deleted && k % 4 == 3 && !gone) {
                    CDaoRecordset del(&other);
                    byId(del, deleted);
                    del.Delete();
                    gone = true;
                }
            }
            if (step > 0)
                rs.MoveNext();
            else
                rs.MovePrev();
        }
    }
    EXPECT_TRUE(gone);
}

} // namespace
} // namespace tv::test
