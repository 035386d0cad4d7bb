/*
 * Converts text between code page 932, UTF-8 and UTF-16 through one set of tables, built from
 * iconv at the first use and then corrected to the Windows mapping. Decoding takes a code from the
 * bytes with readCode and looks up its character; encoding reads a Unicode character and looks up
 * its code with encodeChar. What cannot be converted becomes kReplacement on the Unicode side and
 * kUnmappable on the code page side, so bad input does not stop a conversion. iconvConvert is a
 * separate road for other charsets and does not use the tables.
 */
#include "platform/codepage/CodePage.h"
#include "platform/codepage/CodePageInternal.h"

#include <QStringDecoder>

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace tv::cp {

namespace detail {

namespace {

// Characters that other sources map otherwise: each code page 932 code decodes to the Windows
// character, and every listed Unicode form encodes to that code.
struct CompatEntry {
    // A code below 0x100 is a single byte; a larger one holds the lead byte in its high half.
    unsigned code;
    char16_t windows;
    // These forms are only encoded, and a zero marks an unused place. U+301C becomes 0x8160, which
    // decodes to U+FF5E, so a round trip changes the character.
    char16_t others[2];
};
constexpr CompatEntry kCompat[] = {
    {0x8160, u'\uFF5E', {u'\u301C', 0}}, // FULLWIDTH TILDE / WAVE DASH
    {0x8161, u'\u2225', {u'\u2016', 0}}, // PARALLEL TO / DOUBLE VERTICAL LINE
    {0x817C, u'\uFF0D', {u'\u2212', 0}}, // FULLWIDTH HYPHEN-MINUS / MINUS SIGN
    {0x8191, u'\uFFE0', {u'\u00A2', 0}}, // cent
    {0x8192, u'\uFFE1', {u'\u00A3', 0}}, // pound
    {0x81CA, u'\uFFE2', {u'\u00AC', 0}}, // not
    {0x815C, u'\u2015', {u'\u2014', 0}}, // HORIZONTAL BAR / EM DASH
    {0x5C, u'\\', {u'\u00A5', 0}},       // best fit: yen sign
    {0x7E, u'~', {u'\u203E', 0}},        // best fit: overline
};

constexpr unsigned kDoubleBase = 0x8100;
// The pairs lie flat by code, so 0x8160 is found at index 0x60. Codes without a valid lead or
// trail byte keep their place and stay kReplacement.
constexpr size_t kDoubleSize = 0xFD00 - kDoubleBase;

// The constructor's steps build on each other: the decoding tables are loaded and corrected, the
// encoding table is derived from them, and the twins come last. Nothing changes the tables
// afterwards.
struct Tables {
    std::array<char16_t, 0x100> single{};
    std::vector<char16_t> doubles = std::vector<char16_t>(kDoubleSize, kReplacement);
    std::vector<uint16_t> encode = std::vector<uint16_t>(0x10000, kNoCode);
    // Indexed by the code minus 0xFA00; kNoCode where the character has no other place.
    std::vector<uint16_t> twin = std::vector<uint16_t>(0xFD00 - 0xFA00, kNoCode);

    Tables()
    {
        single.fill(kReplacement);
        iconv_t cd = ::iconv_open("UTF-32LE", "CP932");
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            load(cd);
            ::iconv_close(cd);
        } else {
            // Without iconv's CP932 only ASCII and the characters of kCompat can be converted.
            for (unsigned b = 0; b < 0x80; ++b)
                single[b] = static_cast<char16_t>(b);
        }
        // This has to come before the encoding pass, which reads the characters back through
        // decodeCode.
        for (const CompatEntry& e : kCompat) {
            if (e.code < 0x100)
                single[e.code] = e.windows;
            else
                doubles[e.code - kDoubleBase] = e.windows;
        }
        // Encoding: the first code of each character in the Windows order (JIS X 0208 and NEC row 13
        // in code order, the IBM extension, then the NEC-selected rows).
        auto firstCodes = [&](auto&& take) {
            for (unsigned b = 0; b < 0x100; ++b)
                take(b);
            // Rows 0xED and 0xEE wait until last, so a character that is also in rows 0xFA to 0xFC
            // gets its code there: U+7E8A is at 0xED40 and 0xFA5C and encodes to 0xFA5C.
            for (unsigned code = kDoubleBase; code < 0xFD00; ++code)
                if ((code >> 8) != 0xED && (code >> 8) != 0xEE)
                    take(code);
            for (unsigned code = 0xED00; code < 0xEF00; ++code)
                take(code);
        };
        firstCodes([&](unsigned code) {
            const char16_t c = decodeCode(code);
            // The first code to claim a character keeps it; later duplicates only decode.
            if (c != kReplacement && encode[c] == kNoCode)
                encode[c] = static_cast<uint16_t>(code);
        });
        // Runs after the first-code pass and overwrites it, so these codes win for both the
        // Windows character and its other forms.
        for (const CompatEntry& e : kCompat) {
            encode[e.windows] = static_cast<uint16_t>(e.code);
            for (char16_t o : e.others)
                if (o != 0)
                    encode[o] = static_cast<uint16_t>(e.code);
        }
        // IBM extension codes -> the same character in rows a 7-bit JIS code can reach.
        std::vector<uint16_t> jisFirst(0x10000, kNoCode);
        firstCodes([&](unsigned code) {
            // Single bytes and codes from 0xF000 up are left out, as the 94 rows of a 7-bit JIS
            // code end at lead byte 0xEF. For 0xFA5C the twin found is therefore 0xED40.
            if (code < 0x100 || code >= 0xF000)
                return;
            const char16_t c = decodeCode(code);
            if (c != kReplacement && jisFirst[c] == kNoCode)
                jisFirst[c] = static_cast<uint16_t>(code);
        });
        for (unsigned code = 0xFA00; code < 0xFD00; ++code) {
            const char16_t c = decodeCode(code);
            if (c != kReplacement)
                twin[code - 0xFA00] = jisFirst[c];
        }
    }

    void load(iconv_t cd)
    {
        auto one = [&](const char* bytes, size_t len) -> char16_t {
            // Room for two characters, so that a code which gives more than one shows up in the
            // space left and is turned down.
            char32_t out[2];
            char* src = const_cast<char*>(bytes);
            char* dst = reinterpret_cast<char*>(out);
            size_t srcLeft = len;
            size_t dstLeft = sizeof out;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
            // Accepts a code only if all its bytes were used and exactly one BMP character came
            // out; anything else counts as unmapped.
            if (::iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) || srcLeft != 0 ||
                dstLeft != sizeof out - sizeof(char32_t) || out[0] >= 0x10000 || out[0] == kReplacement)
                return kReplacement;
            return static_cast<char16_t>(out[0]);
        };
        for (unsigned b = 0; b < 0x100; ++b) {
            // A lead byte means nothing alone, so its place in the single table keeps
            // kReplacement.
            if (isLeadByte(static_cast<unsigned char>(b)))
                continue;
            const char c = static_cast<char>(b);
            single[b] = one(&c, 1);
        }
        for (unsigned code = kDoubleBase; code < 0xFD00; ++code) {
            const auto lead = static_cast<unsigned char>(code >> 8);
            const auto trail = static_cast<unsigned char>(code & 0xFF);
            if (!isLeadByte(lead) || !isTrailByte(trail))
                continue;
            const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            doubles[code - kDoubleBase] = one(pair, 2);
        }
    }

    char16_t decodeCode(unsigned code) const
    {
        if (code < 0x100)
            return single[code];
        if (code >= kDoubleBase && code < 0xFD00)
            return doubles[code - kDoubleBase];
        return kReplacement;
    }
};

const Tables& tables()
{
    // Built at the first call and shared by all later ones; the language makes this initialisation
    // run once even with several threads.
    static const Tables t;
    return t;
}

} // namespace

