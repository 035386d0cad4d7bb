/*
 * Walks, searches, classifies and folds code page 932 text. A trail byte can equal an ASCII letter
 * or a lead byte, so the searches move by whole characters or verify a hit against a walk from a
 * known boundary. Folding drops the differences of case, width and hiragana versus katakana;
 * foldOne defines it, and two lazily built tables cache its results. FoldedNeedle folds its
 * pattern once, derives start filters from it, and then compares text character by character
 * without folding the whole text first.
 */
#include "editor/SjisText.h"

#include "platform/codepage/SjisCut.h"

#include <algorithm>
#include <cstring>

namespace {

// One row of a conversion table that ends with from == 0. Look-ups are linear and the first
// matching row wins, so row order matters where a value occurs twice. One-byte codes stand in the
// low byte.
struct CodePair {
    uint16_t from;
    uint16_t to;
};

// The mark goes in the high byte because it is written second: V(0xB6) is 0xDEB6, stored in text
// as 0xB6 0xDE.
constexpr uint16_t V(uint16_t base) { return static_cast<uint16_t>(base | 0xDE00); } // with voicing mark
constexpr uint16_t P(uint16_t base) { return static_cast<uint16_t>(base | 0xDF00); } // with semi-voicing mark

// Merges one-byte variants into a common form. The results must agree with FoldSymbolTable, or the
// two widths of a symbol would stop matching: 0xB0 and 0x815B both become '-', and 0xA2 and 0x8175
// both become '('.
const CodePair FoldByteTable[] = {
    {';', ':'}, {0xB0, '-'}, {'\'', '"'}, {'[', '('},  {']', ')'},
    {'{', '('}, {'}', ')'},  {0xA2, '('}, {0xA3, ')'}, {0, 0},
};

// Full-width katakana and kana punctuation to half-width (first byte low, second high). ワ stands
// before ヮ so that the reverse look-up of ﾜ gives ワ.
const CodePair KanaWidthTable[] = {
    {0x8340, 0xA7},    {0x8341, 0xB1},    {0x8342, 0xA8},    {0x8343, 0xB2},    {0x8344, 0xA9},
    {0x8345, 0xB3},    {0x8346, 0xAA},    {0x8347, 0xB4},    {0x8348, 0xAB},    {0x8349, 0xB5},
    {0x834A, 0xB6},    {0x834B, V(0xB6)}, {0x834C, 0xB7},    {0x834D, V(0xB7)}, {0x834E, 0xB8},
    {0x834F, V(0xB8)}, {0x8350, 0xB9},    {0x8351, V(0xB9)}, {0x8352, 0xBA},    {0x8353, V(0xBA)},
    {0x8354, 0xBB},    {0x8355, V(0xBB)}, {0x8356, 0xBC},    {0x8357, V(0xBC)}, {0x8358, 0xBD},
    {0x8359, V(0xBD)}, {0x835A, 0xBE},    {0x835B, V(0xBE)}, {0x835C, 0xBF},    {0x835D, V(0xBF)},
    {0x835E, 0xC0},    {0x835F, V(0xC0)}, {0x8360, 0xC1},    {0x8361, V(0xC1)}, {0x8362, 0xAF},
    {0x8363, 0xC2},    {0x8364, V(0xC2)}, {0x8365, 0xC3},    {0x8366, V(0xC3)}, {0x8367, 0xC4},
    {0x8368, V(0xC4)}, {0x8369, 0xC5},    {0x836A, 0xC6},    {0x836B, 0xC7},    {0x836C, 0xC8},
    {0x836D, 0xC9},    {0x836E, 0xCA},    {0x836F, V(0xCA)}, {0x8370, P(0xCA)}, {0x8371, 0xCB},
    {0x8372, V(0xCB)}, {0x8373, P(0xCB)}, {0x8374, 0xCC},    {0x8375, V(0xCC)}, {0x8376, P(0xCC)},
    {0x8377, 0xCD},    {0x8378, V(0xCD)}, {0x8379, P(0xCD)}, {0x837A, 0xCE},    {0x837B, V(0xCE)},
    {0x837C, P(0xCE)}, {0x837D, 0xCF},    {0x837E, 0xD0},    {0x8380, 0xD1},    {0x8381, 0xD2},
    {0x8382, 0xD3},    {0x8383, 0xAC},    {0x8384, 0xD4},    {0x8385, 0xAD},    {0x8386, 0xD5},
    {0x8387, 0xAE},    {0x8388, 0xD6},    {0x8389, 0xD7},    {0x838A, 0xD8},    {0x838B, 0xD9},
    {0x838C, 0xDA},    {0x838D, 0xDB},    {0x838F, 0xDC},    {0x838E, 0xDC},    {0x8390, 0xB2},
    {0x8391, 0xB4},    {0x8392, 0xA6},    {0x8393, 0xDD},    {0x8394, V(0xB3)}, {0x8395, 0xB6},
    {0x8396, 0xB9},    {0x8175, 0xA2},    {0x8176, 0xA3},    {0x8141, 0xA4},    {0x8142, 0xA1},
    {0x8145, 0xA5},    {0x814A, 0xDE},    {0x814B, 0xDF},    {0x815B, 0xB0},    {0, 0},
};

// Read in both directions, so each code occurs once on either side. The space, the backquote and
// the tilde have no row and convert to 0.
const CodePair AsciiWidthTable[] = {
    {0x824F, '0'}, {0x8250, '1'},  {0x8251, '2'}, {0x8252, '3'}, {0x8253, '4'}, {0x8254, '5'},  {0x8255, '6'},
    {0x8256, '7'}, {0x8257, '8'},  {0x8258, '9'}, {0x8260, 'A'}, {0x8261, 'B'}, {0x8262, 'C'},  {0x8263, 'D'},
    {0x8264, 'E'}, {0x8265, 'F'},  {0x8266, 'G'}, {0x8267, 'H'}, {0x8268, 'I'}, {0x8269, 'J'},  {0x826A, 'K'},
    {0x826B, 'L'}, {0x826C, 'M'},  {0x826D, 'N'}, {0x826E, 'O'}, {0x826F, 'P'}, {0x8270, 'Q'},  {0x8271, 'R'},
    {0x8272, 'S'}, {0x8273, 'T'},  {0x8274, 'U'}, {0x8275, 'V'}, {0x8276, 'W'}, {0x8277, 'X'},  {0x8278, 'Y'},
    {0x8279, 'Z'}, {0x8281, 'a'},  {0x8282, 'b'}, {0x8283, 'c'}, {0x8284, 'd'}, {0x8285, 'e'},  {0x8286, 'f'},
    {0x8287, 'g'}, {0x8288, 'h'},  {0x8289, 'i'}, {0x828A, 'j'}, {0x828B, 'k'}, {0x828C, 'l'},  {0x828D, 'm'},
    {0x828E, 'n'}, {0x828F, 'o'},  {0x8290, 'p'}, {0x8291, 'q'}, {0x8292, 'r'}, {0x8293, 's'},  {0x8294, 't'},
    {0x8295, 'u'}, {0x8296, 'v'},  {0x8297, 'w'}, {0x8298, 'x'}, {0x8299, 'y'}, {0x829A, 'z'},  {0x8149, '!'},
    {0x8168, '"'}, {0x8194, '#'},  {0x8190, '$'}, {0x8193, '%'}, {0x8195, '&'}, {0x8166, '\''}, {0x8169, '('},
    {0x816A, ')'}, {0x8196, '*'},  {0x817B, '+'}, {0x8143, ','}, {0x817C, '-'}, {0x8144, '.'},  {0x815E, '/'},
    {0x8146, ':'}, {0x8147, ';'},  {0x8183, '<'}, {0x8181, '='}, {0x8184, '>'}, {0x8148, '?'},  {0x8197, '@'},
    {0x816D, '['}, {0x818F, '\\'}, {0x816E, ']'}, {0x814F, '^'}, {0x8151, '_'}, {0x816F, '{'},  {0x8162, '|'},
    {0x8170, '}'}, {0, 0},
};

// Read forwards only, since many symbols share one result: all the bracket shapes become '(' or
// ')'. foldOne consults it for codes below 0x824F.
const CodePair FoldSymbolTable[] = {
    {0x8140, ' '},  {0x8141, 0xA4}, {0x8142, 0xA1}, {0x8143, ','},  {0x8144, '.'},  {0x8145, 0xA5}, {0x8146, ':'},
    {0x8147, ':'},  {0x8148, '?'},  {0x8149, '!'},  {0x814A, 0xDE}, {0x814B, 0xDF}, {0x814F, '^'},  {0x8150, '~'},
    {0x8151, '_'},  {0x815B, '-'},  {0x815C, '-'},  {0x815D, '-'},  {0x8160, '-'},  {0x815E, '/'},  {0x8161, '|'},
    {0x8162, '|'},  {0x8165, '"'},  {0x8166, '"'},  {0x8167, '"'},  {0x8168, '"'},  {0x8169, '('},  {0x816A, ')'},
    {0x816B, '('},  {0x816C, ')'},  {0x816D, '('},  {0x816E, ')'},  {0x816F, '('},  {0x8170, ')'},  {0x8171, '('},
    {0x8172, ')'},  {0x8173, '('},  {0x8174, ')'},  {0x8175, '('},  {0x8176, ')'},  {0x8177, '('},  {0x8178, ')'},
    {0x8179, '('},  {0x817A, ')'},  {0x817B, '+'},  {0x817C, '-'},  {0x8181, '='},  {0x8183, '<'},  {0x8184, '>'},
    {0x818F, '\\'}, {0x8190, '$'},  {0x8193, '%'},  {0x8194, '#'},  {0x8195, '&'},  {0x8196, '*'},  {0x8197, '@'},
    {0, 0},
};

unsigned lookupForward(const CodePair* table, unsigned code)
{
    for (; table->from != 0; ++table)
        if (table->from == code)
            return table->to;
    return 0;
}

// With duplicate targets the earlier row decides: 0xB2 gives 0x8343 although 0x8390 maps to it as
// well.
unsigned lookupBackward(const CodePair* table, unsigned code)
{
    for (; table->from != 0; ++table)
        if (table->to == code)
            return table->from;
    return 0;
}

inline unsigned char U(char c) { return static_cast<unsigned char>(c); }

bool isSpaceOrTab(const char* p) { return *p == ' ' || *p == '\t'; }

// True when a walk from text, one byte or two at lead bytes, lands exactly on target.
bool onBoundary(const char* text, const char* target)
{
    const char* p = text;
    // A target that is a trail byte is jumped over, leaving p one past it, so the comparison below
    // fails. The cost grows with the distance from text.
    while (p < target)
        p += SjisIsLead(U(*p)) ? 2 : 1;
    return p == target;
}

bool isWordByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Folds one source character; writes up to two bytes and returns their count. *used receives the
// source bytes consumed; 0 ends the folding (a lone lead byte before the NUL).
int foldOne(const char* src, char* out, int* used)
{
    const unsigned char c = U(src[0]);
    if (!SjisIsLead(c)) {
        *used = 1;
        unsigned r = c;
        if (c >= 'A' && c <= 'Z')
            r = c + 0x20;
        else if (unsigned t = lookupForward(FoldByteTable, c))
            r = t;
        out[0] = static_cast<char>(r);
        return 1;
    }
    if (src[1] == '\0') {
        *used = 0;
        return 0;
    }
    *used = 2;
    unsigned code = (c << 8) | U(src[1]);
    // Beyond the katakana nothing folds, so Greek, Cyrillic and kanji are copied unchanged.
    if (code > 0x8396) {
        out[0] = src[0];
        out[1] = src[1];
        return 2;
    }
    if (code < 0x824F) {
        if (unsigned t = lookupForward(FoldSymbolTable, code)) {
            out[0] = static_cast<char>(t);
            return 1;
        }
        out[0] = src[0];
        out[1] = src[1];
        return 2;
    }
    // Full-width digits: 0x824F - 0x821F = 0x30, '0'.
    if (code <= 0x825F) {
        out[0] = static_cast<char>(code - 0x821F);
        return 1;
    }
    // Full-width capitals go straight to small letters: 0x8260 - 0x81FF = 0x61, 'a'.
    if (code <= 0x8280) {
        out[0] = static_cast<char>(code - 0x81FF);
        return 1;
    }
    // Full-width small letters reach the same values: 0x8281 - 0x8220 = 0x61, 'a'.
    if (code <= 0x829E) {
        out[0] = static_cast<char>(code - 0x8220);
        return 1;
    }
    if (code <= 0x833F) { // hiragana to katakana
        code += 0xA1;
        // Katakana codes skip trail byte 0x7F while hiragana codes do not. む, 0x82DE, gives 0x837F
        // and needs one more to reach ム at 0x8380.
        if (code > 0x837E)
            ++code;
    }
    if (unsigned half = lookupForward(KanaWidthTable, code)) {
        out[0] = static_cast<char>(half & 0xFF);
        // A voiced kana becomes two bytes: が goes from 0x82AA to 0x834B to 0xB6 0xDE. That equals
        // the folding of the two half-width characters ｶ and ﾞ, so either spelling finds the
        // other.
        if (half > 0xFF) {
            out[1] = static_cast<char>(half >> 8);
            return 2;
        }
        return 1;
    }
    out[0] = static_cast<char>(code >> 8);
    out[1] = static_cast<char>(code & 0xFF);
    return 2;
}

// Folds the character at p of `length` bytes (from tv::cp::charLengthAt): a lead byte without its
// trail stands for itself.
int foldChar(const char* p, size_t length, char* out)
{
    if (length == 1 && SjisIsLead(U(p[0]))) {
        out[0] = p[0];
        return 1;
    }
    int used = 0;
    return foldOne(p, out, &used);
}

// foldChar of every one-byte character, by its byte.
const std::array<char, 256>& singleFolds()
{
    static const std::array<char, 256> folds = [] {
        std::array<char, 256> t{};
        for (unsigned b = 0; b < 256; ++b) {
            const char c = static_cast<char>(b);
            // With length 1 a lead byte is returned before foldOne could look for its trail, so
            // nothing is read beyond c and exactly one byte is written.
            foldChar(&c, 1, &t[b]);
        }
        return t;
    }();
    return folds;
}

// A cached folding of one or two bytes. Entries whose trail byte is invalid keep size 0.
struct FoldedPair {
    char bytes[2];
    uint8_t size;
};

// foldChar of every two-byte character of the lead bytes 0x81-0x83 (the ones the tables fold), by
// lead and trail byte.
const std::array<std::array<FoldedPair, 256>, 3>& pairFolds()
{
    static const auto folds = [] {
        std::array<std::array<FoldedPair, 256>, 3> t{};
        for (unsigned lead = 0x81; lead <= 0x83; ++lead) {
            for (unsigned trail = 0; trail < 256; ++trail) {
                if (!SjisIsTrail(static_cast<unsigned char>(trail)))
                    continue;
                const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                FoldedPair& f = t[lead - 0x81][trail];
                f.size = static_cast<uint8_t>(foldChar(pair, 2, f.bytes));
            }
        }
        return t;
    }();
    return folds;
}

// foldChar through the tables above where they hold the character.
int foldCached(const char* p, size_t length, char* out)
{
    const unsigned char c = U(p[0]);
    if (length == 1) {
        out[0] = singleFolds()[c];
        return 1;
    }
    // Lead bytes above 0x83 are not cached, as foldOne copies their characters as they are.
    if (c > 0x83)
        return foldChar(p, length, out);
    // Both bytes are written even when size is 1, so out needs room for two.
    const FoldedPair& f = pairFolds()[c - 0x81][U(p[1])];
    out[0] = f.bytes[0];
    out[1] = f.bytes[1];
    return f.size;
}

} // namespace

