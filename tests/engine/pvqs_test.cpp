// The engine module through PVQS_Event: accounts, boxes, mail sets, mail data objects,
// notifications, and the traffic and dial-up events without servers.

#include "engine/core/Account.h"
#include "engine/core/AccountSet.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "engine/api/Pvqs.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "platform/os/Paths.h"
#include "platform/ui/Message.h"
#include "tests/engine/FakeDialup.h"
#include "tests/engine/NotifyRecorder.h"
#include "tests/engine/PvqsFixture.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/TestEnv.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

using tv::cp::sj;
namespace fs = std::filesystem;

namespace {

// Swept by NothingAnswersWhileTheEngineIsDown before begin() and again after end(). The list is
// kept by hand, so an event code that is not entered here gets no engine-down check.
const unsigned kAllCodes[] = {11,  12,  21,  23,  51,  52,  53,  54,  55,  56,  57,  58,  101, 102, 103,
                              104, 105, 151, 152, 153, 154, 155, 171, 172, 173, 201, 202, 203, 204, 205,
                              206, 207, 211, 212, 213, 214, 215, 216, 252, 253, 254, 255, 256, 257};

// Runs one sweep twice, before the first begin() and after the matching end(), because an engine
// that was shut down must refuse calls just like one that never started.
TEST_F(PvqsTest, NothingAnswersWhileTheEngineIsDown)
{
    makeAccount("one");
    Receiver window;
    char buffer[16] = "untouched";
    int number = 7;
    // Shaped like the arguments of a PVQS_EV_GETSTRING call: a kind, a buffer and its size. A
    // handler that ran in spite of the engine being down would have a real buffer to write into.
    const intptr_t args[] = {1, reinterpret_cast<intptr_t>(buffer), sizeof buffer};
    auto allZero = [&] {
        for (unsigned code : kAllCodes) {
            // Two argument shapes per code: a live window's handle with the text buffer, then the
            // handle value 1 with the address of an int, as PVQS_EV_GETNUMBER takes it. The
            // sentinels "untouched" and 7 show afterwards that neither was written.
            EXPECT_EQ(ev(window.handle(), code, args[0], args[1], args[2]), 0) << code;
            EXPECT_EQ(ev(1, code, 1, reinterpret_cast<intptr_t>(&number), 0), 0) << code;
        }
        // The two dialog functions are called directly and not through an event code, so the loop
        // above does not reach them.
        EXPECT_EQ(m_accountDialog(0), 0);
        EXPECT_EQ(m_boxDialog(1, 0), 0);
    };
    allZero();
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(number, 7);

    ASSERT_EQ(begin(), 0);
    // The account made at the start is counted now, so the zeros of the first sweep came from the
    // engine being down and not from an empty mail store.
    EXPECT_EQ(ev(0, PVQS_EV_ACCOUNTCOUNT), 1);
    end();
    allZero();
    EXPECT_EQ(window.codes.size(), 0u);
}

// Each successful begin() needs its own end(); the engine goes down with the last one. A mail
// handle from the first run is kept to prove that it means nothing in the next.
TEST_F(PvqsTest, BeginAndEndAreCounted)
{
    ASSERT_EQ(begin(), 0);
    ASSERT_EQ(begin(), 0);
    const intptr_t mail = ev(0, PVQS_EV_CREATEMAIL);
    EXPECT_NE(mail, 0);
    end();
    EXPECT_NE(ev(0, PVQS_EV_CREATEMAIL), 0) << "one End of two leaves the engine up";
    end();
    EXPECT_EQ(ev(0, PVQS_EV_CREATEMAIL), 0);

    // Up again: a new account set, and handles of the former one are gone.
    makeAccount("later");
    ASSERT_EQ(begin(), 0);
    EXPECT_EQ(ev(0, PVQS_EV_ACCOUNTCOUNT), 1);
    // The account handle is fetched anew in the inner call and is valid, so the -2 is due to the
    // mail handle, which was handed out before the engine went down.
    EXPECT_EQ(ev(ev(0, PVQS_EV_GETACCOUNT, 1, 0), PVQS_EV_SAVEDRAFT, 0, mail), -2);
}

// Walks two accounts through lookup, default choice, cancelled creation and deletion. The second
// one is made the default so that deleting it later also exercises the fallback for index 0.
TEST_F(PvqsTest, AccountsTheirOrderAndTheDefault)
{
    const std::string first = makeAccount(sj("仕事"), sj("山田 太郎"), "taro@example.jp");
    const std::string second = makeAccount("home", "", "home@example.jp");
    ASSERT_NE(first, second);
    // DefAccount holds the account's folder path as makeAccount returned it. The file is written
    // before begin(), so the starting engine finds the setting in place.
    tv::test::writeFile(tv::os::toFsPath(mailStore() + "MBX.ini"), "[Settings]\nDefAccount=" + second + "\n");
    ASSERT_EQ(begin(), 0);

    ASSERT_EQ(ev(0, PVQS_EV_ACCOUNTCOUNT), 2);
    // Positions of PVQS_EV_GETACCOUNT count from 1, since 0 is reserved for the default account.
    const intptr_t a = ev(0, PVQS_EV_GETACCOUNT, 1, 0);
    const intptr_t b = ev(0, PVQS_EV_GETACCOUNT, 2, 0);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    // Folder enumeration order is the file system's: identify the accounts by their folders.
    const intptr_t work = getString(a, PVQS_STR_DBPATH) == first + "MBX.mdb" ? a : b;
    const intptr_t home = work == a ? b : a;
    EXPECT_EQ(getString(work, PVQS_STR_TITLE), sj("仕事"));
    EXPECT_EQ(getString(work, PVQS_STR_DBPATH), first + "MBX.mdb");
    EXPECT_EQ(getString(work, PVQS_STR_DATAPATH), first + "MBX.mtx");
    EXPECT_EQ(getString(work, PVQS_STR_FROMNAME), sj("山田 太郎"));
    EXPECT_EQ(getString(work, PVQS_STR_FROMMAIL), "taro@example.jp");
    EXPECT_TRUE(fs::exists(tv::os::toFsPath(first + "MBX.mtx")));
    EXPECT_TRUE(fs::exists(tv::os::toFsPath(first + "MBX.acd")));

    EXPECT_EQ(ev(0, PVQS_EV_GETACCOUNT, 0, 0), home) << "index 0 is the default account";
    // With two accounts, position 9 is cut back to position 2, which is b. A caller therefore
    // can't detect the end of the list by a zero handle and has to ask for the count.
    EXPECT_EQ(ev(0, PVQS_EV_GETACCOUNT, 9, 0), b) << "beyond the count: the last";
    EXPECT_EQ(ev(0, PVQS_EV_GETACCOUNT, 1, 0), a) << "an account keeps its handle";

    int lineLength = 0;
    // The value comes back through the pointer and the return value is only a status: kind 1 gives
    // 0 and writes 76, the unknown kind 2 gives -2.
    EXPECT_EQ(ev(work, PVQS_EV_GETNUMBER, 1, reinterpret_cast<intptr_t>(&lineLength)), 0);
    EXPECT_EQ(lineLength, 76);
    EXPECT_EQ(ev(work, PVQS_EV_GETNUMBER, 2, reinterpret_cast<intptr_t>(&lineLength)), -2);

    // Fetched with a last argument of 1 the account has state 1, and PVQS_EV_OPENACCOUNT with 0
    // takes it to 0. The handle stays the same through both.
    EXPECT_EQ(ev(0, PVQS_EV_GETACCOUNT, 1, 1), a);
    EXPECT_EQ(ev(a, PVQS_EV_ACCOUNTSTATE), 1);
    EXPECT_EQ(ev(a, PVQS_EV_OPENACCOUNT, 0), 0);
    EXPECT_EQ(ev(a, PVQS_EV_ACCOUNTSTATE), 0);

    // A new account starts with these three boxes in this order, which is why user-made boxes
    // begin at position 4 in the box tests.
    EXPECT_EQ(boxNames(work),
              (std::vector<std::string>{sj("受信ボックス"), sj("送信ボックス"), sj("送信済みボックス")}));

    // A new account whose dialog is cancelled makes no folder.
    const auto entries = [&] {
        return std::distance(fs::directory_iterator(tv::os::toFsPath(mailStore())), fs::directory_iterator());
    };
    const auto before = entries();
    // The answer has to be arranged before the call that opens the dialog. Both ways in are tried,
    // the event and the direct function with handle 0, and each needs its own answer.
    answerAccountDialog({}, false);
    EXPECT_EQ(ev(0, PVQS_EV_NEWACCOUNT), 0);
    answerAccountDialog({}, false);
    EXPECT_EQ(m_accountDialog(0), 0);
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(ev(0, PVQS_EV_ACCOUNTCOUNT), 2);

    // Deleting an account removes its folder; its handle is refused afterwards.
    EXPECT_EQ(ev(home, PVQS_EV_DELETEACCOUNT), 0);
    EXPECT_FALSE(fs::exists(tv::os::toFsPath(second)));
    EXPECT_EQ(ev(0, PVQS_EV_ACCOUNTCOUNT), 1);
    // A refused handle is reported according to the event: a count answers 0, which looks like an
    // empty account, while a command answers -2.
    EXPECT_EQ(ev(home, PVQS_EV_BOXCOUNT), 0);
    EXPECT_EQ(ev(home, PVQS_EV_DELETEACCOUNT), -2);
    EXPECT_EQ(ev(0, PVQS_EV_GETACCOUNT, 0, 0), work) << "the default gone, the last account";
}

// Checks each change twice, through the engine's strings and by loading MBX.acd afresh, because an
// edit that lived only in memory would be lost at the next start.
TEST_F(PvqsTest, AccountDialogCreatesAndEditsAccounts)
{
    const std::string first = makeAccount("one");
    ASSERT_EQ(begin(), 0);
    const intptr_t one = ev(0, PVQS_EV_GETACCOUNT, 1, 0);

    std::string caption;
    // The items are traced by their values: 1002, 1001, 1003 and 1004 come back below as Pop,
    // Smtp, PopUser and Poppass, and 1006 as the sender address.
    answerAccountDialog(
        [&](QWidget& d) {
            caption = tv::cp::fromUtf8(d.windowTitle().toStdString());
            setItemText(d, 1005, sj("花子"));
            setItemText(d, 1006, "hanako@example.jp");
            setItemText(d, 1002, "pop.example.jp");
            setItemText(d, 1001, "smtp.example.jp");
            setItemText(d, 1003, "hanako");
            setItemText(d, 1004, "pw");
        },
        true);
    const intptr_t created = ev(0, PVQS_EV_NEWACCOUNT);
    ASSERT_NE(created, 0);
    EXPECT_EQ(caption, sj("新規メールアドレス"));
    EXPECT_EQ(ev(0, PVQS_EV_ACCOUNTCOUNT), 2);
    EXPECT_EQ(getString(created, PVQS_STR_FROMMAIL), "hanako@example.jp");
    EXPECT_EQ(boxNames(created).size(), 3u);
    std::string folder = getString(created, PVQS_STR_DBPATH);
    // Cutting the file name off the database path leaves the account's folder with its trailing
    // separator, so other file names can be appended directly.
    folder.erase(folder.size() - std::strlen("MBX.mdb"));
    // Constructed from the path, this object reads the stored file and is independent of the
    // account the engine holds.
    const CAccount stored(folder + "MBX.acd");
    EXPECT_EQ(stored.Pop, "pop.example.jp");
    EXPECT_EQ(stored.Smtp, "smtp.example.jp");
    EXPECT_EQ(stored.PopUser, "hanako");
    EXPECT_EQ(stored.Poppass, "pw");

    // Editing: the caption is the account's title; the default flag of the advanced settings makes it
    // the default account.
    answerAccountDialog(
        [&](QWidget& d) {
            caption = tv::cp::fromUtf8(d.windowTitle().toStdString());
            answerAccountDialog([](QWidget& advanced) { clickItem(advanced, 1048); }, true, &d);
            clickItem(d, 1007);
            setItemText(d, 1005, "Ichiro");
        },
        true);
    // A confirmed edit returns the handle of the edited account, whereas the cancelled one below
    // returns 0.
    EXPECT_EQ(ev(one, PVQS_EV_EDITACCOUNT), one);
    EXPECT_EQ(caption, "one");
    EXPECT_EQ(getString(one, PVQS_STR_FROMNAME), "Ichiro");
    EXPECT_EQ(CAccount(first + "MBX.acd").FromName, "Ichiro");
    EXPECT_EQ(ev(0, PVQS_EV_GETACCOUNT, 0, 0), one);
    // The default is stored in the mail store's MBX.ini by folder path, not in the account's own
    // file, so it has to be looked for separately.
    EXPECT_NE(tv::test::readFile(tv::os::toFsPath(mailStore() + "MBX.ini")).find("DefAccount=" + first),
              std::string::npos);

    // Cancelled editing leaves the account as it was.
    answerAccountDialog([](QWidget& d) { setItemText(d, 1005, "Other"); }, false);
    EXPECT_EQ(m_accountDialog(one), 0);
    EXPECT_EQ(getString(one, PVQS_STR_FROMNAME), "Ichiro");
}

// The result is 0 when the whole text fitted, otherwise the size needed with the terminating zero.
// "abcdefg" has 7 bytes, so it needs 8: size 8 gives 0, size 5 gives 8 and writes "abcd" plus the
// zero. An unknown kind such as 99 gives 0 and a zeroed buffer.
TEST_F(PvqsTest, GetStringCutsOnCharacterBoundaries)
{
    makeAccount("abcdefg");
    ASSERT_EQ(begin(), 0);
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 0);
    ASSERT_NE(account, 0);

