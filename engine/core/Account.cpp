/*
 * Keeps one mail account: its settings, read from and written to a section of a profile file, and
 * its mail store, opened only while it is needed. Store operations run between openForUse, which
 * notes the earlier state, and restore, which closes the store again unless the account was
 * already open. Single mails pass from StoreMail through openCommitted to storeNewMail;
 * StoreMailInBatch reaches the same last step inside a batch that lasts until CommitStoreBatch or
 * RollbackStoreBatch. The box list is cached on first use and shared by the box methods. Calls
 * that need the store fail while the folder is empty, so Load or CreateFolder must set it first.
 */
#include "engine/core/Account.h"

#include "engine/core/Box.h"
#include "engine/core/EngineMessage.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "engine/core/MailSet.h"
#include "engine/core/PasswordProtect.h"
#include "engine/core/PathHelpers.h"
#include "engine/core/ProfileFile.h"
#include "engine/core/SjisText.h"
#include "engine/core/StoreFiles.h"
#include "engine/core/StoreSchema.h"
#include "platform/codepage/CodePage.h"
#include "platform/dao/DaoCalls.h"
#include "platform/os/Paths.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <sys/time.h>

using tv::cp::sj;

namespace {

constexpr char kSection[] = "AccountSection";
// Stands in for a missing title. Write stores it as a real title, so a later Load of that file
// finds a non-empty Title and takes over the folder and file name.
constexpr char kNoName[] = "no name";
constexpr char kAccountFile[] = "MBX.acd";
constexpr int kTitleLength = 60;    // read into 61 bytes
constexpr int kStringLength = 259;  // read into 260 bytes
constexpr int kSealedLength = 2047; // a protected password is longer than its plain text

// printf into a code page 932 string; the formats are the engine's own texts.
std::string format(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    // The first vsnprintf uses up its argument list, so the pass that writes the text needs a copy
    // taken beforehand.
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    // A formatting error gives a negative length and is treated as an empty text. The size passed
    // below is one larger than the string, since the terminator goes onto the string's own closing
    // zero.
    std::string out(size_t(length > 0 ? length : 0), '\0');
    std::vsnprintf(out.data(), out.size() + 1, fmt, again);
    va_end(again);
    return out;
}

void readString(CProfileFile& file, const char* key, std::string& out, int maxLength)
{
    // Emptied first, so a value from an earlier Load cannot survive if the read leaves the string
    // untouched.
    out.clear();
    file.ReadString(key, out, maxLength);
}

void readInt(CProfileFile& file, const char* key, int& out, int def)
{
    // The default goes in before the read and stays whenever the read sets nothing.
    out = def;
    file.ReadInt(key, &out);
}

// Keeps the first non-zero result.
void keepFirst(int& first, int rc)
{
    if (first == 0)
        first = rc;
}

} // namespace

CAccount::CAccount(const std::string& path) { Load(path); }

CAccount::~CAccount() { CloseDatabase(); }

