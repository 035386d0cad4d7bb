/*
 * Shortens code page 932 text by walking whole characters from the start, because a byte seen
 * alone may be a lead, a trail or a single; both in-place functions cut where cutLength stops.
 */
#include "platform/codepage/SjisCut.h"

#include "platform/codepage/CodePage.h"

#include <cstring>

namespace tv::cp {

size_t charLengthAt(std::string_view text, size_t i)
{
    return isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() &&
                   isTrailByte(static_cast<unsigned char>(text[i + 1]))
               ? 2
               : 1;
}

size_t cutLength(std::string_view text, size_t maxBytes)
{
    size_t i = 0;
    while (i < text.size()) {
        const size_t step = charLengthAt(text, i);
        // With maxBytes 2, "a" followed by 0x88 0x9F stops at 1, since the pair would end at 3.
        if (i + step > maxBytes)
            break;
        i += step;
    }
    return i;
}

} // namespace tv::cp

void TruncateSjisBuffer(char* text, size_t maxBytes)
{
    if (!text)
        return;
    const size_t length = std::strlen(text);
    if (length > maxBytes)
        text[tv::cp::cutLength(std::string_view(text, length), maxBytes)] = '\0';
}

void TruncateSjisString(std::string& text, size_t maxBytes)
{
    if (text.size() > maxBytes)
        text.resize(tv::cp::cutLength(text, maxBytes));
}
