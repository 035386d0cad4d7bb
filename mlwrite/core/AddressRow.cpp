/*
 * Counts, locates, reads and appends the addresses in the text of one row, and fills in missing
 * mail addresses through a lookup callback. The reading functions share splitAddressList and
 * appending uses composeItemText, so text and ComposeItem lists convert both ways. Nothing is kept
 * between calls.
 */
#include "mlwrite/core/AddressRow.h"

#include "platform/codepage/CodePage.h"
#include "shared/AddressList.h"

namespace tv {

int addressItemCount(std::string_view text)
{
    if (text.empty())
        return -1;
    const auto items = splitAddressList(text);
    // "a,b," splits into "a", "b" and an empty last piece: 3 - 1 = 2 items.
    return int(items.size()) - (items.back().empty() ? 1 : 0);
}

int addressItemAt(std::string_view text, size_t offset)
{
    if (text.empty())
        return -1;
    int index = 0;
    for (std::string_view item : splitAddressList(text)) {
        // The pieces are views into text, so the pointer difference is the piece's byte offset.
        // For "a,b" the second piece starts at 2: offset 1 gives index 0, offset 2 gives 1. The
        // size test leaves out an empty piece after a trailing comma.
        const auto start = size_t(item.data() - text.data());
        if (start > 0 && start <= offset && start < text.size())
            index += 1;
    }
    return index;
}

std::vector<ComposeItem> addressItems(std::string_view text, size_t max)
{
    std::vector<ComposeItem> out;
    if (text.empty())
        return out;
    for (std::string_view piece : splitAddressList(text)) {
        if (piece.empty() || out.size() >= max)
            break;
        ComposeItem item;
        splitAddressItem(piece, item.Name, item.Mail);
        out.push_back(std::move(item));
    }
    return out;
}

bool appendAddressItems(std::string& text, const std::vector<ComposeItem>& items, size_t limit)
{
    if (text.size() >= limit)
        return false;
    // Blanks at the end are skipped, so "a, " gets no second comma; a text of blanks alone gets
    // none either.
    const size_t lastKept = text.find_last_not_of(' ');
    bool separator = lastKept != std::string::npos && text[lastKept] != ',';
    for (const ComposeItem& item : items) {
        const std::string itemText = composeItemText(item);
        if (itemText.empty())
            continue;
        // With limit 10 and the text "abc", an item of 5 bytes fits (3 + 2 + 5) and one of 6 does
        // not. Items appended before the refusal stay in the text.
        if (text.size() + (separator ? 2 : 0) + itemText.size() > limit)
            return false;
        if (separator)
            text += ", ";
        text += itemText;
        if (text.size() == limit)
            return true;
        separator = true;
    }
    return true;
}

int resolveAddressItems(std::vector<ComposeItem>& items, const AddressLookup& lookUp)
{
    bool filled = false;
    for (size_t i = 0; i < items.size(); ++i) {
        ComposeItem& item = items[i];
        if (!item.Mail.empty())
            continue;
        std::string mail;
        // A lookup that succeeds with an empty address counts as unresolved too.
        if (item.Name.empty() || !lookUp || !(lookUp(item.Name, 1, mail) || lookUp(item.Name, 3, mail)) || mail.empty())
            return int(i);
        // Stored at once, so addresses filled before a later failure remain and a repeated call
        // skips them.
        item.Mail = mail;
        filled = true;
    }
    return filled ? kAddressesFilled : kNothingToResolve;
}

std::string addressRowInputWords(int row)
{
    static const char* const words[] = {"宛先に入力 ", "CCに入力 ", "BCCに入力 "};
    return row >= 0 && row < 3 ? cp::sj(words[row]) : std::string();
}

} // namespace tv
