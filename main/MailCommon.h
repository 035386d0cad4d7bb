#pragma once
// Values of the mail store that the main program's mail features test and set.

#include "platform/os/WinTypes.h"

#include <cstdint>

namespace tv::main {

// Box IDs of the three standard boxes; the user's boxes start at FirstUser.
enum class BoxId : int32_t { Inbox = 1, Outbox = 2, Sent = 3, FirstUser = 4 };
// Receive attribute of a mail row.
enum class RecvAttr : int32_t { None = 0, Read = 1, Unread = 2 };
// Send attribute of a mail row.
enum class SendAttr : int32_t { None = 0, Sent = 1, Queued = 2, Draft = 3 };

inline constexpr int32_t boxValue(BoxId id) { return static_cast<int32_t>(id); }

// Day and month names of the mail text dates ("Sun".."Sat", "Jan".."Dec").
inline constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The current local time.
SYSTEMTIME localNow();

} // namespace tv::main
