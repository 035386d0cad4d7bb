// Accounts: account folders and files, the account set and MBX.ini, protected passwords, storing and
// handing over mail, the duplicate test, account deletion.

#include "engine/core/Account.h"
#include "engine/core/AccountSet.h"
#include "engine/core/AttachInfo.h"
#include "engine/core/Box.h"
#include "engine/core/EngineMessage.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "engine/core/MailSet.h"
#include "engine/core/PasswordProtect.h"
#include "engine/core/StoreSchema.h"
#include "engine/ui/SpokenNotifier.h"
#include "platform/codepage/CodePage.h"
#include "shared/SpeechApi.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"
#include "tests/support/TestEnv.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tv::cp::sj;
using tv::test::readFile;
using tv::test::SpeechLog;
using tv::test::writeFile;

namespace {

// Runs the engine's account code on a private data folder and collects what it reports: warnings
// go to a list, speech goes to SpeechLog. Tests usually call create() for a real account folder,
// then reopen its files by path to see what was really stored.
class AccountTest : public tv::test::SpeechTest {
protected:
    void SetUp() override
    {
        SpeechTest::SetUp();
        // Only the path is built here. The folder is left uncreated, because the first account has
        // to make it itself. The closing slash is needed, as names are appended directly.
        store = (root() / "data" / "@MBX").string() + "/";
        ConnectEngineNotifier(); // the engine's speech; its warnings are kept here
        // Set after the notifier is connected, so that this handler is the one in force. The texts
        // arrive in the engine's code page and are converted for comparison with the literals
        // here.
        SetEngineMessageHandler([this](const std::string& text) { warnings.push_back(tv::cp::toUtf8(text)); });
    }
    void TearDown() override
    {
        // The handlers refer to this fixture or to a test's locals, so they are removed before
        // those go away.
        SetEngineMessageHandler({});
        SetEngineSpeechHandler({});
        SetAccountDataChangedHandler({});
        SpeechTest::TearDown();
    }

    // A new account in the store, owned by the caller.
    std::unique_ptr<CAccount> create(const std::string& title)
    {
        auto account = std::make_unique<CAccount>();
        account->Title = title;
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // After a failure the account is still returned.
        EXPECT_EQ(account->CreateFolder(store), 0);
        return account;
    }

    // The "key=value" lines of the account file's section, in file order.
    static std::vector<std::string> lines(const std::string& path)
    {
        std::vector<std::string> out;
        std::istringstream in(readFile(path));
        for (std::string line; std::getline(in, line);) {
            // getline() splits at the line feed only, so the carriage return of a CRLF line is
            // taken off here. Blank lines and the section header are dropped afterwards.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty() && line[0] != '[')
                out.push_back(line);
        }
        return out;
    }

    static mode_t mode(const std::string& path) { return mode_t(fs::status(path).permissions() & fs::perms::all); }

