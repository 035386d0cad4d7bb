#pragma once
// The mail list's view of the engine: the functions of a loaded engine module, the list block that
// names one mail of a mail set, and the row record of one mail.

#include "engine/api/Pvqs.h"

#include <cstdint>
#include <string>

// The engine entry points the mail list uses, looked up once in the engine module.
struct MlEngine {
    void* Module = nullptr;
    PVQS_EventFn Event = nullptr;
    PVQS_MailDataFn MailData = nullptr;

    bool IsBound() const { return Event != nullptr; }
    intptr_t operator()(intptr_t handle, unsigned code, intptr_t p1 = 0, intptr_t p2 = 0, intptr_t p3 = 0) const
    {
        return Event ? Event(handle, code, p1, p2, p3) : 0;
    }
};

// One mail of a mail set: its 1-based position, the set and the engine that owns it.
struct MlListBlock {
    int Position = 0;
    intptr_t MailSet = 0;
    const MlEngine* Engine = nullptr;
};

// Kinds of box (CMlMailHelper::GetBoxKind).
enum class BoxKind : int { Receiving = 1, Outgoing = 2 };

// Box positions with a meaning of their own.
enum BoxPosition : int { BoxUnreadList = -1, BoxAllMails = 0, BoxInbox = 1, BoxOutbox = 2, BoxSent = 3 };

// Send state of a mail of the outbox or the sent box.
enum class SendState : int { Sent = 1, Queued = 2, Draft = 3 };

struct MlMailRow {
    int Read = 0;      // receiving boxes: 1 read, 0 unread
    int SendState = 0; // outgoing boxes: ::SendState
    int Attach = 0;    // non-zero with attachments
    std::string Subject, From, To, Cc, Bcc, Date;
    int BoxKind = 0; // the box position the row was read in
    MlListBlock Block;
};

namespace tv {

inline ::BoxKind boxKindOf(int boxPosition)
{
    return boxPosition == BoxOutbox || boxPosition == BoxSent ? ::BoxKind::Outgoing : ::BoxKind::Receiving;
}
inline bool isReceivingBox(int boxPosition) { return boxKindOf(boxPosition) == ::BoxKind::Receiving; }

} // namespace tv