    struct Case {
        int kind;
        int size;
        intptr_t result;
        std::string written;
    } cases[] = {
        {PVQS_STR_TITLE, 8, 0, "abcdefg"},
        {PVQS_STR_TITLE, 5, 8, "abcd"},
        {PVQS_STR_TITLE, 0, 8, ""},
        {99, 8, 0, ""},
    };
    for (const Case& c : cases) {
        // The buffer is larger than the largest size used, 8, and is prefilled with 'x', so
        // buffer[c.size] is a guard byte that shows a write past the stated size.
        char buffer[12];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(ev(account, PVQS_EV_GETSTRING, c.kind, reinterpret_cast<intptr_t>(buffer), c.size), c.result)
            << c.kind << "/" << c.size;
        EXPECT_EQ(std::string(buffer, c.written.size()), c.written);
        // The buffer is zero-filled over its size and nothing beyond it is touched.
        for (int i = int(c.written.size()); i < c.size; ++i)
            EXPECT_EQ(buffer[i], '\0') << c.kind << "/" << c.size << " byte " << i;
        EXPECT_EQ(buffer[c.size], 'x');
    }
    EXPECT_EQ(ev(account, PVQS_EV_GETSTRING, PVQS_STR_TITLE, 0, 8), 8) << "no buffer: nothing written";
}