// An empty text, or one that reaches its end mark after nothing but spaces, tabs and full-width
// spaces (0x8140), counts as blank. The second byte is read only after a 0x81, so never beyond the
// NUL.
int SjisIsBlankLine(const char* text)
{
    for (const char* p = text;;) {
        const unsigned char c = U(*p);
        if (c == 0 || c == '\r' || c == 0x1A)
            return 1;
        if (isSpaceOrTab(p))
            ++p;
        else if (c == 0x81 && U(p[1]) == 0x40)
            p += 2;
        else
            return 0;
    }
}

// Returns the first byte of the line end, or end when there is none. CR LF gives code 0x0D0A with
// length 2, LF CR gives 0x0A0D, and a pair cut off by end counts as its first byte alone. Other
// control bytes, such as tab, are passed over.
const char* SjisScanLineEnd(const char* start, const char* end, int* code, int* length)
{
    for (const char* p = start; p < end; ++p) {
        const unsigned char c = U(*p);
        // Trail bytes are 0x40 or higher, so a plain byte scan cannot take one for a control code.
        if (c >= 0x20)
            continue;
        if (c == '\r' || c == '\n') {
            const unsigned char other = c == '\r' ? '\n' : '\r';
            if (p + 1 < end && U(p[1]) == other) {
                *code = (c << 8) | other;
                *length = 2;
            } else {
                *code = c;
                *length = 1;
            }
            return p;
        }
        if (c == 0x1A || c == 0) {
            *code = c;
            *length = 1;
            return p;
        }
    }
    *code = kLineEndNone;
    *length = 0;
    return end;
}

