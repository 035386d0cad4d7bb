#pragma once
// The records of the compose protocol between a host and the compose control (messages
// WM_PMX_COMPOSEMODE, WM_PMX_COMPOSESESSION, WM_PMX_COMPOSEDATA), read in place before the message
// returns.

#include <cstdint>
#include <string>
#include <string_view>

// The compose request (lParam of WM_PMX_COMPOSEDATA): seven code page 932 strings in the order To,
// CC, BCC, subject, attachments, body file path, body text; a null string counts as empty.
struct ComposeRequestRecord {
    const char* Strings[7] = {};
};

// The seven strings of a compose request, owned.
struct ComposeStrings {
    std::string To, Cc, Bcc, Subject, Attachments, BodyFile, Body;
};

// The mail a re-edit replaces (wParam of WM_PMX_COMPOSEDATA): its 1-based position in the engine's
// mail set; the third word must be non-zero.
struct ComposeSourceRef {
    int32_t Position = 0;
    intptr_t MailSet = 0;
    intptr_t Engine = 0;
};

// An account handed to a control (WM_PMX_COMPOSESESSION, WM_PMX_ADDRHOSTINFO): the engine's account
// handle (0 for the default account) and 2.
struct PmxAccountInfo {
    std::intptr_t account = 0;
    int kind = 0;
};

namespace tv {

// The text without blanks and tabs at either end.
std::string_view trimBlanks(std::string_view text);

// An attachment item of a request as the mail list writes it: the display name in double quotes (a
// backslash before '"' and '\\', character pairs kept whole) and the file's absolute path in angle
// brackets, so that no name can split the item, move its brackets or name another file.
std::string attachmentRequestItem(std::string_view name, std::string_view path);
// Reads an item written that way (blanks around it allowed): false for any other form.
bool parseAttachmentRequestItem(std::string_view item, std::string& name, std::string& path);

} // namespace tv