void CAccount::Load(const std::string& path)
{
    CProfileFile file(path);
    file.SetSection(kSection);
    readString(file, "Title", Title, kTitleLength);
    // Noted before the placeholder is put in, because it decides at the end whether the account
    // gets its folder and file name.
    const bool named = !Title.empty();
    if (!named)
        Title = kNoName;
    readString(file, "IconFile", IconFile, kStringLength);
    readString(file, "Smtp", Smtp, kStringLength);
    readString(file, "Pop", Pop, kStringLength);
    readString(file, "PopUser", PopUser, kStringLength);
    // Gathers failures of both passwords, so that one notice is shown after everything is loaded,
    // when Title can name the account.
    bool damaged = false;
    // The stored text may be protected or plain. The longer read limit keeps a protected one
    // whole; the 259-byte limit of the other strings is then applied to plain ones only.
    auto readPassword = [&](const char* key, std::string& out) {
        std::string stored;
        file.ReadString(key, stored, kSealedLength);
        if (UnprotectPassword(stored, out) != 0)
            damaged = true; // counts as empty
        else if (!IsProtectedPassword(stored))
            TruncateSjisString(out, kStringLength);
    };
    readPassword("Poppass", Poppass);
    readString(file, "FromName", FromName, kStringLength);
    readString(file, "FromMail", FromMail, kStringLength);
    readInt(file, "ReplyUser", ReplyUser, 0);
    readString(file, "ReplyName", ReplyName, kStringLength);
    readString(file, "ReplyMail", ReplyMail, kStringLength);
    readInt(file, "SmtpPort", SmtpPort, 25);
    readInt(file, "PopPort", PopPort, 110);
    readInt(file, "PopStock", PopStock, 0);
    readInt(file, "PopStockDays", PopStockDays, 14);
    readInt(file, "PopWarning", PopWarning, 0);
    readInt(file, "PopWarningSize", PopWarningSize, 300);
    readInt(file, "LineLength", LineLength, 76);
    // Forces the value into 30 to 300: a file holding 0 gives 30, one holding 1000 gives 300, and
    // 76 stays.
    LineLength = std::clamp(LineLength, 30, 300);
    readInt(file, "SmtpAttestationPop", SmtpAttestationPop, 1);
    readInt(file, "PopAttestation", PopAttestation, 0);
    readInt(file, "SmtpAuth", SmtpAuth, 0);
    readInt(file, "SmtpAuthId", SmtpAuthId, 0);
    readString(file, "SmtpAuthUser", SmtpAuthUser, kStringLength);
    readPassword("SmtpAuthPass", SmtpAuthPass);
    readInt(file, "ReceiveLog", ReceiveLog, 0);
    readInt(file, "SendLog", SendLog, 0);
    readInt(file, "ShowComError", ShowComError, 0);
    readString(file, "PopTlsServer", PopTlsServer, kStringLength);
    readString(file, "SmtpTlsServer", SmtpTlsServer, kStringLength);

    // Both parts stay empty for an untitled file, which makes IsUsable false and Save return -1.
    // The folder must end in a separator, because Save, DbPath and DataPath simply append the file
    // name to it.
    if (named) {
        SplitPathPart(m_folder, path, kPathDriveFolder);
        SplitPathPart(m_fileName, path, kPathNameExt);
    } else {
        m_folder.clear();
        m_fileName.clear();
    }
    if (damaged)
        SpeakEngineNotice(
            format(sj("メールアドレス %s のパスワードを読み取れません パスワードを入力し直してください").c_str(),
                   Title.c_str()));
}

int CAccount::Write(const std::string& path)
{
    CProfileFile file(path);
    file.SetSection(kSection);
    if (Title.empty())
        Title = kNoName;
    // A failed key does not stop the rest: the remaining settings are still written, and the first
    // error is what the caller gets.
    int first = 0;
    auto writeString = [&](const char* key, const std::string& value) {
        keepFirst(first, file.WriteString(key, value));
    };
    auto writeInt = [&](const char* key, int value) { keepFirst(first, file.WriteInt(key, value)); };
    auto writePassword = [&](const char* key, const std::string& plain) {
        std::string sealed;
        if (ProtectPassword(plain, sealed) != 0)
            keepFirst(first, EACCES); // never stored in the clear
        else
            writeString(key, sealed);
    };
    writeString("Title", Title);
    writeString("Smtp", Smtp);
    writeString("Pop", Pop);
    writeString("PopUser", PopUser);
    writePassword("Poppass", Poppass);
    writeString("FromName", FromName);
    writeString("FromMail", FromMail);
    writeInt("ReplyUser", ReplyUser);
    writeString("ReplyMail", ReplyMail);
    writeInt("SmtpPort", SmtpPort);
    writeInt("PopPort", PopPort);
    writeInt("PopStock", PopStock);
    writeInt("PopStockDays", PopStockDays);
    writeInt("PopWarning", PopWarning);
    writeInt("PopWarningSize", PopWarningSize);
    writeInt("LineLength", LineLength);
    writeInt("SmtpAttestationPop", SmtpAttestationPop);
    writeInt("PopAttestation", PopAttestation);
    writeInt("SmtpAuth", SmtpAuth);
    writeInt("SmtpAuthId", SmtpAuthId);
    writeString("SmtpAuthUser", SmtpAuthUser);
    writePassword("SmtpAuthPass", SmtpAuthPass);
    // Written only once a server has been remembered, so an account that never met TLS gets no
    // such key.
    if (!PopTlsServer.empty())
        writeString("PopTlsServer", PopTlsServer);
    if (!SmtpTlsServer.empty())
        writeString("SmtpTlsServer", SmtpTlsServer);
    return first;
}

