#pragma once
// Words of mail texts as the system says them.

#include <string>
#include <string_view>

namespace tv {

// The subject (code page 932) with each "Re:" and "re:" said as "RE:"; the trail byte of a double-byte
// character never starts one.
std::string spokenReplyMarks(std::string_view subject);

} // namespace tv
