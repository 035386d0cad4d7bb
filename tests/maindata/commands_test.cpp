// The mail-data commands' questions, messages and outcomes with a scripted user.

#include "main/Backup.h"
#include "main/MailDataCommands.h"
#include "main/MailExport.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/MessageIds.h"
#include "tests/engine/StoreFixture.h"
#include "tests/maindata/ScriptedUi.h"

using namespace tv::main;
using tv::cp::sj;
namespace fs = std::filesystem;

namespace {

// The style expected of the export and import confirmations. The backup questions use other icons.
constexpr unsigned kYesNoQuestion = tv::ui::MB_YESNO | tv::ui::MB_ICONQUESTION;

class TransferCommandTest : public StoreTest {};

// The command returns a code and reportExport turns it into a message, so the test drives both. A
// fresh ScriptedUi before each run clears the queues and the record, and with no answers queued
// each question gets Yes.
TEST_F(TransferCommandTest, ExportAsksBeforeWritingAndReports)
{
    ScriptedUi ui;
    int count = 0;
    // An empty box ends before any file dialog.
    EXPECT_EQ(exportMailTextCommand(ui, dbPath(), dataPath(), 1, sj("受信"), "", "me@x", count), EXPORT_EMPTY_BOX);
    reportExport(ui, EXPORT_EMPTY_BOX, sj("受信"), 0);
    EXPECT_EQ(ui.shown, (std::vector<Shown>{{sj("受信にはメールがありません メールデータを書き出せませんでした"),
                                             sj("メールデータの書き出し"), tv::ui::MB_ICONWARNING}}));

    storeSimple(1, "s", "body");
    const std::string out = (root() / "out.txt").string();
    ui = ScriptedUi();
    ui.paths = {out};
    ASSERT_EQ(exportMailTextCommand(ui, dbPath(), dataPath(), 1, sj("受信"), "", "me@x", count), 0);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(ui.shown.size(), 1u);
    EXPECT_EQ(ui.shown[0], (Shown{sj("受信 のメールデータを out.txt という名前で保存します　\nよろしいですか？"),
                                  sj("書き出しの確認"), kYesNoQuestion}));
    // Kept for the declined run below. A second mail is stored before that run, so an overwrite
    // would change these bytes.
    const std::string written = tv::test::readFile(out);

    // The second time the file exists: No keeps it.
    storeSimple(1, "t", "more");
    ui = ScriptedUi();
    ui.paths = {out};
    ui.answers = {tv::ui::IDNO};
    EXPECT_EQ(exportMailTextCommand(ui, dbPath(), dataPath(), 1, sj("受信"), "", "me@x", count), TRANSFER_DECLINED);
    EXPECT_EQ(
        ui.shown.at(0).text,
        sj("out.txt  \nこのファイルは すでに存在します　\n\n受信 のメールデータを 上書き保存してよろしいですか？"));
    EXPECT_EQ(tv::test::readFile(out), written);

    ui = ScriptedUi();
    // A folder is chosen where a file is needed. The record checked below holds just the two
    // reports, so the command gave up without asking anything.
    ui.paths = {root().string()};
    EXPECT_EQ(exportMailTextCommand(ui, dbPath(), dataPath(), 1, sj("受信"), "", "me@x", count), EXPORT_CANNOT_CREATE);
    reportExport(ui, EXPORT_CANNOT_CREATE, sj("受信"), 0);
    reportExport(ui, EXPORT_OK, sj("受信"), 2);
    // The failure text carries the result code, -100. The styles 16 and 64 are the stop and
    // information icons.
    EXPECT_EQ(ui.shown,
              (std::vector<Shown>{{sj("メールデータの書き出しに失敗しました (-100)"), sj("メールデータの書き出し"), 16},
                                  {sj("受信のメールを 2件書き出しました"), sj("メールデータの書き出し"), 64}}));
}

TEST_F(TransferCommandTest, ImportAsksFirstAndRefusesOtherText)
{
    const fs::path file = root() / "mails.txt";
    // Looks like a mail but was not written by the export, so it can be read and is still refused.
    tv::test::writeFile(file, "Subject: x\r\n\r\nbody");
    ScriptedUi ui;
    ui.paths = {file.string()};
    ui.answers = {tv::ui::IDNO};
    int count = 0;
    // Default-made calls are enough, since each of the three runs ends before an import succeeds.
    EngineCalls none;
    EXPECT_EQ(importMailTextCommand(ui, none, 0, 4, sj("保存"), count), TRANSFER_DECLINED);
    EXPECT_EQ(ui.shown.at(0), (Shown{sj("mails.txt を 保存 に取り込みます　\nよろしいですか？"), sj("取り込みの確認"),
                                     kYesNoQuestion}));
    ui = ScriptedUi();
    ui.paths = {file.string()};
    // With no answer queued the question gets Yes. The same file that was merely declined above is
    // now refused for its content, so the content verdict comes after the question.
    const int result = importMailTextCommand(ui, none, 0, 4, sj("保存"), count);
    EXPECT_EQ(result, IMPORT_NOT_MAIL_TEXT);
    reportImport(ui, result, sj("保存"), 0);
    EXPECT_EQ(ui.shown.back(), (Shown{sj("TavRelで書き出したテキストファイルでないと取り込めません"),
                                      sj("メールデータの取り込み"), tv::ui::MB_ICONWARNING}));
    ui = ScriptedUi();
    ui.paths = {(root() / "missing.txt").string()};
    // An unreadable file ends the command before the question, which is why nothing was shown.
    EXPECT_EQ(importMailTextCommand(ui, none, 0, 4, sj("保存"), count), IMPORT_CANNOT_READ);
    EXPECT_TRUE(ui.shown.empty());
}

// Two files and an empty backup folder side by side. The data folder sits directly in the test
// root, so a folder set aside by a restore would appear there as BK$0000.
class BackupCommandTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        data = root() / "TavRel";
        target = root() / "backup";
        tv::test::writeFile(data / "@MBX" / "1" / "MBX.mdb", "store");
        tv::test::writeFile(data / "PmxCont.ini", "ini");
        fs::create_directories(target);
    }
    fs::path data, target;
};

