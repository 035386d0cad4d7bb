#pragma once
// An account: one mail address with its servers and settings (the account file "MBX.acd" in its
// folder below the mail store folder "@MBX") and its own mail store, opened on demand.

#include "platform/os/WinTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBox;
class CBoxSet;
class CMailData;
class CMailDatabase;
struct MailRecord;

// Account states.
inline constexpr int kAccountClosed = 0;
inline constexpr int kAccountOpen = 1;
inline constexpr int kAccountUnusable = -1;

// The record exchanged with the account dialog.
struct AccountSettings {
    std::string Title;
    std::string Smtp;
    std::string Pop;
    std::string PopUser;
    std::string Poppass;
    std::string FromName;
    std::string FromMail;
    std::string ReplyMail;
    std::string SmtpAuthUser;
    std::string SmtpAuthPass;
    int ReplyUser = 0;
    int PopStock = 0;
    int PopWarning = 0;
    int SmtpAttestationPop = 1;
    int PopAttestation = 0;
    int SmtpAuth = 0;
    int SmtpAuthId = 0;
    int SmtpPort = 25;
    int PopPort = 110;
    int PopStockDays = 14;
    int PopWarningSize = 300;
    int LineLength = 76;
    int DefaultAccount = 0;
    int CutMode = 2;
    int CutWaitingTime = 0;
};

// Called after a draft or a queued mail was stored without sending at once: the engine interface
// sends WM_PVQS_NOTIFY with PVQS_NOTIFY_DATA_CHANGED to its registered windows.
void SetAccountDataChangedHandler(std::function<void()> handler);

class CAccount {
public:
    // Reads the account file at path; without a path every setting has its default (a new account).
    explicit CAccount(const std::string& path = {});
    virtual ~CAccount();
    CAccount(const CAccount&) = delete;
    CAccount& operator=(const CAccount&) = delete;

    // Reads "AccountSection". Folder and file name are set only when a non-empty Title was found.
    void Load(const std::string& path);
    // Writes the settings to the file: 0, or the error of the first write that failed.
    int Write(const std::string& path);
    bool IsUsable() const;
    // -1 when not usable, else Write to the account's own file.
    int Save();
    int Export(const std::string& path) { return Write(path); }
    // Makes the account's folder "<n>/" below the mail store folder with its account file, store and
    // the three standard boxes: 0, or an error code (shown; the state becomes -1).
    int CreateFolder(const std::string& mailStoreFolder);

    // 1 opens the mail database (result 1, or -1 when it cannot be opened), other modes close it (0).
    // The result becomes the state.
    int SetOpen(int mode);
    int GetState() const { return m_state; }
    // 0 when open already or opened; else the store's error code (shown).
    int OpenDatabase();
    void CloseDatabase();

    // Boxes, by 1-based position in the box table's order.
    void cact9_LoadBoxSet();
    int GetBoxCount();
    CBox* GetBox(int position);
    // Box ID 0 adds the box, any other renames it: 0, -2 (store cannot be opened), -3 (no box list),
    // or the store's error code.
    int SaveBox(CBox* box);
    // keepMails 0 deletes the box's mails, 1 keeps them untouched, 2 moves them into the inbox first.
    bool DeleteBox(int position, int keepMails);

