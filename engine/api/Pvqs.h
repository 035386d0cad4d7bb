#pragma once
// The mail engine module PVQS as its callers see it: the exported entry points, the event codes of
// PVQS_Event and the notification message sent or posted to registered windows.
//
// Handles (account, box, mail set, mail data object) are non-zero ids that the engine hands out; a
// handle that is stale or of another kind is refused (the event answers 0 or -2). Window handles are
// QWidget pointers.

#include "platform/ui/MessageIds.h"

#include <cstdint>

// Exported entry points, looked up by name in the loaded module.
class CMailData;

using PVQS_BeginFn = int (*)();
using PVQS_EndFn = void (*)();
using PVQS_EventFn = intptr_t (*)(intptr_t handle, unsigned code, intptr_t p1, intptr_t p2, intptr_t p3);
using PVQS_AccountDialogFn = intptr_t (*)(intptr_t account);
using PVQS_BoxDialogFn = int (*)(intptr_t account, int position);
// The mail data object behind a mail handle, read in place by the mail list and the main program; null
// for a stale handle. Valid until the handle is released.
using PVQS_MailDataFn = CMailData* (*)(intptr_t mail);

// Events.
enum : unsigned {
    PVQS_EV_REGISTERWND = 11,
    PVQS_EV_UNREGISTERWND = 12,
    PVQS_EV_GETSTRING = 21,
    PVQS_EV_GETNUMBER = 23,
    PVQS_EV_ACCOUNTCOUNT = 51,
    PVQS_EV_GETACCOUNT = 52,
    PVQS_EV_ACCOUNTSTATE = 53,
    PVQS_EV_OPENACCOUNT = 54,
    PVQS_EV_EDITACCOUNT = 55,
    PVQS_EV_NEWACCOUNT = 56,
    PVQS_EV_DELETEACCOUNT = 57,
    PVQS_EV_COMPACTACCOUNT = 58,
    PVQS_EV_BOXCOUNT = 101,
    PVQS_EV_GETBOX = 102,
    PVQS_EV_RENAMEBOX = 103,
    PVQS_EV_NEWBOX = 104,
    PVQS_EV_DELETEBOX = 105,
    PVQS_EV_OPENMAILSET = 151,
    PVQS_EV_CLOSEMAILSET = 152,
    PVQS_EV_MAILCOUNT = 153,
    PVQS_EV_REQUERY = 154,
    PVQS_EV_FINDMAIL = 155,
    PVQS_EV_GETMAIL = 171,
    PVQS_EV_FREEMAIL = 172,
    PVQS_EV_SETREADMARK = 173,
    PVQS_EV_SAVEDRAFT = 201,
    PVQS_EV_QUEUEMAIL = 202,
    PVQS_EV_DELETEMAILS = 203,
    PVQS_EV_MOVEMAILS = 204,
    PVQS_EV_CREATEMAIL = 205,
    PVQS_EV_DESTROYMAIL = 206,
    PVQS_EV_STOREMAIL = 207,
    PVQS_EV_SETFROM = 211,
    PVQS_EV_SETRECIPIENTS = 212,
    PVQS_EV_SETSUBJECT = 213,
    PVQS_EV_SETBODY = 214,
    PVQS_EV_SETATTACHMENT = 215, // 0, or the negative result of an attachment that could not be added
    PVQS_EV_SETREPLYTO = 216,
    PVQS_EV_HANGUP = 252,
    PVQS_EV_SENDRECEIVE = 253,
    PVQS_EV_RECEIVE = 254,
    PVQS_EV_SEND = 255,
    PVQS_EV_CONNECTIONCOUNT = 256,
    PVQS_EV_CHECKCONNECTION = 257,
};

// Kinds of PVQS_EV_GETSTRING.
enum : int {
    PVQS_STR_TITLE = 1,
    PVQS_STR_DBPATH = 2,
    PVQS_STR_DATAPATH = 3,
    PVQS_STR_FROMNAME = 4,
    PVQS_STR_FROMMAIL = 5,
    PVQS_STR_BOXNAME = 30,
};

// WM_PVQS_NOTIFY (platform/ui/MessageIds.h): wParam one of these, lParam a count or 0.
enum : unsigned {
    PVQS_NOTIFY_RECV_BEGIN = 1,
    PVQS_NOTIFY_RECV_END = 2,
    PVQS_NOTIFY_SEND_BEGIN = 3,
    PVQS_NOTIFY_SEND_END = 4,
    PVQS_NOTIFY_NEW_MAIL = 5,
    PVQS_NOTIFY_DATA_CHANGED = 6,
    PVQS_NOTIFY_SESSION_BEGIN = 7,
    PVQS_NOTIFY_SESSION_END = 8,
};