TEST_F(BackupCommandTest, BackupAsksBeforeOverwritingAndAnnounces)
{
    ScriptedUi ui;
    ui.paths = {target.string()};
    backupCommand(ui, data.string());
    // The backup folder holds no log yet, so there is nothing to overwrite and no question.
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(ui.titles, std::vector<std::string>{sj("バックアップ先の選択")});
    EXPECT_EQ(ui.announced, (std::vector<std::string>{sj("バックアップ開始"), sj("バックアップ完了")}));
    const std::string log = tv::test::readFile(target / kBackupLogName);

    // Changed so that a backup made despite the No would be visible: the copy must still read
    // "ini".
    tv::test::writeFile(data / "PmxCont.ini", "changed");
    ui = ScriptedUi();
    ui.paths = {target.string()};
    ui.answers = {tv::ui::IDNO};
    backupCommand(ui, data.string());
    EXPECT_EQ(ui.shown, (std::vector<Shown>{{sj("バックアップ先にバックアップデータが存在します 上書きしますか"),
                                             sj("バックアップ"), tv::ui::MB_YESNO | tv::ui::MB_ICONWARNING}}));
    EXPECT_TRUE(ui.announced.empty());
    EXPECT_EQ(tv::test::readFile(target / "PmxCont.ini"), "ini");

    ui = ScriptedUi();
    // A folder inside the data is refused after it has been chosen.
    ui.paths = {(data / "@MBX").string()};
    backupCommand(ui, data.string());
    EXPECT_EQ(ui.shown.at(0).text, sj("TavRelデータフォルダの中にはバックアップできません"));
    ui = ScriptedUi();
    // Missing data is noticed before the folder dialog opens, so no title is recorded.
    backupCommand(ui, (root() / "none").string());
    EXPECT_EQ(ui.shown.at(0), (Shown{sj("TavRelデータが存在しません バックアップできませんでした"),
                                     sj("バックアップ失敗"), tv::ui::MB_ICONSTOP}));
    EXPECT_TRUE(ui.titles.empty());
}