const char* SjisFindChar(const char* text, const char* ch)
{
    if (ch[0] == '\0')
        return nullptr;
    const int width = SjisCharLen(ch);
    for (const char* p = text; *p != '\0';) {
        const int len = SjisCharLen(p);
        // Comparing the widths as well keeps a one-byte ch from matching half of a double-byte
        // character.
        if (len == width && p[0] == ch[0] && (width == 1 || p[1] == ch[1]))
            return p;
        p += len;
    }
    return nullptr;
}

const char* SjisFind(const char* text, int textLen, const char* pattern, int patternLen)
{
    if (textLen <= 0 || patternLen <= 0 || patternLen > textLen)
        return nullptr;
    // The last place where the pattern still fits; both lengths are explicit, so NUL bytes are
    // ordinary data here.
    const char* last = text + (textLen - patternLen);
    for (const char* p = text; p <= last; ++p) {
        if (*p == pattern[0] && std::memcmp(p + 1, pattern + 1, static_cast<size_t>(patternLen - 1)) == 0)
            return p;
        // Skips the trail byte. In 0x83 0x5C the second byte equals a backslash, and a search for
        // a backslash must not stop there.
        if (SjisIsLead(U(*p)))
            ++p;
    }
    return nullptr;
}

const char* SjisFindLast(const char* text, int startOffset, const char* pattern, int patternLen)
{
    if (text[0] == '\0' || patternLen <= 0 || startOffset < 0)
        return nullptr;
    const int textLen = static_cast<int>(std::strlen(text));
    if (startOffset > textLen - patternLen)
        startOffset = textLen - patternLen; // a match cannot run past the NUL
    for (const char* p = text + startOffset; p >= text; --p) {
        // Lead and trail ranges overlap, so stepping backwards cannot tell where characters begin.
        // The walk from the text's start settles it and comes last because it is the costly test.
        if (*p == pattern[0] && std::memcmp(p + 1, pattern + 1, static_cast<size_t>(patternLen - 1)) == 0 &&
            onBoundary(text, p))
            return p;
    }
    return nullptr;
}