// In the code page あ and い take two bytes each, so the title needs 3 + 4 + 1 = 8 bytes. Size 5
// leaves room for four bytes of text, which would end on the first half of あ; that half is dropped
// and zero-filled instead.
TEST_F(PvqsTest, GetStringNeverSplitsADoubleByteCharacter)
{
    makeAccount(sj("abcあい"));
    ASSERT_EQ(begin(), 0);
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 0);
    char buffer[5];
    EXPECT_EQ(ev(account, PVQS_EV_GETSTRING, PVQS_STR_TITLE, reinterpret_cast<intptr_t>(buffer), 5), 8);
    // The length 5 is given explicitly because a string built from the literal alone would stop at
    // the first zero and compare only "abc".
    EXPECT_EQ(std::string(buffer, 5), std::string("abc\0\0", 5));
}

// Follows two user boxes, at positions 4 and 5, from creation to deletion. The events take
// positions, which shift when a box goes, while the mail records and rules refer to box IDs.
TEST_F(PvqsTest, BoxesAreCreatedRenamedAndDeletedWithTheirMailsAndRules)
{
    const std::string folder = makeAccount("acct");
    ASSERT_EQ(begin(), 0);
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 0);

    tv::test::SpeechLog::clear();
    answerBoxDialog(sj("仕事"), true, true);
    EXPECT_EQ(ev(account, PVQS_EV_NEWBOX), 1);
    EXPECT_EQ(dialogTitle, sj("ボックスの作成"));
    EXPECT_EQ(dialogInitial, "");
    EXPECT_TRUE(stayedOpen) << "OK without a name keeps the dialog open";
    // A name cut to 30 bytes never splits a double-byte character.
    answerBoxDialog("keep" + std::string(25, '-') + sj("あ"), true);
    EXPECT_EQ(m_boxDialog(account, 0), 1);
    answerBoxDialog("never", false);
    EXPECT_EQ(ev(account, PVQS_EV_NEWBOX), 0);
    // Three standard boxes and the two confirmed ones; the cancelled dialog added none.
    ASSERT_EQ(ev(account, PVQS_EV_BOXCOUNT), 5);
    EXPECT_EQ(getString(ev(account, PVQS_EV_GETBOX, 5), PVQS_STR_BOXNAME), "keep" + std::string(25, '-'));
    EXPECT_EQ(tv::test::SpeechLog::texts(), (std::vector<std::string>{"ボックス名を入力してください", "パス"}));

    // Taken before the renaming and kept until after the deletion, to show how long a box handle
    // stays good.
    const intptr_t work = ev(account, PVQS_EV_GETBOX, 4);
    answerBoxDialog(sj("仕事２"), true);
    EXPECT_EQ(ev(account, PVQS_EV_RENAMEBOX, 4), 1);
    EXPECT_EQ(dialogTitle, sj("ボックス名の変更"));
    EXPECT_EQ(dialogInitial, sj("仕事"));
    EXPECT_EQ(getString(work, PVQS_STR_BOXNAME), sj("仕事２")) << "a box handle outlives the rebuilt list";
    EXPECT_EQ(ev(account, PVQS_EV_RENAMEBOX, 9), 0);

    // Mails and a sorting rule in both user boxes (IDs 4 and 5).
    ev(account, PVQS_EV_OPENACCOUNT, 0);
    // From here the test writes to the account's database itself, after the account was put into
    // state 0 above.
    addMail(folder, 4, "w1");
    addMail(folder, 4, "w2");
    addMail(folder, 5, "k1");
    {
        // The inner scope destroys this database object before the engine is asked to delete boxes
        // in the same files.
        CMailDatabase db;
        ASSERT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
        for (int boxId : {4, 5}) {
            SortConditionRecord rule{};
            std::strcpy(rule.Query, "WHERE x");
            rule.BoxID = boxId;
            ASSERT_EQ(db.AddSortCondition(rule), 0);
        }
    }

    // The three standard boxes stay, whatever is asked.
    for (intptr_t position : {1, 2, 3})
        EXPECT_EQ(ev(account, PVQS_EV_DELETEBOX, position, 0), 0) << position;
    EXPECT_EQ(ev(account, PVQS_EV_BOXCOUNT), 5);

    // keepMails 2 moves the box's mails into the inbox, 0 deletes them.
    EXPECT_EQ(ev(account, PVQS_EV_DELETEBOX, 5, 2), 1);
    // Position 5 was deleted first, so position 4 still means the renamed box here. Its mails w1
    // and w2 are deleted, and k1 from the other box is the only one left, now with box ID 1.
    EXPECT_EQ(ev(account, PVQS_EV_DELETEBOX, 4, 0), 1);
    EXPECT_EQ(getString(work, PVQS_STR_BOXNAME), "") << "the deleted box's handle is refused";
    EXPECT_EQ(boxNames(account),
              (std::vector<std::string>{sj("受信ボックス"), sj("送信ボックス"), sj("送信済みボックス")}));
    const auto rows = mails(folder);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_STREQ(rows[0].Subject, "k1");
    EXPECT_EQ(rows[0].BoxID, 1);
    CMailDatabase db;
    ASSERT_EQ(db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0), 0);
    SortConditionRecord* rules = nullptr;
    // Starts at -1 so that the 0 expected below can only have been written by the call.
    int ruleCount = -1;
    ASSERT_EQ(db.ListSortConditions(&rules, ruleCount), 0);
    FreeRecordArray(rules);
    EXPECT_EQ(ruleCount, 0);
}

