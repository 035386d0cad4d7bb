// Mail sets over a store, crash safety of stored mail, and compaction.

#include "StoreFixture.h"

#include "engine/core/Box.h"
#include "engine/core/MailSet.h"
#include "engine/ui/CompactDlg.h"

#include <QApplication>
#include <QLabel>

#include <csignal>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using tv::cp::sj;
using tv::test::readFile;
using tv::test::writeFile;

namespace {

// Fixture for mail sets. It loads the store's box rows into boxes, from which a set picks its box
// by position, counted from 1.
class MailSetTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        // ListBoxes allocates the array, and the caller has to give it back through
        // FreeRecordArray.
        BoxRecord* rows = nullptr;
        int count = 0;
        ASSERT_EQ(db.ListBoxes(&rows, count), 0);
        for (int i = 0; i < count; ++i)
            boxes.AddTail(rows[i]);
        FreeRecordArray(rows);
    }

    // Lists the mail IDs in the set's current order. Positions run from 1 to the count, GetMail
    // hands over an object the caller must delete, and a failed fetch shows as -1 so that it
    // cannot pass unnoticed.
    std::vector<int> ids(CMailSet& set)
    {
        std::vector<int> out;
        int n = set.GetMailCount(0);
        for (int p = 1; p <= n; ++p) {
            std::unique_ptr<CMailData> m(set.GetMail(p, false));
            out.push_back(m ? m->Record.MailID : -1);
        }
        return out;
    }

    CBoxSet boxes;
};

TEST_F(MailSetTest, KindsOfSets)
{
    // The two optional numbers are the receive and send attributes. in2 is stored as read (1),
    // queued has send attribute 2 and sent has 1.
    int in1 = storeSimple(1, "in1", "a");
    int out1 = storeSimple(2, "queued", "b", 0, 2);
    int in2 = storeSimple(1, "in2", "c", 1);
    int sent = storeSimple(3, "sent", "d", 0, 1);

    CMailSet all(folder, boxes, 0, 0);
    EXPECT_EQ(all.Requery(0), -1); // no query, but the whole table counts
    EXPECT_EQ(ids(all), (std::vector<int>{in1, out1, in2, sent}));
    // An argument of 1 counts the unread mails here, and in1 is the single one; for the outbox
    // below it counts the queued mails.
    EXPECT_EQ(all.GetMailCount(1), 1);

    CMailSet inbox(folder, boxes, 1, 0);
    EXPECT_EQ(ids(inbox), (std::vector<int>{in1, in2}));
    EXPECT_EQ(inbox.GetMailCount(1), 1);
    // The key is the one BuildSort takes: the mail ID with the top bit for descending order.
    EXPECT_EQ(inbox.Requery(int32_t(0x80000001)), 0);
    EXPECT_EQ(ids(inbox), (std::vector<int>{in2, in1}));
    // FindMail counts from 0, while GetMail counts from 1. A mail outside the set, like sent
    // below, also gives 0, so that result alone does not prove the mail is there.
    EXPECT_EQ(inbox.FindMail(in2), 0);
    EXPECT_EQ(inbox.FindMail(in1), 1);
    EXPECT_EQ(inbox.FindMail(sent), 0);

    CMailSet outbox(folder, boxes, 2, 0);
    EXPECT_EQ(outbox.GetMailCount(1), 1); // queued mails

    // Position -1 stands for the unread mails and not for a box. A position past the last box
    // gives an empty set.
    CMailSet unread(folder, boxes, -1, 0);
    EXPECT_EQ(ids(unread), (std::vector<int>{in1}));
    CMailSet beyond(folder, boxes, 4, 0);
    EXPECT_EQ(beyond.GetMailCount(0), 0);

    CMailSet byText(folder, sj("WHERE ((メールデータ.Subject) Like \"in*\")"), 0);
    EXPECT_EQ(ids(byText), (std::vector<int>{in1, in2}));

    MailRecord filter{};
    // The mask 0x2 | 0x8 selects on BoxID and SendAttr, which gives the mails waiting to be sent
    // from box 2.
    filter.BoxID = 2;
    filter.SendAttr = 2;
    CMailSet sendRun(folder, filter, 0x2 | 0x8, 0);
    EXPECT_EQ(ids(sendRun), (std::vector<int>{out1}));
}

