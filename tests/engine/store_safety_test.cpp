// Store safety across processes: compactions killed at every step, the store lock, and the recovery of
// an interrupted compaction at the next open.

#include "StoreFixture.h"

#include "engine/core/StoreCompaction.h"
#include "engine/core/StoreFiles.h"
#include "engine/core/StoreLock.h"

#include <atomic>
#include <csignal>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class StoreSafetyTest : public StoreTest {
protected:
    // Stores mails of different sizes and deletes every second one; the bodies of the rest by ID.
    std::map<int, std::string> fill(CMailDatabase& into, int mails)
    {
        std::map<int, std::string> bodies;
        for (int i = 0; i < mails; ++i) {
            CMailData mail;
            mail.Subject = "m" + std::to_string(i);
            mail.Body = std::string(200 + i * 31, char('a' + i % 26));
            EXPECT_EQ(store(into, mail, 1, 2, 0), 0);
            if (i % 2 == 1)
                EXPECT_EQ(into.DeleteMail(mail.Record.MailID), 0);
            else
                bodies[mail.Record.MailID] = mail.Body;
        }
        return bodies;
    }

    // Every row reads back its own body and there are exactly the expected rows.
    static void expectStore(const std::string& dir, const std::map<int, std::string>& bodies)
    {
        CMailDatabase check;
        ASSERT_EQ(check.Open(dir + "MBX.mdb", dir + "MBX.mtx", 0), 0);
        MailRecord* rows = nullptr;
        int count = 0;
        ASSERT_EQ(check.LoadMails(&rows, count), 0);
        EXPECT_EQ(count, int(bodies.size()));
        for (int i = 0; i < count; ++i) {
            char* block = nullptr;
            ASSERT_EQ(check.ReadMailText(rows[i], &block), 0);
            EXPECT_EQ(std::string(block + rows[i].TextOfs, size_t(rows[i].TextSize)), bodies.at(rows[i].MailID))
                << "mail " << rows[i].MailID;
            FreeTextBlock(block);
        }
        FreeRecordArray(rows);
    }

    // Runs a compaction in a child process that kills itself at the point; the child's wait status.
    static int compactInChild(const std::string& dir, const char* point)
    {
        pid_t child = ::fork();
        if (child == 0) {
            if (point)
                ::setenv("TAVREL_KILL_AT", point, 1);
            ::_exit(tv::compactStore(dir, {}) == 0 ? 0 : 10);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    }
};

TEST_F(StoreSafetyTest, CompactionKilledAtAnyStepLeavesAWholeStore)
{
    db.Close();
    for (const char* point :
         {"compact-rewrite", "compact-backups", "compact-marker", "compact-swap", "compact-swapped"}) {
        SCOPED_TRACE(point);
        const std::string dir = (root() / point).string() + "/";
        fs::create_directories(dir);
        std::map<int, std::string> bodies;
        {
            CMailDatabase own;
            ASSERT_EQ(own.Open(dir + "MBX.mdb", dir + "MBX.mtx", 1), 0);
            bodies = fill(own, 40);
        }
        const int status = compactInChild(dir, point);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_TRUE(tv::compactionInterrupted(dir));

        expectStore(dir, bodies); // the open finishes or rolls back the compaction
        EXPECT_FALSE(tv::compactionInterrupted(dir));
        // The next compaction works on a sound store and keeps every mail.
        ASSERT_EQ(tv::compactStore(dir, {}), 0);
        expectStore(dir, bodies);
        int64_t live = kDataFileHeaderSize;
        {
            CMailDatabase check;
            ASSERT_EQ(check.Open(dir + "MBX.mdb", dir + "MBX.mtx", 0), 0);
            MailRecord* rows = nullptr;
            int count = 0;
            ASSERT_EQ(check.LoadMails(&rows, count), 0);
            for (int i = 0; i < count; ++i)
                live += kBlockHeaderSize + rows[i].MailSize;
            FreeRecordArray(rows);
        }
        EXPECT_EQ(int64_t(fs::file_size(dir + "MBX.mtx")), live);
    }
}

TEST_F(StoreSafetyTest, BackupsOfARewriteCutShortAreRestoredAtOpen)
{
    const auto bodies = fill(db, 10);
    db.Close();
    ASSERT_EQ(CopyFileDurable(dbPath(), folder + "$MDBBACK.K$"), 0);
    ASSERT_EQ(CopyFileDurable(dataPath(), folder + "$MTXBACK.K$"), 0);
    // A rewrite in place that was killed: rows already point into a data file that is not there yet.
    {
        CMailDatabase damaged;
        ASSERT_EQ(damaged.Open(dbPath(), dataPath(), 0, true), 0);
        MailRecord rec{};
        ASSERT_EQ(damaged.GetMailAt(2, rec), 0);
        rec.MailBase = kDataFileHeaderSize + kBlockHeaderSize;
        ASSERT_EQ(damaged.UpdateMail(rec, nullptr, 0), 0);
    }
    expectStore(folder, bodies);
    EXPECT_FALSE(fs::exists(folder + "$MDBBACK.K$"));
    EXPECT_FALSE(fs::exists(folder + "$MTXBACK.K$"));
}

TEST_F(StoreSafetyTest, CompactionAndOpenStoresExcludeEachOther)
{
    const auto bodies = fill(db, 6);
    db.Close();
    // While a compaction holds the store, an open waits for it.
    auto compaction =
        std::make_unique<tv::StoreLock>(folder, tv::StoreLock::Mode::Exclusive, std::chrono::milliseconds(0));
    ASSERT_TRUE(compaction->held());
    std::atomic<bool> started{false}, released{false}, openedAfterRelease{false};
    std::atomic<int> opened{1};
    std::thread reader([&] {
        CMailDatabase other;
        started = true;
        opened = other.Open(dbPath(), dataPath(), 0);
        openedAfterRelease = released.load();
    });
    while (!started)
        std::this_thread::yield();
    // The open has begun while the lock is held; given time to end wrongly, it must still wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(opened.load(), 1);
    released = true;
    compaction.reset();
    reader.join();
    EXPECT_EQ(opened.load(), 0);
    EXPECT_TRUE(openedAfterRelease.load());

    // While a store is open (a draft being saved), a compaction in another process finds it in use and
    // changes nothing.
    ASSERT_EQ(db.Open(dbPath(), dataPath(), 0), 0);
    const std::string before = tv::test::readFile(dataPath());
    const int status = compactInChild(folder, nullptr);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 10);
    EXPECT_EQ(tv::test::readFile(dataPath()), before);
    db.Close();
    expectStore(folder, bodies);
}

} // namespace