    std::string store;
    std::vector<std::string> warnings;
};

TEST_F(AccountTest, NewAccountFolderFilesAndDefaults)
{
    EXPECT_EQ(CAccountSet(store).GetCount(), 0); // no "@MBX" yet
    auto account = create("Work");
    EXPECT_EQ(account->Folder(), store + "1/");
    EXPECT_EQ(account->FileName(), "MBX.acd");
    EXPECT_EQ(account->GetState(), 0);
    EXPECT_TRUE(account->IsUsable());
    // The store and the account folder are open to their owner alone, and the account file can be
    // read and written by the owner only. The check is exact, so a single extra permission bit for
    // the group fails it.
    EXPECT_EQ(mode(store), mode_t(fs::perms::owner_all));
    EXPECT_EQ(mode(store + "1"), mode_t(fs::perms::owner_all));
    EXPECT_EQ(mode(store + "1/MBX.acd"), mode_t(fs::perms::owner_read | fs::perms::owner_write));
    EXPECT_TRUE(fs::exists(store + "1/MBX.mdb"));
    EXPECT_TRUE(fs::exists(store + "1/MBX.mtx"));

    // Written keys in their order; empty strings are not written.
    const std::vector<std::string> expected = {
        "Title=Work",       "ReplyUser=0",  "SmtpPort=25",        "PopPort=110",   "PopStock=0",
        "PopStockDays=14",  "PopWarning=0", "PopWarningSize=300", "LineLength=76", "SmtpAttestationPop=1",
        "PopAttestation=0", "SmtpAuth=0",   "SmtpAuthId=0",
    };
    EXPECT_EQ(lines(store + "1/MBX.acd"), expected);

    ASSERT_EQ(account->GetBoxCount(), 3);
    const char* names[] = {"受信ボックス", "送信ボックス", "送信済みボックス"};
    for (int i = 0; i < 3; ++i) {
        // Box positions start at 1, and in a new account they equal the BoxID. After a box is
        // deleted the positions move up, so other code must not take one for the other.
        EXPECT_EQ(account->GetBox(i + 1)->BoxID, i + 1);
        EXPECT_EQ(account->GetBox(i + 1)->Name, sj(names[i]));
    }
    EXPECT_EQ(account->GetState(), 0); // the box list left the store closed

    // The first free number is taken.
    fs::create_directories(store + "3");
    EXPECT_EQ(create("Next")->Folder(), store + "2/");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(AccountTest, FailedCreationLeavesNothingAndMarksTheAccount)
{
    // A plain file at the folder's path makes the creation fail for any user, whereas removed
    // permissions would not stop root.
    writeFile(root() / "data" / "@MBX", "a file where the store folder belongs");
    CAccount account;
    EXPECT_NE(account.CreateFolder(store), 0);
    EXPECT_EQ(account.GetState(), -1);
    EXPECT_FALSE(account.IsUsable());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("新しいアカウントの作成に失敗しました"), std::string::npos);
}

TEST_F(AccountTest, AccountFileRoundTrip)
{
    auto account = create("Home");
    const std::string path = account->Folder() + "MBX.acd";
    // These values differ from the defaults of a new account, so a field that is not saved or not
    // read back can't pass by accident. The two passwords are left to tests of their own.
    account->Smtp = "smtp.example.jp";
    account->Pop = "pop.example.jp";
    account->PopUser = "user";
    account->FromName = sj("山田");
    account->FromMail = "yamada@example.jp";
    account->ReplyMail = "reply@example.jp";
    account->SmtpAuthUser = "auth";
    account->ReplyUser = 1;
    account->SmtpPort = 587;
    account->PopPort = 995;
    account->PopStock = 1;
    account->PopStockDays = 3;
    account->PopWarning = 1;
    account->PopWarningSize = 500;
    account->LineLength = 72;
    account->SmtpAttestationPop = 0;
    account->PopAttestation = 1;
    account->SmtpAuth = 1;
    account->SmtpAuthId = 1;
    ASSERT_EQ(account->Save(), 0);

    CAccount back(path);
    EXPECT_EQ(back.Folder(), account->Folder());
    // The members are walked through pointers to members, so a new string or number field needs
    // only one more entry in the list.
    for (auto field : {&CAccount::Title, &CAccount::Smtp, &CAccount::Pop, &CAccount::PopUser, &CAccount::FromName,
                       &CAccount::FromMail, &CAccount::ReplyMail, &CAccount::SmtpAuthUser})
        EXPECT_EQ(back.*field, (*account).*field);
    for (auto field :
         {&CAccount::ReplyUser, &CAccount::SmtpPort, &CAccount::PopPort, &CAccount::PopStock, &CAccount::PopStockDays,
          &CAccount::PopWarning, &CAccount::PopWarningSize, &CAccount::LineLength, &CAccount::SmtpAttestationPop,
          &CAccount::PopAttestation, &CAccount::SmtpAuth, &CAccount::SmtpAuthId})
        EXPECT_EQ(back.*field, (*account).*field);

    // Keys the engine only reads stay as the user wrote them; an emptied title is saved as "no name".
    std::string text = readFile(path);
    // Appended at the end of the file, which still belongs to its only section.
    text += "ReceiveLog=1\r\nSendLog=1\r\nShowComError=1\r\nIconFile=x.ico\r\nReplyName=Me\r\n";
    writeFile(path, text);
    CAccount edited(path);
    EXPECT_EQ(edited.ReceiveLog, 1);
    EXPECT_EQ(edited.ShowComError, 1);
    EXPECT_EQ(edited.ReplyName, "Me");
    edited.Title.clear();
    ASSERT_EQ(edited.Save(), 0);
    const auto saved = lines(path);
    for (const char* kept : {"ReceiveLog=1", "SendLog=1", "ShowComError=1", "IconFile=x.ico", "ReplyName=Me"})
        EXPECT_NE(std::find(saved.begin(), saved.end(), kept), saved.end()) << kept;
    // The title remains the first line, so saving replaced the value in its place and did not
    // append it again.
    EXPECT_EQ(saved.front(), "Title=no name");
}

TEST_F(AccountTest, LineLengthIsKeptInRange)
{
    auto account = create("Lines");
    const std::string path = account->Folder() + "MBX.acd";
    // Numbers outside 30 to 300 go to the nearer limit. A value that is no number gives the
    // default 76, unlike the dialog, where such a text ends at 30.
    struct Case {
        const char* stored;
        int loaded;
    } cases[] = {{"10", 30}, {"1000", 300}, {"30", 30}, {"300", 300}, {"x", 76}};
    for (const Case& c : cases) {
        std::string text = readFile(path);
        // Replaces the text from the key up to its line end and leaves the rest of the file alone.
        // It works in each round because the save of the round before wrote the key again.
        text.replace(text.find("LineLength="), text.find("\r\n", text.find("LineLength=")) - text.find("LineLength="),
                     std::string("LineLength=") + c.stored);
        writeFile(path, text);
        CAccount loaded(path);
        EXPECT_EQ(loaded.LineLength, c.loaded) << c.stored;
        // Saving writes the corrected number back: a stored "10" is loaded as 30, and the file
        // then says 30.
        ASSERT_EQ(loaded.Save(), 0);
        EXPECT_EQ(CAccount(path).LineLength, c.loaded);
        EXPECT_NE(readFile(path).find("LineLength=" + std::to_string(c.loaded)), std::string::npos);
    }
}

TEST_F(AccountTest, WriteReportsTheFirstFailedWrite)
{
    auto account = create("NoKey");
    const std::string path = account->Folder() + "MBX.acd";
    // A folder at the path of the key file keeps the key from being read or created, again
    // independent of the user's rights.
    fs::create_directories(PasswordKeyPath()); // no key can be made
    account->Smtp = "smtp.example.jp";
    account->SmtpAuthPass = "secret";
    EXPECT_NE(account->Save(), 0); // the title was written, the password could not be
    EXPECT_NE(readFile(path).find("Smtp=smtp.example.jp"), std::string::npos);
    // A password that can't be protected is left out. It must not fall back to plain text.
    EXPECT_EQ(readFile(path).find("secret"), std::string::npos);
}

TEST_F(AccountTest, AccountSetOrderDefaultAndSettings)
{
    fs::create_directories(store);
    auto first = create("First");
    auto second = create("Second");
    // An account folder needs no number as its name; what counts is its MBX.acd with a title. The
    // folder with the empty title, the folder without the file and the file lying directly in the
    // store are all passed over, which leaves three accounts.
    writeFile(store + "named/MBX.acd", "[AccountSection]\r\nTitle=Named\r\n");
    writeFile(store + "untitled/MBX.acd", "[AccountSection]\r\nTitle=\r\nSmtp=x\r\n");
    fs::create_directories(store + "empty");
    writeFile(store + "MBX.acd", "[AccountSection]\r\nTitle=NotAFolder\r\n");

    CAccountSet set(store);
    ASSERT_EQ(set.GetCount(), 3);
    std::vector<std::string> titles;
    for (int i = 1; i <= 3; ++i)
        titles.push_back(set.GetAt(i)->Title);
    // The order in which the folders are found is not fixed, so the titles are sorted before the
    // comparison.
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"First", "Named", "Second"}));
    // A position past the end gives the last account instead of null.
    EXPECT_EQ(set.GetAt(9), set.GetAt(3));
    EXPECT_EQ(set.GetAt(0), set.GetAt(3)); // no default set: the last account

    // The default is stored as the account's folder, closing slash included, and position 0 looks
    // it up.
    set.DefAccount = second->Folder();
    EXPECT_EQ(set.GetAt(0)->Title, "Second");
    std::string upper = second->Folder();
    // Only the case of the store folder's name changes. The default then matches no account, and
    // position 0 falls back to the last one.
    upper.replace(upper.find("@MBX"), 4, "@mbx");
    set.DefAccount = upper;
    EXPECT_EQ(set.GetAt(0), set.GetAt(3)); // compared byte for byte

    // MBX.ini: defaults, write order, an empty DefAccount removes its key.
    EXPECT_EQ(set.CutMode, 2);
    EXPECT_EQ(set.CutWaitingTime, 0);
    set.DefAccount = second->Folder();
    set.CutMode = 1;
    set.CutWaitingTime = 5;
    ASSERT_EQ(set.SaveSettings(), 0);
    EXPECT_EQ(lines(store + "MBX.ini"),
              (std::vector<std::string>{"CutMode=1", "CutWaitingTime=5", "DefAccount=" + second->Folder()}));
    CAccountSet again(store);
    EXPECT_EQ(again.CutMode, 1);
    EXPECT_EQ(again.CutWaitingTime, 5);
    EXPECT_EQ(again.GetAt(0)->Title, "Second");
    again.DefAccount.clear();
    ASSERT_EQ(again.SaveSettings(), 0);
    EXPECT_EQ(lines(store + "MBX.ini"), (std::vector<std::string>{"CutMode=1", "CutWaitingTime=5"}));

    // A set without a store folder is allowed: it has no last account to fall back to, so position
    // 0 is null, and saving succeeds with nowhere to write.
    CAccountSet none;
    EXPECT_EQ(none.GetAt(0), nullptr);
    EXPECT_EQ(none.SaveSettings(), 0);
}

