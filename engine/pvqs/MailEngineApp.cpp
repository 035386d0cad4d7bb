/*
 * Runs the mail engine behind one event call: a code and three untyped parameters come in, and
 * Event routes them to mail set, mail, box or account work. Begin creates the account set and End
 * drops it when the last begin is matched; between the two, the handle table turns callers'
 * numbers into objects. Account and box handles are checked against the live account set at each
 * use, because the table only borrows those pointers. m_busy keeps a second traffic run,
 * compaction or account deletion from starting while one is on the stack. The dialogs edit copies
 * and write them back on OK.
 */
#include "engine/pvqs/MailEngineApp.h"

#include "engine/core/Account.h"
#include "engine/core/AccountSet.h"
#include "engine/core/Box.h"
#include "engine/core/EngineMessage.h"
#include "engine/core/MailData.h"
#include "engine/core/MailSet.h"
#include "engine/core/RegValueReader.h"
#include "engine/core/SjisText.h"
#include "engine/api/Pvqs.h"
#include "engine/ui/AccountDlg.h"
#include "engine/ui/BoxNameDlg.h"
#include "engine/ui/Dialup.h"
#include "engine/ui/NotifyWindowList.h"
#include "engine/ui/ReceiveDlg.h"
#include "engine/ui/SpokenNotifier.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/TextTemplate.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "shared/SpeechApi.h"

#include <QApplication>

#include <cstring>
#include <optional>

using tv::cp::sj;