TEST_F(MailSetTest, FullAndLightFetch)
{
    writeFile(root() / "doc.txt", "payload");
    CMailData draft;
    // Both texts are longer than the 255 bytes a row holds, so getting them back whole shows that
    // the full fetch also reads the text block.
    draft.Subject = std::string(280, 's');
    draft.ReplyTo = std::string(260, 'r');
    draft.Body = "draft body";
    ASSERT_EQ(draft.AddAttachment((root() / "doc.txt").string(), sj("資料.txt")), 0);
    ASSERT_EQ(store(db, draft, 2, 0, 2), 0);
    // The list file is named after the folder and the mail ID. It can be written only now, because
    // the ID is not known before the store call.
    draft.Folder = folder;
    ASSERT_EQ(draft.AttachList->WriteFile(draft.AttachListPath()), 0);

    CMailSet outbox(folder, boxes, 2, 0);
    std::unique_ptr<CMailData> full(outbox.GetMail(1, true));
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->IsReadOnly());
    EXPECT_EQ(full->Subject, draft.Subject);
    EXPECT_EQ(full->ReplyTo, draft.ReplyTo);
    EXPECT_EQ(full->Body, "draft body");
    EXPECT_EQ(full->Attribute, 2);
    ASSERT_NE(full->AttachList, nullptr);
    EXPECT_EQ(full->GetAttachCount(), 1);
    EXPECT_EQ(full->Folder, folder);

    // The light fetch reads the row alone: the subject ends at 255 bytes, the body is empty until
    // GetBody loads it, and the object is read-only.
    std::unique_ptr<CMailData> light(outbox.GetMail(1, false));
    ASSERT_TRUE(light);
    EXPECT_TRUE(light->IsReadOnly());
    EXPECT_EQ(light->Subject.size(), 255u);
    EXPECT_EQ(light->Body, "");
    EXPECT_EQ(light->GetBody(), "draft body");
    // A position behind the last mail gives null.
    EXPECT_EQ(outbox.GetMail(2, true), nullptr);
}

TEST_F(MailSetTest, MarkDeleteAndMove)
{
    int a = storeSimple(1, "a", "1");
    int b = storeSimple(1, "b", "2");
    int c = storeSimple(1, "c", "3");
    int sent = storeSimple(1, "s", "4", 0, 1);
    CMailSet inbox(folder, boxes, 1, 0);

    // Positions in the set, not mail IDs: 1 is a and 4 is the sent mail.
    int marks[] = {1, 4};
    inbox.SetReadMarks(2, marks, true);
    std::unique_ptr<CMailData> m(inbox.GetMail(1, false));
    EXPECT_EQ(m->Record.RecvAttr, 1);
    m.reset(inbox.GetMail(4, false));
    EXPECT_EQ(m->Record.RecvAttr, 0); // sent mails keep their attribute
    // Of the three unread mails one is now read, which leaves b and c.
    EXPECT_EQ(inbox.GetMailCount(1), 2);

    // Moving to position 0 or beyond the boxes moves nothing.
    int one[] = {2};
    EXPECT_EQ(inbox.MoveMails(1, one, 0), 0);
    EXPECT_EQ(inbox.MoveMails(1, one, 4), 0);
    EXPECT_EQ(ids(inbox), (std::vector<int>{a, b, c, sent}));
    // Position 2 is b, which leaves this set for box 3, so c moves up to position 2.
    EXPECT_EQ(inbox.MoveMails(1, one, 3), 0);
    EXPECT_EQ(ids(inbox), (std::vector<int>{a, c, sent}));

    writeFile(folder + std::to_string(c) + ".af", "x");
    CMailSet all(folder, boxes, 0, 0);
    // Both positions count in the list as it was before the call, and their order does not matter:
    // 3 is the sent mail and 1 is a, so c remains.
    int del[] = {3, 1};
    ASSERT_EQ(inbox.DeleteMails(2, del), 0);
    EXPECT_EQ(ids(inbox), (std::vector<int>{c}));
    EXPECT_TRUE(std::filesystem::exists(folder + std::to_string(c) + ".af")); // no attachments recorded
    // A count of 0 with a null list deletes the whole set, not nothing. Code that passes on a
    // selection must not let an empty one reach this call.
    EXPECT_EQ(inbox.DeleteMails(0, nullptr), 0);
    EXPECT_EQ(inbox.GetMailCount(0), 0);
    // This set was made before the deletions and is queried again to show the present table. b is
    // left because it had moved to another box.
    all.Requery(0);
    EXPECT_EQ(ids(all), (std::vector<int>{b}));
}

