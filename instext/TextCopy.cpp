/*
 * Cuts the text first, so one length sets the copy, the NUL's position and the result.
 */
#include "instext/TextCopy.h"

#include "platform/codepage/SjisCut.h"

#include <cstring>

namespace tv::inst {

int copyText(std::string_view text, char* buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    // Reserves the NUL's byte: size 5 allows 4 text bytes, size 1 none.
    const std::string_view cut = cp::cutToBytes(text, static_cast<size_t>(size - 1));
    std::memcpy(buffer, cut.data(), cut.size());
    buffer[cut.size()] = '\0';
    return static_cast<int>(cut.size());
}

} // namespace tv::inst