namespace {

// Parameters arrive as integers; for text they carry the address of a zero-terminated string in
// the caller's memory.
const char* text(intptr_t p) { return reinterpret_cast<const char*>(p); }

// Testing the last byte is enough in code page 932, as '/' (0x2F) is below the range of second
// bytes (0x40 and up). "C/data" becomes "C/data/", "C/data/" stays, and an empty folder becomes
// "/".
std::string withSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Marks the engine busy for the life of the guard.
class BusyGuard {
public:
    // The destructor sets the flag to false and does not restore an earlier value. Create a guard
    // only after seeing the flag clear, or an inner guard would end the outer one's protection
    // early.
    explicit BusyGuard(bool& busy) : m_busy(busy) { m_busy = true; }
    ~BusyGuard() { m_busy = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool& m_busy;
};

} // namespace

CMailEngineApp::CMailEngineApp() = default;

CMailEngineApp::~CMailEngineApp()
{
    // Handles before accounts: mail sets and mail data objects are independent of the accounts.
    m_handles.Clear();
}

CMailEngineApp& TheMailEngine()
{
    static CMailEngineApp app;
    return app;
}

void CMailEngineApp::initialise()
{
    // Begin and End can alternate many times in one process; the speech setup, the handlers and
    // the folders are done on the first round and kept.
    if (m_initialised)
        return;
    m_initialised = true;
    LoadSpeechApi();
    ConnectEngineNotifier();
    SetAccountDataChangedHandler([] { SendEngineNotify(PVQS_NOTIFY_DATA_CHANGED); });

    m_productFolder = withSlash(tv::os::fromFsPath(tv::os::productDir()));
    const std::filesystem::path data = tv::os::dataDir();
    // The usual way out: with a user data folder, nothing is written to the registry and no
    // warning is shown.
    if (!data.empty()) {
        m_dataFolder = withSlash(tv::os::fromFsPath(data));
        return;
    }
    // No user data folder can be had: the product folder's "@TavRel".
    m_dataFolder = m_productFolder + "@TavRel/";
    // The fallback is recorded under the user's settings key. If the key cannot be opened, the
    // folder is still used for this process.
    CRegValueReader settings(tv::reg::HKEY_CURRENT_USER);
    if (settings.Create(tv::reg::kProductSettingsKey, nullptr, tv::reg::KEY_ALL_ACCESS)) {
        settings.WriteString("DataPath", m_dataFolder);
        settings.Close();
    }
    const std::string message =
        tv::cp::fillTemplate(sj("メールデータフォルダとして %s を設定しました"), {m_dataFolder});
    ShowEngineWarning(message);
}

int CMailEngineApp::Begin()
{
    // Counted before any work, so a call that returns -2 counts as well and is balanced by an End.
    // Nested calls find m_accounts set and return 0 at once.
    ++m_beginCount;
    if (m_accounts)
        return 0;
    try {
        initialise();
        m_accounts = std::make_unique<CAccountSet>(m_dataFolder + "@MBX/");
        // The source is read later, possibly after End has dropped the account set, so it tests
        // m_accounts at each call and falls back to a default mode.
        SetDisconnectModeSource([this] {
            return m_accounts ? DisconnectMode{m_accounts->CutMode, m_accounts->CutWaitingTime} : DisconnectMode{};
        });
        CreateResidentReceiveDlg();
    } catch (const std::exception&) {
        return -2;
    }
    return 0;
}

void CMailEngineApp::End()
{
    // Mode 1 is the settings dialog's choice to disconnect when the program ends. It is read here
    // because it is stored in the account set, which may be gone a few lines down.
    if (m_accounts && m_accounts->CutMode == 1)
        HangUpDialup();
    // An End without a Begin leaves the count at 0 instead of taking it negative, which would make
    // the next Begin come out at 0.
    if (m_beginCount > 0)
        --m_beginCount;
    if (m_beginCount != 0 || !m_accounts)
        return;
    // From here all handles given out are void. Their numbers are not used again after a new
    // Begin, so a caller that kept one gets null and not another object.
    m_handles.Clear();
    DestroyResidentReceiveDlg();
    m_accounts.reset();
}

// Looks for the address among the current accounts without following it, so a pointer to a deleted
// account can be tested. Positions run from 1 to GetCount().
bool CMailEngineApp::isLive(const CAccount* candidate) const
{
    if (!candidate || !m_accounts)
        return false;
    for (int i = 1; i <= m_accounts->GetCount(); ++i)
        if (m_accounts->GetAt(i) == candidate)
            return true;
    return false;
}

CAccount* CMailEngineApp::account(intptr_t handle) const
{
    CAccount* candidate = m_handles.Account(handle);
    return isLive(candidate) ? candidate : nullptr;
}

// A box handle stores the account and the box ID, so the box is searched for at each use and is
// found even after the list was rebuilt or reordered. Use the result at once: the next rebuild may
// replace the object.
CBox* CMailEngineApp::box(intptr_t handle) const
{
    CAccount* owner = nullptr;
    int boxId = 0;
    if (!m_handles.Box(handle, owner, boxId) || !isLive(owner))
        return nullptr;
    for (int position = 1; position <= owner->GetBoxCount(); ++position)
        if (CBox* candidate = owner->GetBox(position); candidate && candidate->BoxID == boxId)
            return candidate;
    return nullptr;
}

// Returns 0 when the text and its terminator fit, otherwise the size needed. With "ABC" and size 4
// the text is copied and 0 returned; with size 3 at most two bytes are copied and 4 is returned;
// with size 0 or a null buffer nothing is written and 4 is returned. A stale handle or unknown
// kind counts as empty text.
intptr_t CMailEngineApp::getString(intptr_t handle, int kind, char* buffer, intptr_t size) const
{
    if (size < 0 || !buffer)
        size = 0;
    // Filling the whole buffer first supplies the terminator for both copies below, which write
    // text bytes alone.
    if (size)
        std::memset(buffer, 0, size_t(size));
    std::string value;
    if (kind == PVQS_STR_BOXNAME) {
        if (const CBox* b = box(handle))
            value = b->Name;
    } else if (const CAccount* a = account(handle)) {
        switch (kind) {
        case PVQS_STR_TITLE:
            value = a->Title;
            break;
        case PVQS_STR_DBPATH:
            value = a->DbPath();
            break;
        case PVQS_STR_DATAPATH:
            value = a->DataPath();
            break;
        case PVQS_STR_FROMNAME:
            value = a->FromName;
            break;
        case PVQS_STR_FROMMAIL:
            value = a->FromMail;
            break;
        default:
            break;
        }
    }
    const intptr_t length = intptr_t(value.size());
    if (length < size) {
        std::memcpy(buffer, value.data(), value.size());
        return 0;
    }
    if (size) {
        // The value is cut as code page 932 text and must come out no longer than size - 1, so the
        // last zero byte survives.
        TruncateSjisString(value, size_t(size - 1));
        std::memcpy(buffer, value.data(), value.size());
    }
    return length + 1;
}

// Works in three stages, and the order matters. Codes that need no table handle come first, since
// for the window codes the handle is a QWidget address. After the zero check come the mail set and
// mail codes, whose handles are looked up by their own functions. The rest take an account handle.
intptr_t CMailEngineApp::Event(intptr_t handle, unsigned code, intptr_t p1, intptr_t p2, intptr_t p3)
{
    if (!m_accounts)
        return 0;
    switch (code) {
    case PVQS_EV_REGISTERWND:
        return handle ? EngineNotifyWindows().Add(reinterpret_cast<QWidget*>(handle)) : 0;
    case PVQS_EV_UNREGISTERWND:
        if (handle)
            EngineNotifyWindows().Remove(reinterpret_cast<QWidget*>(handle));
        return 0;
    case PVQS_EV_GETSTRING:
        return handle ? getString(handle, int(p1), reinterpret_cast<char*>(p2), p3) : 0;
    case PVQS_EV_ACCOUNTCOUNT:
        return m_accounts->GetCount();
    case PVQS_EV_GETACCOUNT: {
        // p1 is a position, p2 the open state: exactly 1 opens, anything else passes 0. Asking
        // again for the same account gives the same handle but sets the state anew.
        CAccount* a = m_accounts->GetAt(int(p1));
        if (!a)
            return 0;
        a->SetOpen(p2 == 1 ? 1 : 0);
        return m_handles.ForAccount(a);
    }
    case PVQS_EV_NEWACCOUNT:
        return AccountDialog(0);
    case PVQS_EV_CREATEMAIL: {
        // The table owns the new mail until the caller frees its handle or the last End clears the
        // table.
        auto mail = std::make_unique<CMailData>();
        mail->Clear();
        return m_handles.Add(std::move(mail));
    }
    case PVQS_EV_HANGUP:
        HangUpDialup();
        return 0;
    case PVQS_EV_CONNECTIONCOUNT:
        return GetConnectionCount();
    case PVQS_EV_CHECKCONNECTION:
        return CheckConnection();
    default:
        break;
    }
    if (!handle)
        return 0;

    switch (code) {
    case PVQS_EV_MAILCOUNT:
    case PVQS_EV_CLOSEMAILSET:
    case PVQS_EV_REQUERY:
    case PVQS_EV_FINDMAIL:
    case PVQS_EV_GETMAIL:
    case PVQS_EV_SETREADMARK:
    case PVQS_EV_DELETEMAILS:
    case PVQS_EV_MOVEMAILS:
        return mailSetEvent(handle, code, p1, p2, p3);
    case PVQS_EV_FREEMAIL:
    case PVQS_EV_DESTROYMAIL:
    case PVQS_EV_SETFROM:
    case PVQS_EV_SETRECIPIENTS:
    case PVQS_EV_SETSUBJECT:
    case PVQS_EV_SETBODY:
    case PVQS_EV_SETATTACHMENT:
    case PVQS_EV_SETREPLYTO:
        return mailEvent(handle, code, p1, p2, p3);
    default:
        break;
    }

    // May be null for a stale handle. Each case tests it and chooses its own failure value: -2
    // where 0 means success, otherwise 0.
    CAccount* a = account(handle);
    switch (code) {
    case PVQS_EV_GETNUMBER: {
        // p2 is the address of the caller's int, and 1 is the one number kind known here. The
        // answer goes there, leaving the return value free for the result.
        int* out = reinterpret_cast<int*>(p2);
        if (!a || p1 != 1 || !out)
            return -2;
        *out = a->LineLength;
        return 0;
    }
    case PVQS_EV_ACCOUNTSTATE:
        return a ? a->GetState() : 0;
    case PVQS_EV_OPENACCOUNT:
        return a ? a->SetOpen(int(p1)) : 0;
    case PVQS_EV_EDITACCOUNT:
        return a ? AccountDialog(handle) : 0;
    case PVQS_EV_DELETEACCOUNT: {
        // Runs may pump messages and let a window call in again. Deleting the account then would
        // pull it from under the run still using it.
        if (!a || m_busy)
            return -2;
        // After success a may point to freed memory; ForgetAccount only compares the address. A
        // failed deletion leaves the handles working.
        const int result = m_accounts->DeleteAccount(a);
        if (result == 0)
            m_handles.ForgetAccount(a);
        return result;
    }
    case PVQS_EV_COMPACTACCOUNT:
        if (a && !m_busy) {
            BusyGuard guard(m_busy);
            a->Compact();
        }
        return 0;
    case PVQS_EV_SENDRECEIVE:
    case PVQS_EV_RECEIVE:
    case PVQS_EV_SEND:
        // One command at a time: a request during a run or a compaction starts nothing.
        if (a && !m_busy) {
            BusyGuard guard(m_busy);
            if (code == PVQS_EV_SENDRECEIVE)
                a->SendAndReceive();
            else if (code == PVQS_EV_RECEIVE)
                a->Receive();
            else
                a->Send();
        }
        return 0;
    case PVQS_EV_BOXCOUNT:
    case PVQS_EV_GETBOX:
    case PVQS_EV_RENAMEBOX:
    case PVQS_EV_NEWBOX:
    case PVQS_EV_DELETEBOX:
        return a ? boxEvent(*a, code, p1, p2) : 0;
    case PVQS_EV_OPENMAILSET:
        return a ? openMailSet(*a, p1, p2) : 0;
    case PVQS_EV_SAVEDRAFT:
    case PVQS_EV_QUEUEMAIL: {
        // p2 is the mail's handle here, while the storing code below takes it in p1. The table
        // keeps ownership, so the caller still has to free the mail.
        CMailData* mail = m_handles.Mail(p2);
        if (!a || !mail)
            return -2;
        if (code == PVQS_EV_SAVEDRAFT)
            return a->SubmitMail(mail, false, false);
        // While a run or a compaction is in progress the mail is queued without starting another run.
        const bool sendNow = p1 != 0 && !m_busy;
        // Held only when this call starts a run. With p1 = 1 during another run, sendNow is false
        // and no guard is made; one made here would clear the flag on return while the outer run
        // was still going.
        std::optional<BusyGuard> guard;
        if (sendNow)
            guard.emplace(m_busy);
        return a->SubmitMail(mail, true, sendNow);
    }
    case PVQS_EV_STOREMAIL: {
        CMailData* mail = m_handles.Mail(p1);
        if (!a || !mail)
            return -2;
        return a->StoreMail(mail, false, reinterpret_cast<const SYSTEMTIME*>(p2));
    }
    default:
        return 0;
    }
}

// Box positions come in p1. The two dialog codes turn the account back into its handle, which
// ForAccount finds again, because BoxDialog is also an entry point of its own.
intptr_t CMailEngineApp::boxEvent(CAccount& a, unsigned code, intptr_t p1, intptr_t p2)
{
    switch (code) {
    case PVQS_EV_BOXCOUNT:
        return a.GetBoxCount();
    case PVQS_EV_GETBOX: {
        const CBox* b = a.GetBox(int(p1));
        return b ? m_handles.ForBox(&a, b->BoxID) : 0;
    }
    case PVQS_EV_RENAMEBOX:
        return BoxDialog(m_handles.ForAccount(&a), int(p1));
    case PVQS_EV_NEWBOX:
        return BoxDialog(m_handles.ForAccount(&a), 0);
    case PVQS_EV_DELETEBOX: {
        const CBox* b = a.GetBox(int(p1));
        // The inbox, the outbox and the sent box stay.
        if (!b || (b->BoxID >= 1 && b->BoxID <= 3))
            return 0;
        // Copied before the deletion, as b may no longer exist afterwards and ForgetBox needs the
        // ID.
        const int boxId = b->BoxID;
        // Override cursors form a stack, so each set needs its restore; this one comes before the
        // result is examined and covers failure too.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool deleted = a.DeleteBox(int(p1), int(p2));
        QApplication::restoreOverrideCursor();
        if (!deleted)
            return 0;
        m_handles.ForgetBox(&a, boxId);
        return 1;
    }
    default:
        return 0;
    }
}

// Kind 1 opens a set by number, using the account's box list; kind 2 opens one by the text at
// argument. Any other kind, or kind 2 with a null address, leaves set empty and Add returns 0.
intptr_t CMailEngineApp::openMailSet(CAccount& a, intptr_t kind, intptr_t argument)
{
    std::unique_ptr<CMailSet> set;
    if (kind == 1) {
        a.GetBoxCount(); // builds the box list
        const CBoxSet noBoxes;
        const CBoxSet* boxes = a.BoxSet() ? a.BoxSet() : &noBoxes;
        set = std::make_unique<CMailSet>(a.Folder(), *boxes, int(argument), 0);
    } else if (kind == 2 && argument) {
        set = std::make_unique<CMailSet>(a.Folder(), std::string(text(argument)), 0);
    }
    return m_handles.Add(std::move(set));
}

intptr_t CMailEngineApp::mailSetEvent(intptr_t handle, unsigned code, intptr_t p1, intptr_t p2, intptr_t p3)
{
    CMailSet* set = m_handles.MailSet(handle);
    // For deleting and moving, 0 means success, so a bad handle must answer -2 there.
    if (!set)
        return code == PVQS_EV_DELETEMAILS || code == PVQS_EV_MOVEMAILS ? -2 : 0;
    // Valid as an array of p1 positions for the read-mark, delete and move codes only. For
    // fetching a mail p2 is a plain flag, so this pointer must not be followed before the code is
    // known.
    const int* positions = reinterpret_cast<const int*>(p2);
    switch (code) {
    case PVQS_EV_CLOSEMAILSET:
        // Deletes the object set points to; nothing may touch it after this line.
        m_handles.ReleaseMailSet(handle);
        return 0;
    case PVQS_EV_MAILCOUNT:
        return set->GetMailCount(int(p1));
    case PVQS_EV_REQUERY:
        return set->Requery(int32_t(p1));
    case PVQS_EV_FINDMAIL:
        return set->FindMail(int(p1));
    case PVQS_EV_GETMAIL:
        // The raw pointer passes straight into the table's ownership. If no mail comes back, Add
        // turns the null into handle 0.
        return m_handles.Add(std::unique_ptr<CMailData>(set->GetMail(int(p1), p2 != 0)));
    case PVQS_EV_SETREADMARK:
        set->SetReadMarks(int(p1), positions, p3 != 0);
        PostEngineNotify(PVQS_NOTIFY_DATA_CHANGED);
        return 0;
    case PVQS_EV_DELETEMAILS:
    case PVQS_EV_MOVEMAILS: {
        const int result = code == PVQS_EV_DELETEMAILS ? set->DeleteMails(int(p1), positions)
                                                       : set->MoveMails(int(p1), positions, int(p3));
        // Listeners are told only when the store changed; a failed call just returns its code.
        if (result == 0)
            PostEngineNotify(PVQS_NOTIFY_DATA_CHANGED);
        return result;
    }
    default:
        return 0;
    }
}

// A null text pointer leaves its field as it is, so one call can set Cc alone with p1 = 0 and p3 =
// 0. To empty a field, pass the address of an empty string.
intptr_t CMailEngineApp::mailEvent(intptr_t handle, unsigned code, intptr_t p1, intptr_t p2, intptr_t p3)
{
    CMailData* mail = m_handles.Mail(handle);
    if (!mail)
        return 0;
    switch (code) {
    case PVQS_EV_FREEMAIL:
    case PVQS_EV_DESTROYMAIL:
        m_handles.ReleaseMail(handle);
        break;
    case PVQS_EV_SETFROM:
        if (p1)
            mail->From = text(p1);
        break;
    case PVQS_EV_SETRECIPIENTS:
        if (p1)
            mail->To = text(p1);
        if (p2)
            mail->Cc = text(p2);
        if (p3)
            mail->Bcc = text(p3);
        break;
    case PVQS_EV_SETSUBJECT:
        if (p1)
            mail->Subject = text(p1);
        break;
    case PVQS_EV_SETBODY:
        if (p1)
            mail->SetBody(text(p1));
        break;
    case PVQS_EV_SETATTACHMENT:
        // Removal comes before adding, so a call with p3 set and both texts given replaces what
        // was attached, and one with p3 alone only removes.
        if (p3)
            mail->RemoveAttachment(-1);
        // An attachment that could not be read is reported, so the store that needs it can fail.
        if (p1 && p2)
            return mail->AddAttachment(text(p1), text(p2));
        break;
    case PVQS_EV_SETREPLYTO:
        if (p1)
            mail->ReplyTo = text(p1);
        break;
    default:
        break;
    }
    return 0;
}

// Handle 0 makes a new account, any other edits that one. Returns the account's handle, or 0 when
// the handle is stale, the dialog is cancelled or saving fails.
intptr_t CMailEngineApp::AccountDialog(intptr_t accountHandle)
{
    if (!m_accounts)
        return 0;
    // Owns the new account until its folder exists, so cancelling or failing deletes it without
    // further steps.
    std::unique_ptr<CAccount> created;
    CAccount* edited = nullptr;
    std::string title;
    if (accountHandle) {
        edited = account(accountHandle);
        if (!edited)
            return 0;
        title = edited->Title;
    } else {
        created = std::make_unique<CAccount>();
        title = sj("新規メールアドレス");
    }
    CAccount& a = edited ? *edited : *created;

    // The dialog works on this copy, so Cancel leaves the account untouched. The disconnect mode
    // and waiting time come from the account set and are shared by all accounts.
    AccountSettings settings;
    CopyAccountFileFields(a, settings);
    settings.SmtpAuth = a.SmtpAuth;
    settings.SmtpAuthId = a.SmtpAuthId;
    settings.SmtpAuthUser = a.SmtpAuthUser;
    settings.SmtpAuthPass = a.SmtpAuthPass;
    settings.CutMode = m_accounts->CutMode;
    settings.CutWaitingTime = m_accounts->CutWaitingTime;
    // DefAccount holds a folder. A new account has none yet, and without the first test it would
    // equal an empty DefAccount and pass for the default, so ticking the box would then change
    // nothing.
    const bool wasDefault = !a.Folder().empty() && a.Folder() == m_accounts->DefAccount;
    settings.DefaultAccount = wasDefault ? 1 : 0;

    CAccountDlg dialog(QApplication::activeWindow());
    if (dialog.Run(title, &settings) != tv::ui::IDOK)
        return 0;

    CopyAccountFileFields(settings, a);
    a.SmtpAuth = settings.SmtpAuth;
    a.SmtpAuthId = settings.SmtpAuthId;
    a.SmtpAuthUser = settings.SmtpAuthUser;
    a.SmtpAuthPass = settings.SmtpAuthPass;
    m_accounts->CutMode = settings.CutMode;
    m_accounts->CutWaitingTime = settings.CutWaitingTime;

    CAccount* result = nullptr;
    if (created) {
        if (created->CreateFolder(m_accounts->MailStoreFolder()) == 0) {
            // Ownership leaves the unique_ptr as the account joins the set; keeping both would
            // delete it twice.
            result = created.release();
            m_accounts->AddTail(result);
        }
    } else if (edited->Save() == 0) {
        result = edited;
    }
    if (!result) {
        ShowEngineWarning(sj("アカウントを保存できません"));
        return 0;
    }
    // Only a change of the tick alters DefAccount. Unticked before and after means another account
    // may be the default, and that choice stays. The folder is read from result because a new
    // account gets it in CreateFolder.
    if (wasDefault && !settings.DefaultAccount)
        m_accounts->DefAccount.clear();
    else if (!wasDefault && settings.DefaultAccount)
        m_accounts->DefAccount = result->Folder();
    m_accounts->SaveSettings();
    return m_handles.ForAccount(result);
}

CMailData* CMailEngineApp::MailData(intptr_t mail) const { return m_beginCount > 0 ? m_handles.Mail(mail) : nullptr; }

// Position 0 creates a box, any other renames the box there. Returns 1 once saved, and 0 on
// cancel, a bad handle or position, or a failed save.
int CMailEngineApp::BoxDialog(intptr_t accountHandle, int position)
{
    CAccount* a = m_accounts ? account(accountHandle) : nullptr;
    if (!a)
        return 0;
    CBox* existing = nullptr;
    CBoxNameDlg dialog(QApplication::activeWindow());
    std::string title;
    if (position != 0) {
        existing = a->GetBox(position);
        if (!existing)
            return 0;
        title = sj("ボックス名の変更");
        dialog.m_boxName = existing->Name;
    } else {
        title = sj("ボックスの作成");
    }
    if (dialog.Run(title) != tv::ui::IDOK)
        return 0;
    if (existing) {
        // The new name goes into a separate object with the same ID, so this function leaves the
        // listed box unchanged if saving fails.
        CBox renamed;
        renamed.BoxID = existing->BoxID;
        renamed.Name = dialog.m_boxName;
        return a->SaveBox(&renamed) == 0 ? 1 : 0;
    }
    CBox created;
    created.Name = dialog.m_boxName;
    return a->SaveBox(&created) == 0 ? 1 : 0;
}
