/*
 * Translates query text in code page 932 into SQLite SQL with its literals pulled out as bound
 * parameters. Text passes through the Lexer into tokens, through the Parser into a tree, and
 * through the Compiler, which resolves names against table metadata and writes the SQL. The
 * compiled select fetches only the rowids of the tables involved; the requested columns are
 * returned beside it as table and field indexes. Two orders must hold: source() fills a Scope
 * before names are looked up in it, and literals are compiled in the order their question marks
 * appear. Bad text, unknown names and mismatched types end in throwDao.
 */
#include "platform/dao/Sql.h"

#include "platform/codepage/CodePage.h"
#include "platform/dao/JetText.h"

#include <cerrno>
#include <cstdlib>

namespace tv::dao {

// Binds to consecutive parameters from first on. SQLite counts parameters from 1, and a higher
// first leaves room for parameters bound by the caller ahead of these.
void bindAll(Stmt& stmt, const std::vector<Bind>& binds, int first)
{
    int i = first;
    for (const Bind& b : binds) {
        switch (b.kind) {
        case Bind::Int:
            stmt.bind(i, b.i);
            break;
        case Bind::Real:
            stmt.bind(i, b.d);
            break;
        case Bind::Text:
            stmt.bindText(i, b.s);
            break;
        }
        ++i;
    }
}

namespace {

// The alias of the i-th table of a statement: t0, t1 …
std::string alias(size_t i)
{
    std::string out(1, 't');
    out += std::to_string(i);
    return out;
}

// The message quotes the complete query text, not the position of the error.
[[noreturn]] void syntaxError(std::string_view text)
{
    throwDao(kSyntaxError, "Syntax error in query expression '" + cp::toUtf8(text) + "'.");
}

// ---- Tokens -----------------------------------------------------------------------------------------

struct Token {
    enum Kind { End, Name, Bracketed, Number, String, Date, Sym } kind = End;
    std::string text;
};

// Bytes from 0x80 up count as name bytes, which lets Japanese names stand without brackets.
bool isNameByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
}

class Lexer {
public:
    explicit Lexer(std::string_view s) : m_s(s) {}

    // The list always closes with an End token, even for empty text. Parser::peek depends on there
    // being a last token to fall back on.
    std::vector<Token> all()
    {
        std::vector<Token> out;
        for (;;) {
            Token t = next();
            const bool end = t.kind == Token::End;
            out.push_back(std::move(t));
            if (end)
                return out;
        }
    }

private:
    Token next()
    {
        while (m_i < m_s.size() && (m_s[m_i] == ' ' || m_s[m_i] == '\t' || m_s[m_i] == '\r' || m_s[m_i] == '\n'))
            ++m_i;
        if (m_i >= m_s.size())
            return {Token::End, {}};
        const auto c = static_cast<unsigned char>(m_s[m_i]);
        if (c == '[')
            return delimited(']', Token::Bracketed, false);
        if (c == '"' || c == '\'')
            return delimited(static_cast<char>(c), Token::String, true);
        if (c == '#')
            return delimited('#', Token::Date, false);
        if (c >= '0' && c <= '9') {
            size_t j = m_i;
            while (j < m_s.size() && m_s[j] >= '0' && m_s[j] <= '9')
                ++j;
            // A point belongs to the number only when a digit follows: 12.5 is one token, while
            // 12. gives a number and then a separate point.
            if (j + 1 < m_s.size() && m_s[j] == '.' && m_s[j + 1] >= '0' && m_s[j + 1] <= '9') {
                ++j;
                while (j < m_s.size() && m_s[j] >= '0' && m_s[j] <= '9')
                    ++j;
            }
            // Text such as 12ab or 1e5 is refused instead of being split into a number and a name.
            // A bare name therefore cannot begin with a digit.
            if (j < m_s.size() && isNameByte(static_cast<unsigned char>(m_s[j])))
                syntaxError(m_s);
            Token t{Token::Number, std::string(m_s.substr(m_i, j - m_i))};
            m_i = j;
            return t;
        }
        if (isNameByte(c)) {
            size_t j = m_i;
            while (j < m_s.size() && isNameByte(static_cast<unsigned char>(m_s[j]))) {
                // The second byte of a double-byte character can be an ASCII value such as 0x5B,
                // the opening bracket. Taking both bytes together keeps the name from being cut in
                // the middle.
                if (cp::isLeadByte(static_cast<unsigned char>(m_s[j])) && j + 1 < m_s.size())
                    j += 2;
                else
                    ++j;
            }
            Token t{Token::Name, std::string(m_s.substr(m_i, j - m_i))};
            m_i = j;
            return t;
        }
        // Two-character operators are tried first; otherwise <= would come out as < followed by =.
        static const char* const two[] = {"<>", "<=", ">="};
        for (const char* op : two) {
            if (m_s.substr(m_i, 2) == op) {
                m_i += 2;
                return {Token::Sym, op};
            }
        }
        if (std::string_view(".,()*=<>;-").find(static_cast<char>(c)) != std::string_view::npos) {
            ++m_i;
            return {Token::Sym, std::string(1, static_cast<char>(c))};
        }
        syntaxError(m_s);
    }