const char* SjisFindAnyOf(const char* text, int length, const char* set)
{
    if (length <= 0 || set[0] == '\0')
        return nullptr;
    const char* end = text + length;
    for (const char* p = text; p < end; ++p) {
        // strchr would accept a NUL in the text as the set's terminator, hence the second
        // condition. The set is compared byte by byte, so it should hold one-byte characters.
        if (std::strchr(set, *p) != nullptr && *p != '\0')
            return p;
        if (SjisIsLead(U(*p)))
            ++p;
    }
    return nullptr;
}

const char* SjisFindLastAnyOf(const char* text, int startOffset, const char* set)
{
    if (text[0] == '\0' || set[0] == '\0' || startOffset < 0)
        return nullptr;
    const int textLen = static_cast<int>(std::strlen(text));
    // Keeps the start before the NUL, so the strchr below is never asked for byte 0.
    if (startOffset >= textLen)
        startOffset = textLen - 1;
    for (const char* p = text + startOffset; p >= text; --p)
        if (std::strchr(set, *p) != nullptr && onBoundary(text, p))
            return p;
    return nullptr;
}

// Gives the character that covers byte n - 1, even if n falls inside it. For the bytes 0x82 0xA0
// 'b', n = 1 and n = 2 both give 0x82A0 and n = 3 gives 'b'. The walk runs from the start to stay
// on boundaries.
unsigned SjisCharBefore(const char* text, int n)
{
    if (n <= 0)
        return 0;
    const char* target = text + n - 1;
    const char* p = text;
    for (;;) {
        if (*p == '\0') // n lies beyond the text
            return 0;
        const int len = SjisCharLen(p);
        if (p + len > target)
            return len == 2 ? (U(p[0]) << 8) | U(p[1]) : U(p[0]);
        p += len;
    }
}

