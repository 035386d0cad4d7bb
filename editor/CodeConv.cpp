#include "editor/CodeConv.h"

#include "editor/SjisJis.h"
#include "editor/SjisText.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/CodePageInternal.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned U(char c) { return static_cast<unsigned char>(c); }

constexpr char kEsc = 0x1B;
constexpr char kToTwoByte[] = {kEsc, '$', 'B'};
constexpr char kToOneByte[] = {kEsc, '(', 'B'};

constexpr std::string_view kUtf7Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/-";

bool isLineEnd(unsigned c) { return c == '\r' || c == '\n'; }

void appendCode(std::string& out, unsigned code)
{
    out += static_cast<char>((code >> 8) & 0xFF);
    out += static_cast<char>(code & 0xFF);
}

// The valid double-byte character at i, or 0.
unsigned doubleByteAt(std::string_view s, std::size_t i)
{
    if (i + 1 < s.size() && SjisIsLead(U(s[i])) && SjisIsTrail(U(s[i + 1])))
        return (U(s[i]) << 8) | U(s[i + 1]);
    return 0;
}

// The JIS X 0208 code of a valid double-byte character. JIS has no rows for the IBM extension
// (leads 0xFA-0xFC): such a character is written as its twin in the JIS rows when it has one.
unsigned jisCodeOf(unsigned sjisCode)
{
    if (sjisCode >= 0xFA00) {
        if (const unsigned twin = tv::cp::detail::jisRowsTwin(sjisCode); twin != tv::cp::detail::kNoCode)
            sjisCode = twin;
    }
    return SjisToJis(sjisCode);
}

// The full-width character for the half-width katakana at i (with a following voicing mark when the
// pair has one) and the number of bytes it uses; 0 when the byte has no full-width form.
unsigned widenKanaAt(std::string_view s, std::size_t i, std::size_t& used)
{
    if (i + 1 < s.size() && (U(s[i + 1]) == 0xDE || U(s[i + 1]) == 0xDF)) {
        if (const unsigned full = SjisKanaToFull(U(s[i]) | (U(s[i + 1]) << 8))) {
            used = 2;
            return full;
        }
    }
    used = 1;
    return SjisKanaToFull(U(s[i]));
}

int base64Value(unsigned c)
{
    const std::size_t pos = kUtf7Alphabet.find(static_cast<char>(c));
    return pos < 64 ? static_cast<int>(pos) : -1;
}

std::u16string unitsOfUtf16Le(std::string_view bytes)
{
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(U(bytes[2 * i]) | (U(bytes[2 * i + 1]) << 8));
    return units;
}

} // namespace

int HasUtf16Bom(const char* buffer, std::size_t length)
{
    return length > 1 && U(buffer[0]) == 0xFF && U(buffer[1]) == 0xFE ? 1 : 0;
}

int HasUtf8Bom(const char* buffer, std::size_t length)
{
    return length > 2 && U(buffer[0]) == 0xEF && U(buffer[1]) == 0xBB && U(buffer[2]) == 0xBF ? 1 : 0;
}

int ConvertToSjis(int& codeType, char*& buffer, std::size_t& length)
{
    if (codeType == VELCODE_AUTO)
        codeType = HasUtf16Bom(buffer, length) ? VELCODE_UTF16LE : VELCODE_SJIS;
    if (codeType == VELCODE_SJIS || buffer == nullptr || length == 0)
        return 0;

    std::string_view in(buffer, length);
    std::string out;
    int bom = 0;
    switch (codeType) {
    case VELCODE_JIS:
        JisToSjisText(in, out);
        break;
    case VELCODE_EUC:
        EucToSjisText(in, out);
        break;
    case VELCODE_UTF16LE:
        if (HasUtf16Bom(buffer, length)) {
            bom = 1;
            in.remove_prefix(2);
        }
        out = tv::cp::fromUtf16(unitsOfUtf16Le(in));
        break;
    default: {
        std::u16string units;
        if (codeType == VELCODE_UTF8) {
            if (HasUtf8Bom(buffer, length)) {
                bom = 1;
                in.remove_prefix(3);
            }
            Utf8ToUcs2(in, units);
        } else {
            Utf7ToUcs2(in, units);
        }
        out = tv::cp::fromUtf16(units);
        break;
    }
    }

    // Nothing decoded: the file's own bytes are read as Shift-JIS, unless all it held was a
    // byte-order mark.
    if (out.empty() && !bom)
        return bom;
    char* converted = static_cast<char*>(std::malloc(out.size() + 4));
    if (converted == nullptr)
        return bom;
    std::memcpy(converted, out.data(), out.size());
    std::memset(converted + out.size(), 0, 4);
    std::free(buffer);
    buffer = converted;
    length = out.size();
    return bom;
}