// A closed account counts as usable; only a state of -1 or a missing folder or file name rules it
// out.
bool CAccount::IsUsable() const { return m_state != kAccountUnusable && !m_folder.empty() && !m_fileName.empty(); }

int CAccount::Save()
{
    if (!IsUsable())
        return -1;
    return Write(m_folder + m_fileName);
}

int CAccount::CreateFolder(const std::string& mailStoreFolder)
{
    std::string base = mailStoreFolder;
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    std::string folder;
    // Takes the lowest free number: with folders 1, 2 and 4 present, the new one is "3/" below the
    // base.
    for (int n = 1;; ++n) {
        folder = base + std::to_string(n) + "/";
        std::error_code ec;
        if (!std::filesystem::exists(std::filesystem::symlink_status(tv::os::toFsPath(folder), ec)))
            break;
    }
    int rc = CreateFolderTree(folder);
    // Remembers that this call made the folder, so the cleanup below cannot delete one it did not
    // create.
    bool created = rc == 0;
    if (rc == 0)
        rc = Write(folder + kAccountFile);
    if (rc == 0) {
        // Any store this object had open is closed before its database object is replaced. A
        // failed allocation leaves a null pointer and is reported as MDB_NOMEMORY.
        CloseDatabase();
        m_database.reset(new (std::nothrow) CMailDatabase);
        rc = m_database ? m_database->Create(folder + "MBX.mdb", folder + "MBX.mtx") : MDB_NOMEMORY;
    }
    if (rc != 0) {
        if (created)
            DeleteFolderTree(folder, false); // no half-made account is left to be listed
        ShowEngineWarning(
            format(sj("新しいアカウントの作成に失敗しました  code : %d \n\n作成先\n%s").c_str(), rc, folder.c_str()));
        m_state = kAccountUnusable;
        return rc;
    }
    // The members change only after the file and the store exist, and the folder must be set
    // before OpenDatabase, which refuses an empty one.
    m_state = kAccountClosed;
    m_folder = folder;
    m_fileName = kAccountFile;
    if (OpenDatabase() == 0) {
        for (const char* name : {"受信ボックス", "送信ボックス", "送信済みボックス"}) {
            // Zeroed, so the box ID is 0 and the copied name is followed by a zero, which memcpy
            // does not add. The longest name has 8 characters, 16 bytes in code page 932, within
            // the 30 bytes SaveBox allows.
            BoxRecord box{};
            std::string text = sj(name);
            std::memcpy(box.Name, text.data(), text.size());
            m_database->AddBox(box);
        }
    }
    CloseDatabase();
    return 0;
}

int CAccount::SetOpen(int mode)
{
    if (mode == 1) {
        // After a failed open the state -1 also blocks Save; calling with another mode brings the
        // account back to closed.
        m_state = OpenDatabase() == 0 ? kAccountOpen : kAccountUnusable;
    } else {
        CloseDatabase();
        m_state = kAccountClosed;
    }
    return m_state;
}

// Leaves m_state alone: SetOpen turns the result into a state, while openForUse uses it for one
// operation only.
int CAccount::OpenDatabase()
{
    int rc = 0;
    if (!m_database)
        m_database.reset(new (std::nothrow) CMailDatabase);
    if (!m_database)
        rc = MDB_NOMEMORY;
    else if (m_database->IsOpen())
        return 0;
    else if (m_folder.empty())
        rc = MDB_DBERROR; // a new or unnamed account has no store
    else
        rc = m_database->Open(DbPath(), DataPath(), 0);
    if (rc != 0)
        ShowEngineWarning(format(sj("メールデータベースを開けません  code : %d \nこのアカウントは使用できません "
                                    "\n\n名前 \n%s \n\n 位置 \n%s")
                                     .c_str(),
                                 rc, Title.c_str(), m_folder.c_str()));
    return rc;
}

// Closes the store but keeps the database object, so a pointer from Database() survives closing
// and reopening; CreateFolder is what replaces the object.
void CAccount::CloseDatabase()
{
    if (m_database)
        m_database->Close();
}

