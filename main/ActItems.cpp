/*
 * Turns what the engine reports about one account into a flat list of captioned entries, and maps
 * an entry's data back to a box number. BuildActItems asks the engine through Pvqs, with
 * engineString fetching the texts, and appends the entries in display order. The box number n ties
 * the parts together: it selects the box, its mail set, its image and its item data, which
 * ActItemBox later reverses. Each mail set that is opened is closed again before the next entry is
 * built.
 */
#include "main/ActItems.h"

#include "main/Engine.h"
#include "platform/codepage/CodePage.h"

namespace tv::main {

using tv::cp::sj;

namespace {

std::string engineString(intptr_t object, int kind, int size)
{
    // The spare byte keeps a terminator behind even a full text, so the length scan below ends
    // inside the buffer.
    std::string buffer(static_cast<size_t>(size) + 1, '\0');
    Pvqs(object, PVQS_EV_GETSTRING, kind, reinterpret_cast<intptr_t>(buffer.data()), size);
    buffer.resize(std::char_traits<char>::length(buffer.c_str()));
    return buffer;
}

ActImage boxImage(intptr_t position)
{
    switch (position) {
    case 1:
        return ActImage::Inbox;
    case 2:
        return ActImage::Outbox;
    case 3:
        return ActImage::SentBox;
    default:
        return ActImage::UserBox;
    }
}

} // namespace

std::string AccountTitle(intptr_t account) { return engineString(account, PVQS_STR_TITLE, 61); }

std::vector<ActItem> BuildActItems(intptr_t account)
{
    std::vector<ActItem> items;
    if (!account)
        return items;
    // With a single account there is nothing to tell apart, so the account entry is left out.
    if (Pvqs(account, PVQS_EV_ACCOUNTCOUNT) >= 2) {
        std::string text = sj("メールアドレス");
        const std::string title = AccountTitle(account);
        if (!title.empty())
            text += "\n " + title + " ";
        items.push_back({kItemAccount, ActImage::Account, text});
    }
    items.push_back({kItemSendReceive, ActImage::SendReceive, sj("送受信")});
    items.push_back({kItemNewMail, ActImage::NewMail, sj("新規メール作成")});

    std::string unread = sj("未開封メール一覧");
    if (const intptr_t set = Pvqs(account, PVQS_EV_OPENMAILSET, 1, -1)) {
        unread += "\n " + std::to_string(Pvqs(set, PVQS_EV_MAILCOUNT, 0)) + " ";
        Pvqs(set, PVQS_EV_CLOSEMAILSET);
    }
    items.push_back({kItemUnread, ActImage::Unread, unread});

    for (intptr_t n = 1; n <= kItemBoxLast - kItemBoxBase; ++n) {
        // Boxes are numbered without gaps here: the first number that yields no box ends the list.
        const intptr_t box = Pvqs(account, PVQS_EV_GETBOX, n);
        if (!box)
            break;
        std::string text = engineString(box, PVQS_STR_BOXNAME, 61);
        if (const intptr_t set = Pvqs(account, PVQS_EV_OPENMAILSET, 1, n)) {
            const intptr_t total = Pvqs(set, PVQS_EV_MAILCOUNT, 0);
            const intptr_t second = Pvqs(set, PVQS_EV_MAILCOUNT, 1);
            text += "\n " + std::to_string(total) + " ";
            if (second != 0)
                text += (n == 2 ? sj("送信待 ") : sj("未読 ")) + std::to_string(second) + " ";
            Pvqs(set, PVQS_EV_CLOSEMAILSET);
        }
        items.push_back({kItemBoxBase + static_cast<int>(n), boxImage(n), text});
    }
    return items;
}

int ActItemBox(int data)
{
    if (data == kItemUnread)
        return -1;
    // Data 8193 gives box 2; 8191 itself is no box and gives 0.
    if (data > kItemBoxBase && data <= kItemBoxLast)
        return data - kItemBoxBase;
    return 0;
}

} // namespace tv::main
