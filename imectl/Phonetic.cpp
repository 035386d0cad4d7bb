#include "imectl/Phonetic.h"

#include "platform/codepage/CodePage.h"
#include "platform/reading/Reading.h"

#include <optional>

namespace tv::imectl {

int katakanaToHiraganaCopy(const char* source, char* dest, int size)
{
    if (!source || !dest || size < 1)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(source);
    int written = 0;
    while (*s) {
        if (cp::isLeadByte(*s)) {
            if (!s[1])
                break; // half a character at the end of the text
            if (written + 2 > size - 1)
                break;
            unsigned code = (unsigned(s[0]) << 8) | s[1];
            if (code >= 0x8340 && code <= 0x837E)
                code -= 0xA1;
            else if (code >= 0x8380 && code <= 0x8393)
                code -= 0xA2;
            dest[written++] = static_cast<char>(code >> 8);
            dest[written++] = static_cast<char>(code & 0xFF);
            s += 2;
        } else {
            if (written + 1 > size - 1)
                break;
            dest[written++] = static_cast<char>(*s++);
        }
    }
    dest[written] = '\0';
    return written;
}

int phoneticString(const char* text, char* buffer, int bufferSize)
{
    if (!text || bufferSize < 0 || (bufferSize > 0 && !buffer))
        return 0;
    const std::optional<std::string> reading = reading::katakanaReading(text);
    if (!reading)
        return 0;
    if (bufferSize == 0)
        return static_cast<int>(reading->size()) + 1;
    return katakanaToHiraganaCopy(reading->c_str(), buffer, bufferSize);
}

} // namespace tv::imectl