// The result is never longer than the source, because one byte folds to one and two bytes fold to
// at most two. A buffer of the source's length plus one for the NUL is enough.
int SjisFoldCase(const char* source, char* out)
{
    char* o = out;
    for (const char* s = source; *s != '\0';) {
        int used = 0;
        const int n = foldOne(s, o, &used);
        // A lone lead byte at the end is dropped here, whereas foldChar keeps it.
        if (used == 0)
            break;
        o += n;
        s += used;
    }
    *o = '\0';
    return static_cast<int>(o - out);
}

// These four give 0 for a code without a row. A voiced kana's half-width result carries its mark
// in the high byte, as in 0xDEB6, and the reverse call expects that same form.
unsigned SjisKanaToHalf(unsigned code) { return lookupForward(KanaWidthTable, code); }
unsigned SjisKanaToFull(unsigned code) { return lookupBackward(KanaWidthTable, code); }
unsigned SjisAsciiToHalf(unsigned code) { return lookupForward(AsciiWidthTable, code); }
unsigned SjisAsciiToFull(unsigned code) { return lookupBackward(AsciiWidthTable, code); }

// The high word is the character's byte count and the low word its class: あ gives (2 << 16) |
// kClassHiragana. The result is 0 for a null pointer, for control bytes other than tab, and for
// bytes from 0xE0 up that form no pair.
unsigned SjisCharClass(const char* p)
{
    if (p == nullptr)
        return 0;
    const unsigned char c = U(p[0]);
    if (SjisIsLead(c) && SjisIsTrail(U(p[1]))) {
        const unsigned code = (c << 8) | U(p[1]);
        unsigned cls;
        // The order carries the meaning: each later test relies on the earlier ones having taken
        // their codes. The kana marks, the full-width space and 0x815B lie below 0x824F and would
        // otherwise end up as symbols.
        if (code >= 0x889F)
            cls = kClassKanji;
        else if ((code >= 0x8152 && code <= 0x8158) || code == 0x814A || code == 0x814B)
            cls = kClassKana;
        else if (code == 0x8140)
            cls = kClassSpace;
        else if (code == 0x815B)
            cls = kClassKatakana;
        else if (code < 0x824F)
            cls = kClassSymbol;
        else if (code <= 0x829A)
            cls = kClassWord;
        else if (code <= 0x82F1)
            cls = kClassHiragana;
        else if (code <= 0x8396)
            cls = kClassKatakana;
        else if (code <= 0x83D6)
            cls = kClassGreek;
        else if (code <= 0x8491)
            cls = kClassCyrillic;
        else
            cls = kClassSymbol;
        return (2u << 16) | cls;
    }
    unsigned cls;
    // Tab has to come before the control byte test, which would return 0 for it. A byte from 0x81
    // to 0x9F without a valid trail falls through to the symbol class.
    if (c == '\t')
        cls = kClassTab;
    else if (c < 0x20 || c >= 0xE0)
        return 0;
    else if (c == ' ' || c == 0xA0)
        cls = kClassSpace;
    else if (isWordByte(c))
        cls = kClassWord;
    else if (c <= 0x9F)
        cls = kClassSymbol;
    else if (c <= 0xA5)
        cls = kClassKanaPunct;
    else
        cls = kClassKatakana;
    return (1u << 16) | cls;
}