void JisToSjisText(std::string_view jis, std::string& out)
{
    bool twoByte = false;
    bool kana = false;
    std::size_t i = 0;
    while (i < jis.size()) {
        const unsigned c = U(jis[i]);
        if (c == U(kEsc)) {
            if (i + 2 < jis.size()) {
                const unsigned a = U(jis[i + 1]);
                const unsigned b = U(jis[i + 2]);
                if (a == '$' && (b == 'B' || b == 'D' || b == '@')) {
                    twoByte = true;
                    i += 3;
                    continue;
                }
                if (a == '(' && (b == 'B' || b == 'J' || b == 'I')) {
                    twoByte = false;
                    kana = b == 'I';
                    i += 3;
                    continue;
                }
            }
            twoByte = false;
            out += jis[i++];
            continue;
        }
        if (isLineEnd(c)) {
            // A line end is never part of a character: it ends two-byte and katakana mode.
            twoByte = false;
            kana = false;
            out += jis[i++];
            continue;
        }
        if (twoByte) {
            if (i + 1 >= jis.size() || isLineEnd(U(jis[i + 1])) || U(jis[i + 1]) == U(kEsc)) {
                ++i; // half a character: dropped
                continue;
            }
            appendCode(out, JisToSjis((c << 8) | U(jis[i + 1])));
            i += 2;
        } else if (kana && c >= 0x21 && c <= 0x5F) {
            out += static_cast<char>(c + 0x80);
            ++i;
        } else {
            out += jis[i++];
        }
    }
}

void EucToSjisText(std::string_view euc, std::string& out)
{
    std::size_t i = 0;
    while (i < euc.size()) {
        const unsigned c = U(euc[i]);
        if (c < 0x80) {
            out += euc[i++];
            continue;
        }
        // The bytes of a character are all 0x80 or above; a character cut short by a lone or
        // ASCII byte is dropped, and that byte is read on its own.
        const std::size_t need = c == 0x8F ? 3 : 2;
        std::size_t have = 1;
        while (have < need && i + have < euc.size() && U(euc[i + have]) >= 0x80)
            ++have;
        if (have < need) {
            i += have;
            continue;
        }
        if (c == 0x8E)
            out += euc[i + 1];
        else if (c == 0x8F)
            out += tv::cp::eucToCp932(euc.substr(i, 3));
        else
            appendCode(out, JisToSjis(((c & 0x7F) << 8) | (U(euc[i + 1]) & 0x7F)));
        i += need;
    }
}

void Utf8ToUcs2(std::string_view utf8, std::u16string& out)
{
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Four-byte forms (outside the 16-bit range) become a surrogate pair, so that the code
        // page conversion sees the real character and not a 16-bit one made of its low bits.
        const unsigned b0 = U(utf8[i]);
        if (b0 >= 0xF0 && b0 <= 0xF4 && i + 3 < utf8.size() && (U(utf8[i + 1]) & 0xC0) == 0x80
            && (U(utf8[i + 2]) & 0xC0) == 0x80 && (U(utf8[i + 3]) & 0xC0) == 0x80) {
            const unsigned cp = ((b0 & 0x07) << 18) | ((U(utf8[i + 1]) & 0x3F) << 12)
                                | ((U(utf8[i + 2]) & 0x3F) << 6) | (U(utf8[i + 3]) & 0x3F);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                i += 4;
                continue;
            }
        }
        // The decoder reads up to three bytes: near the end it works on a NUL-padded copy.
        char tail[4] = {};
        const char* p = utf8.data() + i;
        if (utf8.size() - i < 3) {
            std::memcpy(tail, p, utf8.size() - i);
            p = tail;
        }
        char16_t code = 0;
        const int used = Utf8DecodeChar(p, &code);
        if (used == 0) {
            ++i;
            continue;
        }
        out += code;
        i += static_cast<std::size_t>(used);
    }
}

