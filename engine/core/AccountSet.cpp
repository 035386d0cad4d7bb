/*
 * Builds the list of accounts from the sub-folders of the mail store folder and owns them through
 * the raw pointers in m_accounts, kept in scan order with later additions at the end. The
 * constructor fills the list and then loads the settings; account and settings paths are made by
 * appending to m_folder, which therefore has to end in a separator. Positions given from outside
 * are 1-based and become vector indexes here. DeleteAccount removes the folder before it drops the
 * object, so a failed deletion leaves the account listed.
 */
#include "engine/core/AccountSet.h"

#include "engine/core/Account.h"
#include "engine/core/PathHelpers.h"
#include "engine/core/ProfileFile.h"
#include "platform/os/Paths.h"

#include <algorithm>
#include <filesystem>
#include <new>

namespace fs = std::filesystem;

namespace {

constexpr char kSettings[] = "Settings";

// True when the folder, with its links resolved, is a direct sub-folder of the mail store folder.
bool isAccountFolderOf(const std::string& folder, const std::string& storeFolder)
{
    std::error_code ec;
    fs::path base = fs::canonical(tv::os::toFsPath(storeFolder), ec);
    if (ec)
        return false;
    fs::path target = tv::os::toFsPath(folder);
    // A trailing separator leaves the path without a file name: "store/a/" becomes "store/a", so
    // that parent_path below gives the store folder.
    if (!target.has_filename())
        target = target.parent_path();
    target = fs::canonical(target, ec);
    if (ec || !fs::is_directory(target, ec))
        return false;
    // Both paths are resolved, so a link that leads out of the store fails here. The root folder
    // is its own parent, which is why target must also differ from base.
    return target.parent_path() == base && target != base;
}

} // namespace

CAccountSet::CAccountSet(const std::string& mailStoreFolder)
{
    if (mailStoreFolder.empty())
        return;
    m_folder = mailStoreFolder;
    if (m_folder.back() != '/' && m_folder.back() != '\\')
        m_folder += '/';
    std::error_code ec;
    // The error_code forms keep the scan from throwing; an error ends it with the accounts found
    // so far.
    for (fs::directory_iterator it(tv::os::toFsPath(m_folder), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_directory(typeError))
            continue;
        const std::string path = m_folder + tv::os::fromFsPath(it->path().filename()) + "/MBX.acd";
        CProfileFile file(path);
        file.SetSection("AccountSection");
        char title[260] = {};
        if (file.ReadValue("Title", title, sizeof title, kValueText) == 0)
            continue;
        if (auto* account = new (std::nothrow) CAccount(path))
            m_accounts.push_back(account);
    }
    LoadSettings();
}

CAccountSet::~CAccountSet() { RemoveAll(); }

CAccount* CAccountSet::GetAt(int index) const
{
    if (m_accounts.empty() || index < 0)
        return nullptr;
    // With three accounts, index 3 takes the last line and index 4 ends here; both give the third
    // account.
    if (index > GetCount())
        return m_accounts.back();
    if (index == 0) {
        for (CAccount* account : m_accounts)
            if (account->Folder() == DefAccount)
                return account;
        return m_accounts.back();
    }
    return m_accounts[size_t(index) - 1];
}

void CAccountSet::AddTail(CAccount* account)
{
    if (account)
        m_accounts.push_back(account);
}

void CAccountSet::RemoveHead()
{
    if (!m_accounts.empty())
        RemoveAt(1);
}

void CAccountSet::RemoveAt(int position)
{
    if (position < 1 || position > GetCount())
        return;
    CAccount* account = m_accounts[size_t(position) - 1];
    m_accounts.erase(m_accounts.begin() + (position - 1));
    delete account;
}

void CAccountSet::RemoveAll()
{
    // Ends only because RemoveHead shortens the list; an override has to keep that up.
    while (!m_accounts.empty())
        RemoveHead();
}

int CAccountSet::DeleteAccount(CAccount* account)
{
    auto it = std::find(m_accounts.begin(), m_accounts.end(), account);
    if (it == m_accounts.end())
        return -2;
    const std::string folder = account->Folder();
    if (folder.empty() || m_folder.empty() || !isAccountFolderOf(folder, m_folder))
        return -2;
    account->CloseDatabase();
    if (int rc = DeleteFolderTree(folder, false))
        return rc;
    m_accounts.erase(it);
    delete account;
    return 0;
}

void CAccountSet::LoadSettings()
{
    if (m_folder.empty())
        return;
    CProfileFile file(SettingsPath());
    file.SetSection(kSettings);
    // The defaults are set again before reading, so values of an earlier load do not carry over.
    CutMode = 2;
    CutWaitingTime = 0;
    AskPassword = 0;
    file.ReadInt("CutMode", &CutMode);
    file.ReadInt("CutWaitingTime", &CutWaitingTime);
    file.ReadInt("AskPassword", &AskPassword);
    DefAccount.clear();
    file.ReadString("DefAccount", DefAccount, 2047);
}

int CAccountSet::SaveSettings()
{
    if (m_folder.empty())
        return 0;
    CProfileFile file(SettingsPath());
    file.SetSection(kSettings);
    int first = file.WriteInt("CutMode", CutMode);
    // The write in the if initializer runs even after an earlier failure; only the first error is
    // kept. Results 5 and then 7 return 5.
    if (int rc = file.WriteInt("CutWaitingTime", CutWaitingTime); first == 0)
        first = rc;
    if (int rc = file.WriteString("DefAccount", DefAccount); first == 0)
        first = rc;
    return first;
}
