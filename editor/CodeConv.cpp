#include "editor/CodeConv.h"

#include "editor/SjisJis.h"
#include "platform/codepage/CodePage.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr unsigned U(char c) { return static_cast<unsigned char>(c); }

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

void JisToSjisText(std::string_view jis, std::string& out) { out += tv::cp::jisToCp932(jis); }

void EucToSjisText(std::string_view euc, std::string& out) { out += tv::cp::eucToCp932(euc); }

void Utf8ToUcs2(std::string_view utf8, std::u16string& out)
{
    std::size_t i = 0;
    while (i < utf8.size()) {
        // Four-byte forms (outside the 16-bit range) become a surrogate pair, so that the code
        // page conversion sees the real character and not a 16-bit one made of its low bits.
        const unsigned b0 = U(utf8[i]);
        if (b0 >= 0xF0 && b0 <= 0xF4 && i + 3 < utf8.size() && (U(utf8[i + 1]) & 0xC0) == 0x80 &&
            (U(utf8[i + 2]) & 0xC0) == 0x80 && (U(utf8[i + 3]) & 0xC0) == 0x80) {
            const unsigned cp = ((b0 & 0x07) << 18) | ((U(utf8[i + 1]) & 0x3F) << 12) | ((U(utf8[i + 2]) & 0x3F) << 6) |
                                (U(utf8[i + 3]) & 0x3F);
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

void Utf7ToUcs2(std::string_view utf7, std::u16string& out) { out += tv::cp::utf7ToUtf16(utf7); }

int SjisToJisText(std::string_view sjis, std::string& out)
{
    // The converter always ends in one-byte mode; the closing escape is the only way its output can
    // end in ESC ( B, since an ESC of the text itself is written as the unmappable mark.
    const std::string jis = tv::cp::cp932ToJis(sjis);
    out += jis;
    return jis.ends_with("\x1B(B") ? 1 : 0;
}

void SjisToEucText(std::string_view sjis, std::string& out) { out += tv::cp::cp932ToEuc(sjis); }

void Ucs2ToUtf8(std::u16string_view units, std::string& out)
{
    char bytes[3];
    for (const char16_t& unit : units)
        out.append(bytes, static_cast<std::size_t>(Utf8EncodeChar(&unit, bytes)));
}

void Ucs2ToUtf7(std::u16string_view units, std::string& out)
{
    out += tv::cp::utf16ToUtf7(units, tv::cp::Utf7Direct::AllAscii);
}
