// The main frame's mail-data commands: the manual list, sorting rules, mail text export and import,
// backup and restore, and the default mail handler.

#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "main/ActCtlView.h"
#include "main/DefaultMailer.h"
#include "main/Engine.h"
#include "main/MailDataCommands.h"
#include "main/MainFrame.h"
#include "main/ManualDlg.h"
#include "main/PmxCtrlView.h"
#include "main/SortRuleDlgs.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Module.h"
#include "platform/ui/MessageBoxStyles.h"
#include "shared/SpeechApi.h"

#include <QGuiApplication>

#include <cstring>
#include <vector>

using namespace tv::ui;
using tv::cp::sj;

namespace {

constexpr int kSortAnnounceSeconds = 3;

// The box at a 1-based position of the store's box list.
bool boxAt(const std::string& dbPath, const std::string& dataPath, int position, BoxRecord& box)
{
    CMailDatabase db;
    if (position < 1 || db.Open(dbPath, dataPath, 0) != 0)
        return false;
    BoxRecord* boxes = nullptr;
    int count = 0;
    const bool found = db.ListBoxes(&boxes, count) == 0 && position <= count;
    // The record is copied out before the array is released. FreeRecordArray runs on the not-found
    // path too, since ListBoxes may have delivered a list that is merely too short.
    if (found)
        box = boxes[position - 1];
    FreeRecordArray(boxes);
    return found;
}

// The buffer starts as all zeros, so an event call that writes nothing yields an empty string.
std::string accountString(intptr_t account, int kind)
{
    std::vector<char> buffer(260, '\0');
    tv::main::Pvqs(account, PVQS_EV_GETSTRING, kind, reinterpret_cast<intptr_t>(buffer.data()),
                   intptr_t(buffer.size()));
    return buffer.data();
}

// The length is bounded by the field size because a name that fills the whole array has no
// terminating zero.
std::string nameOf(const BoxRecord& box) { return std::string(box.Name, strnlen(box.Name, sizeof box.Name)); }

// The event entry is linked directly, but PVQS_MailData is looked up at run time. Test mailData
// before calling it, as addSortRule does.
tv::main::EngineCalls engineCalls()
{
    tv::main::EngineCalls calls;
    calls.event = &tv::main::Pvqs;
    if (void* module = tv::os::loadModule("PVQS"))
        calls.mailData = reinterpret_cast<PVQS_MailDataFn>(tv::os::moduleSymbol(module, "PVQS_MailData"));
    return calls;
}

} // namespace

// Binds the command ids to their handlers. Both handlers that edit sorting rules clear
// m_store.valid, because the cached answers about rules would otherwise be stale.
void CMainFrame::mailDataCommands()
{
    m_commands.on(ID_MANUAL, [this] { tv::main::manualCommand(this); });
    m_commands.on(ID_SORT_ADD, [this] { addSortRule(0); });
    m_commands.on(ID_SORT_DELETE, [this] {
        std::string db, dataFile;
        m_act->GetMailDbPaths(db, dataFile);
        const auto held = QGuiApplication::queryKeyboardModifiers();
        // Shift and Ctrl held together switch from deleting single rules to deleting all of them.
        // The modifiers are queried when the command runs, so they need not be part of its
        // shortcut.
        if ((held & Qt::ShiftModifier) && (held & Qt::ControlModifier)) {
            tv::main::SpokenMailDataUi ui(this);
            tv::main::deleteAllSortRules(ui, db, dataFile);
        } else {
            tv::main::CSortCondDeleteDlg dialog(this);
            dialog.Run(db, dataFile);
        }
        m_store.valid = false;
    });
    for (UINT id : {ID_SORT_RUN, ID_TB_SORT})
        m_commands.on(id, [this] { sortExecute(); });
    m_commands.on(ID_MAIL_EXPORT, [this] { transferMailText(false); });
    m_commands.on(ID_MAIL_IMPORT, [this] { transferMailText(true); });
    m_commands.on(ID_BACKUP, [this] { backupOrRestore(false); });
    m_commands.on(ID_RESTORE, [this] { backupOrRestore(true); });
    // One watch is shared by the command and its update handler, so invalidating it after the
    // change affects what the update handler sees next.
    auto* mailer = new tv::main::DefaultMailerWatch(this);
    m_commands.on(ID_DEFAULT_MAILER, [mailer] {
        tv::main::setDefaultMailer(tv::os::productDir() / "tvmailwt");
        mailer->invalidate();
    });
    m_commands.onUpdate(ID_DEFAULT_MAILER, [mailer](CmdUI& ui) { ui.Enable(mailer->offered()); });
}

