#include "engine/SjisText.h"

#include "platform/codepage/CodePage.h"

#include <cstring>

namespace {

using tv::cp::isLeadByte;
using tv::cp::isTrailByte;

// The length of the longest prefix of whole characters that fits into maxBytes.
size_t cutLength(const char* text, size_t length, size_t maxBytes)
{
    size_t i = 0;
    while (i < length) {
        size_t step = (isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < length &&
                       isTrailByte(static_cast<unsigned char>(text[i + 1])))
                          ? 2
                          : 1;
        if (i + step > maxBytes)
            break;
        i += step;
    }
    return i;
}

} // namespace

void TruncateSjisBuffer(char* text, size_t maxBytes)
{
    if (!text)
        return;
    size_t length = std::strlen(text);
    if (length > maxBytes)
        text[cutLength(text, length, maxBytes)] = '\0';
}

void TruncateSjisString(std::string& text, size_t maxBytes)
{
    if (text.size() > maxBytes)
        text.resize(cutLength(text.data(), text.size(), maxBytes));
}

namespace {

// The index of the first character start at or after from that is the mark; npos when none.
size_t findMark(const std::string& text, size_t from, char mark)
{
    for (size_t i = from; i < text.size(); ++i) {
        if (text[i] == mark)
            return i;
        if (isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
            isTrailByte(static_cast<unsigned char>(text[i + 1])))
            ++i;
    }
    return std::string::npos;
}

} // namespace

std::string& ExtractBetween(std::string& out, const std::string& text, char openMark, char closeMark)
{
    out.clear();
    if (text.empty() || openMark == 0)
        return out;
    if (closeMark == 0)
        closeMark = openMark;
    size_t open = findMark(text, 0, openMark);
    if (open == std::string::npos)
        return out;
    size_t close = findMark(text, open + 1, closeMark);
    if (close != std::string::npos)
        out = text.substr(open + 1, close - open - 1);
    return out;
}
