#pragma once
// Jet's text rules over code page 932 bytes: comparison (ASCII letters without regard to case) and the
// Like operator. Used as the SQLite collation and function of every database connection.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::dao {

// <0, 0, >0 as a sorts before, equal to or after b.
int jetCompare(std::string_view a, std::string_view b);
// True when a and b name the same object (jetCompare equal).
inline bool jetSameName(std::string_view a, std::string_view b) { return jetCompare(a, b) == 0; }
// jetCompare as the SQLite collation "TVJET" of the text columns (sqlite3_create_collation_v2): every
// handle that writes a table with an index on such a column needs it.
int jetCollation(void*, int na, const void* a, int nb, const void* b);

// A parsed Like pattern.
class LikePattern {
public:
    // False for a pattern Jet refuses (an unclosed '[').
    bool parse(std::string_view pattern);
    bool matches(std::string_view text) const;

private:
    struct Range {
        unsigned lo, hi;
    };
    struct Token {
        enum Kind { Literal, AnyRun, AnyOne, Digit, Set } kind;
        unsigned ch = 0;
        bool negate = false;
        std::vector<Range> ranges;
    };
    bool tokenMatches(const Token& t, unsigned ch) const;
    std::vector<Token> m_tokens;
};

// A Like pattern that matches the text itself, for searching for what a user typed: '*', '?', '#' and
// '[' stand in brackets, double-byte characters are kept whole, and a lead byte without its trail byte
// (a cut character) is dropped, so it can neither swallow the closing quote of an SQL literal nor make
// the pattern invalid. A '"' is left as it is: the SQL literal doubles it.
std::string likeLiteral(std::string_view text);

// Convenience for a single match; an invalid pattern matches nothing.
bool jetLike(std::string_view text, std::string_view pattern);

} // namespace tv::dao