    // Text up to the closing delimiter, double-byte aware; a doubled quote stands for itself.
    Token delimited(char close, Token::Kind kind, bool doubled)
    {
        std::string text;
        size_t j = m_i + 1;
        for (;;) {
            // Reaching the end of the text before the closing delimiter is a syntax error, not an
            // implied close.
            if (j >= m_s.size())
                syntaxError(m_s);
            const auto c = static_cast<unsigned char>(m_s[j]);
            // A second byte can be 0x5D, the same value as a closing bracket. Copying the pair
            // unseen keeps it from ending the name early.
            if (cp::isLeadByte(c) && j + 1 < m_s.size()) {
                text.append(m_s.substr(j, 2));
                j += 2;
                continue;
            }
            if (c == static_cast<unsigned char>(close)) {
                // With doubling on, 'it''s' yields it's. Brackets and dates have it off, so their
                // closing character cannot occur inside them.
                if (doubled && j + 1 < m_s.size() && m_s[j + 1] == close) {
                    text += close;
                    j += 2;
                    continue;
                }
                ++j;
                break;
            }
            text += static_cast<char>(c);
            ++j;
        }
        // An empty string literal is valid, but a name must have at least one byte. Select::joined
        // relies on this, since empty there means no join.
        if (kind == Token::Bracketed && text.empty())
            syntaxError(m_s);
        m_i = j;
        return {kind, std::move(text)};
    }

    std::string_view m_s;
    size_t m_i = 0;
};

// ---- Syntax tree ------------------------------------------------------------------------------------

struct Select;

// One node type serves values and conditions; kind says which fields count. Binary nodes use a and
// b, Not and IsNull use a alone, and In uses a with sub.
struct Expr {
    // The order matters: isCondition() treats Cmp and what follows as conditions. A new kind of
    // value must go before Cmp, a new condition after it.
    enum Kind { Col, Num, Str, Dat, Bool, Nul, Cmp, Like, In, IsNull, And, Or, Not } kind;
    std::string qual, name; // Col
    std::string text;       // Num, Str, Cmp operator
    double date = 0;
    bool truth = false;
    bool negated = false;
    std::unique_ptr<Expr> a, b;
    std::unique_ptr<Select> sub;

