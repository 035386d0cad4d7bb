#pragma once
// Adding an address to the address book, shared by the mail list (the sender of a mail) and the
// compose window (a selected text).

#include <functional>
#include <string>

class CPmxFrame;
class CPmxSettings;

namespace tv {

// Asks a Yes/No question (code page 932 text and caption): true for Yes.
using AskYesNo = std::function<bool(const std::string& text, const std::string& caption)>;

// The text must carry a mail address (else a short beep and false); an address the book already
// holds is added only when the user confirms. bookModule: the loaded address book module.
bool checkAddressToAdd(CPmxSettings& settings, void* bookModule, const std::string& text, const AskYesNo& ask);

// Speaks, opens the address book nested in host (normal mode) and starts a new entry with the name and
// address of the text; false when the book gave no window.
bool addToAddressBook(CPmxFrame& host, CPmxSettings& settings, void* bookModule, const std::string& text);

} // namespace tv
