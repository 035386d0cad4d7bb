#pragma once
// Cutting code page 932 text to a byte length without splitting a double-byte character. A lead byte
// counts as the start of a two-byte character only when a trail byte follows it.

#include <cstddef>
#include <string>
#include <string_view>

namespace tv::cp {

// The byte length of the character at i: 2 for a lead byte followed by a trail byte, else 1.
size_t charLengthAt(std::string_view text, size_t i);
// The length of the longest prefix of whole characters that fits into maxBytes.
size_t cutLength(std::string_view text, size_t maxBytes);
// The longest prefix of whole characters that fits into maxBytes.
inline std::string_view cutToBytes(std::string_view text, size_t maxBytes)
{
    return text.substr(0, cutLength(text, maxBytes));
}

} // namespace tv::cp

// Cuts the NUL-terminated text in place at the last whole character that ends within maxBytes.
void TruncateSjisBuffer(char* text, size_t maxBytes);
// Cuts the string the same way when it is longer than maxBytes.
void TruncateSjisString(std::string& text, size_t maxBytes);