    bool isCondition() const { return kind >= Cmp; }
};
using ExprP = std::unique_ptr<Expr>;

struct SelectItem {
    std::string qual, name;
    bool star = false;
};

struct SortItem {
    std::string qual, name;
    bool desc = false;
};

struct Select {
    std::vector<SelectItem> items;
    // joined stays empty without a LEFT JOIN, and on is set exactly when joined is.
    std::string from, joined;
    ExprP on, where;
    std::vector<SortItem> order;
    // Remembered so that compileSelect can refuse a separate sort for a statement that was already
    // closed.
    bool semicolon = false;
};

// Only bare words can be keywords, so [Order] in brackets is an ordinary name.
bool keyword(const Token& t, std::string_view kw) { return t.kind == Token::Name && jetSameName(t.text, kw); }

bool reserved(const Token& t)
{
    static const char* const words[] = {"SELECT", "FROM",  "WHERE", "AND",  "OR",    "NOT",  "LIKE",
                                        "IN",     "IS",    "NULL",  "TRUE", "FALSE", "LEFT", "JOIN",
                                        "ON",     "ORDER", "BY",    "ASC",  "DESC",  "OUTER"};
    for (const char* w : words)
        if (keyword(t, w))
            return true;
    return false;
}

// Accepts text such as 3/15/99 2:30 PM. The date part is required, and whatever remains unread at
// the end makes the text invalid. Month and day ranges are not tested here; toOleDate has the last
// word.
bool parseDate(std::string_view s, double& out)
{
    // m/d/y [h:mm[:ss]] [AM|PM]
    int nums[6] = {0, 0, 0, 0, 0, 0};
    size_t i = 0;
    // Fails when no digit is there and stops after maxDigits, so v stays below 10000 and cannot
    // overflow. A further digit is left for the next check to reject.
    auto number = [&](int& v, size_t maxDigits) {
        size_t start = i;
        v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < maxDigits)
            v = v * 10 + (s[i++] - '0');
        return i > start;
    };
    auto skipSpaces = [&] {
        while (i < s.size() && s[i] == ' ')
            ++i;
    };
    skipSpaces();
    size_t yearStart = 0, yearEnd = 0;
    for (int k = 0; k < 3; ++k) {
        if (k == 2)
            yearStart = i;
        if (!number(nums[k], 4))
            return false;
        if (k == 2)
            yearEnd = i;
        if (k < 2) {
            if (i >= s.size() || s[i] != '/')
                return false;
            ++i;
        }
    }
    skipSpaces();
    if (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (!number(nums[3], 2) || i >= s.size() || s[i] != ':')
            return false;
        ++i;
        if (!number(nums[4], 2))
            return false;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!number(nums[5], 2))
                return false;
        }
        skipSpaces();
        if (i + 2 <= s.size() &&
            (s.substr(i, 2) == "AM" || s.substr(i, 2) == "am" || s.substr(i, 2) == "PM" || s.substr(i, 2) == "pm")) {
            const bool pm = s[i] == 'P' || s[i] == 'p';
            if (nums[3] < 1 || nums[3] > 12)
                return false;
            // The remainder maps 12 to 0 first: 12 AM becomes 0, 12 PM becomes 12 and 3 PM becomes
            // 15.
            nums[3] = nums[3] % 12 + (pm ? 12 : 0);
            i += 2;
            skipSpaces();
        }
    }
    if (i != s.size())
        return false;
    int year = nums[2];
    // The number of digits written decides, not the value: 29 becomes 2029 and 30 becomes 1930,
    // while 0029 stays 29.
    if (yearEnd - yearStart <= 2)
        year += year < 30 ? 2000 : 1900;
    return toOleDate({year, nums[0], nums[1], nums[3], nums[4], nums[5]}, out);
}

// Recursive descent with one method per level of precedence: orExpr calls andExpr, then notExpr,
// predicate and primary, so the later ones bind tighter. Values and conditions share these
// methods, and the methods that combine them check with isCondition() which one they got. The
// public methods are entry points that read the tokens through to End, so a parser serves for one
// call.
class Parser {
public:
    Parser(std::string_view text, std::vector<Token> tokens) : m_text(text), m_t(std::move(tokens)) {}

    // Nesting (parentheses, NOT, sub-selects) and chained AND/OR beyond these are refused: the parser,
    // the compiler and the tree's destruction all recurse over them.
    static constexpr int kMaxNesting = 64;
    // Counted over the whole text, sub-selects included, and not per chain. A chain leans to the
    // left, so 512 operators in a row make a tree about that deep.
    static constexpr int kMaxOperators = 512;

    std::unique_ptr<Select> statement()
    {
        auto s = select();
        if (sym(";"))
            s->semicolon = true;
        if (peek().kind != Token::End)
            fail();
        return s;
    }

    ExprP criteria()
    {
        ExprP e = orExpr();
        // A bare value such as [Price] parses as an expression but is no criterion, so it is
        // refused along with leftover tokens.
        if (peek().kind != Token::End || !e->isCondition())
            fail();
        return e;
    }

    std::vector<SortItem> sortList()
    {
        auto list = sortItems();
        if (peek().kind != Token::End)
            fail();
        return list;
    }

private:
    [[noreturn]] void fail() { syntaxError(m_text); }
    // Looking past the end gives the End token again, so callers can look ahead without checking
    // the length.
    const Token& peek(size_t ahead = 0) const { return m_t[std::min(m_p + ahead, m_t.size() - 1)]; }
    Token take()
    {
        Token t = peek();
        // The position never moves beyond End, even when it is taken repeatedly.
        if (m_p < m_t.size() - 1)
            ++m_p;
        return t;
    }
    bool sym(std::string_view s)
    {
        if (peek().kind == Token::Sym && peek().text == s) {
            // Stepping on is possible without a bounds check, as a Sym token is never the last
            // one. The same holds for the Name token in kw().
            ++m_p;
            return true;
        }
        return false;
    }
    void expectSym(std::string_view s)
    {
        if (!sym(s))
            fail();
    }
    bool kw(std::string_view w)
    {
        if (keyword(peek(), w)) {
            ++m_p;
            return true;
        }
        return false;
    }
    void expectKw(std::string_view w)
    {
        if (!kw(w))
            fail();
    }
    // A name: bracketed, or bare and not reserved (unless a keyword cannot stand there).
    std::string name(bool anyWord = false)
    {
        const Token& t = peek();
        if (t.kind == Token::Bracketed || (t.kind == Token::Name && (anyWord || !reserved(t))))
            return take().text;
        fail();
    }

