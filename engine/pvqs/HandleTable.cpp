/*
 * Maps numbers to accounts, boxes, mail sets and mail objects, so callers hold numbers instead of
 * pointers into the engine. Lookups go through find, which checks the kind as well as the number,
 * and additions go through insert, which takes the next number. Account and box entries borrow an
 * account pointer that this code compares but does not follow. Set and mail entries own their
 * object, so erasing the entry deletes it.
 */
#include "engine/pvqs/HandleTable.h"

#include "engine/core/MailData.h"
#include "engine/core/MailSet.h"

// Defined here, where CMailSet and CMailData are complete, because the unique_ptr members of Entry
// need the full types to delete them.
CHandleTable::CHandleTable() = default;
CHandleTable::~CHandleTable() = default;

intptr_t CHandleTable::insert(Entry entry)
{
    const intptr_t handle = m_next++;
    m_entries.emplace(handle, std::move(entry));
    return handle;
}

const CHandleTable::Entry* CHandleTable::find(intptr_t handle, Kind kind) const
{
    auto it = m_entries.find(handle);
    // The pointer stays good until this entry is erased, since map nodes do not move when others
    // come or go.
    return it != m_entries.end() && it->second.kind == kind ? &it->second : nullptr;
}

intptr_t CHandleTable::ForAccount(CAccount* account)
{
    if (!account)
        return 0;
    for (const auto& [handle, entry] : m_entries)
        if (entry.kind == Kind::Account && entry.account == account)
            return handle;
    return insert({Kind::Account, account, 0, nullptr, nullptr});
}

intptr_t CHandleTable::ForBox(CAccount* account, int boxId)
{
    if (!account)
        return 0;
    for (const auto& [handle, entry] : m_entries)
        if (entry.kind == Kind::Box && entry.account == account && entry.boxId == boxId)
            return handle;
    return insert({Kind::Box, account, boxId, nullptr, nullptr});
}

intptr_t CHandleTable::Add(std::unique_ptr<CMailSet> set)
{
    return set ? insert({Kind::MailSet, nullptr, 0, std::move(set), nullptr}) : 0;
}

intptr_t CHandleTable::Add(std::unique_ptr<CMailData> mail)
{
    return mail ? insert({Kind::Mail, nullptr, 0, nullptr, std::move(mail)}) : 0;
}

CAccount* CHandleTable::Account(intptr_t handle) const
{
    const Entry* entry = find(handle, Kind::Account);
    return entry ? entry->account : nullptr;
}

bool CHandleTable::Box(intptr_t handle, CAccount*& account, int& boxId) const
{
    const Entry* entry = find(handle, Kind::Box);
    if (!entry)
        return false;
    account = entry->account;
    boxId = entry->boxId;
    return true;
}

CMailSet* CHandleTable::MailSet(intptr_t handle) const
{
    const Entry* entry = find(handle, Kind::MailSet);
    return entry ? entry->set.get() : nullptr;
}

CMailData* CHandleTable::Mail(intptr_t handle) const
{
    const Entry* entry = find(handle, Kind::Mail);
    return entry ? entry->mail.get() : nullptr;
}

bool CHandleTable::ReleaseMailSet(intptr_t handle)
{
    if (!find(handle, Kind::MailSet))
        return false;
    m_entries.erase(handle);
    return true;
}

bool CHandleTable::ReleaseMail(intptr_t handle)
{
    if (!find(handle, Kind::Mail))
        return false;
    m_entries.erase(handle);
    return true;
}

// Compares addresses without following the pointer, so it works after the account is deleted. An
// entry left behind could match a new account placed at the same address.
void CHandleTable::ForgetAccount(const CAccount* account)
{
    std::erase_if(m_entries, [account](const auto& item) {
        return (item.second.kind == Kind::Account || item.second.kind == Kind::Box) && item.second.account == account;
    });
}

void CHandleTable::ForgetBox(const CAccount* account, int boxId)
{
    std::erase_if(m_entries, [account, boxId](const auto& item) {
        return item.second.kind == Kind::Box && item.second.account == account && item.second.boxId == boxId;
    });
}

// m_next is left alone, so a number from before the clearing cannot come to mean a new object.
void CHandleTable::Clear() { m_entries.clear(); }
