#include "engine/core/SjisText.h"

namespace {

// The index of the first character start at or after from that is the mark; npos when none.
size_t findMark(const std::string& text, size_t from, char mark)
{
    for (size_t i = from; i < text.size(); i += tv::cp::charLengthAt(text, i)) {
        if (text[i] == mark)
            return i;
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