    std::unique_ptr<Select> select()
    {
        expectKw("SELECT");
        auto s = std::make_unique<Select>();
        do {
            SelectItem item;
            // A select item begins with a name, so a lone * is refused and the star needs its
            // table: Orders.*.
            item.name = name();
            if (sym(".")) {
                item.qual = std::move(item.name);
                if (sym("*"))
                    item.star = true;
                else
                    item.name = name(true);
            }
            s->items.push_back(std::move(item));
        } while (sym(","));
        expectKw("FROM");
        s->from = name();
        if (kw("LEFT")) {
            // OUTER is optional and changes nothing, so the result is ignored.
            kw("OUTER");
            expectKw("JOIN");
            s->joined = name();
            expectKw("ON");
            s->on = orExpr();
            if (!s->on->isCondition())
                fail();
        }
        if (kw("WHERE")) {
            s->where = orExpr();
            if (!s->where->isCondition())
                fail();
        }
        if (kw("ORDER")) {
            expectKw("BY");
            s->order = sortItems();
        }
        return s;
    }

    std::vector<SortItem> sortItems()
    {
        std::vector<SortItem> list;
        do {
            SortItem item;
            // Since any word is taken as the name here, direction words count only after it: Desc
            // DESC sorts the field Desc downwards.
            item.name = name(true); // a sort list names a field even when it is a keyword: From DESC
            if (sym(".")) {
                item.qual = std::move(item.name);
                item.name = name(true);
            }
            if (kw("DESC"))
                item.desc = true;
            else
                kw("ASC");
            list.push_back(std::move(item));
        } while (sym(","));
        return list;
    }

    static ExprP node(Expr::Kind k)
    {
        auto e = std::make_unique<Expr>();
        e->kind = k;
        return e;
    }

    // Counts one level of nesting while it lives.
    struct Nested {
        Parser& p;
        explicit Nested(Parser& parser) : p(parser)
        {
            // When this throws, the destructor does not run and the count stays raised. That does
            // no harm, because the exception abandons the parse.
            if (++p.m_nesting > kMaxNesting)
                p.fail();
        }
        ~Nested() { --p.m_nesting; }
    };
    void countOperator()
    {
        if (++m_operators > kMaxOperators)
            fail();
    }

    // Builds a left-leaning tree: A OR B AND C becomes Or(A, And(B, C)), because andExpr has
    // already gathered the AND. A single operand is returned as it is and may still be a plain
    // value.
    ExprP orExpr()
    {
        ExprP left = andExpr();
        while (kw("OR")) {
            countOperator();
            ExprP e = node(Expr::Or);
            e->a = std::move(left);
            e->b = andExpr();
            // Both sides must be conditions, so a value such as 1 is not accepted as a truth
            // value.
            if (!e->a->isCondition() || !e->b->isCondition())
                fail();
            left = std::move(e);
        }
        return left;
    }

    ExprP andExpr()
    {
        ExprP left = notExpr();
        while (kw("AND")) {
            countOperator();
            ExprP e = node(Expr::And);
            e->a = std::move(left);
            e->b = notExpr();
            if (!e->a->isCondition() || !e->b->isCondition())
                fail();
            left = std::move(e);
        }
        return left;
    }

    // NOT takes in the complete predicate after it, so NOT A = 1 means NOT (A = 1). Repeated NOTs
    // recurse, hence the nesting count.
    ExprP notExpr()
    {
        if (kw("NOT")) {
            Nested nested(*this);
            ExprP e = node(Expr::Not);
            e->a = notExpr();
            if (!e->a->isCondition())
                fail();
            return e;
        }
        return predicate();
    }

