#pragma once
// What a code-page-932 text handed to the speech module becomes for the synthesizer: UTF-8 in which
// the phrase separator byte 0xFE is a pause ("、") and bytes that are no character are left out, so
// that no replacement character is ever spoken.

#include <string>
#include <string_view>

namespace tv::speech {

inline constexpr char kPhraseSeparator = '\xFE';

std::string spokenUtf8(std::string_view cp932);

} // namespace tv::speech
