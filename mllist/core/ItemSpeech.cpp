/*
 * Turns a mail row into the sentence spoken for it. itemSpeechInput gathers the row, its place and
 * the user's options, and buildItemSpeech makes subject, name and date readings from them, then
 * returns one of these or sets them in order between state words and copies. Names come from
 * formatAddressList and shortened subjects from simplifySubject. The input struct only points at
 * the row, so the row must outlive it.
 */
#include "mllist/core/ItemSpeech.h"

#include "mllist/core/MailHelper.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "shared/AddressList.h"
#include "shared/PmxSettings.h"
#include "shared/SpokenDate.h"
#include "shared/SpokenWords.h"

using tv::cp::sj;

namespace tv {

std::string formatAddressList(std::string_view list, NameJoin join)
{
    const std::string separator = join == NameJoin::Comma ? ", " : join == NameJoin::To ? sj(" と ") : " ";
    std::string out;
    for (std::string_view item : splitAddressList(list)) {
        std::string name = displayNameOfItem(item);
        // Skipped before the separator is added, so an item without a name leaves no doubled
        // separator.
        if (name.empty())
            continue;
        if (!out.empty())
            out += separator;
        out += name;
    }
    return out;
}

namespace {

// Offset of the first one-byte character c at or after from; npos when none.
size_t findByte(std::string_view text, char c, size_t from)
{
    // Starts at 0 even when from is larger, because only a walk from the front knows where
    // characters begin. The second byte of a double-byte character can equal a bracket: "ー" is
    // 0x81 0x5B, and 0x5B is '['.
    for (size_t i = 0; i < text.size(); ++i) {
        if (cp::charLengthAt(text, i) == 2) {
            ++i;
            continue;
        }
        if (i >= from && text[i] == c)
            return i;
    }
    return std::string_view::npos;
}

} // namespace

std::string simplifySubject(std::string_view subject)
{
    std::string text(subject);
    for (;;) {
        const size_t open = findByte(text, '[', 0);
        const size_t close = findByte(text, ']', 0);
        // Stops at an unpaired bracket or when the first ']' stands before the first '['. "[a][b]
        // x" becomes " x", while "a] [b]" stays as it is. Each round removes at least two bytes,
        // so the loop ends.
        if (open == std::string::npos || close == std::string::npos || close < open)
            break;
        text.erase(open, close - open + 1);
    }
    return spokenReplyMarks(text);
}

ItemSpeechInput itemSpeechInput(const MlMailRow& row, int focusIndex, int boxPosition, const int* listOption,
                                const PmxContOption& option)
{
    ItemSpeechInput in;
    in.Row = &row;
    in.FocusIndex = focusIndex;
    in.BoxPosition = boxPosition;
    // Element 0 holds the pattern for receiving boxes, element 1 the one for the others; without
    // options the subject comes first.
    in.Pattern = listOption ? listOption[isReceivingBox(boxPosition) ? 0 : 1] : 1;
    in.NoVoiceSiege = option.NoVoiceSiege != 0;
    in.NoVoiceDate = option.NoVoiceDate != 0;
    return in;
}

std::string buildItemSpeech(const ItemSpeechInput& in, ReadingMode mode)
{
    if (!in.Row)
        return {};
    const MlMailRow& row = *in.Row;
    const bool receiving = isReceivingBox(in.BoxPosition);
    // Only the full readings name a part by its label, and only the part spoken second: the name
    // under pattern 1, otherwise the subject.
    const bool full = mode == ReadingMode::Standard || mode == ReadingMode::WithNumber;

    std::string subjectPart;
    if (row.Subject.empty()) {
        subjectPart = sj("題名なし ");
    } else {
        if (full && in.Pattern != 1)
            subjectPart = sj("題名 ");
        std::string subject = in.NoVoiceSiege ? simplifySubject(row.Subject) : row.Subject;
        // A subject made only of bracketed groups, such as "[ml:12]", would leave nothing to say,
        // so the full subject is spoken.
        if (subject.find_first_not_of(' ') == std::string::npos)
            subject = row.Subject;
        subjectPart += subject + " ";
    }

    const std::string& who = receiving ? row.From : row.To;
    std::string namePart;
    if (who.empty()) {
        namePart = sj(receiving ? "差出人なし " : "宛先なし ");
    } else {
        if (full && in.Pattern == 1)
            namePart = sj(receiving ? "差出人 " : "宛先 ");
        namePart += formatAddressList(who, NameJoin::Blank) + " ";
    }

    std::string dateReading;
    if (in.NoVoiceDate)
        tv::spokenDate(dateReading, row.Date, 1, 0);
    else
        tv::spokenDateTime(dateReading, row.Date, 1, 0);

    // The single-part modes end here, without number, state or copies.
    switch (mode) {
    case ReadingMode::Subject:
        return subjectPart;
    case ReadingMode::Name:
        return namePart;
    case ReadingMode::Date:
        return dateReading;
    default:
        break;
    }

    std::string text;
    if (mode == ReadingMode::WithNumber)
        text = std::to_string(in.FocusIndex + 1) + " ";
    if (receiving) {
        // The unusual state is the one announced: in the unread list a row that has been read, in
        // other receiving boxes one that has not.
        if (in.BoxPosition == BoxUnreadList) {
            if (row.Read)
                text += sj("開封 ");
        } else if (!row.Read) {
            text += sj("未開封 ");
        }
    } else if (row.SendState == int(SendState::Queued)) {
        text += sj("送信待ち ");
    } else if (row.SendState == int(SendState::Draft)) {
        text += sj("下書き ");
    }
    if (row.Attach)
        text += sj("添付ファイルあり ");
    // For an unread inbox row "Hi" from Ann under pattern 1, the text so far is "未開封 Hi  差出人 Ann
    // ", and the date's caption and reading follow.
    text += in.Pattern == 1 ? subjectPart + " " + namePart : namePart + " " + subjectPart;
    CMlMailHelper helper;
    text += helper.GetDateCaption(in.BoxPosition, in.NoVoiceDate) + " " + dateReading + " ";
    if (!row.Cc.empty())
        text += "CC " + formatAddressList(row.Cc, NameJoin::Blank) + " ";
    if (!row.Bcc.empty())
        text += "BCC " + formatAddressList(row.Bcc, NameJoin::Blank) + " ";
    return text;
}

} // namespace tv