namespace tv::edit {

// Folds the needle, then records which bytes and byte pairs can begin a match, so that next can
// pass over most text without folding it. An empty needle builds no filters; findFirst and
// findLast turn it away before using them.
FoldedNeedle::FoldedNeedle(std::string_view needle) : text_(needle)
{
    char out[2];
    for (size_t i = 0; i < needle.size();) {
        const size_t length = tv::cp::charLengthAt(needle, i);
        folded_.append(out, static_cast<size_t>(foldChar(needle.data() + i, length, out)));
        i += length;
    }
    if (folded_.empty())
        return;
    const char first = folded_[0];
    for (unsigned b = 0; b < 256; ++b)
        singleStarts_[b] = singleFolds()[b] == first ? 1 : 0;
    for (unsigned lead = 0x81; lead <= 0x83; ++lead) {
        for (unsigned trail = 0; trail < 256; ++trail) {
            if (!SjisIsTrail(static_cast<unsigned char>(trail)))
                continue;
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            const int n = foldCached(pair, 2, out);
            // Bit 0 means a match can start at the first folded byte, bit 1 at the second. ガ folds
            // to 0xB6 0xDE, so a needle beginning with ﾞ sets bit 1. If the first folded byte is a
            // lead byte, the second is its trail and no start of its own.
            pairStarts_[lead - 0x81][trail] = static_cast<uint8_t>(
                (out[0] == first ? 1 : 0) | (n == 2 && !SjisIsLead(U(out[0])) && out[1] == first ? 2 : 0));
        }
    }
    // Builds a bitmap over all 65536 byte pairs, with bit number c * 256 + b for first byte b and
    // second byte c. The pair 0x41, 0x20 lands in byte 0x20 * 32 + 8 = 1032, bit 1. A set bit only
    // nominates a place; startsAt and matchEnd decide.
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned c = 0; c < 256; ++c) {
            const char pair[2] = {static_cast<char>(b), static_cast<char>(c)};
            if (startsAt(std::string_view(pair, 2), 0, tv::cp::charLengthAt(std::string_view(pair, 2), 0)) != 0)
                pairMayStart_[c * 32 + b / 8] |= static_cast<uint8_t>(1u << (b % 8));
        }
    }
}

