/*
 * Compares and matches code page 932 text the way Jet does, working on whole characters instead of
 * bytes. Both jobs read their input through nextChar, so a double-byte character is one unit, and
 * through fold, so ASCII case makes no difference. For Like, parse turns a pattern into tokens
 * that matches then runs over the decoded text, while likeLiteral works the other way and writes
 * plain text as a pattern for itself.
 */
#include "platform/dao/JetText.h"

#include "platform/codepage/CodePage.h"

namespace tv::dao {

namespace {

// The next character of code page 932 text: one byte, or a lead byte with its trail byte.
unsigned nextChar(std::string_view s, size_t& i)
{
    const auto c = static_cast<unsigned char>(s[i++]);
    // A lead byte that ends the text is returned alone, so nothing past the end is read.
    if (cp::isLeadByte(c) && i < s.size())
        return (static_cast<unsigned>(c) << 8) | static_cast<unsigned char>(s[i++]);
    return c;
}

// Only single-byte letters change. A double-byte code holds its lead byte in the upper eight bits,
// so a trail byte that looks like 'a' is left alone. Folding goes to upper case, which puts '_'
// after all letters in the sort order.
unsigned fold(unsigned ch) { return ch >= 'a' && ch <= 'z' ? ch - ('a' - 'A') : ch; }

std::vector<unsigned> decode(std::string_view s)
{
    std::vector<unsigned> out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();)
        out.push_back(nextChar(s, i));
    return out;
}

} // namespace

int jetCollation(void*, int na, const void* a, int nb, const void* b)
{
    return jetCompare({static_cast<const char*>(a), static_cast<size_t>(na)},
                      {static_cast<const char*>(b), static_cast<size_t>(nb)});
}

int jetCompare(std::string_view a, std::string_view b)
{
    // When one text runs out first, the shorter one sorts first: "ab" against "ABC" is equal for
    // two characters, then b has one left, so the result is -1.
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const unsigned ca = fold(nextChar(a, i));
        const unsigned cb = fold(nextChar(b, j));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

std::string likeLiteral(std::string_view text)
{
    std::string pattern;
    pattern.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (cp::isLeadByte(c)) {
            // Without a valid trail byte just the lead byte is dropped; the byte after it gets its
            // own turn in the loop and may still need brackets.
            if (i + 1 < text.size() && cp::isValidPair(c, static_cast<unsigned char>(text[i + 1]))) {
                pattern.append(text.substr(i, 2));
                ++i;
            }
        } else if (c == '*' || c == '?' || c == '#' || c == '[') {
            // "5*" becomes "5[*]". A ']' needs no brackets, because parse takes one outside a list
            // as a literal.
            pattern += '[';
            pattern += static_cast<char>(c);
            pattern += ']';
        } else {
            pattern += static_cast<char>(c);
        }
    }
    return pattern;
}

bool LikePattern::parse(std::string_view pattern)
{
    m_tokens.clear();
    const std::vector<unsigned> p = decode(pattern);
    for (size_t i = 0; i < p.size(); ++i) {
        const unsigned ch = p[i];
        if (ch == '*') {
            // A run of stars becomes one token, since "**" matches the same texts as "*".
            if (m_tokens.empty() || m_tokens.back().kind != Token::AnyRun)
                m_tokens.push_back(Token{Token::AnyRun, 0, false, {}});
        } else if (ch == '?') {
            m_tokens.push_back(Token{Token::AnyOne, 0, false, {}});
        } else if (ch == '#') {
            m_tokens.push_back(Token{Token::Digit, 0, false, {}});
        } else if (ch == '[') {
            size_t end = i + 1;
            while (end < p.size() && p[end] != ']')
                ++end;
            if (end == p.size())
                return false;
            const size_t first = i + 1; // the list is p[first, end)
            i = end;
            if (first == end)
                continue; // "[]" stands for no character
            Token t{Token::Set, 0, false, {}};
            size_t k = first;
            // "[!]" is a list holding '!' itself; negation needs at least one character after the
            // mark.
            if (p[first] == '!' && end - first > 1) {
                t.negate = true;
                k = first + 1;
            }
            for (; k < end; ++k) {
                // A '-' makes a range only with a character on both sides: "[a-f]" is one range,
                // "[a-]" is the two characters 'a' and '-'. A descending range such as "[f-a]"
                // refuses the pattern.
                if (k + 2 < end && p[k + 1] == '-') {
                    const unsigned lo = p[k], hi = p[k + 2];
                    if (lo > hi)
                        return false;
                    t.ranges.push_back({lo, hi});
                    k += 2;
                } else {
                    t.ranges.push_back({p[k], p[k]});
                }
            }
            m_tokens.push_back(std::move(t));
        } else {
            m_tokens.push_back(Token{Token::Literal, ch, false, {}});
        }
    }
    return true;
}

bool LikePattern::tokenMatches(const Token& t, unsigned ch) const
{
    switch (t.kind) {
    case Token::Literal:
        return fold(t.ch) == fold(ch);
    case Token::AnyOne:
        return true;
    case Token::Digit:
        return ch >= '0' && ch <= '9';
    case Token::Set: {
        bool in = false;
        for (const Range& r : t.ranges) {
            // The second test ignores case: 'B' is not between 'a' and 'f' as a code, but it is
            // once all three are folded.
            if ((ch >= r.lo && ch <= r.hi) || (fold(ch) >= fold(r.lo) && fold(ch) <= fold(r.hi))) {
                in = true;
                break;
            }
        }
        return in != t.negate;
    }
    case Token::AnyRun:
        break;
    }
    return false;
}

bool LikePattern::matches(std::string_view text) const
{
    const std::vector<unsigned> s = decode(text);
    // Iterative match with backtracking to the last '*'.
    size_t si = 0, ti = 0;
    // For "*ab" on "aab" the star first takes nothing, 'a' matches and 'b' fails on the second
    // 'a'. The star then takes one character and matching resumes behind it, this time to the end.
    // Going back to the latest star is enough, as an earlier one never needs to take more.
    size_t starTi = SIZE_MAX, starSi = 0;
    while (si < s.size()) {
        if (ti < m_tokens.size() && m_tokens[ti].kind == Token::AnyRun) {
            starTi = ti++;
            starSi = si;
        } else if (ti < m_tokens.size() && tokenMatches(m_tokens[ti], s[si])) {
            ++ti;
            ++si;
        } else if (starTi != SIZE_MAX) {
            ti = starTi + 1;
            si = ++starSi;
        } else {
            return false;
        }
    }
    // The text is used up here, so the tokens left over may only be stars, which also match
    // nothing.
    while (ti < m_tokens.size() && m_tokens[ti].kind == Token::AnyRun)
        ++ti;
    return ti == m_tokens.size();
}

bool jetLike(std::string_view text, std::string_view pattern)
{
    LikePattern p;
    return p.parse(pattern) && p.matches(text);
}

} // namespace tv::dao
