// Conversion by MIME charset name.

#include "platform/codepage/CodePage.h"
#include "platform/codepage/CodePageInternal.h"

#include <cctype>

namespace tv::cp {

using namespace detail;

namespace {

// The first six families have their own handling here; Other goes through iconv. Jis and Ascii are
// decoded alike and differ only in encoding.
enum class Family { Jis, ShiftJis, Euc, Utf8, Utf7, Ascii, Other };

// Quotes and white space go and letters become lower case, so "Shift_JIS" written with its quotes
// matches the plain label.
std::string normalise(std::string_view name)
{
    std::string n;
    for (char c : name)
        if (c != '"' && c != '\'' && !std::isspace(static_cast<unsigned char>(c)))
            n.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return n;
}

Family familyOf(const std::string& n)
{
    struct Label {
        std::string_view name;
        Family family;
    };
    // The match is exact, so the name must be normalised first. A name that is not listed, such as
    // "iso-8859-1", goes to Other.
    static constexpr Label kLabels[] = {
        {"iso-2022-jp", Family::Jis},
        {"iso-2022-jp-1", Family::Jis},
        {"csiso2022jp", Family::Jis},
        {"jis", Family::Jis},
        {"shift_jis", Family::ShiftJis},
        {"shift-jis", Family::ShiftJis},
        {"sjis", Family::ShiftJis},
        {"x-sjis", Family::ShiftJis},
        {"cp932", Family::ShiftJis},
        {"windows-31j", Family::ShiftJis},
        {"ms932", Family::ShiftJis},
        {"ms_kanji", Family::ShiftJis},
        {"csshiftjis", Family::ShiftJis},
        {"cswindows31j", Family::ShiftJis},
        {"euc-jp", Family::Euc},
        {"x-euc-jp", Family::Euc},
        {"eucjp", Family::Euc},
        {"cseucpkdfmtjapanese", Family::Euc},
        {"utf-8", Family::Utf8},
        {"utf8", Family::Utf8},
        {"utf-7", Family::Utf7},
        {"utf7", Family::Utf7},
        {"us-ascii", Family::Ascii},
        {"ascii", Family::Ascii},
        {"", Family::Ascii},
    };
    for (const Label& l : kLabels)
        if (n == l.name)
            return l.family;
    return Family::Other;
}

// Bytes of a fixed-width encoding skipped together when one cannot be read.
size_t unitSizeOf(const std::string& n)
{
    // Skipping less than a whole unit would put all later units out of step. "utf-32le" gives 4,
    // "utf-16le" gives 2 and "koi8-r" gives 1.
    if (n.find("32") != std::string::npos || n.find("ucs-4") != std::string::npos)
        return 4;
    if (n.find("16") != std::string::npos || n.find("ucs-2") != std::string::npos)
        return 2;
    return 1;
}

std::string asciiOnly(std::string_view cp932)
{
    std::string out;
    out.reserve(cp932.size());
    for (size_t i = 0; i < cp932.size();) {
        // Reading by characters turns a two-byte character into one substitute, so 'A' 0x82 0xA0
        // 'B' becomes three bytes.
        const unsigned code = readCode(cp932, i);
        out.push_back(code < 0x80 ? static_cast<char>(code) : kUnmappable);
    }
    return out;
}

} // namespace

std::string decodeToCp932(std::string_view charset, std::string_view bytes)
{
    const std::string n = normalise(charset);
    switch (familyOf(n)) {
    case Family::Jis:
    case Family::Ascii:
        // ISO-2022-JP starts out in ASCII, so text labelled ASCII can take the same decoder.
        return jisToCp932(bytes);
    case Family::ShiftJis:
        // The bytes are already in the target code page and are returned unchecked, so invalid
        // pairs stay in the text.
        return std::string(bytes);
    case Family::Euc:
        return eucToCp932(bytes);
    case Family::Utf8:
        return fromUtf8(bytes);
    case Family::Utf7:
        return fromUtf16(utf7ToUtf16(bytes));
    case Family::Other:
        break;
    }
    // The way leads over UTF-32 and encodeChar, not straight to iconv's CP932, so that the
    // compatibility forms of the tables apply here too. The substitute is U+FFFD in little-endian
    // bytes, which then becomes kUnmappable. A charset iconv does not know is read as JIS.
    std::string utf32;
    if (!iconvConvert("UTF-32LE", n.c_str(), bytes, std::string_view("\xFD\xFF\0\0", 4), unitSizeOf(n), utf32))
        return jisToCp932(bytes);
    std::string out;
    out.reserve(utf32.size() / 2);
    for (size_t i = 0; i + 4 <= utf32.size(); i += 4) {
        const auto* p = reinterpret_cast<const unsigned char*>(utf32.data() + i);
        // Joins the bytes low first, whatever the byte order of the machine: 42 30 00 00 gives
        // U+3042.
        const char32_t c = p[0] | p[1] << 8 | p[2] << 16 | static_cast<char32_t>(p[3]) << 24;
        const unsigned code = encodeChar(c);
        if (code == kNoCode)
            out.push_back(kUnmappable);
        else
            appendCode(out, code);
    }
    return out;
}

std::string encodeFromCp932(std::string_view charset, std::string_view cp932)
{
    const std::string n = normalise(charset);
    switch (familyOf(n)) {
    case Family::Jis:
        return cp932ToJis(cp932);
    case Family::ShiftJis:
        return std::string(cp932);
    case Family::Euc:
        return cp932ToEuc(cp932);
    case Family::Utf8:
        return toUtf8(cp932);
    case Family::Utf7:
        return utf16ToUtf7(toUtf16(cp932));
    // Unlike in decoding, JIS cannot stand in here: its escape sequences would end up in text
    // labelled ASCII.
    case Family::Ascii:
        return asciiOnly(cp932);
    case Family::Other:
        break;
    }
    std::string utf32;
    // Code page 932 has no characters beyond the BMP, so each UTF-16 unit is a whole character and
    // needs only two zero bytes to become UTF-32LE.
    for (char16_t u : toUtf16(cp932)) {
        const char bytes[4] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8), 0, 0};
        utf32.append(bytes, 4);
    }
    std::string out;
    // The input unit is four bytes, so a character the target lacks is skipped as a whole. When
    // iconv does not know the target, the text is cut down to ASCII.
    if (!iconvConvert(n.c_str(), "UTF-32LE", utf32, std::string_view(&kUnmappable, 1), 4, out))
        return asciiOnly(cp932);
    return out;
}

} // namespace tv::cp
