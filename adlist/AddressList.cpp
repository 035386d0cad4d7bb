/*
 * Turns database rows into list items and orders, searches, steps through and words them for
 * speech. Items come from itemFromRow; sortItems orders them through compareItems, and
 * tabJumpTarget relies on that order, so it must be given the same key the list was last sorted
 * by. The functions share no state and work only on their arguments. Item texts stay in code page
 * 932, while message patterns are UTF-8 literals converted on the way out.
 */
#include "adlist/AddressList.h"

#include "editor/SjisText.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"

#include <algorithm>
#include <cstring>

using tv::cp::sj;

namespace tv::adlist {

namespace {

std::string folded(const std::string& text)
{
    // The buffer allows two bytes per input byte, since widening a one-byte character doubles it;
    // the returned length then trims the rest.
    std::string out(text.size() * 2 + 2, '\0');
    out.resize(static_cast<size_t>(SjisFoldCase(text.c_str(), out.data())));
    return out;
}

// Case-insensitive comparison of code page 932 texts (one-byte letters folded, two-byte
// characters by their codes).
int compareNoCase(const std::string& a, const std::string& b)
{
    const std::string fa = tv::cp::foldAscii(a), fb = tv::cp::foldAscii(b);
    const int r = std::strcmp(fa.c_str(), fb.c_str());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

// Fields run from year to millisecond, so the first difference decides. The weekday is left out
// because it follows from the date.
int compareDates(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    const int fa[] = {a.wYear, a.wMonth, a.wDay, a.wHour, a.wMinute, a.wSecond, a.wMilliseconds};
    const int fb[] = {b.wYear, b.wMonth, b.wDay, b.wHour, b.wMinute, b.wSecond, b.wMilliseconds};
    for (size_t i = 0; i < std::size(fa); ++i)
        if (fa[i] != fb[i])
            return fa[i] < fb[i] ? -1 : 1;
    return 0;
}

// The first character of a text: one byte, or both bytes of a two-byte character.
std::string firstChar(const std::string& text)
{
    // Rows with an empty key share the empty string and so form a block of their own in tab jumps.
    if (text.empty())
        return {};
    return text.substr(0, tv::cp::charLengthAt(text, 0));
}

const std::string& keyText(const AddressItem& item, AdSortKey key)
{
    return key == AdSortKey::Mail ? item.mail : item.reading;
}

} // namespace

// Only the date part counts: a time with a zero year, month and day is no date.
bool hasDate(const SYSTEMTIME& t) { return t.wYear != 0 || t.wMonth != 0 || t.wDay != 0; }

// groupMask keeps its -1, marking the memberships as not read yet.
AddressItem itemFromRow(const AddressRow& row)
{
    AddressItem item;
    item.name = row.Name;
    item.mail = row.Address;
    item.reading = row.Yomi;
    item.note1 = row.Note1;
    item.note2 = row.Note2;
    item.note3 = row.Note3;
    item.recNo = row.RecNo;
    item.access = row.Access;
    return item;
}

int compareItems(const AddressItem& a, const AddressItem& b, AdSortKey key)
{
    switch (key) {
    case AdSortKey::Reading:
        return compareNoCase(a.reading, b.reading);
    case AdSortKey::Mail:
        return compareNoCase(a.mail, b.mail);
    // Ascending here means newest first, then rows without a date, ordered among themselves by
    // reading. Two equal dates compare as 0 even when the readings differ.
    case AdSortKey::AccessDate: {
        const bool da = hasDate(a.access), db = hasDate(b.access);
        if (da && db)
            return -compareDates(a.access, b.access); // newest first
        if (da != db)
            return da ? -1 : 1;
        return compareNoCase(a.reading, b.reading);
    }
    }
    // Reached for a key value outside the enum: all rows compare equal, so a sort leaves their
    // order alone.
    return 0;
}

void sortItems(std::vector<AddressItem>& items, AdSortKey key, bool ascending)
{
    std::stable_sort(items.begin(), items.end(), [&](const AddressItem& a, const AddressItem& b) {
        const int r = compareItems(a, b, key);
        // Descending tests r > 0 instead of negating the ascending test, which would make equal
        // rows precede each other and break the strict ordering std::stable_sort needs. Equal rows
        // keep their order in both directions.
        return ascending ? r < 0 : r > 0;
    });
}

int matchField(const AddressItem& item, const std::string& text, bool exact)
{
    if (text.empty())
        return -1;
    const std::string pattern = exact ? text : folded(text);
    const std::string* fields[] = {&item.reading, &item.name, &item.mail, &item.note1, &item.note2, &item.note3};
    for (int i = 0; i < 6; ++i) {
        const std::string& raw = *fields[i];
        if (raw.size() < text.size())
            continue;
        const std::string hay = exact ? raw : folded(raw);
        if (SjisFind(hay.c_str(), static_cast<int>(hay.size()), pattern.c_str(), static_cast<int>(pattern.size())))
            return i;
    }
    return -1;
}

// An empty text gives true for any row, whereas matchField answers -1 for it.
bool beginsWith(const AddressItem& item, const std::string& text)
{
    const std::string key = tv::cp::foldAscii(text);
    for (const std::string* field : {&item.reading, &item.name, &item.mail})
        if (tv::cp::foldAscii(field->substr(0, text.size())) == key && field->size() >= text.size())
            return true;
    return false;
}

int tabJumpTarget(const std::vector<AddressItem>& items, int focused, AdSortKey key, bool down)
{
    const int count = static_cast<int>(items.size());
    if (focused < 0 || focused >= count)
        return focused;
    // Dates have no first character to jump by, so the list is cut into tens and jumps land on
    // rows 9, 19, 29. Down from 3 gives 9, from 9 gives 19, capped at the last row; up from 25
    // gives 19, from 19 gives 9, and from below 10 gives 0.
    if (key == AdSortKey::AccessDate) {
        if (down)
            return std::min((focused / 10) * 10 + 9 == focused ? focused + 10 : (focused / 10) * 10 + 9, count - 1);
        if (focused < 10)
            return 0;
        return focused % 10 == 9 ? focused - 10 : (focused / 10) * 10 - 1;
    }
    const std::string here = firstChar(keyText(items[static_cast<size_t>(focused)], key));
    if (down) {
        for (int i = focused + 1; i < count; ++i)
            if (firstChar(keyText(items[static_cast<size_t>(i)], key)) != here)
                return i;
        return count - 1;
    }
    // Up lands on the last row of the block above, not its first. With first letters A A B B C and
    // focus on 3, up gives 1 and down gives 4.
    for (int i = focused - 1; i >= 0; --i)
        if (firstChar(keyText(items[static_cast<size_t>(i)], key)) != here)
            return i;
    return 0;
}

std::string itemSpeech(const AddressItem& item, AdSpeechMode mode, int position)
{
    std::string text;
    if (mode == AdSpeechMode::Numbered)
        text = std::to_string(position + 1) + " ";
    if (mode != AdSpeechMode::Mail)
        text += item.reading.empty() ? item.name : item.reading;
    if (mode != AdSpeechMode::Reading && !item.mail.empty()) {
        // The number already ends in a space, so a row without reading and name is spoken as "3 "
        // and the address, with no second space.
        if (!text.empty() && text.back() != ' ')
            text += ' ';
        text += item.mail;
    }
    return text;
}

std::string notesSpeech(const AddressItem& item)
{
    if (item.note1.empty() && item.note2.empty() && item.note3.empty())
        return sj("備考 登録なし");
    const std::string none = sj("なし ");
    auto part = [&](const char* label, const std::string& note) {
        return sj(label) + (note.empty() ? none : note + " ");
    };
    return part("備考１ ", item.note1) + part("備考２ ", item.note2) + part("備考３ ", item.note3);
}

// The pattern is split before conversion, so the values, already in code page 932, are not
// converted again, and a "{}" inside a value is not replaced. Placeholders beyond the values
// become empty; surplus values are ignored.
std::string fillText(std::string_view utf8Pattern, std::initializer_list<std::string> values)
{
    std::string out;
    auto value = values.begin();
    while (true) {
        const size_t at = utf8Pattern.find("{}");
        out += sj(utf8Pattern.substr(0, at));
        if (at == std::string_view::npos)
            return out;
        if (value != values.end())
            out += *value++;
        utf8Pattern.remove_prefix(at + 2);
    }
}

std::string importResultText(int result, int added, const AdImportNotes& notes)
{
    const std::string count = std::to_string(added);
    std::string text;
    if (result == AD_NOENTRIES)
        text = sj("取り込めるアドレスがありませんでした \n登録中のアドレスは削除していません");
    else if (result == AD_NOTREGULAR)
        text = sj("通常のファイルではありません \nアドレスを取り込めません");
    else if (result != AD_OK)
        text = added > 0 ? fillText("アドレスの取り込みに失敗しました \n失敗するまでに{}件を取り込みました", {count})
                         : sj("アドレスの取り込みに失敗しました");
    else
        text = fillText("{}件のアドレスを取り込みました", {count});
    // After AD_NOENTRIES the message already says that nothing could be taken, so the skipped
    // count is left out.
    if (notes.skipped > 0 && result != AD_NOENTRIES)
        text +=
            fillText(" \n名前もアドレスも無いか登録できない {}件は取り込んでいません", {std::to_string(notes.skipped)});
    if (notes.cut)
        text += fillText(" \n一度に取り込めるのは{}件までです 残りは取り込んでいません",
                         {std::to_string(kAdMaxImportEntries)});
    return text;
}

} // namespace tv::adlist