// Opens four sets on the same four mails and changes them through one set. The others are queried
// again before they are counted, since the change was made elsewhere.
TEST_F(PvqsTest, MailSetsCountMarkMoveAndDelete)
{
    const std::string folder = makeAccount("acct");
    const int first = addMail(folder, 1, "a");
    addMail(folder, 1, "b");
    const int third = addMail(folder, 1, "c");
    const int sentId = addMail(folder, 3, "sent", 0);
    ASSERT_EQ(begin(), 0);
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 0);
    Receiver window;
    ASSERT_EQ(ev(window.handle(), PVQS_EV_REGISTERWND), 1);

    // With kind 1 the last argument is a box ID, or 0 for all boxes and -1 for unread mails; with
    // kind 2 it is a WHERE clause. Of the four mails the inbox set holds three, the whole set
    // four, the unread set a, b and c, and the query the one in box 3.
    const intptr_t inbox = ev(account, PVQS_EV_OPENMAILSET, 1, 1);
    const intptr_t all = ev(account, PVQS_EV_OPENMAILSET, 1, 0);
    const intptr_t unread = ev(account, PVQS_EV_OPENMAILSET, 1, -1);
    const std::string query = "WHERE [" + tv::cp::sj("ボックスＩＤ") + "] = 3";
    const intptr_t sent = ev(account, PVQS_EV_OPENMAILSET, 2, str(query));
    ASSERT_TRUE(inbox && all && unread && sent);
    EXPECT_EQ(ev(account, PVQS_EV_OPENMAILSET, 3, 1), 0) << "unknown kind";
    EXPECT_EQ(ev(inbox, PVQS_EV_MAILCOUNT, 0), 3);
    EXPECT_EQ(ev(all, PVQS_EV_MAILCOUNT, 0), 4);
    EXPECT_EQ(ev(unread, PVQS_EV_MAILCOUNT, 0), 3);
    EXPECT_EQ(ev(sent, PVQS_EV_MAILCOUNT, 0), 1);
    // PVQS_EV_FINDMAIL answers an index from 0, so the last of three mails is 2, but
    // PVQS_EV_GETMAIL and the position arrays count from 1. Add 1 when passing a found index on.
    EXPECT_EQ(ev(inbox, PVQS_EV_FINDMAIL, third), 2);

    // Descending by mail ID: the third mail comes first.
    EXPECT_EQ(ev(inbox, PVQS_EV_REQUERY, intptr_t(int32_t(0x80000001u))), 0);
    // The sort value went through int32_t so that it arrives as a negative number in a 64-bit
    // intptr_t too; without the cast it would be a large positive one.
    EXPECT_EQ(ev(inbox, PVQS_EV_FINDMAIL, third), 0);
    EXPECT_EQ(ev(inbox, PVQS_EV_FINDMAIL, first), 2);
    const intptr_t mail = ev(inbox, PVQS_EV_GETMAIL, 1, 1);
    EXPECT_NE(mail, 0);
    EXPECT_EQ(ev(inbox, PVQS_EV_GETMAIL, 9, 1), 0);
    EXPECT_EQ(ev(mail, PVQS_EV_FREEMAIL), 0);

    // Read marks: posted, so they arrive once the queue runs.
    int positions[] = {1, 2};
    // In the descending order positions 1 and 2 are the mails c and b, which leaves only a unread.
    // The first argument is the length of the array.
    EXPECT_EQ(ev(inbox, PVQS_EV_SETREADMARK, 2, reinterpret_cast<intptr_t>(positions), 1), 0);
    EXPECT_TRUE(window.codes.empty());
    QApplication::processEvents();
    EXPECT_EQ(window.codes, std::vector<int>{PVQS_NOTIFY_DATA_CHANGED});
    // The argument 1 asks for the unread mails of this set: 3 - 2 = 1.
    EXPECT_EQ(ev(inbox, PVQS_EV_MAILCOUNT, 1), 1);
    ev(unread, PVQS_EV_REQUERY, 0);
    EXPECT_EQ(ev(unread, PVQS_EV_MAILCOUNT, 0), 1);
    int again[] = {1};
    // A last argument of 0 takes the read mark away again, so the unread count goes from 1 to 2.
    ev(inbox, PVQS_EV_SETREADMARK, 1, reinterpret_cast<intptr_t>(again), 0);
    EXPECT_EQ(ev(inbox, PVQS_EV_MAILCOUNT, 1), 2);

    // Move the first mail of the set (the third stored) to the sent box, then delete two.
    int move[] = {1};
    // The target is a box ID while the mail is given by position. The set drops the moved mail
    // without a new query: 3 - 1 = 2.
    EXPECT_EQ(ev(inbox, PVQS_EV_MOVEMAILS, 1, reinterpret_cast<intptr_t>(move), 3), 0);
    EXPECT_EQ(ev(inbox, PVQS_EV_MAILCOUNT, 0), 2);
    ev(sent, PVQS_EV_REQUERY, 0);
    EXPECT_EQ(ev(sent, PVQS_EV_MAILCOUNT, 0), 2);
    EXPECT_EQ(ev(sent, PVQS_EV_FINDMAIL, sentId), 1) << "the moved mail has the lower ID";
    EXPECT_EQ(ev(inbox, PVQS_EV_DELETEMAILS, 0, 0), 0) << "count 0: every mail of the set";
    EXPECT_EQ(ev(inbox, PVQS_EV_MAILCOUNT, 0), 0);
    ev(all, PVQS_EV_REQUERY, 0);
    // The two mails left are those in the sent box: the one stored there and the one moved in.
    EXPECT_EQ(ev(all, PVQS_EV_MAILCOUNT, 0), 2);
    QApplication::processEvents();
    // One notification for each changing call, not for each mail: two read-mark calls, one move
    // and one deletion.
    EXPECT_EQ(window.codes.size(), 4u);

    for (intptr_t set : {inbox, all, unread, sent})
        EXPECT_EQ(ev(set, PVQS_EV_CLOSEMAILSET), 0);
    EXPECT_EQ(ev(inbox, PVQS_EV_MAILCOUNT, 0), 0) << "a closed set is refused";
    EXPECT_EQ(ev(inbox, PVQS_EV_DELETEMAILS, 0, 0), -2);
}

