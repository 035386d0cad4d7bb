#pragma once
// The small actions that the list frame, the viewer and the preview share: adding an address to the
// address book, saving or opening a mail's attachments through the attachments dialog, and the
// engine's warnings as speaking message boxes.

#include "mllist/core/AttachActions.h"

#include <string>

class CMailData;
class CPmxFrame;
class CPmxSettings;
struct PmxContOption;

namespace tv {

// The address-book library, loaded into handle on first use; null (after a long beep) when it
// cannot be loaded. It stays loaded: a book opened from it may still be closing.
void* loadAddressBook(void*& handle, CPmxSettings& settings);
// Whether the text may be added: it must hold an address (tell: a message says so, else a short
// beep) and, when the book already has it, the user must agree.
bool checkAddressToAdd(CPmxSettings& settings, void* book, const std::string& text, bool tell);
// Opens the address book from host as a nested control on a new entry for the text; false when it
// cannot.
bool addToAddressBook(CPmxSettings& settings, CPmxFrame& host, void* book, const std::string& text);
// Checks and adds the text; on a failure to open the book the message "アドレス帳に登録できませんでした".
// 1 added, 0 refused at the check, -1 the book could not be opened.
int addAddress(CPmxSettings& settings, CPmxFrame& host, void* book, const std::string& text, bool tell);

// Runs the attachments dialog over the mail and saves or opens what was chosen; the folder last saved
// to goes into option. 2 when opening was chosen, 1 saving, 0 nothing.
int runAttachments(CPmxSettings& settings, CMailData& mail, PmxContOption& option);

// The engine's warnings ("Tavrel Data Center") of this module, shown in the speaking message box.
void showEngineWarningsSpoken();

} // namespace tv