    ExprP predicate()
    {
        ExprP left = primary();
        const Token& t = peek();
        if (t.kind == Token::Sym &&
            (t.text == "=" || t.text == "<>" || t.text == "<" || t.text == "<=" || t.text == ">" || t.text == ">=")) {
            ExprP e = node(Expr::Cmp);
            e->text = take().text;
            e->a = std::move(left);
            // The right side is a single primary, so comparisons do not chain: in A = B = C the
            // second = is left over and refused further up.
            e->b = primary();
            if (e->a->isCondition() || e->b->isCondition())
                fail();
            return e;
        }
        bool negated = false;
        // NOT is consumed only when LIKE or IN follows. Otherwise it stays in place and the caller
        // finds an unexpected token.
        if (keyword(t, "NOT") && (keyword(peek(1), "LIKE") || keyword(peek(1), "IN"))) {
            take();
            negated = true;
        }
        if (kw("LIKE")) {
            ExprP e = node(Expr::Like);
            e->negated = negated;
            e->a = std::move(left);
            e->b = primary();
            if (e->a->isCondition() || e->b->isCondition())
                fail();
            return e;
        }
        if (kw("IN")) {
            ExprP e = node(Expr::In);
            e->negated = negated;
            e->a = std::move(left);
            expectSym("(");
            // Lives until the return, so it counts the sub-select while that is being parsed.
            Nested nested(*this);
            e->sub = select();
            expectSym(")");
            // The sub-select must deliver one named column to compare with. An ORDER BY is
            // refused, as it would have no effect on membership.
            if (e->a->isCondition() || e->sub->items.size() != 1 || e->sub->items[0].star || !e->sub->order.empty())
                fail();
            return e;
        }
        if (kw("IS")) {
            ExprP e = node(Expr::IsNull);
            e->negated = kw("NOT");
            expectKw("NULL");
            e->a = std::move(left);
            if (e->a->isCondition())
                fail();
            return e;
        }
        // No operator followed: this is a bare value or a condition in parentheses, and the caller
        // decides whether that fits.
        return left;
    }

    ExprP primary()
    {
        // Parentheses may hold a value or a condition; (5) and (A = 1 OR B = 2) both come back
        // without a node of their own.
        if (sym("(")) {
            Nested nested(*this);
            ExprP e = orExpr();
            expectSym(")");
            return e;
        }
        const Token& t = peek();
        // A minus is accepted only directly before a number. There is no arithmetic, so -[Price]
        // and 5 - 3 are both refused.
        if (t.kind == Token::Number || (t.kind == Token::Sym && t.text == "-" && peek(1).kind == Token::Number)) {
            ExprP e = node(Expr::Num);
            if (sym("-"))
                e->text = "-";
            e->text += take().text;
            return e;
        }
        if (t.kind == Token::String) {
            ExprP e = node(Expr::Str);
            e->text = take().text;
            return e;
        }
        if (t.kind == Token::Date) {
            ExprP e = node(Expr::Dat);
            if (!parseDate(take().text, e->date))
                fail();
            return e;
        }
        if (keyword(t, "TRUE") || keyword(t, "FALSE")) {
            ExprP e = node(Expr::Bool);
            e->truth = keyword(take(), "TRUE");
            return e;
        }
        if (kw("NULL"))
            return node(Expr::Nul);
        // What is left must be a column. name() fails on reserved words, stray symbols and End, so
        // unexpected tokens end here.
        ExprP e = node(Expr::Col);
        e->name = name();
        if (sym(".")) {
            e->qual = std::move(e->name);
            e->name = name(true);
        }
        return e;
    }

    std::string_view m_text;
    std::vector<Token> m_t;
    size_t m_p = 0;
    int m_nesting = 0;
    int m_operators = 0;
};

// ---- Compilation ------------------------------------------------------------------------------------

enum class Class { Text, Number, Date, Null };

// tables and aliases run in parallel and must grow together. outer is borrowed and must live as
// long as this scope; it lets a sub-select refer to the columns of the query around it.
struct Scope {
    std::vector<std::shared_ptr<const TableMeta>> tables;
    std::vector<std::string> aliases;
    const Scope* outer = nullptr;
};

// Writes SQL from the tree and appends to binds whenever it emits a question mark. The fragments
// must be produced in the order in which they are joined, or the parameters would receive each
// other's values.
class Compiler {
public:
    // firstAlias is the first free table number. The counter runs on through sub-selects, so the
    // same table used inside and outside gets two different aliases.
    Compiler(Connection& conn, std::string_view text, int firstAlias = 0)
            : m_conn(conn), m_text(text), m_alias(firstAlias)
    {}

    std::vector<Bind> binds;

    [[noreturn]] void unknown(std::string_view name)
    {
        throwDao(kUnknownName, "Unknown name '" + cp::toUtf8(name) + "' in '" + cp::toUtf8(m_text) + "'.");
    }
    [[noreturn]] void mismatch()
    {
        throwDao(kTypeMismatch, "Data type mismatch in criteria expression '" + cp::toUtf8(m_text) + "'.");
    }