void Utf7ToUcs2(std::string_view utf7, std::u16string& out)
{
    std::size_t i = 0;
    while (i < utf7.size()) {
        const unsigned c = U(utf7[i]);
        if (c != '+') {
            out += static_cast<char16_t>(c);
            ++i;
            continue;
        }
        if (i + 1 < utf7.size() && utf7[i + 1] == '-') {
            out += u'+';
            i += 2;
            continue;
        }
        ++i;
        unsigned bits = 0;
        int bitCount = 0;
        int value;
        while (i < utf7.size() && (value = base64Value(U(utf7[i]))) >= 0) {
            bits = ((bits << 6) | static_cast<unsigned>(value)) & 0x3FFFFF;
            bitCount += 6;
            if (bitCount >= 16) {
                bitCount -= 16;
                out += static_cast<char16_t>((bits >> bitCount) & 0xFFFF);
            }
            ++i;
        }
        const unsigned rest = bits & ((1u << bitCount) - 1);
        if (rest != 0)
            out += static_cast<char16_t>(rest << (16 - bitCount));
        if (i < utf7.size() && utf7[i] == '-')
            ++i;
    }
}

int SjisToJisText(std::string_view sjis, std::string& out)
{
    bool twoByte = false;
    auto writeCode = [&](unsigned sjisCode) {
        if (!twoByte)
            out.append(kToTwoByte, 3);
        twoByte = true;
        appendCode(out, jisCodeOf(sjisCode));
    };
    auto writeByte = [&](char b) {
        if (twoByte)
            out.append(kToOneByte, 3);
        twoByte = false;
        out += b;
    };
    std::size_t i = 0;
    while (i < sjis.size()) {
        const unsigned c = U(sjis[i]);
        if (const unsigned code = doubleByteAt(sjis, i)) {
            writeCode(code);
            i += 2;
        } else if (c < 0xA0) {
            writeByte(sjis[i++]);
        } else {
            std::size_t used = 1;
            if (const unsigned full = widenKanaAt(sjis, i, used))
                writeCode(full);
            else
                writeByte(' ');
            i += used;
        }
    }
    if (!twoByte)
        return 0;
    out.append(kToOneByte, 3);
    return 1;
}

void SjisToEucText(std::string_view sjis, std::string& out)
{
    std::size_t i = 0;
    while (i < sjis.size()) {
        const unsigned c = U(sjis[i]);
        if (const unsigned code = doubleByteAt(sjis, i)) {
            appendCode(out, jisCodeOf(code) | 0x8080);
            i += 2;
        } else if (c < 0xA0) {
            out += sjis[i++];
        } else {
            std::size_t used = 1;
            if (const unsigned full = widenKanaAt(sjis, i, used))
                appendCode(out, SjisToJis(full) | 0x8080);
            else
                out += ' ';
            i += used;
        }
    }
}

void Ucs2ToUtf8(std::u16string_view units, std::string& out)
{
    char bytes[3];
    for (const char16_t& unit : units)
        out.append(bytes, static_cast<std::size_t>(Utf8EncodeChar(&unit, bytes)));
}

void Ucs2ToUtf7(std::u16string_view units, std::string& out)
{
    bool inRun = false;
    unsigned bits = 0;
    int bitCount = 0;
    auto flush = [&] {
        if (bitCount > 0)
            out += kUtf7Alphabet[(bits << (6 - bitCount)) & 0x3F];
        bits = 0;
        bitCount = 0;
    };
    for (const char16_t unit : units) {
        if (unit <= 0x7F) {
            const char c = static_cast<char>(unit);
            if (inRun) {
                flush();
                if (kUtf7Alphabet.find(c) != std::string_view::npos)
                    out += '-';
                inRun = false;
            }
            out += c;
            if (c == '+')
                out += '-';
            continue;
        }
        if (!inRun) {
            out += '+';
            inRun = true;
        }
        bits = ((bits << 16) | unit) & 0x3FFFFF;
        bitCount += 16;
        while (bitCount >= 6) {
            bitCount -= 6;
            out += kUtf7Alphabet[(bits >> bitCount) & 0x3F];
        }
    }
    if (inRun) {
        flush();
        out += '-';
    }
}
