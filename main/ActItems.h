#pragma once
// The entries of the accounts-and-boxes pane for one account, read from the engine: the account
// (with several accounts), send and receive, new mail, the unread list and every box with its
// counts. Texts are code page 932; a text is also what the pane speaks and the item's accessible
// name.

#include <cstdint>
#include <string>
#include <vector>

namespace tv::main {

// Item data: the command or box an entry stands for.
enum ActItemData : int {
    kItemNewMail = 8448,
    kItemSendReceive = 8449,
    kItemAccount = 8465,
    kItemUnread = 8304,
    kItemBoxBase = 8191, // box n has data 8191 + n
    kItemBoxLast = 8294, // box 103
};

// Images of the entries, in the order of the pane's image list.
enum class ActImage : int { Account, SendReceive, NewMail, Unread, Inbox, Outbox, SentBox, UserBox };

struct ActItem {
    int data = 0;
    ActImage image = ActImage::Account;
    std::string text;
};

// The entries of the account (none without account).
std::vector<ActItem> BuildActItems(intptr_t account);
// The box an entry stands for: 1-103 for a box, -1 for the unread list, 0 for the others.
int ActItemBox(int data);
// The title of an account (at most 60 bytes).
std::string AccountTitle(intptr_t account);

} // namespace tv::main