// Takes one mail through saving as a draft and another through queueing. Both land in box 2 and
// differ in SendAttr, 3 for the draft and 2 for the queued mail.
TEST_F(PvqsTest, DraftsAndQueuedMailsAreStoredInTheOutbox)
{
    const std::string folder = makeAccount("acct", sj("山田"), "yamada@example.jp");
    ASSERT_EQ(begin(), 0);
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 0);
    Receiver window;
    ev(window.handle(), PVQS_EV_REGISTERWND);

    const intptr_t draft = ev(0, PVQS_EV_CREATEMAIL);
    ASSERT_NE(draft, 0);
    const std::string to = "to@example.jp", cc = "cc@example.jp", subject = sj("件名"), body = sj("本文です");
    EXPECT_EQ(ev(draft, PVQS_EV_SETRECIPIENTS, str(to), str(cc), 0), 0);
    EXPECT_EQ(ev(draft, PVQS_EV_SETSUBJECT, str(subject)), 0);
    EXPECT_EQ(ev(draft, PVQS_EV_SETBODY, str(body)), 0);
    EXPECT_EQ(ev(account, PVQS_EV_SAVEDRAFT, 0, draft), 0);
    // The event queue has not run since the window was registered, so this notification must have
    // arrived inside the call that saved the draft.
    EXPECT_EQ(window.codes, std::vector<int>{PVQS_NOTIFY_DATA_CHANGED}) << "sent, not posted";

    const intptr_t queued = ev(0, PVQS_EV_CREATEMAIL);
    ev(queued, PVQS_EV_SETRECIPIENTS, str(to), 0, 0);
    ev(queued, PVQS_EV_SETSUBJECT, str(subject));
    const fs::path file = root() / "note.txt";
    tv::test::writeFile(file, "attached");
    const std::string path = tv::os::fromFsPath(file);
    EXPECT_EQ(ev(queued, PVQS_EV_SETATTACHMENT, str(path), str("note.txt"), 0), 0);
    EXPECT_EQ(ev(account, PVQS_EV_QUEUEMAIL, 0, queued), 0);
    EXPECT_EQ(window.codes.size(), 2u);

    const auto rows = mails(folder);
    ASSERT_EQ(rows.size(), 2u);
    // The order of the two rows is not relied on; the draft is picked by its SendAttr and the
    // other row is the queued mail.
    const MailRecord& d = rows[0].SendAttr == 3 ? rows[0] : rows[1];
    const MailRecord& q = &d == &rows[0] ? rows[1] : rows[0];
    EXPECT_EQ(d.BoxID, 2);
    EXPECT_STREQ(d.To, "to@example.jp");
    EXPECT_STREQ(d.Cc, "cc@example.jp");
    EXPECT_STREQ(d.Subject, subject.c_str());
    EXPECT_STREQ(d.From, "") << "a draft keeps its empty From";
    EXPECT_EQ(q.BoxID, 2);
    EXPECT_EQ(q.SendAttr, 2);
    // No sender was set on this mail: queueing filled it in from the account's name and address.
    EXPECT_EQ(std::string(q.From), sj("山田<yamada@example.jp>"));
    EXPECT_EQ(q.AttachCount, 1);
    // The attachment data is kept in the account's folder in a file named after the mail ID.
    EXPECT_TRUE(fs::exists(tv::os::toFsPath(folder + std::to_string(q.MailID) + ".af")));

    const intptr_t outbox = ev(account, PVQS_EV_OPENMAILSET, 1, 2);
    EXPECT_EQ(ev(outbox, PVQS_EV_MAILCOUNT, 0), 2);
    // In the outbox the argument 1 counts queued mails, where in the inbox it counted unread ones.
    // The draft is left out.
    EXPECT_EQ(ev(outbox, PVQS_EV_MAILCOUNT, 1), 1) << "queued mails of the outbox";

    // A stored draft read back stays editable and is updated in place.
    const intptr_t reread = ev(outbox, PVQS_EV_GETMAIL, ev(outbox, PVQS_EV_FINDMAIL, d.MailID) + 1, 1);
    ASSERT_NE(reread, 0);
    // This points to the mail object behind the handle, so it must not be used once the mail has
    // been destroyed. The lookup then returns null, as it does for a handle of another kind.
    const CMailData* inPlace = m_mailData(reread);
    ASSERT_NE(inPlace, nullptr);
    EXPECT_EQ(inPlace->Subject, subject) << "read in place, as the mail list does";
    EXPECT_EQ(m_mailData(outbox), nullptr) << "a mail set is no mail";
    const std::string changed = "changed";
    ev(reread, PVQS_EV_SETSUBJECT, str(changed));
    EXPECT_EQ(ev(account, PVQS_EV_SAVEDRAFT, 0, reread), 0);
    ev(outbox, PVQS_EV_REQUERY, 0);
    // Still two: saving the reread draft replaced its record, where a new insert would have made
    // three.
    EXPECT_EQ(ev(outbox, PVQS_EV_MAILCOUNT, 0), 2);

    for (intptr_t m : {draft, queued, reread})
        EXPECT_EQ(ev(m, PVQS_EV_DESTROYMAIL), 0);
    EXPECT_EQ(m_mailData(reread), nullptr) << "a released mail is gone";
    EXPECT_EQ(ev(account, PVQS_EV_SAVEDRAFT, 0, draft), -2) << "a destroyed mail is refused";
}

