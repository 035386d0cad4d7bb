#pragma once
// The engine behind the module's exports: its folders, the begin count, the account set and the
// handles it hands out. Everything runs on the user-interface thread; runs that pump messages may
// let a window enter the engine again.

#include "engine/pvqs/HandleTable.h"

#include <cstdint>
#include <memory>
#include <string>

class CAccount;
class CAccountSet;
class CBox;

class CMailEngineApp {
public:
    CMailEngineApp();
    ~CMailEngineApp();
    CMailEngineApp(const CMailEngineApp&) = delete;
    CMailEngineApp& operator=(const CMailEngineApp&) = delete;

    int Begin();
    void End();
    intptr_t Event(intptr_t handle, unsigned code, intptr_t p1, intptr_t p2, intptr_t p3);
    intptr_t AccountDialog(intptr_t account);
    int BoxDialog(intptr_t account, int position);
    CMailData* MailData(intptr_t mail) const;

private:
    // Folders, message boxes and speech, once per process.
    void initialise();
    bool isLive(const CAccount* candidate) const;
    // A handle of the kind, or null when it is stale or of another kind.
    CAccount* account(intptr_t handle) const;
    CBox* box(intptr_t handle) const;
    intptr_t getString(intptr_t handle, int kind, char* buffer, intptr_t size) const;
    intptr_t boxEvent(CAccount& account, unsigned code, intptr_t p1, intptr_t p2);
    intptr_t mailSetEvent(intptr_t handle, unsigned code, intptr_t p1, intptr_t p2, intptr_t p3);
    intptr_t mailEvent(intptr_t handle, unsigned code, intptr_t p1, intptr_t p2, intptr_t p3);
    intptr_t openMailSet(CAccount& account, intptr_t kind, intptr_t argument);

    bool m_initialised = false;
    std::string m_productFolder; // code page 932, trailing '/'
    std::string m_dataFolder;    // code page 932, trailing '/'
    int m_beginCount = 0;
    std::unique_ptr<CAccountSet> m_accounts;
    CHandleTable m_handles;
    bool m_busy = false; // a traffic run or a compaction is in progress
};

// The module's engine, made on first use.
CMailEngineApp& TheMailEngine();
