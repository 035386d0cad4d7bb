#pragma once
// Conversion of whole texts between Shift-JIS (code page 932, the editor's only internal form) and
// the encodings of files: JIS (ISO-2022-JP), EUC-JP, UTF-16LE, UTF-7 and UTF-8.
//
// Loading converts a file buffer to Shift-JIS with ConvertToSjis. Saving converts one paragraph at
// a time with the *Text functions (JIS, EUC-JP) or, for the Unicode forms, tv::cp::toUtf16 followed
// by Ucs2ToUtf8 / Ucs2ToUtf7 (UTF-16LE writes the units as they are).
// JIS, EUC-JP and UTF-7 are converted by platform/codepage, as everywhere else in the system.
// Every function appends to its output; nothing fails: undecodable UTF-8 bytes are dropped; other
// undecodable bytes and characters the target cannot hold become tv::cp::kUnmappable.

#include <cstddef>
#include <string>
#include <string_view>

// Code types of load and save.
enum VelCodeType : int {
    VELCODE_SJIS = 0,
    VELCODE_JIS = 1,
    VELCODE_EUC = 2,
    VELCODE_UTF16LE = 3,
    VELCODE_UTF7 = 4,
    VELCODE_UTF8 = 5,
    VELCODE_AUTO = 100, // on load only: UTF-16LE when the buffer starts FF FE, else Shift-JIS
};

// 1 when the buffer starts with the UTF-16LE byte-order mark FF FE (length at least 2).
int HasUtf16Bom(const char* buffer, std::size_t length);
// 1 when the buffer starts with the UTF-8 byte-order mark EF BB BF (length at least 3).
int HasUtf8Bom(const char* buffer, std::size_t length);

// Converts a loaded file buffer (allocated with malloc) to Shift-JIS. When the text is converted,
// the old buffer is freed and `buffer` receives a new malloc'd one of `length` bytes followed by four
// NUL bytes. VELCODE_AUTO becomes VELCODE_UTF16LE or VELCODE_SJIS; Shift-JIS and an empty buffer are
// left alone; any type other than the ones above is decoded as UTF-7. Returns 1 when a byte-order
// mark was found and dropped, else 0.
int ConvertToSjis(int& codeType, char*& buffer, std::size_t& length);

// Loading: JIS and EUC-JP to Shift-JIS.
void JisToSjisText(std::string_view jis, std::string& out);
void EucToSjisText(std::string_view euc, std::string& out);

// Loading: UTF-8 and UTF-7 to UTF-16 units.
void Utf8ToUcs2(std::string_view utf8, std::u16string& out);
void Utf7ToUcs2(std::string_view utf7, std::u16string& out);

// Saving: Shift-JIS to JIS (half-width katakana widened). The output always ends in one-byte mode
// (ESC ( B is written when the text ended in two-byte mode); returns 1 when that closing escape was
// written, else 0.
int SjisToJisText(std::string_view sjis, std::string& out);
// Saving: Shift-JIS to EUC-JP (half-width katakana as 0x8E pairs).
void SjisToEucText(std::string_view sjis, std::string& out);

// Saving: UTF-16 units to UTF-8 and UTF-7. UTF-7 writes every character below 0x80 as it is, '~' and
// '\' included.
void Ucs2ToUtf8(std::u16string_view units, std::string& out);
void Ucs2ToUtf7(std::u16string_view units, std::string& out);