char16_t decodeCode(unsigned code) { return tables().decodeCode(code); }

// The range test also guards the index, since the table ends at U+FFFF.
unsigned encodeChar(char32_t c) { return c < 0x10000 ? tables().encode[c] : kNoCode; }

unsigned jisRowsTwin(unsigned code) { return code >= 0xFA00 && code < 0xFD00 ? tables().twin[code - 0xFA00] : kNoCode; }

// Needs i below the size and moves it on by at least one byte, so callers' loops end. A lead byte
// without a valid trail is consumed alone: in 0x82 0x0A the first byte gives kNoCode and the line
// feed is still read next. A well-formed pair is returned even when no character is assigned to
// it.
unsigned readCode(std::string_view s, size_t& i)
{
    const auto b = static_cast<unsigned char>(s[i++]);
    if (isLeadByte(b)) {
        if (i < s.size() && isTrailByte(static_cast<unsigned char>(s[i])))
            return static_cast<unsigned>(b) << 8 | static_cast<unsigned char>(s[i++]);
        return kNoCode;
    }
    return decodeCode(b) == kReplacement ? kNoCode : b;
}

// A byte that breaks a sequence is not consumed but starts the next character: E3 81 41 gives
// kBadUtf8 once and then 'A'. The valid E3 81 82 gives U+3042. The index must be below the size on
// entry.
char32_t readUtf8(std::string_view s, size_t& i)
{
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80)
        return b;
    size_t more;
    char32_t c;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    // C0 and C1 could only begin overlong forms, so they fall through to the last branch, together
    // with stray continuation bytes.
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1;
        c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2;
        c = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0; // no overlong forms
        else if (b == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3;
        c = b & 0x07;
        if (b == 0xF0)
            lo = 0x90;
        else if (b == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        return kBadUtf8;
    }
    for (size_t k = 0; k < more; ++k) {
        if (i >= s.size())
            return kBadUtf8;
        const auto t = static_cast<unsigned char>(s[i]);
        if (t < lo || t > hi)
            return kBadUtf8;
        // The narrowed range holds for the first continuation byte only.
        lo = 0x80;
        hi = 0xBF;
        c = c << 6 | (t & 0x3F);
        ++i;
    }
    return c;
}

