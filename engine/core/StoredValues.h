#pragma once
// Named values that the mail store and the engine's callers keep as numbers: box IDs of the standard
// boxes, the receive and send attributes of a mail row, and the results of preparing a connection.
// Each is a scoped set of int32_t constants, so it names the number where a record field holds it.

#include <cstdint>

namespace BoxId {
enum : int32_t {
    Inbox = 1,
    Outbox = 2,
    Sent = 3,
};
} // namespace BoxId

namespace RecvAttr {
enum : int32_t {
    None = 0, // not a received mail
    Read = 1,
    Unread = 2,
};
} // namespace RecvAttr

namespace SendAttr {
enum : int32_t {
    None = 0, // not a mail to send
    Sent = 1,
    Queued = 2,
    Draft = 3,
};
} // namespace SendAttr

// CheckConnection's results.
namespace DialResult {
enum : int {
    NoConnection = -2,
    Failed = 0,
    Dialled = 1,
    AlreadyConnected = 2,
    Cancelled = 99,
};
} // namespace DialResult
