#pragma once
// A compose request (the seven strings a host hands over) turned into the compose window's fields.

#include "mlwrite/core/ComposeFields.h"
#include "shared/ComposeProtocol.h"

#include <string>
#include <string_view>
#include <vector>

namespace tv {

enum class RequestList { Addresses, Attachments };

// The items of a request list. Items are separated by commas (the shared address-list splitter: a
// comma inside quotes or angle brackets does not separate); an empty item ends the walk. Addresses:
// {empty, name, mail}. Attachments: a quoted name with its path in brackets (attachmentRequestItem)
// gives that name and path as written; "name<path>" gives that name and path, anything else is a bare
// path whose file name is the display name; {path, name, empty}, both trimmed.
std::vector<ComposeItem> parseRequestList(std::string_view text, RequestList kind);

// The text without CR, LF and the other control characters (below 0x20, and 0x7F), so that a header
// field of a request cannot carry a line break into the mail.
std::string stripControlChars(std::string_view text);

// The fields of a request; To, CC, BCC and the subject are stripped of control characters first.
ComposeFields fieldsFromRequest(const ComposeStrings& request);

// The mode a request is handled in: automatic queuing (102) only without attachments; with
// attachments the window opens as a normal compose-tool mail (101) that asks its questions.
int effectiveComposeMode(int mode, const ComposeFields& fields);

} // namespace tv