// Each true result must be matched by restore with the same previous value; after false there is
// nothing to restore. The state alone is not enough for the short way: if it says open but the
// store is closed, the store is opened again.
bool CAccount::openForUse(int& previous)
{
    previous = m_state;
    if (m_state == kAccountOpen && m_database && m_database->IsOpen())
        return true;
    return OpenDatabase() == 0;
}

bool CAccount::openCommitted(int& previous)
{
    if (!openForUse(previous))
        return false;
    // What is stored next is durable when its call returns: an open batch goes first.
    if (m_database->InBatch()) {
        // A failed commit does not stop the caller's own store. Its error is kept in m_batchLost
        // until CommitStoreBatch reports it, since the mails lost belong to the batch and not to
        // this call.
        if (int rc = m_database->CommitBatch())
            m_batchLost = rc;
    }
    return true;
}

// An account that was open stays open. Any other earlier state ends as closed, so even an unusable
// account returns to closed once its store could be opened for an operation.
void CAccount::restore(int previous)
{
    if (previous == kAccountOpen)
        return;
    CloseDatabase();
    m_state = kAccountClosed;
}

namespace {

// Host and port together form the key: "mail" with 110 gives "mail:110". Changing either in the
// settings makes the remembered value differ, and TLS is then no longer expected.
std::string serverKey(const std::string& host, int port) { return host + ":" + std::to_string(port); }

} // namespace

bool CAccount::PopTlsExpected() const { return !PopTlsServer.empty() && PopTlsServer == serverKey(Pop, PopPort); }
bool CAccount::SmtpTlsExpected() const { return !SmtpTlsServer.empty() && SmtpTlsServer == serverKey(Smtp, SmtpPort); }

void CAccount::RememberPopTls()
{
    // Skips rewriting the account file when this very server is already remembered.
    if (PopTlsExpected())
        return;
    PopTlsServer = serverKey(Pop, PopPort);
    Save();
}

void CAccount::RememberSmtpTls()
{
    if (SmtpTlsExpected())
        return;
    SmtpTlsServer = serverKey(Smtp, SmtpPort);
    Save();
}

void CAccount::cact9_LoadBoxSet()
{
    // The set object is reused, so a pointer from BoxSet() stays valid over a reload. If the store
    // cannot be opened the set is left empty but still counts as loaded, because the other box
    // methods load only when there is no set.
    if (m_boxes)
        m_boxes->RemoveAll();
    else
        m_boxes.reset(new (std::nothrow) CBoxSet);
    if (!m_boxes)
        return;
    int previous = 0;
    if (!openForUse(previous))
        return;
    BoxRecord* rows = nullptr;
    int count = 0;
    if (m_database->ListBoxes(&rows, count) == 0) {
        for (int i = 0; i < count; ++i)
            m_boxes->AddTail(rows[i]);
    }
    FreeRecordArray(rows);
    restore(previous);
}

int CAccount::GetBoxCount()
{
    if (!m_boxes)
        cact9_LoadBoxSet();
    return m_boxes ? m_boxes->GetCount() : 0;
}

CBox* CAccount::GetBox(int position)
{
    if (!m_boxes)
        cact9_LoadBoxSet();
    return m_boxes ? m_boxes->GetBox(position) : nullptr;
}

// The list must be loaded before openForUse: on a closed account cact9_LoadBoxSet closes the store
// at its end, which would take it away from the operation.
int CAccount::SaveBox(CBox* box)
{
    if (!m_boxes)
        cact9_LoadBoxSet();
    if (!m_boxes || !box)
        return MDB_NOMEMORY;
    std::string name = box->Name;
    // Shortens a copy, so the caller's box keeps its full name until the list is reloaded.
    TruncateSjisString(name, 30);
    BoxRecord rec{};
    rec.BoxID = box->BoxID;
    std::memcpy(rec.Name, name.data(), name.size());
    int previous = 0;
    if (!openForUse(previous))
        return MDB_NOTFOUND;
    int rc = rec.BoxID == 0 ? m_database->AddBox(rec) : m_database->RenameBox(rec);
    if (rc != 0)
        ShowEngineWarning(format(sj("ボックス情報の保存に失敗しました  code : %d \n").c_str(), rc));
    // Runs after a failure too, so the list shows what the store really holds. On a closed account
    // this reload already closes the store, so nothing that needs it may follow.
    cact9_LoadBoxSet();
    restore(previous);
    return rc;
}

