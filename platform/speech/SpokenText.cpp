#include "platform/speech/SpokenText.h"

#include "platform/codepage/CodePage.h"

#include <algorithm>

namespace tv::speech {

std::string spokenUtf8(std::string_view cp932)
{
    // 0xFE is neither a lead nor a trail byte of code page 932: it always stands alone.
    static const std::string pause = "\xE3\x80\x81"; // U+3001
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string out;
    size_t start = 0;
    while (start <= cp932.size()) {
        const size_t end = std::min(cp932.find(kPhraseSeparator, start), cp932.size());
        std::string phrase = tv::cp::toUtf8(cp932.substr(start, end - start));
        for (size_t at = phrase.find(replacement); at != std::string::npos; at = phrase.find(replacement, at))
            phrase.erase(at, replacement.size());
        out += phrase;
        if (end == cp932.size())
            break;
        out += pause;
        start = end + 1;
    }
    return out;
}

} // namespace tv::speech