TEST_F(AccountTest, PasswordsAreNeverStoredInTheClear)
{
    auto account = create("Secret");
    const std::string path = account->Folder() + "MBX.acd";
    account->Poppass = "pop-secret-1";
    account->SmtpAuthPass = sj("認証secret-2");
    ASSERT_EQ(account->Save(), 0);
    const std::string file = readFile(path);
    // The endings of the passwords are searched for, so a password stored in part would be found
    // too. The one with Japanese characters checks that protection works on raw code page bytes.
    EXPECT_EQ(file.find("secret-1"), std::string::npos);
    EXPECT_EQ(file.find("secret-2"), std::string::npos);
    EXPECT_NE(file.find("Poppass={TVPW1}"), std::string::npos);
    EXPECT_NE(file.find("SmtpAuthPass={TVPW1}"), std::string::npos);

    // The key lies outside the data folder, user-only.
    const fs::path key = PasswordKeyPath();
    // The key is kept under the user's configuration folder, so a copy of the data folder alone
    // does not open the passwords.
    EXPECT_EQ(key, configHome() / "QRW" / "tavrel.key");
    EXPECT_EQ(fs::file_size(key), 32u);
    EXPECT_EQ(mode(key.string()), mode_t(fs::perms::owner_read | fs::perms::owner_write));

    CAccount back(path);
    EXPECT_EQ(back.Poppass, "pop-secret-1");
    EXPECT_EQ(back.SmtpAuthPass, sj("認証secret-2"));
    // Loading passwords that open normally must say nothing, since speech is kept for the ones
    // that fail.
    EXPECT_TRUE(SpeechLog::texts().empty());
}