bool CAccount::DeleteBox(int position, int keepMails)
{
    // Loading comes before openForUse for the same reason as in SaveBox: the load would close a
    // store opened for this call.
    if (!m_boxes)
        cact9_LoadBoxSet();
    int previous = 0;
    if (!m_boxes || !openForUse(previous))
        return false;
    int rc = 0;
    // The mails are moved while their box still exists. If the move fails, the box is not deleted.
    if (keepMails == 2) {
        CMailSet mails(m_folder, *m_boxes, position, 1);
        rc = mails.MoveMails(0, nullptr, 1);
    }
    if (rc == 0)
        rc = m_database->DeleteBox(position, keepMails == 0, true);
    restore(previous);
    if (rc != 0)
        return false;
    // The cached list follows only after the store has dropped the box, so a failure leaves both
    // unchanged here.
    m_boxes->RemoveAt(position);
    return true;
}

int CAccount::StoreMail(CMailData* mail, bool updateOnly, const SYSTEMTIME* time)
{
    if (!mail)
        return MDB_NOTFOUND;
    int previous = 0;
    if (!openCommitted(previous))
        return -2;
    mail->Record.SendRecvTime = time ? *time : LocalTimeNow();
    int rc = 0;
    // An update rewrites the row alone, without a text block. The other way hands over row, text
    // and attachment list, and storeNewMail picks add or rewrite by the mail ID.
    if (updateOnly)
        rc = m_database->UpdateMail(mail->Record, nullptr, 0);
    else
        rc = storeNewMail(mail, false);
    restore(previous);
    return rc;
}

int CAccount::StoreMailInBatch(CMailData* mail)
{
    if (!mail)
        return MDB_NOTFOUND;
    // The first mail starts the batch and later ones join it, as BeginBatch is reached only when
    // none is running. If the account is not held open or no batch can start, the mail is stored
    // and committed by itself.
    if (m_state != kAccountOpen || !m_database || !m_database->IsOpen() ||
        (!m_database->InBatch() && m_database->BeginBatch() != 0))
        return StoreMail(mail, false, nullptr);
    mail->Record.SendRecvTime = LocalTimeNow();
    return storeNewMail(mail, true);
}

int CAccount::CommitStoreBatch()
{
    int rc = m_database && m_database->InBatch() ? m_database->CommitBatch() : 0;
    if (rc != 0)
        ShowEngineWarning(format(sj("メールデータベース・アクセスエラー　code : %d").c_str(), rc));
    // An error of this commit goes before one kept from an early commit. Both are cleared here, so
    // a loss is reported once and does not carry into the next run.
    if (rc == 0)
        rc = m_batchLost;
    m_batchLost = 0;
    return rc;
}

int CAccount::UpdateMailsTogether(const std::vector<MailRecord*>& records)
{
    if (records.empty())
        return 0;
    int previous = 0;
    if (!openCommitted(previous))
        return -2;
    // openCommitted has already committed a running batch, so a rollback here does not take back
    // mails from StoreMailInBatch. The loop stops at the first error: if the third of five updates
    // fails, the first two are undone.
    int rc = m_database->BeginBatch();
    for (size_t i = 0; rc == 0 && i < records.size(); ++i)
        rc = m_database->UpdateMail(*records[i], nullptr, 0);
    if (rc == 0)
        rc = m_database->CommitBatch();
    else
        m_database->RollbackBatch();
    restore(previous);
    return rc;
}

bool CAccount::ReadMailRecord(int32_t mailId, MailRecord& record)
{
    int previous = 0;
    if (!openForUse(previous))
        return false;
    MailRecord filter{};
    filter.MailID = mailId;
    int count = 0;
    bool found = false;
    // The record is filled only when both the query and the load give exactly one row; otherwise
    // the caller's record stays as it was.
    if (m_database->QueryByFilter(filter, 0x1, count, 0) == 0 && count == 1) {
        MailRecord* rows = nullptr;
        int rowCount = 0;
        if (m_database->LoadMails(&rows, rowCount) == 0 && rowCount == 1) {
            record = rows[0];
            found = true;
        }
        FreeRecordArray(rows);
    }
    // The query is closed on success and failure alike, before restore may close the store.
    m_database->CloseQuery();
    restore(previous);
    return found;
}