    // Looks in the given scope only, not in the outer ones, and gives -1 when the table is not
    // there.
    int tableIndex(const Scope& scope, std::string_view qual)
    {
        for (size_t i = 0; i < scope.tables.size(); ++i)
            if (jetSameName(scope.tables[i]->name, qual))
                return static_cast<int>(i);
        return -1;
    }

    // alias.column and its field, looked up in the scope and then the outer scopes.
    std::pair<std::string, const FieldMeta*> column(const Scope& scope, const std::string& qual,
                                                    const std::string& name, ColumnRef* ref = nullptr)
    {
        // The nearest scope with a match wins, so a field of a sub-select hides one of the same
        // name outside. Outer scopes are searched only when the inner one has no match.
        for (const Scope* s = &scope; s; s = s->outer) {
            int found = -1, field = -1;
            for (size_t i = 0; i < s->tables.size(); ++i) {
                if (!qual.empty() && !jetSameName(s->tables[i]->name, qual))
                    continue;
                const int f = s->tables[i]->findField(name);
                if (f < 0)
                    continue;
                // Two tables of a join that share a field name need a qualifier; picking the first
                // would hide the conflict.
                if (found >= 0)
                    unknown(name); // ambiguous
                found = static_cast<int>(i);
                field = f;
            }
            if (found >= 0) {
                // ref indexes the tables of the scope passed in, so it stays unchanged when the
                // column came from an outer one.
                if (ref && s == &scope)
                    *ref = {found, field};
                const FieldMeta& fm = s->tables[static_cast<size_t>(found)]->fields[static_cast<size_t>(field)];
                return {s->aliases[static_cast<size_t>(found)] + "." + fm.sqlName, &fm};
            }
        }
        unknown(qual.empty() ? name : qual + "." + name);
    }

    static Class classOf(const FieldMeta& f)
    {
        if (f.isText())
            return Class::Text;
        if (f.type == dbDate)
            return Class::Date;
        return Class::Number;
    }

    // NULL goes with everything, and dates mix with numbers because date literals are bound as
    // numbers too. Text matches only text or NULL, so comparing a text field with 5 is a mismatch.
    static bool compatible(Class a, Class b)
    {
        if (a == Class::Null || b == Class::Null || a == b)
            return true;
        return (a == Class::Date && b == Class::Number) || (a == Class::Number && b == Class::Date);
    }

    // Returns the SQL for a value and reports its class in cls. Literals become a question mark
    // plus an entry in binds, so their text never enters the SQL.
    std::string operand(const Scope& scope, const Expr& e, Class& cls)
    {
        switch (e.kind) {
        case Expr::Col: {
            auto [sql, field] = column(scope, e.qual, e.name);
            cls = classOf(*field);
            return sql;
        }
        case Expr::Num: {
            Bind b;
            cls = Class::Number;
            if (e.text.find('.') == std::string::npos) {
                // strtoll reports overflow through errno but does not clear it on success. A
                // number too large for 64 bits, such as 9223372036854775808, falls through and is
                // bound as a real.
                errno = 0;
                const long long v = std::strtoll(e.text.c_str(), nullptr, 10);
                if (errno == 0) {
                    b.kind = Bind::Int;
                    b.i = v;
                    binds.push_back(b);
                    return "?";
                }
            }
            b.kind = Bind::Real;
            b.d = std::strtod(e.text.c_str(), nullptr);
            binds.push_back(b);
            return "?";
        }
        case Expr::Str: {
            Bind b;
            b.kind = Bind::Text;
            b.s = e.text;
            binds.push_back(std::move(b));
            cls = Class::Text;
            return "?";
        }
        case Expr::Dat: {
            Bind b;
            b.kind = Bind::Real;
            b.d = e.date;
            binds.push_back(b);
            cls = Class::Date;
            return "?";
        }
        case Expr::Bool: {
            Bind b;
            b.kind = Bind::Int;
            // True is -1 and not 1, so [Flag] = TRUE matches only rows that store -1.
            b.i = e.truth ? -1 : 0;
            binds.push_back(b);
            cls = Class::Number;
            return "?";
        }
        case Expr::Nul:
            cls = Class::Null;
            return "NULL";
        default:
            syntaxError(m_text);
        }
    }

