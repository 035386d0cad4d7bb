#pragma once
// Text conversion between code page 932 (the system's internal byte strings) and the encodings met at
// the boundaries: UTF-8 (Qt, paths, speech), UTF-16, ISO-2022-JP, EUC-JP and UTF-7.
//
// No conversion fails: a byte sequence that cannot be decoded becomes U+FFFD, and a character that
// code page 932 cannot hold becomes kUnmappable ("?"), so the caller always gets text back. Callers
// that must refuse such characters ask canEncode() first.

#include <string>
#include <string_view>

namespace tv::cp {

// The byte written for a character that code page 932 cannot hold.
inline constexpr char kUnmappable = '?';

// True for the first byte of a two-byte code page 932 character (0x81-0x9F, 0xE0-0xFC).
constexpr bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

std::string toUtf8(std::string_view cp932);
std::string fromUtf8(std::string_view utf8);
std::u16string toUtf16(std::string_view cp932);
std::string fromUtf16(std::u16string_view utf16);

// True when every character of the UTF-8 text has a code page 932 form.
bool canEncode(std::string_view utf8);

// The code page 932 bytes of a UTF-8 literal of the source: sj("受信箱").
inline std::string sj(std::string_view utf8) { return fromUtf8(utf8); }

// The text with ASCII letters in lower case and double-byte characters untouched (their trail bytes
// may be letters): the key for the case-insensitive names of the registry and INI files.
std::string foldAscii(std::string_view cp932);

} // namespace tv::cp
