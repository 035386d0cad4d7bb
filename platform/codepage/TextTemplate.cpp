/*
 * Builds a message in one pass, copying the text before each '%' and then either the next value or
 * the '%' itself.
 */
#include "platform/codepage/TextTemplate.h"

namespace tv::cp {

std::string fillTemplate(std::string_view pattern, std::initializer_list<std::string_view> values)
{
    std::string out;
    out.reserve(pattern.size());
    const auto* value = values.begin();
    size_t i = 0;
    while (i < pattern.size()) {
        const size_t at = pattern.find('%', i);
        if (at == std::string_view::npos || at + 1 >= pattern.size()) {
            out.append(pattern.substr(i));
            break;
        }
        out.append(pattern.substr(i, at - i));
        const char kind = pattern[at + 1];
        if ((kind == 's' || kind == 'd') && value != values.end()) {
            out.append(*value++);
            i = at + 2;
        } else {
            // Only the '%' is copied, so the next character is looked at again: "%%s" with "x"
            // gives "%x".
            out += '%';
            i = at + 1;
        }
    }
    return out;
}

} // namespace tv::cp