void CAccount::RollbackStoreBatch()
{
    if (m_database)
        m_database->RollbackBatch();
    m_batchLost = 0;
}

int CAccount::storeNewMail(CMailData* mail, bool batched)
{
    // The mail takes over this account's paths and the time its row will carry before its text
    // block is built.
    mail->SendRecvTime = mail->Record.SendRecvTime;
    mail->Folder = m_folder;
    mail->DbPath = DbPath();
    mail->DataPath = DataPath();
    int rc = mail->BuildTextBlock();
    if (rc != 0)
        return rc;
    char* block = nullptr;
    int32_t size = 0;
    MailRecord* rec = nullptr;
    mail->GetTextBlock(&block, &size, &rec);
    // The attachment list is on disk before the row that needs it is committed; in a batch the commit
    // syncs it.
    int listError = 0;
    std::string listPath; // the file of the mail's ID: the record's ID is still 0 when an addition failed
    // Handed to the store as a callback because the file name needs the mail ID, which a new mail
    // gets only while being added: ID 42 gives "42.af". Its result goes back to the store, and
    // listError keeps it for the messages below.
    auto writeList = [&](int32_t mailId) {
        const std::string path = m_folder + std::to_string(mailId) + ".af";
        listPath = path;
        if (batched)
            m_database->SyncAtCommit(path);
        if (rec->AttachCount == 0 || !mail->AttachList) {
            RemoveStoreFile(path); // left by a store that did not complete
            return 0;
        }
        try {
            listError = mail->AttachList->WriteFile(path, batched ? tv::os::Sync::Later : tv::os::Sync::Now);
        } catch (const std::bad_alloc&) {
            // Turned into a code, so the exception does not travel through the database call that
            // runs this callback.
            listError = -3;
        }
        return listError;
    };
    // A mail that already has an ID gets its row and text rewritten; ID 0 adds a new row.
    rc = rec->MailID != 0 ? m_database->UpdateMail(*rec, block, size, writeList)
                          : m_database->AddMail(*rec, block, size, writeList);
    // The list error is tested first because it is the cause when both codes are set, so one
    // message appears and names the right file. The same order decides the returned code.
    if (listError == -3)
        ShowEngineWarning(sj("メモリ不足です"));
    else if (listError != 0)
        ShowEngineWarning(format(sj("添付ファイル情報へのアクセスに失敗しました \n\n %s").c_str(), listPath.c_str()));
    else if (rc != 0)
        ShowEngineWarning(format(sj("メールデータベース・アクセスエラー　code : %d").c_str(), rc));
    if (listError != 0)
        rc = listError;
    return rc;
}

bool CAccount::IsDuplicateMail(const std::string& messageId, const SYSTEMTIME& serverSendTime)
{
    if (messageId.empty())
        return false;
    int previous = 0;
    if (!openForUse(previous))
        return false;
    // The row keeps at most 255 bytes of the Message-ID, so the search uses the same cut.
    std::string cut = messageId;
    TruncateSjisString(cut, 255);
    // The database finds the rows by the Message-ID (an indexed equality that ignores letter case, as
    // the store's text comparison does) and the time (none, when the mail has no readable date); the
    // Message-ID is then compared byte for byte here. However many mails share the time, only those
    // with this Message-ID are read.
    const std::string& table = store::MailTable();
    const std::string query = "WHERE " + tv::dateCondition(table + "." + store::ColServerSendTime(), serverSendTime) +
                              " AND ((" + table + ".Messageid)=" + tv::quotedText(cut) + ")";
    int count = 0;
    bool duplicate = false;
    if (m_database->OpenQuery(query, count, nullptr) == 0 && count > 0) {
        MailRecord* rows = nullptr;
        int rowCount = 0;
        if (m_database->LoadMails(&rows, rowCount) == 0) {
            for (int i = 0; i < rowCount && !duplicate; ++i) {
                const MailRecord& row = rows[i];
                if (std::string_view(row.Messageid, strnlen(row.Messageid, 256)) != cut)
                    continue;
                // An equal cut text settles it only for short IDs, and the row's full size must be
                // short as well. For an ID of 300 bytes, only rows recording size 300 have their
                // text read and compared in full; one of 280 bytes with the same beginning is
                // passed over.
                if (messageId.size() <= 255) {
                    duplicate = row.MessageidSize <= 255;
                } else if (row.MessageidSize == int32_t(messageId.size())) {
                    char* block = nullptr;
                    std::string_view full;
                    if (m_database->ReadMailText(row, &block) == 0 &&
                        TextFromBlock(row, block, MailText::Messageid, full))
                        duplicate = full == messageId;
                    FreeTextBlock(block);
                }
            }
        }
        FreeRecordArray(rows);
    }
    m_database->CloseQuery();
    restore(previous);
    return duplicate;
}