    // Stores the mail (a new row, or its existing row) with the time (null: now): 0, -2 (store cannot
    // be opened), -3 (memory), -4 (attachment list file), or the store's error code.
    int StoreMail(CMailData* mail, bool updateOnly, const SYSTEMTIME* time);
    // Group commit of a run that stores many new mails into the open store: StoreMailInBatch stores
    // like StoreMail, but the mail becomes visible and durable (with its block and attachment list)
    // only at CommitStoreBatch, together with the others of the batch. A plain StoreMail meanwhile
    // commits the batch first. CommitStoreBatch: 0, or the store's error code when the batch (or one
    // committed early) was lost; RollbackStoreBatch drops the batch's mails.
    int StoreMailInBatch(CMailData* mail);
    int CommitStoreBatch();
    void RollbackStoreBatch();
    // Rewrites the existing rows of these records in one transaction: all are durable when it returns
    // 0, none are changed otherwise (-2: the store cannot be opened, else the store's error code).
    int UpdateMailsTogether(const std::vector<MailRecord*>& records);
    // The row of the mail ID into record: false when there is none or it cannot be read.
    bool ReadMailRecord(int32_t mailId, MailRecord& record);
    // Puts a draft or a queued mail into the outbox: 0, -2 (read-only mail, store cannot be opened),
    // or a StoreMail error.
    int SubmitMail(CMailData* mail, bool queue, bool sendNow);
    // True when a mail with exactly this Message-ID and server send time is stored already; false for
    // an empty Message-ID (see IsDuplicateMailWithoutId).
    bool IsDuplicateMail(const std::string& messageId, const SYSTEMTIME& serverSendTime);
    // For a received mail without a Message-ID: true when a stored mail also has none and the same
    // server send time (no date matching no date), sender, subject and text.
    bool IsDuplicateMailWithoutId(const CMailData& mail);
    // Compacts the account's mail store with its progress dialog.
    void Compact();

    // The traffic commands: a send-and-receive session (announced to the registered windows), receive
    // only and send only; each prepares a dial-up connection when dial-up is on and hangs up after it
    // when the disconnect mode asks for it. 0.
    int SendAndReceive();
    int Receive();
    int Send();
    // One receive run on the engine's resident receive dialog (a dialog of its own when the engine is
    // not started); cancelDisabled greys the dialog's Cancel button. The run's result.
    int RunReceive(bool cancelDisabled = false);
    // The send run with its dialog: 1 nothing to send, 0 done, 2 cancelled.
    int RunSend();

    // TLS memory: the POP3 and SMTP servers ("host:port") that were seen offering TLS. A later session
    // with the same server that lacks it is refused before any password is sent.
    bool PopTlsExpected() const;
    bool SmtpTlsExpected() const;
    // Notes that a session with the current server ran over TLS (saved at once).
    void RememberPopTls();
    void RememberSmtpTls();

    const std::string& Folder() const { return m_folder; }
    const std::string& FileName() const { return m_fileName; }
    std::string DbPath() const { return m_folder + "MBX.mdb"; }
    std::string DataPath() const { return m_folder + "MBX.mtx"; }
    CMailDatabase* Database() const { return m_database.get(); }
    CBoxSet* BoxSet() const { return m_boxes.get(); }

    std::string Title;
    std::string IconFile;
    std::string Smtp;
    std::string Pop;
    std::string PopUser;
    std::string Poppass;
    std::string FromName;
    std::string FromMail;
    std::string ReplyName;
    std::string ReplyMail;
    std::string SmtpAuthUser;
    std::string SmtpAuthPass;
    int ReplyUser = 0;
    int PopStock = 0;
    int PopWarning = 0;
    int SmtpAttestationPop = 1;
    int PopAttestation = 0;
    int ShowComError = 0;
    int SmtpAuth = 0;
    int SmtpAuthId = 0;
    int SmtpPort = 25;
    int PopPort = 110;
    int PopStockDays = 14;
    int PopWarningSize = 300;
    int LineLength = 76;
    int ReceiveLog = 0;
    int SendLog = 0;
    std::string PopTlsServer;
    std::string SmtpTlsServer;

private:
    // Opens the store for one operation when it is closed; restore() puts the state back.
    bool openForUse(int& previous);
    // openForUse, with an open batch committed first.
    bool openCommitted(int& previous);
    int storeNewMail(CMailData* mail, bool batched);
    void restore(int previous);

    int m_state = kAccountClosed;
    std::unique_ptr<CMailDatabase> m_database;
    int m_batchLost = 0; // error of a batch committed early that failed
    std::string m_folder;
    std::string m_fileName;
    std::unique_ptr<CBoxSet> m_boxes;
};