TEST_F(MailSetTest, DeletingRemovesTheAttachmentList)
{
    writeFile(root() / "f.bin", "data");
    CMailData mail;
    ASSERT_EQ(mail.AddAttachment((root() / "f.bin").string(), ""), 0);
    ASSERT_EQ(store(db, mail, 1, 2, 0), 0);
    // Folder and the stored ID make up the path of the list file, so this comes after store and
    // before AttachListPath.
    mail.Folder = folder;
    ASSERT_EQ(mail.AttachList->WriteFile(mail.AttachListPath()), 0);
    CMailSet inbox(folder, boxes, 1, 0);
    ASSERT_EQ(inbox.DeleteMails(0, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(mail.AttachListPath()));
}

// A stored mail survives the death of its process right after the store call returned.
TEST_F(StoreTest, StoredMailSurvivesAKill)
{
    // Closed before the fork, so that the child opens a connection of its own and shares none with
    // the parent.
    db.Close();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        // The child leaves through _exit on failure, which skips the exit handlers and test code
        // it inherited from the parent.
        CMailDatabase own;
        if (own.Open(dbPath(), dataPath(), 0) != 0)
            ::_exit(2);
        for (int i = 0;; ++i) {
            CMailData mail;
            mail.Subject = "crash " + std::to_string(i);
            // Length and letter both depend on i, so a body that was lost, cut short or mixed up
            // with its neighbour does not match.
            mail.Body = std::string(3000 + i, char('a' + i % 26));
            if (store(own, mail, 1, 2, 0) != 0)
                ::_exit(3);
            // The ID is sent after store has returned, so each ID the parent reads names a mail
            // that must survive.
            int32_t id = mail.Record.MailID;
            if (::write(fds[1], &id, sizeof id) != sizeof id)
                ::_exit(4);
        }
    }
    ::close(fds[1]);
    std::vector<int32_t> stored;
    int32_t id = 0;
    // Ends after 25 IDs, or at end of file if the child gives up early. The latter works because
    // the parent has closed its own write end; the count is checked below.
    while (stored.size() < 25 && ::read(fds[0], &id, sizeof id) == sizeof id)
        stored.push_back(id);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(fds[0]);
    ASSERT_EQ(stored.size(), 25u);

    ASSERT_EQ(db.Open(dbPath(), dataPath(), 0), 0);
    // The child may have stored more mails before the signal came, so the check covers those whose
    // IDs arrived and not the total count.
    for (size_t i = 0; i < stored.size(); ++i) {
        MailRecord rec{};
        ASSERT_EQ(db.GetMailAt(int(i + 1), rec), 0);
        EXPECT_EQ(rec.MailID, stored[i]);
        char* block = nullptr;
        ASSERT_EQ(db.ReadMailText(rec, &block), 0);
        EXPECT_EQ(std::string(block + rec.TextOfs, size_t(rec.TextSize)), std::string(3000 + i, char('a' + i % 26)));
        FreeTextBlock(block);
    }
}

class CompactTest : public MailSetTest {
protected:
    void SetUp() override
    {
        MailSetTest::SetUp();
        // Spoken texts are collected instead of being sent to the reader, since the tests learn
        // the outcome of a compaction from the last one.
        CompactSpeech speech;
        speech.speak = [this](const std::string& text, int) { spoken.push_back(text); };
        SetCompactSpeech(speech);
    }
    void TearDown() override
    {
        // The hook refers to this fixture and must be gone before the fixture is.
        SetCompactSpeech({});
        MailSetTest::TearDown();
    }

