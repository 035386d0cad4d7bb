#pragma once
// Walking code page 932 (Shift-JIS) text without splitting a double-byte character: line ends,
// blank lines, boundary-safe searches, search folding, width conversion and character classes.
// Stateless and allocation-free, except the folded needle, which keeps its folded form and tables.

#include "platform/codepage/CodePage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A lead byte starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool SjisIsLead(unsigned char c) { return tv::cp::isLeadByte(c); }
// A trail byte that, after a lead byte, makes a valid double-byte character.
constexpr bool SjisIsTrail(unsigned char c) { return tv::cp::isTrailByte(c); }
// Width in bytes (1 or 2) of the character at p by the valid double-byte rule.
inline int SjisCharLen(const char* p)
{
    return SjisIsLead(static_cast<unsigned char>(p[0])) && SjisIsTrail(static_cast<unsigned char>(p[1])) ? 2 : 1;
}

// Line-end codes of SjisScanLineEnd.
enum : int {
    kLineEndNone = 0,
    kLineEndCrLf = 0x0D0A,
    kLineEndLfCr = 0x0A0D,
    kLineEndCr = 0x0D,
    kLineEndLf = 0x0A,
    kLineEndEof = 0x1A,
};

// Classes of SjisCharClass (low 16 bits of its result; the high 16 bits are the width in bytes).
enum : unsigned {
    kClassHiragana = 0x0001,
    kClassKatakana = 0x0002,
    kClassKana = 0x0003,
    kClassKanaPunct = 0x0004,
    kClassKanji = 0x0008,
    kClassWord = 0x0030,
    kClassSymbol = 0x0040,
    kClassGreek = 0x0100,
    kClassCyrillic = 0x0200,
    kClassTab = 0x4000,
    kClassSpace = 0x8000,
};

int SjisIsBlankLine(const char* text);
const char* SjisScanLineEnd(const char* start, const char* end, int* code, int* length);
const char* SjisFindChar(const char* text, const char* ch);
const char* SjisFind(const char* text, int textLen, const char* pattern, int patternLen);
const char* SjisFindLast(const char* text, int startOffset, const char* pattern, int patternLen);
const char* SjisFindAnyOf(const char* text, int length, const char* set);
const char* SjisFindLastAnyOf(const char* text, int startOffset, const char* set);
unsigned SjisCharBefore(const char* text, int n);
int SjisFoldCase(const char* source, char* out);
unsigned SjisKanaToHalf(unsigned code);
unsigned SjisKanaToFull(unsigned code);
unsigned SjisAsciiToHalf(unsigned code);
unsigned SjisAsciiToFull(unsigned code);
unsigned SjisCharClass(const char* p);

namespace tv::edit {

// A text to find as search folding compares it (case, full and half width, hiragana and katakana,
// kinds of brackets, quotes and dashes): folded once, then matched against unfolded text character
// by character, never from a trail byte. A match starts on a character whose folded form begins
// with the folded needle's start, or on the voicing mark of a kana that folds to a half-width kana
// and its mark; it ends after the character that holds the folded needle's last byte, so カ takes
// ガ whole.
class FoldedNeedle {
public:
    struct Match {
        size_t start = 0;
        size_t end = 0; // exclusive
    };

    FoldedNeedle() = default;
    explicit FoldedNeedle(std::string_view needle);

    // The needle as given.
    const std::string& text() const { return text_; }
    // The first match starting on the character at `from` (a character boundary) or later.
    std::optional<Match> findFirst(std::string_view text, size_t from) const;
    // The last match starting before `limit` or on the first byte of the character at `limit`.
    std::optional<Match> findLast(std::string_view text, size_t limit) const;

private:
    // The first match starting on the character at `at` (a boundary) or later and before `limit`
    // or on its first byte; `at` moves past the match's first character, or to the end.
    std::optional<Match> next(std::string_view text, size_t& at, size_t limit) const;
    // Where the needle may start in the character at `at` of `length` bytes: bit 0 at its folded
    // form's first byte, bit 1 at the second.
    unsigned startsAt(std::string_view text, size_t at, size_t length) const;
    // The end of the match whose folded form begins `skip` bytes into the character at `at`; 0 for none.
    size_t matchEnd(std::string_view text, size_t at, size_t skip) const;
    // Whether a character that starts with the two bytes at p may start a match (if they are one).
    bool mayStart(const unsigned char* p) const
    {
        const unsigned pair = p[0] | (p[1] << 8u);
        return ((pairMayStart_[pair / 8] >> (pair % 8)) & 1u) != 0;
    }

    std::string text_;
    std::string folded_;
    std::array<uint8_t, 256> singleStarts_{};              // a one-byte character, by its byte
    std::array<std::array<uint8_t, 256>, 3> pairStarts_{}; // lead 0x81-0x83, by the trail byte
    std::array<uint8_t, 256 * 32> pairMayStart_{};         // bits by two bytes, the second high
};

} // namespace tv::edit
