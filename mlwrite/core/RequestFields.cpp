/*
 * Splits the address and attachment strings of a request into items and cleans header text,
 * walking code page 932 by characters so that the second byte of a pair is not taken for a
 * separator. fieldsFromRequest cleans the address strings before they are split, while the
 * attachments, the body and its path are taken over as they come. effectiveComposeMode needs the
 * parsed attachments, so it is asked after that.
 */
#include "mlwrite/core/RequestFields.h"

#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "shared/AddressList.h"

namespace tv {

namespace {

// The file name with extension of a path written with "/" or "\" (a trail byte is never a separator).
std::string_view fileNameOf(std::string_view path)
{
    // The second byte of a pair such as 0x95 0x5C equals '\', and stepping over it keeps the name
    // whole. A path that ends in a separator gives an empty name.
    size_t start = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (cp::charLengthAt(path, i) == 2)
            ++i;
        else if (c == '/' || c == '\\')
            start = i + 1;
    }
    return path.substr(start);
}

ComposeItem attachmentItem(std::string_view item)
{
    // The quoted form is tried first, because the bracket search below would leave the quotes in
    // the display name.
    if (ComposeItem quoted; parseAttachmentRequestItem(item, quoted.Name, quoted.Reading))
        return quoted;
    const size_t open = item.find('<');
    const size_t close = item.find('>');
    // Something must stand between the brackets: "a.txt<b/c.txt>" gives the path "b/c.txt" and the
    // name "a.txt", while "a.txt<>" is taken as a bare path.
    if (open != std::string_view::npos && close != std::string_view::npos && open + 1 < close)
        return {std::string(trimBlanks(item.substr(open + 1, close - open - 1))),
                std::string(trimBlanks(item.substr(0, open))),
                {}};
    const std::string_view path = trimBlanks(item);
    return {std::string(path), std::string(trimBlanks(fileNameOf(path))), {}};
}

} // namespace

std::vector<ComposeItem> parseRequestList(std::string_view text, RequestList kind)
{
    std::vector<ComposeItem> items;
    if (text.empty())
        return items;
    for (std::string_view piece : splitAddressList(text)) {
        // In "a,,b" the empty piece ends the walk, so only "a" is returned.
        if (piece.empty())
            break;
        if (kind == RequestList::Attachments) {
            items.push_back(attachmentItem(piece));
        } else {
            ComposeItem item;
            splitAddressItem(piece, item.Name, item.Mail);
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::string stripControlChars(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (cp::charLengthAt(text, i) == 2) {
            out.append(text.substr(i, 2));
            ++i;
        } else if (c >= 0x20 && c != 0x7F) {
            // A tab goes too, while single bytes from 0x80 up, such as half-width kana, stay.
            out.push_back(char(c));
        }
    }
    return out;
}

ComposeFields fieldsFromRequest(const ComposeStrings& request)
{
    ComposeFields f;
    f.To = parseRequestList(stripControlChars(request.To), RequestList::Addresses);
    f.Cc = parseRequestList(stripControlChars(request.Cc), RequestList::Addresses);
    f.Bcc = parseRequestList(stripControlChars(request.Bcc), RequestList::Addresses);
    f.Subject = stripControlChars(request.Subject);
    f.Attachments = parseRequestList(request.Attachments, RequestList::Attachments);
    f.BodyPath = request.BodyFile;
    f.Body = request.Body;
    return f;
}

int effectiveComposeMode(int mode, const ComposeFields& fields)
{
    if (mode == int(ComposeMode::ToolAutoQueue) && !fields.Attachments.empty())
        return int(ComposeMode::Tool);
    return mode;
}

} // namespace tv