    // Run returns 0 even when the compaction fails, so callers must look at the last spoken text.
    // Success or not, both backup files have to be gone and the account called with 0 and then 1.
    // opens is not cleared, so a test can call this once.
    void runCompaction()
    {
        CompactAccount account{folder, [] { return 1; }, [this](int open) { opens.push_back(open); }};
        CCompactDlg dlg;
        EXPECT_EQ(dlg.Run(account), 0);
        EXPECT_FALSE(std::filesystem::exists(folder + "$MDBBACK.K$"));
        EXPECT_FALSE(std::filesystem::exists(folder + "$MTXBACK.K$"));
        EXPECT_EQ(opens, (std::vector<int>{0, 1}));
    }

    std::vector<std::string> spoken;
    std::vector<int> opens;
};

TEST_F(CompactTest, KeepsEveryMailReadableAndDropsDeadBlocks)
{
    std::map<int, std::string> bodies;
    for (int i = 0; i < 12; ++i) {
        std::string body = i % 4 == 3 ? "" : std::string(100 + i * 37, char('A' + i));
        int id = storeSimple(1, "m" + std::to_string(i), body);
        bodies[id] = body;
    }
    std::vector<int> kept;
    {
        // The set lives in its own block, so it is gone before the database is closed for the
        // compaction.
        CMailSet inbox(folder, boxes, 1, 0);
        // The positions are those before the call, so mails 0, 2, 4 and so on stay, with gaps
        // between their blocks in the data file.
        std::vector<int> even = {2, 4, 6, 8, 10, 12};
        ASSERT_EQ(inbox.DeleteMails(int(even.size()), even.data()), 0);
        kept = ids(inbox);
    }
    ASSERT_EQ(kept.size(), 6u);
    db.Close(); // every connection is closed before a compaction

    runCompaction();
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken.back(), sj("最適化 おわり"));
    EXPECT_TRUE(std::filesystem::exists(folder + "MBX.$db"));

    ASSERT_EQ(db.Open(dbPath(), dataPath(), 0), 0);
    // The data file starts with 16 bytes of its own and each block has 16 more in front, so the
    // first text lies at 32. If the first MailSize is 100, the next MailBase must be 32 + 16 + 100
    // = 148.
    int32_t expectBase = 32;
    int64_t expectSize = 16;
    for (size_t i = 0; i < kept.size(); ++i) {
        MailRecord rec{};
        ASSERT_EQ(db.GetMailAt(int(i + 1), rec), 0);
        ASSERT_EQ(rec.MailID, kept[i]);
        // A mail without block text takes no space in the data file, so neither expected value
        // moves.
        if (rec.MailSize == 0) {
            EXPECT_EQ(bodies[rec.MailID], "");
            continue;
        }
        EXPECT_EQ(rec.MailBase, expectBase);
        expectBase += 16 + rec.MailSize;
        expectSize += 16 + rec.MailSize;
        char* block = nullptr;
        ASSERT_EQ(db.ReadMailText(rec, &block), 0);
        EXPECT_EQ(std::string(block + rec.TextOfs, size_t(rec.TextSize)), bodies[rec.MailID]);
        FreeTextBlock(block);
    }
    // An exact match means that no deleted block and no gap is left.
    EXPECT_EQ(int64_t(std::filesystem::file_size(dataPath())), expectSize);
}

TEST_F(CompactTest, FailsCleanlyWhileTheStoreIsInUse)
{
    for (int i = 0; i < 5; ++i)
        storeSimple(1, "m", std::string(50 + i, 'x'));
    // Taken byte for byte, since a failed compaction has to leave both files as they were.
    const std::string dbBefore = readFile(dbPath()), dataBefore = readFile(dataPath());

    runCompaction(); // the fixture's connection is still open
    ASSERT_FALSE(spoken.empty());
    EXPECT_EQ(spoken.back(), sj("最適化に失敗しました (-258)"));
    EXPECT_EQ(readFile(dbPath()), dbBefore);
    EXPECT_EQ(readFile(dataPath()), dataBefore);
    int count = 0;
    // The connection that blocked the compaction must still work afterwards, for counting and for
    // reading a text.
    ASSERT_EQ(db.GetMailCount(count), 0);
    EXPECT_EQ(count, 5);
    MailRecord rec{};
    ASSERT_EQ(db.GetMailAt(5, rec), 0);
    char* block = nullptr;
    ASSERT_EQ(db.ReadMailText(rec, &block), 0);
    FreeTextBlock(block);
}

