#pragma once
// The engine's list of accounts (every folder below the mail store folder "@MBX" whose "MBX.acd" has
// a title) and the engine-wide settings file "MBX.ini".

#include <string>
#include <vector>

class CAccount;

class CAccountSet {
public:
    // Loads the accounts of the mail store folder and its settings; without a folder the set stays
    // empty and reads no settings.
    explicit CAccountSet(const std::string& mailStoreFolder = {});
    virtual ~CAccountSet();
    CAccountSet(const CAccountSet&) = delete;
    CAccountSet& operator=(const CAccountSet&) = delete;

    int GetCount() const { return int(m_accounts.size()); }
    bool IsEmpty() const { return m_accounts.empty(); }
    // null when empty; index 0 the default account (else the last), an index above the count the last
    // account, otherwise the account at the 1-based position.
    CAccount* GetAt(int index) const;
    // Appends an account; the set owns it.
    void AddTail(CAccount* account);

    // Each removes and deletes the account.
    virtual void RemoveHead();
    virtual void RemoveAt(int position); // 1-based
    void RemoveAll();

    // Closes the account and deletes its folder, which must lie strictly inside the mail store folder;
    // on success removes and deletes the account: 0, -2 (no folder, or not an account folder of this
    // store), or an error number.
    int DeleteAccount(CAccount* account);

    void LoadSettings();
    // Writes CutMode, CutWaitingTime and DefAccount (an empty one removes the key): 0, or the error of
    // the first write that failed; nothing when the mail store folder is empty.
    int SaveSettings();

    const std::string& MailStoreFolder() const { return m_folder; }
    std::string SettingsPath() const { return m_folder + "MBX.ini"; }

    std::string DefAccount;
    int CutMode = 2;
    int CutWaitingTime = 0;
    int AskPassword = 0;

private:
    std::vector<CAccount*> m_accounts;
    std::string m_folder;
};