// Returns the start bits for the character at a known boundary. A set bit promises agreement of
// one folded byte, and matchEnd must confirm the rest.
unsigned FoldedNeedle::startsAt(std::string_view text, size_t at, size_t length) const
{
    const unsigned char c = U(text[at]);
    if (length == 1)
        return singleStarts_[c];
    if (c <= 0x83) // folds by the tables
        return pairStarts_[c - 0x81][U(text[at + 1])];
    return c == U(folded_[0]) ? 1 : 0; // stays as it is
}

// Compares from the character at `at`, ignoring its first skip folded bytes, and returns the
// offset after the last character touched. The value 0 can mean failure because a real end is at
// least 1.
size_t FoldedNeedle::matchEnd(std::string_view text, size_t at, size_t skip) const
{
    size_t matched = 0;
    char out[2];
    while (at < text.size()) {
        const size_t length = tv::cp::charLengthAt(text, at);
        const auto n = static_cast<size_t>(foldCached(text.data() + at, length, out));
        for (size_t i = skip; i < n; ++i) {
            if (out[i] != folded_[matched])
                return 0;
            // The needle may run out in the middle of a folded character, and the match then takes
            // in the whole character: カ matches ガ and ends after it.
            if (++matched == folded_.size())
                return at + length;
        }
        skip = 0;
        at += length;
    }
    return 0;
}