TEST_F(CompactTest, UnreadableBlockRestoresTheStore)
{
    for (int i = 0; i < 4; ++i)
        storeSimple(1, "m", std::string(40 + i, 'x'));
    MailRecord rec{};
    ASSERT_EQ(db.GetMailAt(3, rec), 0);
    rec.MailBase = 1 << 20; // beyond the end of the data file
    ASSERT_EQ(db.UpdateMail(rec, nullptr, 0), 0);
    db.Close();
    // Taken after the row was changed: restoring means going back to this state, wrong offset
    // included.
    const std::string dbBefore = readFile(dbPath()), dataBefore = readFile(dataPath());

    runCompaction();
    EXPECT_EQ(spoken.back(), sj("最適化に失敗しました (-5)"));
    EXPECT_EQ(readFile(dbPath()), dbBefore);
    EXPECT_EQ(readFile(dataPath()), dataBefore);
    ASSERT_EQ(db.Open(dbPath(), dataPath(), 0), 0);
    // The mail behind the unreadable one. Its 43 letters show that one bad block does not cost the
    // mails after it.
    ASSERT_EQ(db.GetMailAt(4, rec), 0);
    char* block = nullptr;
    ASSERT_EQ(db.ReadMailText(rec, &block), 0);
    EXPECT_EQ(std::string(block + rec.TextOfs, size_t(rec.TextSize)), std::string(43, 'x'));
    FreeTextBlock(block);
}

TEST_F(CompactTest, ReadOnlyDatabaseIsLeftAlone)
{
    storeSimple(1, "m", "body");
    // Closed first, so that the missing write permission is the cause of the failure and not an
    // open connection, which would give -258.
    db.Close();
    ::chmod(dbPath().c_str(), 0400);
    const std::string dbBefore = readFile(dbPath()), dataBefore = readFile(dataPath());
    runCompaction();
    EXPECT_EQ(spoken.back(), sj("最適化に失敗しました (-1)"));
    EXPECT_EQ(readFile(dbPath()), dbBefore);
    EXPECT_EQ(readFile(dataPath()), dataBefore);
    ::chmod(dbPath().c_str(), 0600);
}

TEST_F(CompactTest, EmptyStore)
{
    db.Close();
    runCompaction();
    EXPECT_EQ(spoken.back(), sj("最適化 おわり"));
    // Fifteen characters and 0x1A make the 16 bytes in front of the first block. An empty store
    // keeps them and nothing else.
    EXPECT_EQ(readFile(dataPath()), std::string("VELMLDATAVER1.0\x1A", 16));
}

TEST(CompactHeartbeat, BeepsOnlyWhileNothingIsSpoken)
{
    // Atomic, as the heartbeat thread calls the hooks while the test thread reads and changes the
    // same values.
    std::atomic<int> beeps{0};
    std::atomic<bool> speaking{true};
    CompactSpeech speech;
    speech.beep = [&](int kind, int length) {
        EXPECT_EQ(kind, 2);
        EXPECT_EQ(length, 10);
        ++beeps;
    };
    speech.isSpeaking = [&] { return speaking.load(); };
    SetCompactSpeech(speech);
    // The thread runs while this is nonzero. It has to be cleared before join, which would
    // otherwise wait forever.
    std::atomic<int> flag{1};
    std::thread heartbeat(CompactHeartbeatProc, &flag);
    // Long enough that a missing check for speech would let a beep through.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_EQ(beeps.load(), 0);
    speaking = false;
    // Polls for up to three seconds (60 times 50 ms) instead of sleeping a fixed time, so a slow
    // machine does not fail the test and a fast one does not wait.
    for (int i = 0; i < 60 && beeps.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(beeps.load(), 1);
    flag = 0;
    heartbeat.join();
    // The hooks refer to local variables, so they are removed before the test returns, and after
    // join, when the thread no longer calls them.
    SetCompactSpeech({});
}

} // namespace
