// The entry points of the PVQS module. No exception leaves them.

#include "engine/pvqs/MailEngineApp.h"

#include <cstdint>

// C linkage keeps the exported names unmangled, so a caller can look them up by their plain
// spelling.
#define PVQS_EXPORT extern "C" __attribute__((visibility("default")))

PVQS_EXPORT int PVQS_Begin()
{
    try {
        return TheMailEngine().Begin();
    } catch (...) {
        // The same answer Begin gives for a std::exception; this also covers anything else thrown.
        return -2;
    }
}

PVQS_EXPORT void PVQS_End()
{
    try {
        TheMailEngine().End();
    } catch (...) {}
}

PVQS_EXPORT intptr_t PVQS_Event(intptr_t handle, unsigned code, intptr_t p1, intptr_t p2, intptr_t p3)
{
    try {
        return TheMailEngine().Event(handle, code, p1, p2, p3);
    } catch (...) {
        return 0;
    }
}

PVQS_EXPORT intptr_t PVQS_AccountDialog(intptr_t account)
{
    try {
        return TheMailEngine().AccountDialog(account);
    } catch (...) {
        return 0;
    }
}

PVQS_EXPORT int PVQS_BoxDialog(intptr_t account, int position)
{
    try {
        return TheMailEngine().BoxDialog(account, position);
    } catch (...) {
        return 0;
    }
}

// The pointer is borrowed: the handle table still owns the mail and deletes it when its handle is
// released or the last End runs.
PVQS_EXPORT CMailData* PVQS_MailData(intptr_t mail)
{
    try {
        return TheMailEngine().MailData(mail);
    } catch (...) {
        return nullptr;
    }
}
