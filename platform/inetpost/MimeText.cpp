/*
 * Converts mail text between the bytes on the wire and code page 932, in both directions. On the
 * way in, a header is unfolded, the charset of its raw bytes is guessed, and encoded words or
 * parameter pieces are gathered as bytes before decodeText turns them into characters. Address
 * headers are split into mailboxes first and decoded after that. On the way out, text becomes
 * plain ASCII, ISO-2022-JP words, quoted names, wrapped lines or base64. The functions keep no
 * state between calls.
 */
#include "platform/inetpost/MimeText.h"

#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "platform/codepage/CodePageInternal.h"

#include <QByteArray>

#include <algorithm>
#include <cctype>

namespace tv::inet {

namespace {

// Lower case without quotes and blanks: the form in which labels and parameter names are compared.
std::string normalized(std::string_view s)
{
    // Blanks and quotes go wherever they stand, not just at the ends. The casts to unsigned char
    // are needed because the <cctype> functions are undefined for negative values, which 8-bit
    // header bytes are where char is signed.
    std::string out;
    for (char c : s)
        if (c != '"' && !std::isspace(static_cast<unsigned char>(c)))
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return out;
}

// An escape byte counts as ASCII here, so ISO-2022-JP text passes this test as well; hasEscape
// tells the two apart.
bool isAscii(std::string_view s)
{
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

bool hasEscape(std::string_view s) { return s.find('\x1b') != std::string_view::npos; }

// readUtf8 moves i past the character it read, which is why the loop has no step of its own. Empty
// text counts as valid.
bool validUtf8(std::string_view s)
{
    for (size_t i = 0; i < s.size();)
        if (cp::detail::readUtf8(s, i) == cp::detail::kBadUtf8)
            return false;
    return true;
}

// Well-formed Shift_JIS; halfKana tells whether one-byte katakana occur (rare in mail, common when
// EUC-JP bytes are read as Shift_JIS).
bool validSjis(std::string_view s, bool& halfKana)
{
    halfKana = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
            continue;
        // These one-byte katakana must be dealt with before the length test below, which asks for
        // a two-byte character and would reject them.
        if (c >= 0xA1 && c <= 0xDF) {
            halfKana = true;
            continue;
        }
        if (cp::charLengthAt(s, i) != 2)
            return false;
        ++i;
    }
    return true;
}

bool validEuc(std::string_view s)
{
    // The bounds check lets the code below ask about bytes past the end: a character cut off by
    // the end of the text gives false instead of a read beyond it.
    auto high = [&](size_t i) {
        return i < s.size() && static_cast<unsigned char>(s[i]) >= 0xA1 && static_cast<unsigned char>(s[i]) <= 0xFE;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80)
            continue;
        // 8E leads a one-byte katakana and takes one more byte from A1 to DF. 8F leads a
        // three-byte character, hence the two bytes skipped below. Any other byte from 80 up must
        // begin a pair of bytes from A1 to FE.
        if (c == 0x8E) {
            if (i + 1 >= s.size() || static_cast<unsigned char>(s[i + 1]) < 0xA1 ||
                static_cast<unsigned char>(s[i + 1]) > 0xDF)
                return false;
            ++i;
        } else if (c == 0x8F) {
            if (!high(i + 1) || !high(i + 2))
                return false;
            i += 2;
        } else {
            if (!high(i) || !high(i + 1))
                return false;
            ++i;
        }
    }
    return true;
}

std::string toCrlf(std::string_view s)
{
    std::string out;
    out.reserve(s.size() + s.size() / 32);
    for (size_t i = 0; i < s.size(); ++i) {
        // A CR swallows the LF after it, so CRLF, a lone CR and a lone LF each give one CRLF.
        // Working byte by byte is enough for code page 932, whose trail bytes start at 40 hex,
        // above both control characters.
        if (s[i] == '\r') {
            out += "\r\n";
            if (i + 1 < s.size() && s[i + 1] == '\n')
                ++i;
        } else if (s[i] == '\n') {
            out += "\r\n";
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string base64Decode(std::string_view s)
{
    // By default Qt skips characters outside the base64 alphabet and reports no error, so damaged
    // text gives whatever bytes the rest decodes to.
    const QByteArray b = QByteArray::fromBase64(QByteArray(s.data(), static_cast<qsizetype>(s.size())));
    return b.toStdString();
}

// The value of one hex digit in either case, or -1. Callers test for -1 before they combine two
// digits.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Q encoding writes a blank as an underscore. "=41" gives 4 * 16 + 1 = 65, the letter A; an equals
// sign without two hex digits after it stays as it is.
std::string qDecode(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '_') {
            out.push_back(' ');
        } else if (s[i] == '=' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

struct EncodedWord {
    size_t begin = 0, end = 0; // the word's span in the text
    std::string charset;
    std::string bytes;
};

// Reads an encoded word starting at pos ("=?"); false when the text there is not one.
// The first place at or after a position where a needle occurs. Positions asked for never go back, so
// each search resumes where the last one ended and a whole text is searched once (no quadratic scans
// of long headers full of openers).
class NextOf {
public:
    NextOf(std::string_view text, std::string_view needle, bool anyOf) : m_text(text), m_needle(needle), m_anyOf(anyOf)
    {}
    size_t from(size_t pos)
    {
        // A stored hit stays good while it lies at or after pos, and npos stays good to the end.
        // In "a?b?c" from(0) finds 1, from(1) gives 1 again without a search, and from(2) searches
        // and finds 3. A pos smaller than the last one could get a hit too far on, so callers must
        // only move forward.
        if (!m_valid || (m_at != std::string_view::npos && m_at < pos)) {
            m_at = m_anyOf ? m_text.find_first_of(m_needle, pos) : m_text.find(m_needle, pos);
            m_valid = true;
        }
        return m_at;
    }

private:
    std::string_view m_text, m_needle;
    bool m_anyOf;
    bool m_valid = false;
    size_t m_at = 0;
};

// One finder for each mark that readEncodedWord looks for, shared by all words of a text. They
// hold views, so the text must outlive them and must not change meanwhile.
struct WordFinders {
    explicit WordFinders(std::string_view s)
            : question(s, "?", false), close(s, "?=", false), blank(s, " \t\r\n", true),
              charsetStop(s, " \t\r\n\"=", true)
    {}
    NextOf question, close, blank, charsetStop;
};

constexpr size_t kMaxCharsetName = 64;

// In "=?utf-8?Q?a?=" at pos 0, q1 is 7, the encoding letter stands at 8, the text begins at 10 and
// the closing mark at 11, so end is 13. w is written only after all checks have passed. pos must
// point at an opener and must not go back between calls that share the finders.
bool readEncodedWord(std::string_view s, size_t pos, EncodedWord& w, WordFinders& find)
{
    const size_t q1 = find.question.from(pos + 2);
    if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?' || q1 - pos - 2 > kMaxCharsetName)
        return false;
    std::string_view charset = s.substr(pos + 2, q1 - pos - 2);
    if (charset.empty() || find.charsetStop.from(pos + 2) < q1)
        return false;
    const char enc = static_cast<char>(std::toupper(static_cast<unsigned char>(s[q1 + 1])));
    if (enc != 'B' && enc != 'Q')
        return false;
    const size_t textBegin = q1 + 3;
    const size_t close = find.close.from(textBegin);
    // A blank inside the text rules the word out; otherwise an opener in ordinary text could pair
    // with the closing mark of a later word.
    if (close == std::string_view::npos || find.blank.from(textBegin) < close)
        return false;
    std::string_view text = s.substr(textBegin, close - textBegin);
    if (const size_t star = charset.find('*'); star != std::string_view::npos)
        charset = charset.substr(0, star); // RFC 2231 language suffix
    w.begin = pos;
    w.end = close + 2;
    w.charset = normalized(charset);
    w.bytes = enc == 'B' ? base64Decode(text) : qDecode(text);
    return true;
}

constexpr size_t kMaxWordText = 42; // ISO-2022-JP bytes per encoded word (57 base64 characters)

// The frame adds 18 characters, 16 before the base64 text and 2 after it. The 42 bytes of
// kMaxWordText become 42 / 3 * 4 = 56 base64 characters, 74 in all, within the 75 that RFC 2047
// permits.
std::string bWord(std::string_view jis)
{
    const QByteArray b = QByteArray(jis.data(), static_cast<qsizetype>(jis.size())).toBase64();
    return "=?ISO-2022-JP?B?" + b.toStdString() + "?=";
}

} // namespace

std::string quoteDisplayName(std::string_view name)
{
    // The quoted form is built with its escapes from the start, but returned only if a special
    // character turned up; otherwise the name comes back unchanged.
    bool special = false;
    std::string quoted = "\"";
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        // Pairs are copied whole before the tests below, because a Shift_JIS trail byte can be 5C,
        // the backslash.
        if (cp::charLengthAt(name, i) == 2) {
            quoted.append(name.substr(i, 2));
            ++i;
            continue;
        }
        if (std::string_view("()<>[]:;@\\,.\"").find(c) != std::string_view::npos)
            special = true;
        // A lead byte without its trail byte is escaped too: before an escaped quote it would
        // otherwise pair with the backslash and leave the quote bare.
        if (c == '"' || c == '\\' || cp::isLeadByte(static_cast<unsigned char>(c)))
            quoted.push_back('\\');
        quoted.push_back(c);
    }
    return special ? quoted + "\"" : std::string(name);
}

RawCharset detectCharset(std::string_view bytes)
{
    // The order of the tests matters. UTF-8 is tried before Shift_JIS because its byte patterns
    // seldom arise by chance, while much other text passes as Shift_JIS.
    if (isAscii(bytes))
        return hasEscape(bytes) ? RawCharset::Jis : RawCharset::Ascii;
    if (bytes.find("\x1b$B") != std::string_view::npos || bytes.find("\x1b$@") != std::string_view::npos)
        return RawCharset::Jis;
    if (validUtf8(bytes))
        return RawCharset::Utf8;
    bool halfKana = false;
    const bool sjis = validSjis(bytes, halfKana);
    // Bytes A4 A2 are two one-byte katakana in Shift_JIS but one character in EUC-JP. When such
    // katakana occur and the bytes are valid EUC-JP too, EUC-JP wins; without them Shift_JIS wins.
    // Bytes valid in neither end up as Shift_JIS.
    if (sjis && !(halfKana && validEuc(bytes)))
        return RawCharset::Sjis;
    if (validEuc(bytes))
        return RawCharset::Euc;
    return RawCharset::Sjis;
}

std::string rawToCp932(std::string_view bytes, RawCharset charset)
{
    switch (charset) {
    case RawCharset::Ascii:
    case RawCharset::Sjis:
        return std::string(bytes);
    case RawCharset::Jis:
        return cp::jisToCp932(bytes);
    case RawCharset::Utf8:
        return cp::fromUtf8(bytes);
    case RawCharset::Euc:
        return cp::eucToCp932(bytes);
    }
    return std::string(bytes);
}

std::string decodeText(std::string_view charset, std::string_view bytes)
{
    const std::string label = normalized(charset);
    // Encodings whose ASCII text is not ASCII bytes.
    if (label.starts_with("utf-7") || label.starts_with("utf7") || label.starts_with("utf-16") ||
        label.starts_with("utf-32") || label.starts_with("ucs"))
        return cp::decodeToCp932(label, bytes);
    // ASCII bytes are read without regard to the label, except that an escape means ISO-2022-JP.
    // The labels above had to go first: UTF-7 writes あ as "+MEI-", all ASCII, which would be
    // returned undecoded here.
    if (isAscii(bytes))
        return hasEscape(bytes) ? cp::jisToCp932(bytes) : std::string(bytes);
    const bool utf8Label = label == "utf-8" || label == "utf8";
    const bool sjisLabel = label == "shift_jis" || label == "shift-jis" || label == "sjis" || label == "x-sjis" ||
                           label == "cp932" || label == "windows-31j" || label == "ms932" || label == "ms_kanji";
    const bool eucLabel = label == "euc-jp" || label == "x-euc-jp" || label == "eucjp";
    const bool jisOrNone = label.empty() || label.starts_with("iso-2022-jp") || label == "jis" ||
                           label == "csiso2022jp" || label == "us-ascii" || label == "ascii";
    // A known label is believed only if the bytes are valid for it, and for Shift_JIS and EUC-JP
    // only if they are not valid UTF-8, since UTF-8 text can pass as either. Otherwise
    // detectCharset decides. Labels in none of the lists go to decodeToCp932 by name.
    if (utf8Label && validUtf8(bytes))
        return cp::fromUtf8(bytes);
    bool halfKana = false;
    if (sjisLabel && validSjis(bytes, halfKana) && !validUtf8(bytes))
        return std::string(bytes);
    if (eucLabel && validEuc(bytes) && !validUtf8(bytes))
        return cp::eucToCp932(bytes);
    if (utf8Label || sjisLabel || eucLabel || jisOrNone)
        return rawToCp932(bytes, detectCharset(bytes));
    return cp::decodeToCp932(label, bytes);
}

std::string unfold(std::string_view raw)
{
    // A header value's line breaks only ever stand before the blank of a continuation line.
    std::string out;
    out.reserve(raw.size());
    // Just the CR and LF bytes go; the blank that begins the continuation line stays and keeps the
    // words apart, so "a\r\n b" becomes "a b". For CRLF the second round appends an empty piece.
    for (size_t at = 0; at < raw.size();) {
        const size_t end = std::min(raw.find_first_of("\r\n", at), raw.size());
        out.append(raw.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string decodeHeader(std::string_view raw) { return decodeHeader(raw, detectCharset(unfold(raw))); }

std::string decodeHeader(std::string_view raw, RawCharset rawCharset)
{
    const std::string text = unfold(raw);
    std::string out;
    // Words are held back as bytes because a sender may split a character between two of them:
    // "=?utf-8?Q?=E3=81?= =?utf-8?Q?=82?=" gives E3 81 82, one character, while either part alone
    // is invalid.
    std::string pendingCharset, pendingBytes;
    auto flush = [&] {
        if (!pendingBytes.empty() || !pendingCharset.empty())
            out += decodeText(pendingCharset, pendingBytes);
        pendingCharset.clear();
        pendingBytes.clear();
    };
    bool afterWord = false;
    size_t literalBegin = 0;
    size_t pos = 0;
    WordFinders finders(text);
    while (pos < text.size()) {
        const size_t found = text.find("=?", pos);
        EncodedWord w;
        if (found == std::string::npos) {
            pos = text.size();
            break;
        }
        if (!readEncodedWord(text, found, w, finders)) {
            // Not a word: the search goes on behind the opener, but literalBegin stays, so these
            // characters are still copied as literal text.
            pos = found + 2;
            continue;
        }
        const std::string_view between = std::string_view(text).substr(literalBegin, found - literalBegin);
        const bool blankOnly = between.find_first_not_of(" \t") == std::string_view::npos;
        // Blanks between two words are dropped and the pending bytes run on. Other text ends the
        // run, and flush must come before that text is appended, to keep the output in order.
        if (!(afterWord && blankOnly)) {
            flush();
            out += rawToCp932(between, rawCharset);
        }
        if (!pendingCharset.empty() && pendingCharset != w.charset)
            flush();
        pendingCharset = w.charset;
        pendingBytes += w.bytes;
        afterWord = true;
        literalBegin = pos = w.end;
    }
    flush();
    out += rawToCp932(std::string_view(text).substr(literalBegin), rawCharset);
    const size_t first = out.find_first_not_of(" \t");
    const size_t last = out.find_last_not_of(" \t");
    return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

HeaderParams parseParams(std::string_view raw)
{
    const std::string text = unfold(raw);
    // Raw Shift_JIS names: a trail byte may be a backslash, which then escapes nothing.
    const bool sjis = detectCharset(text) == RawCharset::Sjis;
    auto pair = [&](const std::string& s, size_t i) { return sjis && cp::charLengthAt(s, i) == 2; };
    HeaderParams result;
    // Split at ';' outside quotes.
    std::vector<std::string> items;
    std::string current;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (pair(text, i)) {
            current.append(text, i, 2);
            ++i;
            continue;
        }
        // Quotes and backslashes stay in the items and are undone after the split into name and
        // value. An escaped character is copied along with its backslash so that an escaped quote
        // does not switch quoted.
        if (quoted && c == '\\' && i + 1 < text.size()) {
            current.push_back(c);
            current.push_back(text[++i]);
            continue;
        }
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted) {
            items.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // Pushed even when empty, so that items.front() exists for empty input too.
    items.push_back(current);
    auto trim = [](std::string s) {
        const size_t a = s.find_first_not_of(" \t");
        const size_t b = s.find_last_not_of(" \t");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    result.value = normalized(trim(items.front()));

    struct Piece {
        std::string value;
        bool encoded = false;
    };
    std::map<std::string, std::map<int, Piece>> continued; // RFC 2231 pieces by name and number
    for (size_t k = 1; k < items.size(); ++k) {
        const std::string item = trim(items[k]);
        const size_t eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        std::string name = normalized(trim(item.substr(0, eq)));
        std::string value = trim(item.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            std::string unq;
            // The loop leaves out the two outer quotes. The i + 2 tests keep a pair or an escape
            // from reaching into the closing quote.
            for (size_t i = 1; i + 1 < value.size(); ++i) {
                if (pair(value, i) && i + 2 < value.size()) {
                    unq.append(value, i, 2);
                    ++i;
                    continue;
                }
                if (value[i] == '\\' && i + 2 < value.size())
                    ++i;
                unq.push_back(value[i]);
            }
            value = unq;
        }
        const size_t star = name.find('*');
        if (star == std::string::npos) {
            // Of several plain parameters with one name the first stands.
            if (!result.params.count(name))
                result.params[name] = decodeHeader(value);
            continue;
        }
        // name*, name*N or name*N*: the last star marks a charset-encoded value.
        const bool encoded = name.back() == '*';
        // For "filename*1*" the stem is "filename*1", the base "filename" and n is 1, with an
        // encoded value. "filename*" has no number and counts as piece 0.
        const std::string stem = encoded ? name.substr(0, name.size() - 1) : name;
        const size_t numberStar = stem.find('*');
        const std::string base = stem.substr(0, numberStar);
        const std::string number = numberStar == std::string::npos ? std::string() : stem.substr(numberStar + 1);
        int n = 0;
        if (!number.empty()) {
            // At most four digits, so stoi cannot meet a number too large for int. A parameter
            // with anything else after the star is left out.
            if (number.find_first_not_of("0123456789") != std::string::npos || number.size() > 4)
                continue;
            n = std::stoi(number);
        }
        continued[base][n] = Piece{value, encoded};
    }
    for (const auto& [name, pieces] : continued) {
        std::string charset, bytes;
        bool first = true;
        // The map hands the pieces out by number, so 2 comes before 10 whatever their order in the
        // header. Their bytes are joined and decoded once, because a character may be split
        // between pieces.
        for (const auto& [n, piece] : pieces) {
            std::string_view v = piece.value;
            if (piece.encoded) {
                // The charset stands in the first piece: "utf-8''%E3%81%82" has its quotes at 5
                // and 6, which gives the charset utf-8 and the bytes E3 81 82. Without two quotes
                // the whole piece is the value and the charset stays empty, so decodeText guesses.
                if (first) {
                    const size_t a = v.find('\'');
                    const size_t b = a == std::string_view::npos ? a : v.find('\'', a + 1);
                    if (b != std::string_view::npos) {
                        charset = std::string(v.substr(0, a));
                        v = v.substr(b + 1);
                    }
                }
                for (size_t i = 0; i < v.size(); ++i) {
                    if (v[i] == '%' && i + 2 < v.size() && hexValue(v[i + 1]) >= 0 && hexValue(v[i + 2]) >= 0) {
                        bytes.push_back(static_cast<char>(hexValue(v[i + 1]) * 16 + hexValue(v[i + 2])));
                        i += 2;
                    } else {
                        bytes.push_back(v[i]);
                    }
                }
            } else {
                bytes += v;
            }
            first = false;
        }
        result.params[name] = decodeText(charset, bytes); // RFC 2231 wins over the plain form
    }
    return result;
}

std::vector<Address> parseAddressList(std::string_view text, bool sjis)
{
    const std::string s = unfold(text);
    std::vector<Address> out;
    // phrase collects text outside brackets and comments, quoted text included, as a possible
    // name; bare collects the same without quoted text, as a possible address. Which of them
    // counts is settled in finish, since the brackets come after the name.
    std::string phrase, angle, comment, bare;
    bool inAngle = false, inQuote = false, hadAngle = false;
    int commentDepth = 0;
    auto trim = [](const std::string& v) {
        const size_t a = v.find_first_not_of(" \t");
        const size_t b = v.find_last_not_of(" \t");
        return a == std::string::npos ? std::string() : v.substr(a, b - a + 1);
    };
    auto finish = [&] {
        Address a;
        if (hadAngle) {
            a.addr = trim(angle);
            a.name = trim(phrase);
        } else {
            a.addr = trim(bare);
            a.name = trim(comment);
        }
        // An entry with neither address nor name, as between two commas in a row, is left out.
        if (!a.addr.empty() || !a.name.empty())
            out.push_back(a);
        phrase.clear();
        angle.clear();
        comment.clear();
        bare.clear();
        hadAngle = false;
    };
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        std::string* target = inAngle ? &angle : commentDepth > 0 ? &comment : &phrase;
        if (sjis && cp::charLengthAt(s, i) == 2) {
            target->push_back(c);
            target->push_back(s[++i]);
            // i stands on the trail byte by now, so the pair begins at i - 1.
            if (!inAngle && commentDepth == 0 && !inQuote)
                bare.append(s, i - 1, 2);
            continue;
        }
        if (inQuote) {
            if (c == '\\' && i + 1 < s.size()) {
                phrase.push_back(s[++i]);
            } else if (c == '"') {
                inQuote = false;
            } else {
                phrase.push_back(c);
            }
            continue;
        }
        if (commentDepth > 0) {
            if (c == '\\' && i + 1 < s.size()) {
                comment.push_back(s[++i]);
                continue;
            }
            // Inner parentheses stay in the text, the outer pair does not: "(a (b) c)" gives "a
            // (b) c".
            if (c == '(')
                ++commentDepth;
            else if (c == ')' && --commentDepth == 0)
                continue;
            comment.push_back(c);
            continue;
        }
        if (inAngle) {
            if (c == '>')
                inAngle = false;
            else
                angle.push_back(c);
            continue;
        }
        switch (c) {
        case '"':
            inQuote = true;
            break;
        case '(':
            commentDepth = 1;
            break;
        case '<':
            inAngle = true;
            hadAngle = true;
            angle.clear();
            break;
        case ',':
        case ';':
            finish();
            break;
        case ':':
            // A group name: what came before is not a mailbox.
            if (bare.find('@') == std::string::npos) {
                phrase.clear();
                bare.clear();
                comment.clear();
            }
            break;
        default:
            phrase.push_back(c);
            bare.push_back(c);
            break;
        }
    }
    finish();
    return out;
}

std::string encodeHeaderText(std::string_view cp932)
{
    // An escape byte forces encoding even in ASCII text, since detectCharset would take such a
    // header for ISO-2022-JP.
    if (isAscii(cp932) && !hasEscape(cp932))
        return std::string(cp932);
    std::string out;
    std::string chunk;
    for (size_t i = 0; i < cp932.size();) {
        const size_t start = i;
        const bool lead = cp::charLengthAt(cp932, i) == 2;
        i += lead ? 2 : 1;
        const std::string candidate = chunk + std::string(cp932.substr(start, i - start));
        // The size is measured on the encoded candidate because changes between ASCII and
        // double-byte characters cost escape bytes. 18 double-byte characters take 3 + 36 + 3 = 42
        // bytes and still fit; a nineteenth starts the next word.
        if (!chunk.empty() && cp::cp932ToJis(candidate).size() > kMaxWordText) {
            out += (out.empty() ? "" : "\r\n ") + bWord(cp::cp932ToJis(chunk));
            chunk = std::string(cp932.substr(start, i - start));
        } else {
            chunk = candidate;
        }
    }
    if (!chunk.empty())
        out += (out.empty() ? "" : "\r\n ") + bWord(cp::cp932ToJis(chunk));
    return out;
}

std::string encodeAddressList(const std::vector<Address>& list)
{
    std::string out;
    for (const Address& a : list) {
        if (!out.empty())
            out += ",\r\n ";
        if (a.name.empty()) {
            out += a.addr;
            continue;
        }
        // Encoded words are not recognised inside quotes by the standard, so a name is either
        // quoted or encoded, not both.
        out += (isAscii(a.name) ? quoteDisplayName(a.name) : encodeHeaderText(a.name)) + " <" + a.addr + ">";
    }
    return out;
}

std::string formatAddressList(const std::vector<Address>& list)
{
    std::string out;
    for (const Address& a : list) {
        if (!out.empty())
            out += ", ";
        out += a.name.empty() ? a.addr : quoteDisplayName(a.name) + " <" + a.addr + ">";
    }
    return out;
}

std::string decodeAddressHeader(std::string_view raw)
{
    const std::string text = unfold(raw);
    // Guessed from the whole header, because a single name may be too short for a sound guess and
    // the parser must know whether trail bytes occur. Names are decoded after the split, so a
    // comma within an encoded word cannot separate mailboxes.
    const RawCharset charset = detectCharset(text);
    std::vector<Address> list = parseAddressList(text, charset == RawCharset::Sjis);
    for (Address& a : list) {
        a.name = decodeHeader(a.name, charset);
        a.addr = rawToCp932(a.addr, charset);
    }
    return formatAddressList(list);
}

std::string wrapText(std::string_view cp932, int lineLength)
{
    const std::string text = toCrlf(cp932);
    if (lineLength <= 0)
        return text;
    const auto limit = static_cast<size_t>(lineLength);
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    size_t lineBytes = 0;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "\r\n") == 0) {
            out += "\r\n";
            i += 2;
            lineBytes = 0;
            continue;
        }
        const size_t width = cp::charLengthAt(text, i);
        // With a limit of 5, two double-byte characters fill 4 bytes and a third would reach 6, so
        // the break comes before it. The lineBytes test lets a character wider than the limit
        // stand alone without an empty line before it.
        if (lineBytes > 0 && lineBytes + width > limit) {
            out += "\r\n";
            lineBytes = 0;
        }
        out.append(text, i, width);
        lineBytes += width;
        i += width;
    }
    return out;
}

std::string safeBaseName(std::string_view cp932)
{
    std::string name = cp::nameCharacters(cp932);
    const size_t a = name.find_first_not_of(' ');
    const size_t b = name.find_last_not_of(" .");
    name = a == std::string::npos || b == std::string::npos || b < a ? std::string() : name.substr(a, b - a + 1);
    if (name == "." || name == "..")
        return {};
    // At most 240 bytes of UTF-8 (file systems allow 255), keeping a short extension: the name is cut
    // once, after the last character of its stem that still fits.
    constexpr size_t kMaxUtf8 = 240;
    const std::u16string wide = cp::toUtf16(name); // one unit per character
    const auto utf8Size = [](char16_t c) -> size_t { return c < 0x80 ? 1 : c < 0x800 ? 2 : 3; };
    size_t total = 0;
    for (char16_t c : wide)
        total += utf8Size(c);
    if (total <= kMaxUtf8)
        return name;
    const size_t dot = name.rfind('.');
    // A dot begins an extension only if it is not the first character and at most 16 bytes remain
    // from it on. Otherwise cut is the end of the name and no tail is kept.
    const size_t cut = dot != std::string::npos && dot > 0 && name.size() - dot <= 16 ? dot : name.size();
    size_t stem = 0; // UTF-8 bytes of the characters before cut
    size_t unit = 0;
    // name is walked in code page 932 bytes and wide in UTF-16 units together: a character moves
    // unit by 1 and i by its length in bytes.
    for (size_t i = 0; i < cut; ++unit) {
        stem += utf8Size(wide[unit]);
        i += cp::charLengthAt(std::string_view(name).substr(0, cut), i);
    }
    // The extension's size is set aside first. For 100 kanji and ".txt", total is 304, stem 300
    // and tail 4; 78 kanji give 4 + 234 = 238 bytes and one more would give 241, so the first 156
    // bytes of name are kept.
    const size_t tail = total - stem;
    size_t kept = 0, bytes = tail;
    for (unit = 0; kept < cut; ++unit) {
        const size_t width = cp::charLengthAt(std::string_view(name).substr(0, cut), kept);
        if (bytes + utf8Size(wide[unit]) > kMaxUtf8)
            break;
        bytes += utf8Size(wide[unit]);
        kept += width;
    }
    name.erase(kept, cut - kept);
    return name;
}

std::string base64Lines(std::string_view bytes)
{
    const std::string b64 = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())).toBase64().toStdString();
    std::string out;
    out.reserve(b64.size() + b64.size() / 38 + 2);
    // A line of 76 characters holds 57 bytes. 58 bytes make 80 characters, a line of 76 and one of
    // 4. Empty input gives an empty string without a line end.
    for (size_t i = 0; i < b64.size(); i += 76)
        out += b64.substr(i, 76) + "\r\n";
    return out;
}

} // namespace tv::inet