// A nonzero mail prefills the dialog with that mail's sender and subject. With 0, or when the
// engine returns no data for it, both fields start empty.
void CMainFrame::addSortRule(LPARAM mail)
{
    std::string db, dataFile;
    m_act->GetMailDbPaths(db, dataFile);
    std::string from, subject;
    if (mail) {
        if (CMailData* source = engineCalls().mailData ? engineCalls().mailData(mail) : nullptr) {
            from = source->From;
            subject = source->Subject;
        }
    }
    tv::main::CSortCondAddDlg dialog(this);
    dialog.Run(db, dataFile, from, subject);
    // The dialog's result is not looked at, so the cache is dropped even if no rule was added. The
    // cost is one recomputation.
    m_store.valid = false;
}

void CMainFrame::sortExecute()
{
    tv::main::SpokenMailDataUi ui(this);
    ui.announce(sj("振り分け実行"), kSortAnnounceSeconds);
    std::string db, dataFile, report;
    m_act->GetMailDbPaths(db, dataFile);
    const int total = tv::main::sortExecute(db, dataFile, report);
    // The accounts pane is refreshed before the total is examined, so it is brought up to date
    // even when the run reports 0.
    m_act->Refresh();
    if (total == 0) {
        ui.message(sj("振り分けは 実行されませんでした"), sj("振り分け実行"), MB_ICONINFORMATION, true);
        return;
    }
    // If the host is showing a mail list, the same box is shown again so that the list reflects
    // the mails the rules moved.
    if (m_host->GetMainKind() == PmxCtrlKind::MailList) {
        PmxBoxInfo info;
        m_host->GetMailListBox(&info);
        m_host->ShowMailListBox(&info, 0);
    }
    tv::main::CSortResultDlg dialog(this);
    dialog.SetReport(report, total);
    // The value returned here is handed back after the modal dialog closes, so the speech setting
    // is changed only while the report is open. Keep the two calls paired around DoModal.
    const intptr_t kept = SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, 1);
    dialog.DoModal();
    SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, kept);
}

void CMainFrame::transferMailText(bool import)
{
    tv::main::SpokenMailDataUi ui(this);
    const intptr_t account = m_act->GetAccount();
    std::string db, dataFile;
    m_act->GetMailDbPaths(db, dataFile);
    BoxRecord box{};
    const bool found = boxAt(db, dataFile, m_act->GetSelectedBox(), box);
    int count = 0;
    // This starting value is what gets reported when no box is found. The zeroed record then gives
    // an empty box name, and count stays 0.
    int result = tv::main::TRANSFER_STORE_FAILED;
    if (!import) {
        if (found)
            result = tv::main::exportMailTextCommand(ui, db, dataFile, box.BoxID, nameOf(box),
                                                     accountString(account, PVQS_STR_FROMNAME),
                                                     accountString(account, PVQS_STR_FROMMAIL), count);
        tv::main::reportExport(ui, result, nameOf(box), count);
        return;
    }
    if (found)
        result = tv::main::importMailTextCommand(ui, engineCalls(), account, box.BoxID, nameOf(box), count);
    // A successful import, or a selection that no longer matches a box, refreshes the pane and any
    // open mail list. A negative result for an existing box leaves both as they are.
    if (result >= 0 || !found) {
        m_act->Refresh();
        if (m_host->GetMainKind() == PmxCtrlKind::MailList) {
            PmxBoxInfo info;
            m_host->GetMailListBox(&info);
            m_host->ShowMailListBox(&info, 0);
        }
    }
    tv::main::reportImport(ui, result, nameOf(box), count);
}

void CMainFrame::backupOrRestore(bool restore)
{
    // The box on display is remembered and closed before the data folder is copied or replaced,
    // then shown again at the end. Only a successful restore skips that last step, because the
    // program is closing.
    PmxBoxInfo remembered;
    m_host->GetMailListBox(&remembered);
    m_host->CloseMailListBox();
    tv::main::SpokenMailDataUi ui(this);
    std::string dataFolder = m_settings.dataPath;
    if (!restore) {
        tv::main::backupCommand(ui, dataFolder);
    } else if (tv::main::restoreCommand(ui, dataFolder, &tv::main::Pvqs)) {
        // The restored folder must not receive this session's settings.
        m_settingsFrozen = true;
        // The close is posted, not called directly, so this handler and its local objects finish
        // first. m_settingsFrozen must already be set by the time the message is handled.
        PostMessage(this, WM_CLOSE, 0, 0);
        return;
    }
    ShowBox(remembered.box, remembered.account);
}