TEST_F(AccountTest, DamagedProtectedPasswordReadsAsEmpty)
{
    auto account = create("Damaged");
    const std::string path = account->Folder() + "MBX.acd";
    account->Poppass = "pop-secret";
    account->SmtpAuthPass = "smtp-secret";
    ASSERT_EQ(account->Save(), 0);

    std::string text = readFile(path);
    // "Poppass=" has 8 characters and the mark "{TVPW1}" has 7, so adding 15 leads to the first
    // character of the sealed value.
    size_t at = text.find("Poppass={TVPW1}") + 15;
    text[at + 10] = text[at + 10] == 'A' ? 'B' : 'A'; // one changed character of the sealed value
    writeFile(path, text);
    CAccount damaged(path);
    EXPECT_EQ(damaged.Poppass, "");
    // Each password is sealed by itself, so damage to one leaves the other readable.
    EXPECT_EQ(damaged.SmtpAuthPass, "smtp-secret");
    ASSERT_EQ(SpeechLog::texts().size(), 1u);
    EXPECT_NE(SpeechLog::texts()[0].find("パスワード"), std::string::npos);
    // The spoken message names the kind of problem but must not give away a password.
    EXPECT_EQ(SpeechLog::texts()[0].find("secret"), std::string::npos);

    // Another user's key (here: a new key) opens nothing either.
    fs::remove(PasswordKeyPath());
    SpeechLog::clear();
    CAccount otherKey(path);
    EXPECT_EQ(otherKey.SmtpAuthPass, "");
    // Neither password can be opened now, the first being damaged and the second sealed with
    // another key. Still there is one message for the whole account, not one for each.
    EXPECT_EQ(SpeechLog::texts().size(), 1u);
}

TEST_F(AccountTest, PlainPasswordIsProtectedAtTheNextSave)
{
    auto account = create("Old");
    const std::string path = account->Folder() + "MBX.acd";
    // A new account has no password keys, as empty strings are not written, so these lines are the
    // only ones of their kind.
    writeFile(path, readFile(path) + "Poppass=plain-pop\r\nSmtpAuthPass=plain-smtp\r\n");
    CAccount old(path);
    // A value without the protection mark is taken as it stands. The next save is what replaces it
    // by the sealed form, and the last reload shows that nothing was lost on the way.
    EXPECT_EQ(old.Poppass, "plain-pop");
    EXPECT_EQ(old.SmtpAuthPass, "plain-smtp");
    ASSERT_EQ(old.Save(), 0);
    EXPECT_EQ(readFile(path).find("plain-"), std::string::npos);
    CAccount upgraded(path);
    EXPECT_EQ(upgraded.Poppass, "plain-pop");
    EXPECT_EQ(upgraded.SmtpAuthPass, "plain-smtp");
}

