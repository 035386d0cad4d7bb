#pragma once
// Walking code page 932 (Shift-JIS) text without splitting a double-byte character: line ends,
// blank lines, boundary-safe searches, search folding, width conversion and character classes.
// Stateless; nothing here allocates.

#include "platform/codepage/CodePage.h"

#include <cstdint>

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
int SjisFoldCaseMap(const char* source, char* out, int32_t* offsets);
unsigned SjisKanaToHalf(unsigned code);
unsigned SjisKanaToFull(unsigned code);
unsigned SjisAsciiToHalf(unsigned code);
unsigned SjisAsciiToFull(unsigned code);
unsigned SjisCharClass(const char* p);