TEST_F(BackupCommandTest, RestoreConfirmsTheBackupTimeAndEndsTheProgram)
{
    std::string bad;
    ASSERT_EQ(runBackup(data.string(), target.string(), bad), BackupResult::Ok);
    // The backup's start as the question shows it: no leading zeros, no seconds.
    std::string log = tv::test::readFile(target / kBackupLogName);
    // The new header has the same length as the old, so the records behind it stay in place, and
    // its count of 2 matches the fixture's two files. The start 2024-03-09 08:07:06 must appear as
    // 2024年3月9日 8時7分.
    log.replace(0, kBackupHeaderSize, encodeBackupHeader({2024, 3, 6, 9, 8, 7, 6, 0}, 2));
    tv::test::writeFile(target / kBackupLogName, log);
    tv::test::writeFile(data / "PmxCont.ini", "changed");

    ScriptedUi ui;
    ui.paths = {target.string()};
    // Yes passes the opening question and No declines the one that names the backup's time. The
    // data must then be untouched and the result false.
    ui.answers = {tv::ui::IDYES, tv::ui::IDNO};
    EXPECT_FALSE(restoreCommand(ui, data.string(), nullptr));
    ASSERT_EQ(ui.shown.size(), 2u);
    EXPECT_EQ(ui.shown[1], (Shown{sj("TavRelのデータを 2024年3月9日 8時7分に戻します\n現在のデータは全て消去します "
                                     "よろしいですか"),
                                  sj("リストア"), tv::ui::MB_YESNO | tv::ui::MB_ICONINFORMATION}));
    EXPECT_EQ(tv::test::readFile(data / "PmxCont.ini"), "changed");

    ui = ScriptedUi();
    ui.paths = {target.string()};
    // With no answers queued both questions get Yes. True is returned only for this completed
    // restore, not for the declined one above.
    EXPECT_TRUE(restoreCommand(ui, data.string(), nullptr));
    EXPECT_EQ(ui.titles, std::vector<std::string>{sj("リストア元の選択")});
    EXPECT_EQ(ui.announced, (std::vector<std::string>{sj("リストア開始"), sj("リストア完了")}));
    EXPECT_EQ(tv::test::readFile(data / "PmxCont.ini"), "ini");
    EXPECT_FALSE(fs::exists(root() / "BK$0000"));
}

TEST_F(BackupCommandTest, DamagedBackupIsReportedAndNothingChanges)
{
    std::string bad;
    ASSERT_EQ(runBackup(data.string(), target.string(), bad), BackupResult::Ok);
    // The log still lists this file, which makes the backup count as damaged.
    fs::remove(target / "PmxCont.ini");
    tv::test::writeFile(data / "PmxCont.ini", "changed");
    ScriptedUi ui;
    // Two choices for one command: the damaged backup, then a folder that does not exist. Yes to
    // the opening question, Yes to go on after the damaged one and No after the missing one use up
    // the three answers.
    ui.paths = {target.string(), (root() / "empty").string()};
    ui.answers = {tv::ui::IDYES, tv::ui::IDYES, tv::ui::IDNO};
    EXPECT_FALSE(restoreCommand(ui, data.string(), nullptr));
    // Three messages for two choices, so the opening question is not repeated when another folder
    // is chosen.
    ASSERT_EQ(ui.shown.size(), 3u);
    EXPECT_EQ(ui.shown[1].text,
              sj("バックアップデータが更新されているか 破壊されています\nこのデータはリストアできません 続けますか"));
    EXPECT_EQ(ui.shown[2].text, sj("バックアップデータが存在しません 続けますか"));
    EXPECT_EQ(tv::test::readFile(data / "PmxCont.ini"), "changed");
    // The start is announced only once a usable backup has been accepted, so silence here means no
    // restore began.
    EXPECT_TRUE(ui.announced.empty());
}

} // namespace