// Separates two ways for a window to drop out: number 5 is destroyed while still registered,
// number 7 stays alive but unregisters. Neither may disturb delivery to the others.
TEST_F(PvqsTest, NotificationsReachLiveWindowsInOrder)
{
    makeAccount("acct");
    ASSERT_EQ(begin(), 0);
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 0);

    // 21 windows outgrow the first 20 slots; one of them dies.
    std::vector<std::unique_ptr<Receiver>> windows;
    for (int i = 0; i < 21; ++i) {
        windows.push_back(std::make_unique<Receiver>());
        EXPECT_EQ(ev(windows.back()->handle(), PVQS_EV_REGISTERWND), 1);
    }
    EXPECT_EQ(ev(windows[0]->handle(), PVQS_EV_REGISTERWND), 0) << "already present";
    windows[5].reset();
    EXPECT_EQ(ev(windows[7]->handle(), PVQS_EV_UNREGISTERWND), 0);

    // A posted and then a sent change: the sent one arrives at once, the posted one with the queue.
    const intptr_t set = ev(account, PVQS_EV_OPENMAILSET, 1, 1);
    // The inbox has no mails here, yet marking the whole set, count 0 with no array, still posts a
    // change.
    ev(set, PVQS_EV_SETREADMARK, 0, 0, 1);
    const intptr_t mail = ev(0, PVQS_EV_CREATEMAIL);
    ev(account, PVQS_EV_SAVEDRAFT, 0, mail);
    QApplication::processEvents();
    // Dead windows are left as empty pointers and not erased from the vector, so the indices 5 and
    // 7 keep their meaning.
    for (size_t i = 0; i < windows.size(); ++i) {
        if (!windows[i])
            continue;
        if (i == 7)
            EXPECT_TRUE(windows[i]->codes.empty());
        else
            EXPECT_EQ(windows[i]->codes, (std::vector<int>{PVQS_NOTIFY_DATA_CHANGED, PVQS_NOTIFY_DATA_CHANGED})) << i;
    }
    // A window that is not alive is not registered.
    Receiver* gone = windows[8].get();
    // The handle has to be read while the receiver still exists; afterwards only the number is
    // left for the attempt to register.
    const intptr_t goneHandle = gone->handle();
    windows[8].reset();
    EXPECT_EQ(ev(goneHandle, PVQS_EV_REGISTERWND), 0);
}