    // Parentheses go around each condition, so the grouping of the tree survives whatever
    // precedence SQLite would apply.
    std::string condition(const Scope& scope, const Expr& e)
    {
        switch (e.kind) {
        case Expr::And:
        case Expr::Or: {
            // The sides are compiled in separate statements because C++ does not fix the
            // evaluation order within one concatenation, and binds must be filled left side first.
            std::string a = condition(scope, *e.a);
            std::string b = condition(scope, *e.b);
            return "(" + a + (e.kind == Expr::And ? " AND " : " OR ") + b + ")";
        }
        case Expr::Not:
            return "(NOT " + condition(scope, *e.a) + ")";
        case Expr::Cmp: {
            Class ca, cb;
            std::string a = operand(scope, *e.a, ca);
            std::string b = operand(scope, *e.b, cb);
            if (!compatible(ca, cb))
                mismatch();
            return "(" + a + " " + e.text + " " + b + ")";
        }
        case Expr::Like: {
            Class ca, cb;
            std::string a = operand(scope, *e.a, ca);
            std::string b = operand(scope, *e.b, cb);
            if ((ca != Class::Text && ca != Class::Null) || (cb != Class::Text && cb != Class::Null))
                mismatch();
            // A literal pattern is parsed only to reject a malformed one now; the result is
            // dropped. A pattern taken from a column is known only when the query runs.
            if (e.b->kind == Expr::Str) {
                LikePattern p;
                if (!p.parse(e.b->text))
                    syntaxError(m_text);
            }
            // tvlike is not built into SQLite, so the connection that runs this SQL must have it
            // registered.
            return std::string(e.negated ? "(NOT tvlike(" : "(tvlike(") + a + ", " + b + "))";
        }
        case Expr::IsNull: {
            Class ca;
            std::string a = operand(scope, *e.a, ca);
            return "(" + a + (e.negated ? " IS NOT NULL)" : " IS NULL)");
        }
        case Expr::In: {
            Class ca;
            // The left operand is compiled before the sub-select because its question mark comes
            // first. After it follow the binds of the inner ON and then those of the inner WHERE.
            std::string a = operand(scope, *e.a, ca);
            Scope inner;
            inner.outer = &scope;
            // Fills inner, so it has to run before the selected column is looked up there.
            std::string from = source(*e.sub, inner);
            const SelectItem& item = e.sub->items[0];
            auto [col, field] = column(inner, item.qual, item.name);
            if (!compatible(ca, classOf(*field)))
                mismatch();
            std::string sql = "(" + a + (e.negated ? " NOT IN (SELECT " : " IN (SELECT ") + col + " FROM " + from;
            if (e.sub->where)
                sql += " WHERE " + condition(inner, *e.sub->where);
            return sql + "))";
        }
        default:
            syntaxError(m_text);
        }
    }

    // Fills the scope with the FROM tables and returns the FROM text (without its WHERE). The ON
    // condition's binds come before the WHERE condition's, as in the text.
    std::string source(const Select& s, Scope& scope)
    {
        auto add = [&](const std::string& name) {
            auto t = m_conn.table(name);
            scope.tables.push_back(t);
            scope.aliases.push_back(alias(static_cast<size_t>(m_alias++)));
            return t->sqlName + " AS " + scope.aliases.back();
        };
        std::string from = add(s.from);
        if (!s.joined.empty()) {
            from += " LEFT JOIN " + add(s.joined);
            // The condition is compiled after both tables are in the scope, so it can name fields
            // of either one.
            from += " ON " + condition(scope, *s.on);
        }
        return from;
    }

private:
    Connection& m_conn;
    std::string_view m_text;
    int m_alias;
};

// Each item leaves a trailing comma, so the caller must append another term; the rowid list is
// that term. An empty order gives an empty string.
std::string orderClause(Compiler& c, const Scope& scope, const std::vector<SortItem>& order)
{
    std::string out;
    for (const SortItem& item : order) {
        auto [col, field] = c.column(scope, item.qual, item.name);
        out += col + (item.desc ? " DESC, " : ", ");
    }
    return out;
}

// Assumes that table i has alias ti, which holds for the tables of the outermost statement because
// numbering starts at 0 there.
std::string rowidList(const std::vector<std::shared_ptr<const TableMeta>>& tables)
{
    std::string out;
    for (size_t i = 0; i < tables.size(); ++i)
        out += (i ? ", " : "") + alias(i) + "." + tables[i]->rowidSql;
    return out;
}

} // namespace

// Accepts exactly one name followed by End: [Order Details] is a table name, while a bare Order or
// a SELECT statement is not. name is written only on success. Text that the Lexer cannot split
// throws instead of giving false.
bool isTableName(std::string_view text, std::string& name)
{
    std::vector<Token> tokens = Lexer(text).all();
    if (tokens.size() != 2 || tokens[1].kind != Token::End)
        return false;
    if (tokens[0].kind == Token::Bracketed || (tokens[0].kind == Token::Name && !reserved(tokens[0]))) {
        name = tokens[0].text;
        return true;
    }
    return false;
}

