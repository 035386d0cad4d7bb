#include "instext/TextCopy.h"

#include "platform/codepage/CodePage.h"

#include <cstring>

namespace tv::inst {

std::string_view cutToBytes(std::string_view text, size_t maxBytes)
{
    size_t end = 0;
    while (end < text.size()) {
        const size_t step = cp::isLeadByte(static_cast<unsigned char>(text[end])) && end + 1 < text.size() ? 2 : 1;
        if (end + step > maxBytes)
            break;
        end += step;
    }
    return text.substr(0, end);
}

int copyText(std::string_view text, char* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    const std::string_view cut = cutToBytes(text, static_cast<size_t>(size - 1));
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
    return static_cast<int>(cut.size());
}

} // namespace tv::inst
