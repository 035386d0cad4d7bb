#pragma once
// Adding an address found in a mail or typed in a window to the address book: the book's module is
// loaded once, the text is checked, and the book opens as a nested control on a new entry.

#include <string>

class CPmxFrame;
class CPmxSettings;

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

} // namespace tv