// Writes the shortest form, so U+3042 becomes E3 81 82. The value is not checked, so surrogates
// and values above U+10FFFF are the caller's concern.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Returns false only when iconv does not offer the conversion, and leaves the output alone then.
// Bad input does not fail: each bad unit is replaced by the substitute, which is copied as it is
// and so must already be in the target encoding.
bool iconvConvert(const char* to, const char* from, std::string_view in, std::string_view substitute, size_t unitSize,
                  std::string& out)
{
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.assign(in.size() * 2 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;
    // Growing can move the buffer, which is why the write position is kept as an offset and the
    // pointer is taken anew for each call.
    auto grow = [&](size_t need) {
        if (out.size() - used < need)
            out.resize(out.size() * 2 + need);
    };
    while (srcLeft > 0) {
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        const size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // Saved at once, before another call can change errno.
        const int err = errno;
        used = static_cast<size_t>(dst - out.data());
        if (r != static_cast<size_t>(-1))
            break;
        // The source pointer already stands behind what was converted, so the loop goes on from
        // there with more room.
        if (err == E2BIG) {
            grow(64);
            continue;
        }
        // An input unit that cannot be read (or is cut at the end) or converted.
        const size_t skip = std::min(std::max<size_t>(unitSize, 1), srcLeft);
        // The skip is at least one byte, so the loop always advances, and no more than what is
        // left: a two-byte unit cut to one byte at the end skips one.
        src += skip;
        srcLeft -= skip;
        grow(substitute.size());
        out.replace(used, substitute.size(), substitute);
        used += substitute.size();
    }
    // The closing shift sequence of a stateful target.
    while (true) {
        // ISO-2022-JP, for example, must return to ASCII at the end with an escape sequence. Too
        // little room leads to another try.
        grow(64);
        char* dst = out.data() + used;
        size_t dstLeft = out.size() - used;
        const size_t r = ::iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        used = static_cast<size_t>(dst - out.data());
        if (r != static_cast<size_t>(-1) || errno != E2BIG)
            break;
    }
    out.resize(used);
    ::iconv_close(cd);
    return true;
}

} // namespace detail

using namespace detail;