TEST_F(AccountTest, StoredMailReadsBackWithItsAttachmentList)
{
    auto account = create("Store");
    const fs::path source = root() / "report.txt";
    writeFile(source, "attached bytes");

    CMailData mail;
    mail.Subject = sj("件名");
    mail.From = "a@example.jp";
    mail.Body = sj("本文です");
    mail.Record.BoxID = 1;
    mail.Record.RecvAttr = 2;
    ASSERT_EQ(mail.AddAttachment(source.string(), "report.txt"), 0);
    // The third number is the weekday, so 4 is Thursday and 17 is the day of the month. The
    // seconds are not zero, to show that they are stored as well.
    const SYSTEMTIME time{2026, 12, 4, 17, 10, 30, 5, 0};
    ASSERT_EQ(account->StoreMail(&mail, false, &time), 0);
    ASSERT_GT(mail.Record.MailID, 0);
    EXPECT_EQ(account->GetState(), 0);
    // The account was closed before, so StoreMail opens the store for this one mail and closes it
    // again.
    EXPECT_FALSE(account->Database()->IsOpen());

    // The attachment list lies next to the store and is named by the mail's number. A number used
    // again would therefore meet an older list, which the test with the killed store looks at.
    const std::string afPath = account->Folder() + std::to_string(mail.Record.MailID) + ".af";
    CAttachInfoList list;
    ASSERT_EQ(list.ReadFile(afPath), 0);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetAt(0)->Name, "report.txt");
    EXPECT_EQ(std::string(list.GetAt(0)->Data.begin(), list.GetAt(0)->Data.end()), "attached bytes");

    CBoxSet boxes;
    CMailDatabase db;
    ASSERT_EQ(db.Open(account->DbPath(), account->DataPath(), 0), 0);
    BoxRecord* rows = nullptr;
    int count = 0;
    ASSERT_EQ(db.ListBoxes(&rows, count), 0);
    for (int i = 0; i < count; ++i)
        boxes.AddTail(rows[i]);
    FreeRecordArray(rows);
    // Closed before the mail set reads the store, because opening it waits while someone else
    // holds the data file.
    db.Close();
    CMailSet inbox(account->Folder(), boxes, 1, 1);
    ASSERT_EQ(inbox.GetMailCount(0), 1);
    // GetMail hands over a mail that the caller must delete, so it goes straight into a
    // unique_ptr.
    std::unique_ptr<CMailData> back(inbox.GetMail(1, true));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Subject, sj("件名"));
    EXPECT_EQ(back->GetBody(), sj("本文です"));
    EXPECT_EQ(back->Record.SendRecvTime.wMinute, 30);
    EXPECT_EQ(back->Record.SendRecvTime.wSecond, 5);
    EXPECT_EQ(back->GetAttachCount(), 1);

    // A mail without attachments leaves no list file.
    CMailData plain;
    plain.Subject = "plain";
    plain.Record.BoxID = 1;
    // Without a given time the mail gets the current one, so the test can only check that the year
    // is set.
    ASSERT_EQ(account->StoreMail(&plain, false, nullptr), 0);
    EXPECT_FALSE(fs::exists(account->Folder() + std::to_string(plain.Record.MailID) + ".af"));
    EXPECT_NE(plain.Record.SendRecvTime.wYear, 0); // the time now
}

TEST_F(AccountTest, BoxesSavedAndDeleted)
{
    auto account = create("Boxes");
    CBox box;
    box.Name = std::string(29, 'n') + sj("箱"); // 31 bytes: the last character does not fit
    ASSERT_EQ(account->SaveBox(&box), 0);
    ASSERT_EQ(account->GetBoxCount(), 4);
    // The two-byte character is dropped as a whole. Cutting through it would leave a lone lead
    // byte at the end of the name.
    EXPECT_EQ(account->GetBox(4)->Name, std::string(29, 'n'));
    CBox renamed;
    // A BoxID that exists turns the save into a rename, so the count stays at four.
    renamed.BoxID = account->GetBox(4)->BoxID;
    renamed.Name = "Moved";
    ASSERT_EQ(account->SaveBox(&renamed), 0);
    EXPECT_EQ(account->GetBox(4)->Name, "Moved");
    box.Name = "Dropped";
    // The same object makes another box, position 5. This counts on SaveBox not having put the new
    // number into it, otherwise the renamed box would be renamed again.
    ASSERT_EQ(account->SaveBox(&box), 0);

    auto storeInto = [&](int position, const char* subject) {
        CMailData mail;
        mail.Subject = subject;
        mail.Record.BoxID = account->GetBox(position)->BoxID;
        ASSERT_EQ(account->StoreMail(&mail, false, nullptr), 0);
    };
    storeInto(4, "moved");
    storeInto(5, "dropped");
    auto subjects = [&](int position) {
        // A new mail set for each call, so the result shows what the store holds now. The
        // account's own box list turns the position into a box.
        CMailSet set(account->Folder(), *account->BoxSet(), position, 1);
        std::vector<std::string> out;
        for (int i = 1; i <= set.GetMailCount(0); ++i)
            out.push_back(std::unique_ptr<CMailData>(set.GetMail(i, false))->Subject);
        return out;
    };

    // The second argument decides about the mails: 2 moves them to the inbox first, 0 deletes them
    // with the box. "Dropped" then moves up from 5 to 4, so the next deletion uses position 4
    // again.
    EXPECT_TRUE(account->DeleteBox(4, 2)); // its mails go to the inbox first
    ASSERT_EQ(account->GetBoxCount(), 4);
    EXPECT_EQ(account->GetBox(4)->Name, "Dropped");
    EXPECT_EQ(subjects(1), std::vector<std::string>{"moved"});
    EXPECT_TRUE(account->DeleteBox(4, 0)); // with its mails
    // Read with position 0 instead of a box's own position: only the rescued mail is left, and the
    // one stored in "Dropped" went with its box.
    EXPECT_EQ(subjects(0), std::vector<std::string>{"moved"});
    EXPECT_EQ(account->GetBoxCount(), 3);
    EXPECT_EQ(account->GetState(), 0);
}

