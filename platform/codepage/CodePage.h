#pragma once
// Text conversion between code page 932 (the system's internal byte strings) and the encodings met at
// the boundaries: UTF-8 (Qt, paths, speech), UTF-16, ISO-2022-JP, EUC-JP and UTF-7.
//
// Code page 932 here is the Windows form: JIS X 0208, NEC row 13 (①, ㈱, Ⅰ), the NEC-selected IBM
// extension (0xED40-0xEEFC), the IBM extension (0xFA40-0xFC4B) and the user-defined area
// (0xF040-0xF9FC <-> U+E000-U+E757). Decoding gives the Windows characters (0x8160 -> U+FF5E,
// 0x8161 -> U+2225, 0x817C -> U+FF0D, 0x8191/0x8192/0x81CA -> U+FFE0/U+FFE1/U+FFE2,
// 0x815C -> U+2015); encoding also takes the other Unicode forms of those characters
// (U+301C, U+2016, U+2212, U+00A2, U+00A3, U+00AC, U+2014) and the best-fit forms U+00A5 -> 0x5C
// and U+203E -> 0x7E. A character with several codes is written with the Windows choice: the JIS X
// 0208 code, else NEC row 13, else the IBM extension.
//
// No conversion fails: a byte sequence that cannot be decoded becomes U+FFFD (kReplacement) in
// Unicode results and kUnmappable in code page 932 results, and a character that the target cannot
// hold becomes kUnmappable ("?"), so the caller always gets text back. Callers that must refuse such
// characters ask canEncode() first.

#include <string>
#include <string_view>

namespace tv::cp {

// The byte written for a character that code page 932 (or another byte target) cannot hold.
inline constexpr char kUnmappable = '?';
// The character a byte sequence that cannot be decoded gives in Unicode results.
inline constexpr char16_t kReplacement = u'\uFFFD';

// True for the first byte of a two-byte code page 932 character (0x81-0x9F, 0xE0-0xFC).
constexpr bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// True for a byte that completes a two-byte character after a lead byte (0x40-0xFC except 0x7F).
constexpr bool isTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// True when the two bytes form a character of code page 932 (a lead byte, a trail byte, and a code
// that decodes to a character).
bool isValidPair(unsigned char lead, unsigned char trail);

// The characters of a name that came from outside, as a file name may hold them: the text after its
// last '/' or '\\' (a trail byte never counts as one), keeping valid double-byte characters and
// printable single bytes. Control bytes, DEL and a lead byte that starts no valid pair are dropped, so
// no '/' can hide behind a stray lead byte.
std::string nameCharacters(std::string_view cp932);

std::string toUtf8(std::string_view cp932);
std::string fromUtf8(std::string_view utf8);
std::u16string toUtf16(std::string_view cp932);
std::string fromUtf16(std::u16string_view utf16);

// The text of a file's bytes: UTF-8 when they are well-formed UTF-8, else code page 932.
std::u16string textFileToUtf16(std::string_view bytes);

// True when the UTF-8 text is well formed and every character has a code page 932 form.
bool canEncode(std::string_view utf8);

// The code page 932 bytes of a UTF-8 literal of the source: sj("受信箱").
inline std::string sj(std::string_view utf8) { return fromUtf8(utf8); }

// ISO-2022-JP, converted arithmetically so the code page 932 extension rows survive.
// Decoding accepts ESC $ B and ESC $ @ (JIS X 0208 rows 1-94, which include NEC row 13 and, in rows
// 89-92, the NEC-selected IBM extension), ESC ( B and ESC ( J (one byte), ESC ( I and SO/SI (half-width
// katakana), ESC $ ( D and ESC $ D (JIS X 0212, kept when code page 932 holds the character) and
// ignores ESC & @. Bytes outside escape sequences in one-byte mode are copied, so mislabelled Shift-JIS
// passes through. An unknown escape, a cut pair or an unassigned code gives kUnmappable. The rows that
// code page 932 adds beyond row 94 (user-defined 95-114, IBM 115-119) have no 7-bit form; their
// characters arrive in the NEC-selected rows 89-92.
std::string jisToCp932(std::string_view jis);
// Encoding writes JIS X 0208 rows with NEC row 13 and the NEC-selected IBM rows 89-92 (an IBM
// extension character is written as its NEC-selected twin), converts half-width katakana to full width
// (ｶﾞ -> ガ, as Japanese mail expects), and always ends in ASCII mode. User-defined characters, ESC,
// SO and SI become kUnmappable.
std::string cp932ToJis(std::string_view cp932);

// EUC-JP. JIS X 0208 rows (with NEC row 13 at 0xAD and the NEC-selected IBM rows 89-92 at 0xF9-0xFC)
// are converted arithmetically, 0x8E gives half-width katakana, and 0x8F (JIS X 0212 and the IBM
// extension rows 0xF3-0xF4 of eucJP-ms) goes through Unicode, so a supplementary kanji is kept when code
// page 932 holds it and becomes kUnmappable otherwise. Encoding writes half-width katakana as 0x8E and
// an IBM extension kanji in its eucJP-ms 0x8F form when it has one (else its NEC-selected twin).
// User-defined characters become kUnmappable.
std::string eucToCp932(std::string_view euc);
std::string cp932ToEuc(std::string_view cp932);

// UTF-7 (RFC 2152). Encoding writes the direct characters as they are, '+' as "+-", and everything
// else in base64 runs, each closed with '-' unless the character after it cannot be taken for part
// of the run.
enum class Utf7Direct {
    Rfc2152,  // letters, digits, '()',-./:?, space, tab, CR, LF and the optional direct !"#$%&*;<=>@[]^_`{|}
    AllAscii, // every character below 0x80, '~' and '\' included, as the editor's text files have them
};
std::u16string utf7ToUtf16(std::string_view utf7);
std::string utf16ToUtf7(std::u16string_view utf16, Utf7Direct direct = Utf7Direct::Rfc2152);

// Conversion by MIME charset name (case-insensitive, quotes and blanks ignored).
// iso-2022-jp (and -1, csiso2022jp, jis): jisToCp932. shift_jis, sjis, x-sjis, cp932, windows-31j,
// ms932, ms_kanji: unchanged. euc-jp, x-euc-jp, eucjp: eucToCp932. utf-8, utf-7: through UTF-16.
// us-ascii and an empty name decode like iso-2022-jp (a superset; Japanese senders often leave the
// label at its default) and encode bytes above 0x7F as kUnmappable. Any other name goes through iconv;
// a name iconv does not know is treated as us-ascii.
std::string decodeToCp932(std::string_view charset, std::string_view bytes);
std::string encodeFromCp932(std::string_view charset, std::string_view cp932);
// The text with ASCII letters in lower case and double-byte characters untouched (their trail bytes
// may be letters): the key for the case-insensitive names of the registry and INI files.
std::string foldAscii(std::string_view cp932);

} // namespace tv::cp