// What a refused handle yields depends on the event: 0 from those that return a count, a handle or
// nothing useful, -2 from those that return a status. Callers have to test for the right one.
TEST_F(PvqsTest, StaleAndForeignHandlesAreRefused)
{
    makeAccount("acct");
    ASSERT_EQ(begin(), 0);
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 0);
    const intptr_t box = ev(account, PVQS_EV_GETBOX, 1);
    const intptr_t set = ev(account, PVQS_EV_OPENMAILSET, 1, 0);
    const intptr_t mail = ev(0, PVQS_EV_CREATEMAIL);
    ASSERT_TRUE(account && box && set && mail);
    // A value well away from the handles given out in this test, so it matches none of them.
    const intptr_t unknown = mail + 1000;
    int number = 0;
    const intptr_t out = reinterpret_cast<intptr_t>(&number);

    // Each handle used where another kind is expected, and one that was never handed out.
    for (intptr_t wrong : {box, set, mail, unknown}) {
        EXPECT_EQ(ev(wrong, PVQS_EV_BOXCOUNT), 0);
        EXPECT_EQ(ev(wrong, PVQS_EV_GETNUMBER, 1, out), -2);
        EXPECT_EQ(ev(wrong, PVQS_EV_OPENMAILSET, 1, 0), 0);
        EXPECT_EQ(ev(wrong, PVQS_EV_SAVEDRAFT, 0, mail), -2);
    }
    for (intptr_t wrong : {account, box, mail, unknown})
        EXPECT_EQ(ev(wrong, PVQS_EV_MAILCOUNT, 0), 0);
    // The mail handle is left out because it is the right kind here. PVQS_EV_SETSUBJECT and
    // PVQS_EV_DESTROYMAIL answer 0 for a valid mail as well, so their result does not tell a
    // caller whether anything was done.
    for (intptr_t wrong : {account, box, set, unknown}) {
        EXPECT_EQ(ev(account, PVQS_EV_SAVEDRAFT, 0, wrong), -2);
        EXPECT_EQ(ev(account, PVQS_EV_STOREMAIL, wrong, 0), -2);
        EXPECT_EQ(ev(wrong, PVQS_EV_SETSUBJECT, str("x")), 0);
        EXPECT_EQ(ev(wrong, PVQS_EV_DESTROYMAIL), 0);
    }
    EXPECT_EQ(getString(unknown, PVQS_STR_BOXNAME), "");
    EXPECT_EQ(getString(account, PVQS_STR_BOXNAME), "");
    EXPECT_EQ(getString(box, PVQS_STR_BOXNAME), sj("受信ボックス"));
    EXPECT_EQ(ev(account, PVQS_EV_MAILCOUNT, 0), 0);
    EXPECT_EQ(ev(set, PVQS_EV_MAILCOUNT, 0), 0);
    // Freeing ends the handle: setting a subject afterwards does nothing, and storing the mail is
    // refused with -2.
    EXPECT_EQ(ev(mail, PVQS_EV_FREEMAIL), 0);
    EXPECT_EQ(ev(mail, PVQS_EV_SETSUBJECT, str("x")), 0);
    EXPECT_EQ(ev(account, PVQS_EV_STOREMAIL, mail, 0), -2);
}

TEST_F(PvqsTest, NoDeletionOrSecondCompactionWhileACompactionRuns)
{
    const std::string folder = makeAccount("acct");
    addMail(folder, 1, "a");
    ASSERT_EQ(begin(), 0);
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 0);

    // The compaction pumps messages: a window enters the engine meanwhile.
    intptr_t deleted = 1;
    // The timer can fire only when messages are processed, which first happens inside the
    // compaction started below. That places both calls in the middle of it.
    QTimer::singleShot(0, [&] {
        deleted = ev(account, PVQS_EV_DELETEACCOUNT);
        ev(account, PVQS_EV_COMPACTACCOUNT);
    });
    tv::test::SpeechLog::clear();
    EXPECT_EQ(ev(account, PVQS_EV_COMPACTACCOUNT), 0);
    // The variable started at 1, so -2 also proves that the timer ran during the compaction.
    EXPECT_EQ(deleted, -2);
    EXPECT_TRUE(fs::exists(tv::os::toFsPath(folder + "MBX.mdb")));
    EXPECT_EQ(ev(0, PVQS_EV_ACCOUNTCOUNT), 1);
    const auto texts = tv::test::SpeechLog::texts();
    // Each finished compaction speaks this text once; a second one started from the timer would
    // raise the count to 2.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("最適化 おわり")), 1);

    // Afterwards the account can go.
    EXPECT_EQ(ev(account, PVQS_EV_DELETEACCOUNT), 0);
}

} // namespace