TEST_F(AccountTest, SubmittedMailGetsSenderAndReplyTo)
{
    auto account = create("Submit");
    account->FromMail = "me@example.jp";
    account->ReplyMail = "reply@example.jp";
    int notified = 0;
    SetAccountDataChangedHandler([&] { ++notified; });
    struct Case {
        bool queue;
        std::string fromName, replyName;
        int replyUser;
        std::string from, replyTo; // given
        std::string wantFrom, wantReplyTo;
    } cases[] = {
        {true, "", "", 1, "", "", "me@example.jp", "reply@example.jp"},
        {true, "Me", "Desk", 1, "", "", "Me<me@example.jp>", "Desk<reply@example.jp>"},
        {true, "Me", "", 1, "other@x.jp", "keep@x.jp", "other@x.jp", "keep@x.jp"},
        {true, "", "", 0, "", "drop@x.jp", "me@example.jp", ""},
        {false, "Me", "Desk", 1, "", "", "", ""}, // a draft keeps them as they are
    };
    for (const Case& c : cases) {
        account->FromName = c.fromName;
        account->ReplyName = c.replyName;
        account->ReplyUser = c.replyUser;
        CMailData mail;
        mail.From = c.from;
        mail.ReplyTo = c.replyTo;
        ASSERT_EQ(account->SubmitMail(&mail, c.queue, false), 0);
        EXPECT_EQ(mail.From, c.wantFrom);
        EXPECT_EQ(mail.ReplyTo, c.wantReplyTo);
        // Drafts and queued mails share box 2 and differ in SendAttr alone, 3 for a draft and 2
        // for a mail waiting to be sent.
        EXPECT_EQ(mail.Record.BoxID, 2);
        EXPECT_EQ(mail.Record.SendAttr, c.queue ? 2 : 3);
    }
    // One notice for each stored mail, so five here. The refused mail below comes after this check
    // and is not part of the count.
    EXPECT_EQ(notified, int(std::size(cases)));

    CMailData readOnly;
    readOnly.ReadOnly = 1;
    EXPECT_EQ(account->SubmitMail(&readOnly, true, false), -2);
}