bool CAccount::IsDuplicateMailWithoutId(const CMailData& mail)
{
    int previous = 0;
    if (!openForUse(previous))
        return false;
    const std::string table = store::MailTable();
    const std::string time = table + "." + store::ColServerSendTime();
    const std::string id = table + ".Messageid";
    // A missing Message-ID may be stored as an empty text or as NULL, so both are accepted.
    const std::string where = "WHERE (((" + id + ")=\"\") OR ((" + id + ") IS NULL)) AND " +
                              tv::dateCondition(time, mail.Record.ServerSendTime);
    // The key of such a mail: its sender and subject as the row keeps them (the first 255 bytes, up to
    // a zero byte), so that only mails that may be the same are read, however many share the time.
    auto rowText = [](const std::string& text) {
        std::string cut = text;
        TruncateSjisString(cut, 255);
        return cut.substr(0, cut.find('\0'));
    };
    // Narrows the search by sender and subject. If this query opens but finds nothing, the mail is
    // no duplicate and the wider query is not tried; that one runs only when opening the keyed
    // query fails, after the failed query is closed.
    const std::string keyed = where + " AND ((" + table + ".From)=" + tv::quotedText(rowText(mail.From)) + ") AND ((" +
                              table + ".Subject)=" + tv::quotedText(rowText(mail.Subject)) + ")";
    int count = 0;
    bool duplicate = false;
    // A key the query text cannot hold leaves the test to the time alone.
    if ((m_database->OpenQuery(keyed, count, nullptr) == 0 ||
         (m_database->CloseQuery(), m_database->OpenQuery(where, count, nullptr) == 0)) &&
        count > 0) {
        MailRecord* rows = nullptr;
        int rowCount = 0;
        if (m_database->LoadMails(&rows, rowCount) == 0) {
            for (int i = 0; i < rowCount && !duplicate; ++i) {
                const MailRecord& row = rows[i];
                // Only a row whose texts have the mail's sizes can hold the same mail.
                if (row.MessageidSize != 0 || size_t(row.FromSize) != mail.From.size() ||
                    size_t(row.SubjectSize) != mail.Subject.size() || size_t(row.TextSize) != mail.Body.size())
                    continue;
                char* block = nullptr;
                // A text of 256 bytes or more lies in the block, a shorter one in the row.
                auto text = [&](MailText which) {
                    std::string_view out;
                    if (!TextFromBlock(row, block, which, out))
                        out = std::string_view(MailTextValue(row, which), strnlen(MailTextValue(row, which), 256));
                    return out;
                };
                // The order matters: the block must be read and the row's offsets checked against
                // it before TextOfs is used. Without a block the body counts as empty, which
                // matches a mail with an empty body, since the sizes were already found equal.
                if (m_database->ReadMailText(row, &block) == 0 && MailRecordFitsBlock(row))
                    duplicate = text(MailText::From) == mail.From && text(MailText::Subject) == mail.Subject &&
                                std::string_view(block ? block + row.TextOfs : "", block ? size_t(row.TextSize) : 0) ==
                                    mail.Body;
                FreeTextBlock(block);
            }
        }
        FreeRecordArray(rows);
    }
    m_database->CloseQuery();
    restore(previous);
    return duplicate;
}