// On entry `at` must be a character boundary. After a match it moves to the character following
// the match's first one, so overlapping matches are found too; without a match it becomes the text
// size. limit is the last byte offset at which a match may start.
std::optional<FoldedNeedle::Match> FoldedNeedle::next(std::string_view text, size_t& at, size_t limit) const
{
    const size_t size = text.size();
    if (at >= size) {
        at = size;
        return std::nullopt;
    }
    const size_t last = std::min(size - 1, limit); // the last byte a match may start on
    // a character boundary at or before every byte still to look at
    size_t known = at;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = at; i <= last;) {
        // Tests four places per round. Each test looks at two bytes, and i + 4 <= last keeps the
        // fourth pair inside the text.
        while (i + 4 <= last &&
               !(mayStart(bytes + i) || mayStart(bytes + i + 1) || mayStart(bytes + i + 2) || mayStart(bytes + i + 3)))
            i += 4;
        while (i < last && !mayStart(bytes + i))
            ++i;
        // The text's final byte has no successor to form a pair, so the one-byte filter answers
        // for it.
        if (i == last && !(i + 1 < size ? mayStart(bytes + i) : singleStarts_[bytes[i]] != 0))
            break;
        // A byte that is no lead byte ends a character: step from the last one before i (or from
        // the last known boundary) to see whether i starts one.
        size_t start = i;
        // Bytes in the lead range may be leads or trails, so the search backs over their run and
        // then walks forward. With 'a' 0x83 0x5C and i = 2 it backs to 1, steps two bytes to 3 and
        // so finds that i is a trail byte.
        while (start > known && SjisIsLead(U(text[start - 1])))
            --start;
        while (start < i)
            start += tv::cp::charLengthAt(text, start);
        known = start;
        if (start > i) { // i is a trail byte
            i = start;
            continue;
        }
        const size_t length = tv::cp::charLengthAt(text, i);
        // a match from the second folded byte starts inside the character
        const unsigned starts = startsAt(text, i, length) & (i < limit ? 3u : 1u);
        for (size_t skip = 0; skip < 2; ++skip) {
            if ((starts & (1u << skip)) == 0)
                continue;
            if (const size_t end = matchEnd(text, i, skip)) {
                at = i + length;
                return Match{i, end};
            }
        }
        // The filter hit did not lead to a match, so the search resumes at the next character,
        // which is now a known boundary.
        i += length;
        known = i;
    }
    at = size;
    return std::nullopt;
}

std::optional<FoldedNeedle::Match> FoldedNeedle::findFirst(std::string_view text, size_t from) const
{
    if (folded_.empty())
        return std::nullopt;
    // from is a by-value copy, so the position that next writes back is lost on purpose.
    return next(text, from, SIZE_MAX);
}

std::optional<FoldedNeedle::Match> FoldedNeedle::findLast(std::string_view text, size_t limit) const
{
    if (folded_.empty())
        return std::nullopt;
    std::optional<Match> found;
    size_t at = 0;
    // Goes forward from the start and keeps the latest hit, because character boundaries cannot be
    // told from behind. The loop ends since next moves `at` on with each match.
    while (const auto m = next(text, at, limit))
        found = m;
    return found;
}

} // namespace tv::edit
