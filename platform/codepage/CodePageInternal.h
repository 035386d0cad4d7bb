#pragma once
// Shared pieces of the code page converters: the code page 932 tables and UTF-8 reading and writing.

#include "platform/codepage/CodePage.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tv::cp::detail {

// A code page 932 code: a single byte (below 0x100) or lead << 8 | trail. kNoCode: none.
inline constexpr unsigned kNoCode = 0xFFFF;

using tv::cp::isTrailByte;

// The character of an assigned code, kReplacement for an unassigned one.
char16_t decodeCode(unsigned code);
// The code of a character, kNoCode when code page 932 cannot hold it.
unsigned encodeChar(char32_t c);
// For a code of the IBM extension (lead 0xFA-0xFC): the code of the same character in the JIS rows
// (JIS X 0208, NEC row 13 or the NEC-selected rows), kNoCode when there is none.
unsigned jisRowsTwin(unsigned code);

// Reads one character of code page 932 text at i and moves past it. An assigned code or a
// well-formed pair is returned as its code; a stray byte (lead without trail, 0x80, 0xA0, 0xFD-0xFF)
// gives kNoCode and moves one byte.
unsigned readCode(std::string_view s, size_t& i);

inline constexpr char32_t kBadUtf8 = 0xFFFFFFFF;
// Reads one UTF-8 character at i and moves past it; a malformed sequence (its maximal valid prefix,
// at least one byte) gives kBadUtf8.
char32_t readUtf8(std::string_view s, size_t& i);
void appendUtf8(std::string& out, char32_t c);

// Appends the code page 932 form of a code (one or two bytes).
inline void appendCode(std::string& out, unsigned code)
{
    if (code > 0xFF)
        out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
}

// Converts between encodings through iconv, substituting undecodable input units (of unitSize bytes)
// and unmappable characters with `substitute`. Returns false when iconv does not know a name.
bool iconvConvert(const char* to, const char* from, std::string_view in, std::string_view substitute, size_t unitSize,
                  std::string& out);

} // namespace tv::cp::detail
