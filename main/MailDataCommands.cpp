/*
 * Runs mail text export and import, backup and restore as sequences of checks, questions and work,
 * all talking to the user through MailDataUi. The export and import commands return a code that
 * the caller hands to the matching report function, while backup and restore show their own
 * results. Texts are written as UTF-8 literals and converted to code page 932 before they reach
 * the interface, so the values put into them must already be in that code page. Destructive steps
 * come after the last question, so declining leaves the files as they were.
 */
#include "main/MailDataCommands.h"

#include "main/Backup.h"
#include "main/MailExport.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/MessageIds.h"
#include "shared/ComFileDialog.h"
#include "shared/ComFolderDialog.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"

#include <filesystem>

namespace tv::main {

using tv::cp::sj;
using namespace tv::ui;

namespace {

constexpr unsigned kQuestion = MB_YESNO | MB_ICONQUESTION;
constexpr unsigned kWarningQuestion = MB_YESNO | MB_ICONWARNING;
constexpr unsigned kInformationQuestion = MB_YESNO | MB_ICONINFORMATION;
constexpr int kAnnounceSeconds = 5;
constexpr int kPassSeconds = 3;

// Fills the %s and %d places of a code page 932 format in order.
template <typename... Args>
std::string format(const char* utf8, Args... args)
{
    // Converting first lets the loop work on bytes: '%' is 0x25, and a trail byte of code page 932
    // is never below 0x40, so half a character is not taken for a place.
    std::string pattern = sj(utf8);
    std::string out;
    // The empty first element keeps the array from having size zero when there are no arguments,
    // which is why next starts at 1.
    std::string values[] = {std::string(), args...};
    size_t next = 1;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Both places take ready-made strings, so numbers go through num first. A place with no
        // value left is copied as it stands, and inserted text is not scanned again: a "%d" inside
        // a box name stays "%d".
        if (pattern[i] == '%' && i + 1 < pattern.size() && (pattern[i + 1] == 's' || pattern[i + 1] == 'd') &&
            next < std::size(values)) {
            out += values[next++];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::string num(int64_t value) { return std::to_string(value); }

// The file name with its extension, without its folder.
std::string fileNameOf(const std::string& path) { return tv::os::fromFsPath(tv::os::toFsPath(path).filename()); }

bool folderExists(const std::string& folder)
{
    // With an error code the test does not throw for a path that cannot be examined; it just gives
    // false.
    std::error_code ec;
    return !folder.empty() && std::filesystem::is_directory(tv::os::toFsPath(folder), ec);
}

std::string joinLog(const std::string& folder) { return folder + "\\" + kBackupLogName; }

} // namespace

int SpokenMailDataUi::message(const std::string& text, const std::string& caption, unsigned style, bool passWord)
{
    const int result = ShowMessageDlg(text.c_str(), caption.c_str(), style, 0);
    if (passWord && (result == IDNO || result == IDCANCEL))
        announce(sj("パス"), kPassSeconds);
    return result;
}

bool SpokenMailDataUi::chooseTextFile(bool open, std::string& path)
{
    const std::string documents = tv::os::fromFsPath(tv::os::documentsDir());
    const std::string filter =
        open ? sj("テキストファイル (*.txt)|*.txt|全てのファイル(*.*)|*.*||") : sj("テキストファイル(*.txt)|*.txt||");
    CComFileDialog dialog(open ? 1 : 0, ".txt", "", documents.c_str(), filter.c_str(), m_owner);
    // The dialog's own overwrite prompt is taken off because exportMailTextCommand asks about an
    // existing file itself; otherwise the user would be asked twice.
    const uint32_t style = dialog.GetExtendedStyle();
    dialog.SetExtendedStyle((style & ~CComFileDialog::kStyleOverwritePrompt) | CComFileDialog::kStyleSpeakOnCancel);
    if (dialog.DoModal() != 1)
        return false;
    path = dialog.GetPathName(0);
    // An accepted dialog with an empty path counts as cancelled, so callers can rely on a
    // non-empty path after true.
    return !path.empty();
}

bool SpokenMailDataUi::chooseFolder(const std::string& title, std::string& path)
{
    CComFolderDialog dialog("", m_owner);
    dialog.SetExtendedStyle(uint32_t(-9)); // every bit but 8: a cancel is spoken
    dialog.SetWindowText(title.c_str(), -1);
    announce(title, kAnnounceSeconds);
    if (dialog.DoModal() != 1)
        return false;
    path = dialog.GetPathName();
    return !path.empty();
}

void SpokenMailDataUi::announce(const std::string& text, int seconds)
{
    StopSpeech();
    SpeakText(text.c_str(), 4, 1);
    WaitWhileSpeaking(seconds);
}

int exportMailTextCommand(MailDataUi& ui, const std::string& dbPath, const std::string& dataPath, int32_t boxId,
                          const std::string& boxName, const std::string& fromName, const std::string& fromMail,
                          int& count)
{
    // The count is cleared before any early return, so it is defined for every result.
    count = 0;
    CMailTextExporter exporter(fromName, fromMail);
    int loaded = 0;
    // Loading comes before the file dialog, so an empty box or a store that does not open ends the
    // command before the user has to choose a file.
    if (int rc = exporter.Load(dbPath, dataPath, boxId, loaded))
        return rc;
    std::string path;
    if (!ui.chooseTextFile(false, path))
        return TRANSFER_DECLINED;
    // A folder or write-protected file is refused here, before the question, since a Yes could not
    // be carried out.
    const int target = checkTransferTarget(path, false);
    if (target == TARGET_FOLDER || target == TARGET_READ_ONLY)
        return EXPORT_CANNOT_CREATE;
    const std::string question =
        target == TARGET_NEW
            ? format("%s のメールデータを %s という名前で保存します　\nよろしいですか？", boxName, fileNameOf(path))
            : format("%s  \nこのファイルは すでに存在します　\n\n%s のメールデータを 上書き保存してよろしいですか？",
                     fileNameOf(path), boxName);
    if (ui.message(question, sj("書き出しの確認"), kQuestion, false) != IDYES)
        return TRANSFER_DECLINED;
    // Write empties an existing file as it opens it, so it must stay behind the question: a No
    // leaves the old contents untouched.
    return exporter.Write(path, count);
}

// TRANSFER_DECLINED is 1 and matches no branch, so a cancelled export ends silently. The empty box
// is positive too and has its own warning; negative codes are shown by number, such as (-8) for a
// write error.
void reportExport(MailDataUi& ui, int result, const std::string& boxName, int count)
{
    const std::string caption = sj("メールデータの書き出し");
    if (result == EXPORT_OK)
        ui.message(format("%sのメールを %d件書き出しました", boxName, num(count)), caption, MB_ICONINFORMATION, true);
    else if (result == EXPORT_EMPTY_BOX)
        ui.message(format("%sにはメールがありません メールデータを書き出せませんでした", boxName), caption,
                   MB_ICONWARNING, true);
    else if (result < 0)
        ui.message(format("メールデータの書き出しに失敗しました (%d)", num(result)), caption, MB_ICONSTOP, true);
}

int importMailTextCommand(MailDataUi& ui, const EngineCalls& engine, intptr_t account, int32_t boxId,
                          const std::string& boxName, int& count)
{
    count = 0;
    std::string path;
    if (!ui.chooseTextFile(true, path))
        return TRANSFER_DECLINED;
    const int target = checkTransferTarget(path, true);
    if (target == TARGET_MISSING || target == TARGET_FOLDER)
        return IMPORT_CANNOT_READ;
    if (ui.message(format("%s を %s に取り込みます　\nよろしいですか？", fileNameOf(path), boxName),
                   sj("取り込みの確認"), kQuestion, false) == IDNO)
        return TRANSFER_DECLINED;
    // The whole file is read into memory before the first mail is stored, so a read failure leaves
    // the box unchanged.
    std::string text;
    if (int rc = readImportFile(path, text))
        return rc;
    return importMailText(text, engine, account, boxId, count);
}

void reportImport(MailDataUi& ui, int result, const std::string& boxName, int count)
{
    const std::string caption = sj("メールデータの取り込み");
    // The count appears only on success; after a failure the message gives the code, even if some
    // mails were stored before it.
    if (result == IMPORT_OK)
        ui.message(format("%sへ %d件取り込みました", boxName, num(count)), caption, MB_ICONINFORMATION, true);
    else if (result == IMPORT_NOT_MAIL_TEXT)
        ui.message(sj("TavRelで書き出したテキストファイルでないと取り込めません"), caption, MB_ICONWARNING, true);
    else if (result < 0)
        ui.message(format("メールデータの取り込みに失敗しました (%d)", num(result)), caption, MB_ICONSTOP, true);
}

// The paths one a line, at most ten of them and the number of the others.
std::string namesOf(const std::vector<std::string>& paths)
{
    constexpr size_t kShown = 10;
    std::string out;
    for (size_t i = 0; i < paths.size() && i < kShown; ++i)
        out += paths[i] + "\n";
    // For 12 paths the loop lists ten and this line adds the remaining 2; exactly ten paths add
    // nothing.
    if (paths.size() > kShown)
        out += format("ほか %d件", num(static_cast<int>(paths.size() - kShown)));
    return out;
}

void backupCommand(MailDataUi& ui, const std::string& dataFolder)
{
    const std::string caption = sj("バックアップ");
    const std::string failed = sj("バックアップ失敗");
    if (!folderExists(dataFolder)) {
        ui.message(sj("TavRelデータが存在しません バックアップできませんでした"), failed, MB_ICONSTOP, true);
        return;
    }
    std::string target;
    // The loop ends only with a folder that has enough room. Yes to the space question leads back
    // to the folder dialog, not on to the backup, and No to either question ends the command.
    while (true) {
        if (!ui.chooseFolder(sj("バックアップ先の選択"), target))
            return;
        std::error_code ec;
        // An earlier backup is recognised by its log file alone; other files in the folder raise
        // no question.
        if (std::filesystem::exists(tv::os::toFsPath(joinLog(target)), ec)) {
            if (ui.message(sj("バックアップ先にバックアップデータが存在します 上書きしますか"), caption,
                           kWarningQuestion, true) != IDYES)
                return;
        }
        if (freeBytes(target) >= backupNeed(dataFolder))
            break;
        if (ui.message(sj("バックアップ先の空き容量が不足しています 続けますか"), caption, kWarningQuestion, true) !=
            IDYES)
            return;
    }
    ui.announce(sj("バックアップ開始"), kAnnounceSeconds);
    std::string badName;
    std::vector<std::string> skipped;
    switch (runBackup(dataFolder, target, badName, &skipped)) {
    case BackupResult::Ok:
        // Ok may still come with skipped files, so completion is spoken first and the names follow
        // in a message.
        ui.announce(sj("バックアップ完了"), kAnnounceSeconds);
        if (!skipped.empty())
            ui.message(sj("次のファイルは通常のファイルでないため バックアップしませんでした\n") + namesOf(skipped),
                       caption, MB_ICONINFORMATION, true);
        break;
    case BackupResult::TargetInsideData:
        ui.message(sj("TavRelデータフォルダの中にはバックアップできません"), failed, MB_ICONSTOP, true);
        break;
    // The name arrives as UTF-8 and is converted, because format inserts its values unchanged.
    case BackupResult::BadName:
        ui.message(format("%s は名前を記録できないため バックアップに失敗しました", tv::cp::fromUtf8(badName)), caption,
                   MB_ICONSTOP, true);
        break;
    case BackupResult::NoDataFolder:
    case BackupResult::CopyFailed:
        ui.message(sj("バックアップに失敗しました"), caption, MB_ICONSTOP, true);
        break;
    }
}

bool restoreCommand(MailDataUi& ui, const std::string& dataFolder, PVQS_EventFn event)
{
    const std::string caption = sj("リストア");
    const std::string failed = sj("リストア失敗");
    // The conditions that no answer can change are tested first, so the user is not asked to
    // confirm a restore that cannot start.
    if (!folderExists(dataFolder)) {
        ui.message(sj("TavRelデータフォルダがありません リストアできませんでした"), failed, MB_ICONSTOP, true);
        return false;
    }
    if (otherTavrelRunning()) {
        ui.message(sj("ほかのTavRelが起動中です 終了させてからリストアしてください"), failed, MB_ICONSTOP, true);
        return false;
    }
    if (ui.message(sj("リストアを実行する前には起動中のすべてのアプリケーションを終了させてください \n"
                      "リストア後 メールデータ再読み込みのため TavRelを終了します 続けますか"),
                   caption, kWarningQuestion, true) != IDYES)
        return false;
    std::string source;
    BackupInfo info;
    // Only a valid backup with enough free space leaves this loop. Every other case sets a
    // question, and Yes to it means choosing another folder, never restoring the rejected one.
    while (true) {
        if (!ui.chooseFolder(sj("リストア元の選択"), source))
            return false;
        const BackupStatus status = validateBackup(source, info);
        const char* question = nullptr;
        switch (status) {
        case BackupStatus::Valid:
            break;
        case BackupStatus::NoLog:
            question = "バックアップデータが存在しません 続けますか";
            break;
        case BackupStatus::Damaged:
            question =
                "バックアップデータが更新されているか 破壊されています\nこのデータはリストアできません 続けますか";
            break;
        case BackupStatus::OtherVersion:
            question = "バックアップデータのバージョンが異なります\nこのデータはリストアできません 続けますか";
            break;
        }
        // The size in info is looked at only when validation raised no question. The current data
        // still takes up its space at this point, so the full size of the backup must be free
        // besides it.
        if (!question && freeBytes(dataFolder) >= info.totalSize)
            break;
        if (!question)
            question = "空き容量が不足しています\nリストアできません 続けますか";
        if (ui.message(sj(question), caption, kWarningQuestion, true) != IDYES)
            return false;
    }
    const SYSTEMTIME& t = info.start;
    // The speech setting is changed for this one question and its former value kept. It is put
    // back before the answer is tested, so that Yes and No both leave it as it was.
    const intptr_t kept = SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, 1);
    const int answer =
        ui.message(format("TavRelのデータを %d年%d月%d日 %d時%d分に戻します\n現在のデータは全て消去します "
                          "よろしいですか",
                          num(t.wYear), num(t.wMonth), num(t.wDay), num(t.wHour), num(t.wMinute)),
                   caption, kInformationQuestion, true);
    SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, kept);
    if (answer != IDYES)
        return false;
    ui.announce(sj("リストア開始"), kAnnounceSeconds);
    // Closing waits until the last question is answered, so a declined restore leaves the account
    // stores open. It must still come before runRestore, which replaces the folder those stores
    // live in.
    closeAccountStores(event);
    std::string setAside;
    switch (runRestore(dataFolder, source, info, setAside)) {
    case RestoreResult::Ok:
        ui.announce(sj("リストア完了"), kAnnounceSeconds);
        return true;
    // This is the one failure where the user has to be told a place: the old data was not moved
    // back and lies in the set-aside folder.
    case RestoreResult::RollBackFailed:
        ui.message(format("リストアに失敗しました\n元のデータは %s にあります", setAside), caption, MB_ICONSTOP, true);
        return false;
    case RestoreResult::NotSetAside:
    case RestoreResult::RolledBack:
        ui.message(sj("リストアに失敗しました"), caption, MB_ICONSTOP, true);
        return false;
    }
    return false;
}

} // namespace tv::main