CompiledSelect compileSelect(Connection& conn, std::string_view sql, std::string_view sort)
{
    std::unique_ptr<Select> s = Parser(sql, Lexer(sql).all()).statement();
    std::vector<SortItem> order = s->order;
    // A separate sort is an addition to the statement, so it is refused when the text has its own
    // ORDER BY or ends in a semicolon.
    if (!sort.empty()) {
        if (!s->order.empty() || s->semicolon)
            syntaxError(sql);
        order = Parser(sort, Lexer(sort).all()).sortList();
    }

    Compiler c(conn, sql);
    Scope scope;
    CompiledSelect out;
    // Comes first because it fills scope, and because its ON binds must precede those of the
    // WHERE. The column list and the ORDER BY add no binds.
    const std::string from = c.source(*s, scope);
    out.tables = scope.tables;

    for (const SelectItem& item : s->items) {
        if (item.star) {
            const int t = c.tableIndex(scope, item.qual);
            if (t < 0)
                c.unknown(item.qual);
            for (size_t f = 0; f < scope.tables[static_cast<size_t>(t)]->fields.size(); ++f)
                out.columns.push_back({t, static_cast<int>(f)});
        } else {
            // This scope has no outer one, so column() either sets ref or throws.
            ColumnRef ref;
            c.column(scope, item.qual, item.name, &ref);
            out.columns.push_back(ref);
        }
    }

    std::string where;
    if (s->where)
        where = " WHERE " + c.condition(scope, *s->where);
    const std::string orderBy = orderClause(c, scope, order);
    // The rowids close the ORDER BY as a tie-breaker, so rows with equal sort values keep a
    // definite order. With two tables and a sort on one field x it reads ORDER BY t0.x, t0.rowid,
    // t1.rowid, given rowid as the rowid name.
    out.keysetSql =
        "SELECT " + rowidList(out.tables) + " FROM " + from + where + " ORDER BY " + orderBy + rowidList(out.tables);
    out.binds = std::move(c.binds);
    return out;
}

// Builds the same kind of result for a whole table without parsing any text. Without an index the
// rows come in rowid order; with one they follow its fields, and the rowid settles ties.
CompiledSelect compileTable(std::shared_ptr<const TableMeta> table, const IndexMeta* index)
{
    CompiledSelect out;
    out.tables.push_back(table);
    for (size_t f = 0; f < table->fields.size(); ++f)
        out.columns.push_back({0, static_cast<int>(f)});
    std::string order;
    if (index) {
        for (const auto& [field, desc] : index->fields)
            order += "t0." + table->fields[static_cast<size_t>(field)].sqlName + (desc ? " DESC, " : ", ");
    }
    out.keysetSql = "SELECT t0." + table->rowidSql + " FROM " + table->sqlName + " AS t0";
    // Such an index has no entry for a row with a NULL in one of its fields, so those rows are
    // left out of the result too.
    if (index && index->ignoreNulls) {
        std::string cond;
        for (const auto& [field, desc] : index->fields)
            cond += std::string(cond.empty() ? "" : " AND ") + "t0." +
                    table->fields[static_cast<size_t>(field)].sqlName + " IS NOT NULL";
        out.keysetSql += " WHERE " + cond;
    }
    out.keysetSql += " ORDER BY " + order + "t0." + table->rowidSql;
    return out;
}

// Compiles a condition for tables that already have the aliases t0, t1 and so on, in the order
// given. The caller must place the SQL in a statement that uses the same aliases, and bind the
// values in the order returned.
CompiledCondition compileCriteria(Connection& conn, const std::vector<std::shared_ptr<const TableMeta>>& tables,
                                  std::string_view criteria)
{
    ExprP e = Parser(criteria, Lexer(criteria).all()).criteria();
    // Numbering starts after the given tables: with two of them, t0 and t1 are taken and a
    // sub-select begins at t2.
    Compiler c(conn, criteria, static_cast<int>(tables.size()));
    Scope scope;
    scope.tables = tables;
    for (size_t i = 0; i < tables.size(); ++i)
        scope.aliases.push_back(alias(i));
    CompiledCondition out;
    out.sql = c.condition(scope, *e);
    out.binds = std::move(c.binds);
    return out;
}

} // namespace tv::dao