namespace {

// Re-enters the engine from a notification and then from a timer. A traffic command that is turned
// away still answers 0, so the list of notifications, not the return value, shows whether a
// session started.
TEST_F(PvqsTest, OneTrafficCommandAtATime)
{
    makeAccount("acct");
    ASSERT_EQ(begin(), 0);
    const intptr_t account = ev(0, PVQS_EV_GETACCOUNT, 1, 0);
    Receiver window;
    ev(window.handle(), PVQS_EV_REGISTERWND);

    // A window enters the engine as the session begins: nothing else starts, the mail is queued.
    std::vector<intptr_t> nested;
    window.onNotify = [&](int code) {
        // Queueing the mail below notifies this same window again while the handler is running.
        // The test on the code ignores that call, and the test on nested keeps the attempts to one
        // round.
        if (code != PVQS_NOTIFY_SESSION_BEGIN || !nested.empty())
            return;
        for (unsigned again :
             {PVQS_EV_SENDRECEIVE, PVQS_EV_RECEIVE, PVQS_EV_SEND, PVQS_EV_DELETEACCOUNT, PVQS_EV_COMPACTACCOUNT})
            nested.push_back(ev(account, again));
        const intptr_t mail = ev(0, PVQS_EV_CREATEMAIL);
        const std::string to = "to@example.jp";
        ev(mail, PVQS_EV_SETRECIPIENTS, str(to), 0, 0);
        // The first argument is 1 here, but with a session already running the mail is only stored
        // and no second session begins.
        nested.push_back(ev(account, PVQS_EV_QUEUEMAIL, 1, mail));
        // The mail object can go at once, because the outbox already holds the stored mail that is
        // counted at the end.
        ev(mail, PVQS_EV_DESTROYMAIL);
    };
    tv::test::SpeechLog::clear();
    EXPECT_EQ(ev(account, PVQS_EV_SENDRECEIVE), 0);
    EXPECT_EQ(nested, (std::vector<intptr_t>{0, 0, 0, -2, 0, 0}));
    // Exactly one begin and one end, with the data change of the nested queueing between them. A
    // second session would have added another pair.
    EXPECT_EQ(window.codes,
              (std::vector<int>{PVQS_NOTIFY_SESSION_BEGIN, PVQS_NOTIFY_DATA_CHANGED, PVQS_NOTIFY_SESSION_END}));
    EXPECT_TRUE(tv::test::SpeechLog::texts().empty()) << "no compaction";
    EXPECT_EQ(ev(0, PVQS_EV_ACCOUNTCOUNT), 1);
    const intptr_t outbox = ev(account, PVQS_EV_OPENMAILSET, 1, 2);
    EXPECT_EQ(ev(outbox, PVQS_EV_MAILCOUNT, 1), 1) << "queued";

    // Nor does a command start while a compaction runs.
    window.codes.clear();
    // Runs inside the compaction as soon as it processes messages. A session started there would
    // put its begin notification into the list that was just emptied.
    QTimer::singleShot(0, [&] { ev(account, PVQS_EV_SENDRECEIVE); });
    EXPECT_EQ(ev(account, PVQS_EV_COMPACTACCOUNT), 0);
    EXPECT_TRUE(window.codes.empty());
}

// Needs two begin() calls, so that the first end() leaves a running engine on which the hang-up
// can be observed and repeated.
TEST_F(PvqsTest, DialupEventsAndTheHangUpWhenTheEngineEnds)
{
    makeAccount("acct");
    CAccountSet settings(mailStore());
    // Saved before begin(), so the engine starts with this setting already in the mail store.
    settings.CutMode = 1;
    ASSERT_EQ(settings.SaveSettings(), 0);
    FakeDialup dialup(root());
    dialup.connectionUp();

    ASSERT_EQ(begin(), 0);
    ASSERT_EQ(begin(), 0);
    EXPECT_EQ(ev(0, PVQS_EV_CONNECTIONCOUNT), 1);
    EXPECT_EQ(ev(0, PVQS_EV_CHECKCONNECTION), 2);
    dialup.connectionUp("ppp1");
    // The event answers 1 for exactly one connection and 0 for two, so 0 does not mean that the
    // line is down.
    EXPECT_EQ(ev(0, PVQS_EV_CONNECTIONCOUNT), 0) << "several connections";
    EXPECT_EQ(ev(0, PVQS_EV_HANGUP), 0);
    // The hang-up event answered 0 although it did nothing; only the log of the fake shows whether
    // a command was run.
    EXPECT_EQ(dialup.calls(), "") << "only one connection is hung up";
    // Takes the second connection away again, because with two of them the following end() would
    // have nothing it may hang up.
    std::filesystem::remove_all(dialup.net() / "ppp1");

    end(); // the engine stays up, the line is hung up all the same
    EXPECT_EQ(dialup.calls(), "off\n");
    EXPECT_EQ(ev(0, PVQS_EV_ACCOUNTCOUNT), 1);
    dialup.connectionUp();
    EXPECT_EQ(ev(0, PVQS_EV_HANGUP), 0);
    EXPECT_EQ(dialup.calls(), "off\noff\n");
    end();
    // The event above already closed the line, so the last end() adds no third "off" to the log.
    EXPECT_EQ(dialup.calls(), "off\noff\n") << "nothing left to hang up";
}

} // namespace
