#pragma once
// The handles the engine hands out: non-zero ids, never reused within a process. Accounts and boxes
// stay owned by the account set (a box is kept as its account and box ID, so its handle survives a
// rebuild of the box list); mail sets and mail data objects are owned by the table until released.

#include <cstdint>
#include <map>
#include <memory>

class CAccount;
class CMailData;
class CMailSet;

class CHandleTable {
public:
    CHandleTable();
    ~CHandleTable();
    CHandleTable(const CHandleTable&) = delete;
    CHandleTable& operator=(const CHandleTable&) = delete;

    // The object's handle; an object handed out before keeps its handle.
    intptr_t ForAccount(CAccount* account);
    intptr_t ForBox(CAccount* account, int boxId);
    // Takes ownership; 0 for null.
    intptr_t Add(std::unique_ptr<CMailSet> set);
    intptr_t Add(std::unique_ptr<CMailData> mail);

    // The object behind a handle of that kind; null for 0, an unknown or released handle, or one of
    // another kind.
    CAccount* Account(intptr_t handle) const;
    bool Box(intptr_t handle, CAccount*& account, int& boxId) const;
    CMailSet* MailSet(intptr_t handle) const;
    CMailData* Mail(intptr_t handle) const;

    // Deletes the object; false for a handle that is not of that kind.
    bool ReleaseMailSet(intptr_t handle);
    bool ReleaseMail(intptr_t handle);
    // Forgets the account's handle and those of its boxes.
    void ForgetAccount(const CAccount* account);
    void ForgetBox(const CAccount* account, int boxId);
    // Forgets every handle, deleting the mail sets and mail data objects.
    void Clear();

private:
    enum class Kind { Account, Box, MailSet, Mail };
    struct Entry {
        Kind kind;
        CAccount* account = nullptr;
        int boxId = 0;
        std::unique_ptr<CMailSet> set;
        std::unique_ptr<CMailData> mail;
    };
    intptr_t insert(Entry entry);
    const Entry* find(intptr_t handle, Kind kind) const;

    std::map<intptr_t, Entry> m_entries;
    intptr_t m_next = 1;
};
