#pragma once
// The seven strings a reply, a forward, a re-edit or a new mail hands to the compose window.

#include "mllist/core/ComposeText.h"
#include "shared/ComposeProtocol.h"

#include <string>
#include <string_view>

class CMailData;
struct MlMailRow;

// Purposes of a compose hand-over.
enum class ComposeType : int { Reply = 1, Forward = 2, ReEdit = 3, NewTo = 4 };

namespace tv {

struct ComposeInput {
    ComposeType Type = ComposeType::NewTo;
    const MlMailRow* Row = nullptr;
    CMailData* Mail = nullptr; // fetched in full; null for ComposeType::NewTo
    int Width = 0;             // HoriChars of the option block
    bool QuoteWrite = false;   // the list option QuoteWrite
    std::string OwnAddress;
    AskReplyTarget Ask;
};

struct ComposeOutcome {
    bool Built = false;            // false: cancelled or no mail
    bool WidthTooSmall = false;    // the quoted body was left empty (a short beep)
    bool AttachmentFailed = false; // a forwarded attachment could not be written: none are passed
};

// The compose mode sent for a purpose: 2, 3, 4 for a reply, a forward, a re-edit; 1 for a new mail.
int composeModeFor(ComposeType type);

// Builds the strings. A forward and a re-edit write the attachments' bytes into a new private folder
// of their own, under file names of their own (numbers), and hand those paths over with the names.
ComposeOutcome buildComposeRequest(const ComposeInput& in, ComposeStrings& out);

} // namespace tv
