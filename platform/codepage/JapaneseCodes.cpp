// ISO-2022-JP and EUC-JP, converted to and from code page 932 by JIS row arithmetic.

#include "platform/codepage/CodePage.h"
#include "platform/codepage/CodePageInternal.h"

#include <iconv.h>

namespace tv::cp {

using namespace detail;

namespace {

constexpr char kEsc = 0x1B;
constexpr char kSO = 0x0E;
constexpr char kSI = 0x0F;

constexpr bool isJisByte(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// JIS X 0208 rows 1-94 (0x21-0x7E each) <-> code page 932 leads 0x81-0x9F, 0xE0-0xEF.
unsigned jisToCode(unsigned char j1, unsigned char j2)
{
    // Two JIS rows share one lead byte, so halving the row picks the lead and its parity picks the
    // trail range. 0x30 0x21 gives lead 0x88 and, as an even row byte, trail 0x9F: 0x889F.
    unsigned lead = ((j1 - 0x21u) >> 1) + 0x81;
    // Leads jump over 0xA0-0xDF, where the half-width katakana sit as single bytes. Row byte 0x5F
    // first gives 0xA0 and becomes 0xE0.
    if (lead > 0x9F)
        lead += 0x40;
    unsigned trail;
    if (j1 & 1) {
        // Odd row bytes fill trails 0x40-0x9E, stepping over 0x7F, which is no trail byte: 0x60
        // would land on 0x7F and becomes 0x80.
        trail = j2 - 0x21u + 0x40;
        if (trail >= 0x7F)
            ++trail;
    } else {
        trail = j2 - 0x21u + 0x9F;
    }
    return lead << 8 | trail;
}

// The JIS form of a code with lead 0x81-0xEF; 0 for other codes.
unsigned codeToJis(unsigned code)
{
    unsigned lead = code >> 8;
    const unsigned trail = code & 0xFF;
    // Leads from 0xF0 up would give a row byte above 0x7E, outside the 7-bit range, so they are
    // refused here.
    if (lead < 0x81 || lead > 0xEF || (lead > 0x9F && lead < 0xE0) || !isTrailByte(static_cast<unsigned char>(trail)))
        return 0;
    if (lead >= 0xE0)
        lead -= 0x40;
    unsigned j1 = (lead - 0x81) * 2 + 0x21;
    unsigned j2;
    if (trail >= 0x9F) {
        ++j1;
        j2 = trail - 0x9F + 0x21;
    } else {
        // Undoes the step over 0x7F: trail 0x80 gives 0x60, the same second byte that jisToCode
        // turns into 0x80.
        j2 = trail - 0x40 + 0x21 - (trail >= 0x80 ? 1 : 0);
    }
    return j1 << 8 | j2;
}

// The code Windows writes for the character of a two-byte code (¬ at 0xEEF9 -> 0x81CA).
unsigned canonical(unsigned code)
{
    // The round trip through Unicode folds duplicate codes of one character into the code that
    // encodeChar prefers. A code whose character cannot be encoded comes back unchanged.
    const unsigned c = encodeChar(decodeCode(code));
    return c == kNoCode ? code : c;
}

// The JIS form of a two-byte code page 932 character (an IBM extension character is written as its
// NEC-selected twin), 0 when it has none or the code is unassigned.
unsigned jisOf(unsigned code)
{
    // Must come before the arithmetic, since codeToJis looks only at byte ranges and would give an
    // unassigned cell a plausible pair.
    if (decodeCode(code) == kReplacement)
        return 0;
    code = canonical(code);
    // codeToJis has no row for these leads, so the twin in the JIS rows takes their place.
    // User-defined codes (0xF040-0xF9FC) skip this branch and get 0 from codeToJis.
    if (code >= 0xFA00) {
        code = jisRowsTwin(code);
        if (code == kNoCode)
            return 0;
    }
    return codeToJis(code);
}

// A JIS X 0208 pair as the code Windows writes for its character, kNoCode when unassigned.
unsigned assignedJis(unsigned char j1, unsigned char j2)
{
    const unsigned code = jisToCode(j1, j2);
    return decodeCode(code) == kReplacement ? kNoCode : canonical(code);
}

// Half-width katakana 0xA1-0xDF as full-width characters.
constexpr char16_t kFullKana[] = u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
                                 u"ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
// 63 characters for 0xA1-0xDF plus the terminating null make 64. A missing or extra character
// would shift the lookup or let it run past the table.
static_assert(sizeof kFullKana / sizeof kFullKana[0] == 0xDF - 0xA1 + 2);

// The full-width code of the half-width katakana at i, taking a following voiced or semi-voiced
// mark (0xDE, 0xDF) into the character when one exists; moves past what it used.
unsigned fullWidthKana(std::string_view s, size_t& i)
{
    // The byte at i must be 0xA1-0xDF, as nothing here checks it; cp932ToJis tests the range
    // before calling.
    char16_t c = kFullKana[static_cast<unsigned char>(s[i++]) - 0xA1];
    if (i < s.size()) {
        const auto mark = static_cast<unsigned char>(s[i]);
        char16_t joined = 0;
        // From カ to チ plain and voiced letters alternate in Unicode, so the plain ones lie at even
        // distances. The small ッ breaks that rhythm, which is why ツ, テ and ト are named singly.
        const bool kaToTo =
            (c >= u'カ' && c <= u'チ' && (c - u'カ') % 2 == 0) || c == u'ツ' || c == u'テ' || c == u'ト';
        // ハ to ホ come in threes (plain, voiced, semi-voiced), hence the step of 3 and the offsets
        // +1 and +2 below.
        const bool haToHo = c >= u'ハ' && c <= u'ホ' && (c - u'ハ') % 3 == 0;
        if (mark == 0xDE && (kaToTo || haToHo))
            joined = static_cast<char16_t>(c + 1);
        else if (mark == 0xDE && c == u'ウ')
            joined = u'ヴ';
        else if (mark == 0xDF && haToHo)
            joined = static_cast<char16_t>(c + 2);
        // A mark that does not combine is left in place, and the caller's next round writes it as
        // a full-width ゛ or ゜ of its own.
        if (joined != 0) {
            c = joined;
            ++i;
        }
    }
    return encodeChar(c);
}

// JIS X 0212 and the eucJP-ms 0x8F rows, through Unicode.
class SupplementaryDecoder {
public:
    SupplementaryDecoder() = default;
    ~SupplementaryDecoder()
    {
        if (m_cd != kNone)
            ::iconv_close(m_cd);
    }
    // The object owns the iconv descriptor; a copy would close it a second time.
    SupplementaryDecoder(const SupplementaryDecoder&) = delete;
    SupplementaryDecoder& operator=(const SupplementaryDecoder&) = delete;

    // The code page 932 code of the JIS X 0212 pair (0x21-0x7E each), kNoCode when none.
    unsigned code(unsigned char j1, unsigned char j2)
    {
        // Opened on first use, so text without such characters never pays for it. The flag is set
        // even when opening fails, so a failure is not retried for each character.
        if (!m_opened) {
            m_cd = ::iconv_open("UTF-32LE", "EUC-JP-MS");
            m_opened = true;
        }
        if (m_cd == kNone)
            return kNoCode;
        char in[3] = {static_cast<char>(0x8F), static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
        char32_t out[2];
        char* src = in;
        size_t srcLeft = sizeof in;
        char* dst = reinterpret_cast<char*>(out);
        size_t dstLeft = sizeof out;
        ::iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        // The call above resets the descriptor, so an earlier failed character leaves no state
        // behind. Exactly one 4-byte character must come out, that is 4 of the 8 bytes used.
        if (::iconv(m_cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1) ||
            dstLeft != sizeof out - sizeof(char32_t))
            return kNoCode;
        return encodeChar(out[0]);
    }

private:
    static inline const iconv_t kNone = reinterpret_cast<iconv_t>(-1);
    iconv_t m_cd = kNone;
    bool m_opened = false;
};

// The eucJP-ms 0x8F form of a character, 0 when it has none.
unsigned supplementaryEuc(char16_t c)
{
    iconv_t cd = ::iconv_open("EUC-JP-MS", "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    char32_t in = c;
    unsigned char out[8];
    char* src = reinterpret_cast<char*>(&in);
    size_t srcLeft = sizeof in;
    char* dst = reinterpret_cast<char*>(out);
    size_t dstLeft = sizeof out;
    const size_t r = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    ::iconv_close(cd);
    // Only a three-byte form starting with 0x8F counts. With any other result the 0 sends
    // cp932ToEuc on to the JIS row form.
    if (r == static_cast<size_t>(-1) || sizeof out - dstLeft != 3 || out[0] != 0x8F)
        return 0;
    // The 0x8F itself is left out; the caller writes it before these two bytes.
    return static_cast<unsigned>(out[1]) << 8 | out[2];
}

} // namespace

std::string jisToCp932(std::string_view jis)
{
    enum class Mode { Ascii, Jis0208, Jis0212, Kana };
    Mode mode = Mode::Ascii;
    Mode beforeShiftOut = Mode::Ascii;
    // Shared by the whole call, so iconv is opened at most once per text.
    SupplementaryDecoder supplementary;
    std::string out;
    out.reserve(jis.size());
    size_t i = 0;
    auto startsWith = [&](std::string_view seq) { return jis.substr(i, seq.size()) == seq; };
    while (i < jis.size()) {
        const char b = jis[i];
        if (b == kEsc) {
            struct Escape {
                std::string_view seq;
                Mode mode;
            };
            // No sequence here is the beginning of another, so the order of the entries does not
            // matter.
            static constexpr Escape kEscapes[] = {
                {"\x1B$B", Mode::Jis0208}, {"\x1B$@", Mode::Jis0208}, {"\x1B$(D", Mode::Jis0212},
                {"\x1B$D", Mode::Jis0212}, {"\x1B(B", Mode::Ascii},   {"\x1B(J", Mode::Ascii},
                {"\x1B(I", Mode::Kana},
            };
            bool known = false;
            for (const Escape& e : kEscapes) {
                if (startsWith(e.seq)) {
                    mode = e.mode;
                    i += e.seq.size();
                    known = true;
                    break;
                }
            }
            if (!known && startsWith("\x1B&@")) {
                i += 3; // announces JIS X 0208-1990; the designation follows
                known = true;
            }
            // Only the ESC byte is used up, and the rest is read as ASCII: ESC $ A becomes "?$A".
            if (!known) {
                out.push_back(kUnmappable);
                mode = Mode::Ascii;
                ++i;
            }
            continue;
        }
        if (b == kSO || b == kSI) {
            // A second SO must not overwrite the saved mode, or SI would return to katakana
            // instead of the set used before. The shift bytes themselves are not written.
            if (b == kSO && mode != Mode::Kana) {
                beforeShiftOut = mode;
                mode = Mode::Kana;
            } else if (b == kSI && mode == Mode::Kana) {
                mode = beforeShiftOut;
            }
            ++i;
            continue;
        }
        const auto c = static_cast<unsigned char>(b);
        switch (mode) {
        case Mode::Ascii:
            out.push_back(b);
            ++i;
            break;
        case Mode::Kana:
            // 0x21-0x5F move up to 0xA1-0xDF. 0x60-0x7E have no katakana and become kUnmappable;
            // controls, spaces and bytes above 0x7E are copied.
            out.push_back(c >= 0x21 && c <= 0x5F ? static_cast<char>(c + 0x80) : isJisByte(c) ? kUnmappable : b);
            ++i;
            break;
        case Mode::Jis0208:
        case Mode::Jis0212:
            // Such a byte leaves the mode as it is, so two-byte text continues after a line end
            // without a new escape.
            if (!isJisByte(c)) {
                out.push_back(b); // line ends and other controls
                ++i;
            } else if (i + 1 >= jis.size() || !isJisByte(static_cast<unsigned char>(jis[i + 1]))) {
                // Only the first byte is used up, so an ESC or line end right behind it still
                // takes effect.
                out.push_back(kUnmappable); // a pair cut short
                ++i;
            } else {
                const auto c2 = static_cast<unsigned char>(jis[i + 1]);
                const unsigned code = mode == Mode::Jis0208 ? assignedJis(c, c2) : supplementary.code(c, c2);
                if (code == kNoCode)
                    out.push_back(kUnmappable);
                else
                    appendCode(out, code);
                i += 2;
            }
            break;
        }
    }
    return out;
}

// Writes an escape only when the character set changes. 0x82A0 (あ) becomes ESC $ B, 0x24 0x22, ESC
// ( B.
std::string cp932ToJis(std::string_view cp932)
{
    std::string out;
    out.reserve(cp932.size() + 16);
    bool twoByte = false;
    // All output goes through these two lambdas, which keep twoByte in step with the escapes
    // written; a byte appended directly could be read in the wrong set.
    auto single = [&](char b) {
        if (twoByte) {
            out += "\x1B(B";
            twoByte = false;
        }
        out.push_back(b);
    };
    auto pair = [&](unsigned jis) {
        if (!twoByte) {
            out += "\x1B$B";
            twoByte = true;
        }
        out.push_back(static_cast<char>(jis >> 8));
        out.push_back(static_cast<char>(jis & 0xFF));
    };
    // No increment here: fullWidthKana and readCode each move i past what they used, which may be
    // two bytes.
    for (size_t i = 0; i < cp932.size();) {
        const auto b = static_cast<unsigned char>(cp932[i]);
        unsigned jis = 0;
        // Taken before readCode because a voiced mark in the next byte may have to be merged into
        // this character.
        if (b >= 0xA1 && b <= 0xDF) {
            const unsigned code = fullWidthKana(cp932, i);
            jis = code == kNoCode ? 0 : codeToJis(code);
        } else {
            const unsigned code = readCode(cp932, i);
            if (code == kNoCode) {
                single(kUnmappable);
                continue;
            }
            if (code < 0x80) {
                const char c = static_cast<char>(code);
                // Copied as they are, these three would switch the reader's character set.
                single(c == kEsc || c == kSO || c == kSI ? kUnmappable : c);
                continue;
            }
            jis = jisOf(code);
        }
        if (jis == 0)
            single(kUnmappable);
        else
            pair(jis);
    }
    if (twoByte)
        out += "\x1B(B";
    return out;
}

std::string eucToCp932(std::string_view euc)
{
    SupplementaryDecoder supplementary;
    std::string out;
    out.reserve(euc.size());
    auto isEucByte = [](unsigned char c) { return c >= 0xA1 && c <= 0xFE; };
    for (size_t i = 0; i < euc.size();) {
        const auto b = static_cast<unsigned char>(euc[i]);
        const size_t left = euc.size() - i;
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++i;
        } else if (b == 0x8E) {
            // At the end of the text k is 0 and fails the range test, so a cut sequence gives
            // kUnmappable without reading past the end.
            const auto k = left >= 2 ? static_cast<unsigned char>(euc[i + 1]) : 0;
            if (k >= 0xA1 && k <= 0xDF) {
                out.push_back(static_cast<char>(k));
                i += 2;
            } else {
                out.push_back(kUnmappable);
                ++i;
            }
        } else if (b == 0x8F) {
            const auto c1 = left >= 3 ? static_cast<unsigned char>(euc[i + 1]) : 0;
            const auto c2 = left >= 3 ? static_cast<unsigned char>(euc[i + 2]) : 0;
            if (isEucByte(c1) && isEucByte(c2)) {
                // The decoder expects 7-bit values and sets the high bits again itself.
                const unsigned code = supplementary.code(c1 & 0x7F, c2 & 0x7F);
                if (code == kNoCode)
                    out.push_back(kUnmappable);
                else
                    appendCode(out, code);
                i += 3;
            } else {
                out.push_back(kUnmappable);
                ++i;
            }
        } else if (isEucByte(b) && left >= 2 && isEucByte(static_cast<unsigned char>(euc[i + 1]))) {
            // EUC is the JIS pair with both high bits set: 0xB0 0xA1 becomes 0x30 0x21 and then
            // 0x889F.
            const unsigned code = assignedJis(b & 0x7F, static_cast<unsigned char>(euc[i + 1]) & 0x7F);
            if (code == kNoCode)
                out.push_back(kUnmappable);
            else
                appendCode(out, code);
            i += 2;
        } else {
            // One byte is skipped, so the next is judged afresh: 0xB0 0x41 gives "?A".
            out.push_back(kUnmappable);
            ++i;
        }
    }
    return out;
}

std::string cp932ToEuc(std::string_view cp932)
{
    std::string out;
    out.reserve(cp932.size() + 16);
    for (size_t i = 0; i < cp932.size();) {
        const unsigned code = readCode(cp932, i);
        if (code == kNoCode) {
            out.push_back(kUnmappable);
        } else if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x100) {
            out.push_back(static_cast<char>(0x8E)); // half-width katakana
            out.push_back(static_cast<char>(code));
        } else if (const unsigned supp = canonical(code) >= 0xFA00 ? supplementaryEuc(decodeCode(code)) : 0) {
            // Tried before jisOf, which would also find a twin for many of these characters.
            // canonical() sends a NEC-selected code the same way as its IBM extension code.
            out.push_back(static_cast<char>(0x8F));
            appendCode(out, supp);
        } else if (const unsigned jis = jisOf(code)) {
            // Sets the high bit of both bytes at once: 0x3021 becomes 0xB0A1.
            appendCode(out, jis | 0x8080);
        } else {
            out.push_back(kUnmappable);
        }
    }
    return out;
}

} // namespace tv::cp
