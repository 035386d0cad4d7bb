#include "engine/SjisText.h"

#include <cstring>

namespace {

bool isLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool isTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// The length of the longest prefix of whole characters that fits into maxBytes.
size_t cutLength(const char* text, size_t length, size_t maxBytes)
{
    size_t i = 0;
    while (i < length) {
        size_t step = (isLead(static_cast<unsigned char>(text[i])) && i + 1 < length &&
                       isTrail(static_cast<unsigned char>(text[i + 1])))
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