std::string toUtf8(std::string_view cp932)
{
    std::string out;
    out.reserve(cp932.size() * 3 / 2);
    for (size_t i = 0; i < cp932.size();) {
        const unsigned code = readCode(cp932, i);
        // An unassigned pair also decodes to kReplacement, so each code read leaves one character
        // in the result.
        appendUtf8(out, code == kNoCode ? kReplacement : decodeCode(code));
    }
    return out;
}

bool isValidPair(unsigned char lead, unsigned char trail)
{
    if (!isLeadByte(lead) || trail < 0x40 || trail == 0x7F || trail > 0xFC)
        return false;
    const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    const std::u16string text = toUtf16(std::string_view(pair, 2));
    // A proper pair such as 0x82 0xA0 decodes to exactly one character; a well-formed but
    // unassigned one gives kReplacement and is turned down.
    return text.size() == 1 && text[0] != kReplacement;
}

// Clearing at each separator leaves only what follows the last one: "dir/a\tb.txt" with a tab
// gives "ab.txt". A 0x5C inside a valid pair is no separator. A lead byte without a valid partner
// is dropped, and the byte after it is judged by itself.
std::string nameCharacters(std::string_view cp932)
{
    std::string name;
    for (size_t i = 0; i < cp932.size(); ++i) {
        const auto c = static_cast<unsigned char>(cp932[i]);
        if (i + 1 < cp932.size() && isValidPair(c, static_cast<unsigned char>(cp932[i + 1]))) {
            name.append(cp932.substr(i, 2));
            ++i;
        } else if (c == '/' || c == '\\') {
            name.clear();
        } else if (c >= 0x20 && c != 0x7F && !isLeadByte(c)) {
            name.push_back(static_cast<char>(c));
        }
    }
    return name;
}

std::u16string toUtf16(std::string_view cp932)
{
    std::u16string out;
    out.reserve(cp932.size());
    for (size_t i = 0; i < cp932.size();) {
        const unsigned code = readCode(cp932, i);
        out.push_back(code == kNoCode ? kReplacement : decodeCode(code));
    }
    return out;
}

std::string fromUtf8(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = readUtf8(utf8, i);
        // The mark for bad UTF-8 is sorted out before the lookup, and each unreadable sequence
        // leaves one kUnmappable.
        const unsigned code = c == kBadUtf8 ? kNoCode : encodeChar(c);
        if (code == kNoCode)
            out.push_back(kUnmappable);
        else
            appendCode(out, code);
    }
    return out;
}

std::string fromUtf16(std::u16string_view utf16)
{
    std::string out;
    out.reserve(utf16.size() * 2);
    for (size_t i = 0; i < utf16.size(); ++i) {
        const char16_t u = utf16[i];
        // A surrogate pair gives one kUnmappable for its two units, and so does a lone surrogate
        // for its single one.
        unsigned code = kNoCode;
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF)
            ++i; // a character beyond the BMP: code page 932 holds none
        else if (u < 0xD800 || u > 0xDFFF)
            code = encodeChar(u);
        if (code == kNoCode)
            out.push_back(kUnmappable);
        else
            appendCode(out, code);
    }
    return out;
}

// Makes the same two tests as fromUtf8, so true means that conversion would put in no substitutes.
// Empty text gives true.
bool canEncode(std::string_view utf8)
{
    for (size_t i = 0; i < utf8.size();) {
        const char32_t c = readUtf8(utf8, i);
        if (c == kBadUtf8 || encodeChar(c) == kNoCode)
            return false;
    }
    return true;
}

std::string foldAscii(std::string_view cp932)
{
    std::string out(cp932);
    for (size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        // A trail byte can look like a capital letter: in 0x83 0x41 the 0x41 must stay, or it
        // would become another character. The length does not change.
        if (isLeadByte(c) && i + 1 < out.size())
            ++i;
        else if (c >= 'A' && c <= 'Z')
            out[i] = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::u16string textFileToUtf16(std::string_view bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // UTF-8 is tried first because code page 932 text with Japanese in it seldom forms valid
    // UTF-8. One error anywhere makes the whole text be read again as code page 932, so the two
    // are not mixed.
    return utf8.hasError() ? toUtf16(bytes) : text.toStdU16String();
}

} // namespace tv::cp