TEST_F(AccountTest, DuplicateTestComparesMessageIdExactly)
{
    auto account = create("Dup");
    // A store of an earlier version lacks the lookup indexes on Message-ID and time and on time and
    // sender: it gets them when opened.
    const auto indexCount = [&] {
        sqlite3* raw = nullptr;
        EXPECT_EQ(sqlite3_open(tv::cp::toUtf8(account->DbPath()).c_str(), &raw), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(raw,
                           "SELECT count(*) FROM sqlite_master WHERE name IN ('tv.engine.MessageidTime', "
                           "'tv.engine.TimeFrom')",
                           -1, &stmt, nullptr);
        const int count = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : -1;
        sqlite3_finalize(stmt);
        // The lambda counts the two indexes and then drops them, so each call also turns the store
        // into an old one. The first call finds those made with the account; the last finds 2
        // again only because opening the store in between created them anew.
        sqlite3_exec(raw, "DROP INDEX IF EXISTS \"tv.engine.MessageidTime\"", nullptr, nullptr, nullptr);
        sqlite3_exec(raw, "DROP INDEX IF EXISTS \"tv.engine.TimeFrom\"", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
        return count;
    };
    EXPECT_EQ(indexCount(), 2);
    const SYSTEMTIME sent{2026, 11, 2, 3, 9, 15, 42, 0};
    // 313 bytes in all, long enough to show a comparison that looks at only the start of an ID.
    const std::string longId = "<" + std::string(300, 'l') + "@example.jp>";
    const std::string patterned = "<[p]#q?" + sj("ー") + "@example.jp>"; // ー's trail byte is '['
    for (const std::string& id :
         {std::string("<a1@example.jp>"), std::string("<x*y@example.jp>"), longId, patterned, std::string()}) {
        CMailData mail;
        mail.MessageID = id;
        mail.Record.BoxID = 1;
        // The mail without an ID gets the same send time as the others, so the last row of the
        // table has a stored mail it could wrongly match.
        mail.Record.ServerSendTime = sent;
        ASSERT_EQ(account->StoreMail(&mail, false, nullptr), 0);
    }
    SYSTEMTIME secondLater = sent;
    secondLater.wSecond = 43;
    SYSTEMTIME yearLater = sent;
    yearLater.wYear = 2027;
    std::string longOther = longId;
    // Changes the "j" of the ending, the third byte from the end. The first 310 bytes are the
    // same, so only a full comparison tells the two apart.
    longOther[longOther.size() - 3] = 'x';
    struct Case {
        std::string id;
        SYSTEMTIME time;
        bool duplicate;
    } cases[] = {
        {"<a1@example.jp>", sent, true},
        {"<x*y@example.jp>", sent, true},
        {longId, sent, true},
        {patterned, sent, true},
        {"<[p]#q?@example.jp>", sent, false},
        {"<a1@example.jp>", secondLater, false},
        {"<a1@example.jp>", yearLater, false},
        {"*", sent, false},
        {"<a?@example.jp>", sent, false},
        {"<a#@example.jp>", sent, false},
        {"<[a]1@example.jp>", sent, false},
        {"<x?y@example.jp>", sent, false},
        {"<A1@EXAMPLE.JP>", sent, false},
        {"<a1@example.jp", sent, false},
        {longOther, sent, false},
        {"", sent, false}, // a mail without Message-ID is never a duplicate
    };
    for (const Case& c : cases)
        EXPECT_EQ(account->IsDuplicateMail(c.id, c.time), c.duplicate) << c.id.substr(0, 40);
    EXPECT_EQ(account->GetState(), 0);
    EXPECT_EQ(indexCount(), 2);
}

TEST_F(AccountTest, DeletionRemovesOnlyAccountFoldersOfTheStore)
{
    auto made = create("Gone");
    // Drops only the object. The folder stays on disk and is found by the set below.
    made.reset();
    const fs::path outside = root() / "outside";
    writeFile(outside / "MBX.acd", "[AccountSection]\r\nTitle=Outside\r\n");
    // A link inside the store that leads to an account folder outside. The set lists it like other
    // accounts, but deleting it would remove files that do not belong to the store.
    fs::create_directory_symlink(outside, store + "linked");

    CAccountSet set(store);
    ASSERT_EQ(set.GetCount(), 2);
    // The order of the set is not fixed, so the two accounts are told apart by title.
    CAccount* linked = set.GetAt(1)->Title == "Outside" ? set.GetAt(1) : set.GetAt(2);
    CAccount* gone = set.GetAt(1) == linked ? set.GetAt(2) : set.GetAt(1);
    EXPECT_EQ(set.DeleteAccount(linked), -2); // resolves outside the store
    EXPECT_TRUE(fs::exists(outside / "MBX.acd"));

    // An account of a folder elsewhere, handed to the set.
    auto* stray = new CAccount((outside / "MBX.acd").string());
    // Being in the set is not enough: the folder must also lie in the store. The account below is
    // the reverse, a folder of the store whose object is not in the set, and is refused too.
    set.AddTail(stray);
    EXPECT_EQ(set.DeleteAccount(stray), -2);
    EXPECT_TRUE(fs::exists(outside / "MBX.acd"));

    CAccount notInSet((store + "1/MBX.acd"));
    EXPECT_EQ(set.DeleteAccount(&notInSet), -2);
    EXPECT_TRUE(fs::exists(store + "1"));

    // Deletion has to cope with an account whose store is open. After it succeeds, gone is not
    // used again.
    gone->SetOpen(1);
    ASSERT_EQ(gone->GetState(), 1);
    EXPECT_EQ(set.DeleteAccount(gone), 0);
    EXPECT_FALSE(fs::exists(store + "1"));
    // The set had two accounts, the stray made three, and only one was deleted. The refused ones
    // stay in the set.
    EXPECT_EQ(set.GetCount(), 2);
    EXPECT_TRUE(fs::is_directory(store));
}

} // namespace

namespace {

void addAttachedMail(CMailData& mail, const fs::path& source)
{
    mail.Subject = "with attachment";
    mail.Body = "body";
    mail.Record.BoxID = 1;
    mail.Record.RecvAttr = 2;
    EXPECT_EQ(mail.AddAttachment(source.string(), "report.txt"), 0);
}

// Opens the store itself, so the account must not be holding it open at the time. The start value
// of -1 keeps a failed read from looking like an empty store.
int mailCount(CAccount& account)
{
    CMailDatabase db;
    int count = -1;
    EXPECT_EQ(db.Open(account.DbPath(), account.DataPath(), 0), 0);
    EXPECT_EQ(db.GetMailCount(count), 0);
    return count;
}

TEST_F(AccountTest, FailedAttachmentListLeavesNoRowAndNoBlock)
{
    auto account = create("Store");
    const fs::path source = root() / "report.txt";
    // The first mail of a new store gets the number 1, so its list would be "1.af".
    writeFile(source, "attached bytes");
    // A folder where the first mail's list goes makes the write fail, as a full disk does.
    fs::create_directory(account->Folder() + "1.af");
    // Taken before the attempt. The text block is written before the list, so the data file has to
    // be cut back to this size when the list fails.
    const auto dataSize = fs::file_size(account->DataPath());
    CMailData mail;
    addAttachedMail(mail, source);
    EXPECT_NE(account->StoreMail(&mail, false, nullptr), 0);
    EXPECT_EQ(mailCount(*account), 0);
    EXPECT_EQ(fs::file_size(account->DataPath()), dataSize);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "添付ファイル情報へのアクセスに失敗しました \n\n " + account->Folder() + "1.af");

    fs::remove(account->Folder() + "1.af");
    CMailData again;
    addAttachedMail(again, source);
    ASSERT_EQ(account->StoreMail(&again, false, nullptr), 0);
    CAttachInfoList list;
    // The path is asked of the mail itself, so the test does not depend on which number the second
    // attempt was given.
    EXPECT_EQ(list.ReadFile(again.AttachListPath()), 0);
}

TEST_F(AccountTest, StoreKilledAtAnyStepLeavesNoRowWithoutItsList)
{
    const fs::path source = root() / "report.txt";
    writeFile(source, "attached bytes");
    // The points follow the order of a store: text block, attachment list, row. The row comes
    // last, so a stop before it can leave unused data behind but not a mail without its list.
    for (const char* point : {"store-block", "store-list", "store-row"}) {
        SCOPED_TRACE(point);
        auto account = create(point);
        pid_t child = ::fork();
        // The kill point is set in the child only, so the parent's own stores run through. If the
        // child is not killed, it leaves through _exit without running the test's cleanup, and the
        // signal check below fails.
        if (child == 0) {
            ::setenv("TAVREL_KILL_AT", point, 1);
            CMailData mail;
            addAttachedMail(mail, source);
            ::_exit(account->StoreMail(&mail, false, nullptr));
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        const int stored = mailCount(*account);
        // Only a stop after the row was written leaves a mail. In the other two cases the store
        // must look as if the mail had not come.
        EXPECT_EQ(stored, std::string(point) == "store-row" ? 1 : 0);
        CAttachInfoList list;
        if (stored == 1) {
            EXPECT_EQ(list.ReadFile(account->Folder() + "1.af"), 0);
        }
        // A plain mail that gets the number of a list left behind does not inherit it.
        CMailData plain;
        plain.Subject = "plain";
        plain.Record.BoxID = 1;
        ASSERT_EQ(account->StoreMail(&plain, false, nullptr), 0);
        // After a stop at "store-list" the file "1.af" may lie there without a row, and the plain
        // mail is the first to get that number. Storing it must remove the old list.
        EXPECT_FALSE(fs::exists(plain.AttachListPath()));
    }
}

// Rows of the mail table that another connection sees (the store's own open waits for the data file).
int committedMails(CAccount& account)
{
    // A separate read-only connection sees committed rows only, which is what tells an open batch
    // from a finished one. It reads the database file alone and so works while the account is
    // open.
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(tv::cp::toUtf8(account.DbPath()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const std::string sql = "SELECT count(*) FROM \"" + tv::cp::toUtf8(store::MailTable()) + "\"";
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            count = sqlite3_column_int(stmt, 0);
        // The statement goes first, as sqlite3_close() refuses to close a connection that still
        // has one. Closing is also right after a failed open, and both calls accept null.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return count;
}

TEST_F(AccountTest, BatchedMailsAppearOnlyAtCommitAndARollbackTakesTheirBlocksBack)
{
    auto account = create("Batch");
    const fs::path source = root() / "report.txt";
    writeFile(source, "attached bytes");
    // The account is held open for the batches, because a store that is closed after each mail
    // could not keep a transaction running.
    ASSERT_EQ(account->SetOpen(1), kAccountOpen);
    const auto dataSize = fs::file_size(account->DataPath());

    CMailData first, second;
    addAttachedMail(first, source);
    second.Subject = "plain";
    second.Record.BoxID = 1;
    ASSERT_EQ(account->StoreMailInBatch(&first), 0);
    ASSERT_EQ(account->StoreMailInBatch(&second), 0);
    EXPECT_EQ(committedMails(*account), 0);
    account->RollbackStoreBatch();
    EXPECT_EQ(committedMails(*account), 0);
    // The blocks were already appended to the data file, which the database transaction does not
    // cover. The rollback must therefore cut the file back itself.
    EXPECT_EQ(fs::file_size(account->DataPath()), dataSize);

    // A plain store meanwhile makes the open batch durable first.
    CMailData batched, plain;
    addAttachedMail(batched, source);
    plain.Subject = "plain";
    plain.Record.BoxID = 1;
    ASSERT_EQ(account->StoreMailInBatch(&batched), 0);
    // The plain store commits the waiting mail and then its own, so two rows are visible although
    // the batch was not committed by name. The commit that follows finds nothing to do and still
    // returns 0.
    ASSERT_EQ(account->StoreMail(&plain, false, nullptr), 0);
    EXPECT_EQ(committedMails(*account), 2);
    EXPECT_EQ(account->CommitStoreBatch(), 0);
    // Releases the store before the mail set opens it, and the box list is then loaded again for
    // the set.
    account->SetOpen(0);

    account->cact9_LoadBoxSet();
    CMailSet set(account->Folder(), *account->BoxSet(), 1, 1);
    ASSERT_EQ(set.GetMailCount(0), 2);
    for (int i = 1; i <= 2; ++i) {
        std::unique_ptr<CMailData> mail(set.GetMail(i, true));
        ASSERT_TRUE(mail);
        // The mails are told apart by subject. Besides the number of rows, this shows that the
        // batched mail kept its one attachment and that the plain mail did not pick up a list.
        EXPECT_EQ(mail->GetAttachCount(), mail->Subject == "plain" ? 0 : 1) << mail->Subject;
    }
}

} // namespace
