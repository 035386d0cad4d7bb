/*
 * Turns a user's text into a stored sorting statement, reads such statements back, and applies
 * them to the inbox. Building and parsing use the same prefix and end markers, so a change to one
 * of these constants makes statements already stored unreadable. A run parses strictly, puts the
 * pattern into a filter record, loads the matching mails and updates them one by one. The
 * description parses leniently and removes the escapes for display.
 */
#include "main/SortRules.h"

#include "main/MailCommon.h"
#include "platform/codepage/CodePage.h"

#include <cstring>
#include <memory>

namespace tv::main {

namespace {

const std::string& rulePrefix()
{
    // Converted to code page 932 at the first call and kept, because building and parsing work on
    // the stored bytes.
    static const std::string p = tv::cp::sj("SELECT メールデータ.*FROM メールデータ WHERE(((メールデータ.");
    return p;
}
constexpr std::string_view kColumnEnd = ") Like \"*";
constexpr std::string_view kPatternEnd = "*\"));";
constexpr size_t kStoredMax = 255;
// Longest column or pattern, in bytes, taken from a stored statement; a longer part is cut, not
// refused.
constexpr size_t kPartMax = 512;
constexpr std::string_view kEscaped = "*?[]!-#";

// Length of the character at text[i]: 2 for a complete double-byte pair, else 1.
size_t charLength(std::string_view text, size_t i)
{
    // A lead byte at the very end of the text counts as one byte, so the loops that step by this
    // length stay inside the text.
    return tv::cp::isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

// Frees record arrays with the database's own function; the unique_ptr then covers the early exits
// of a run as well.
struct ArrayDeleter {
    void operator()(SortConditionRecord* a) const { FreeRecordArray(a); }
    void operator()(MailRecord* a) const { FreeRecordArray(a); }
};

} // namespace

std::string ruleFieldName(RuleField field) { return tv::cp::sj(field == RuleField::From ? "差出人" : "題名"); }

std::string ruleFieldColumn(RuleField field) { return field == RuleField::From ? "From" : "Subject"; }

std::string escapeRulePattern(std::string_view text)
{
    std::string out;
    // The worst case is three bytes for one, as '*' becomes "[*]".
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size();) {
        size_t n = charLength(text, i);
        char c = text[i];
        // A pair is copied before the special characters are tested, because its second byte can
        // look like one: "ー" is 81 5B, and 5B is '['. Bracketing that byte would tear the
        // character apart.
        if (n == 2)
            out.append(text.substr(i, 2));
        else if (kEscaped.find(c) != std::string_view::npos)
            out.append({'[', c, ']'});
        else if (c == '"')
            out.append("\"\"");
        else
            out += c;
        i += n;
    }
    return out;
}

std::string unescapeRulePattern(std::string_view pattern)
{
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        // A bracket is an escape when exactly one character and ']' follow. For "[*]" n is 1, '*'
        // is copied and i moves on by 3; around a double-byte character it moves by 4. Any other
        // '[' is copied as it stands.
        if (pattern[i] == '[' && i + 1 < pattern.size()) {
            size_t n = charLength(pattern, i + 1);
            if (i + 1 + n < pattern.size() && pattern[i + 1 + n] == ']') {
                out.append(pattern.substr(i + 1, n));
                i += n + 2;
                continue;
            }
        }
        size_t n = charLength(pattern, i);
        out.append(pattern.substr(i, n));
        i += n;
    }
    return out;
}

bool buildSortRuleText(RuleField field, std::string_view text, std::string& out)
{
    out = rulePrefix() + ruleFieldColumn(field);
    out += kColumnEnd;
    out += escapeRulePattern(text);
    out += kPatternEnd;
    // The limit applies after escaping, so a text full of special characters reaches it with about
    // a third of the length.
    if (out.size() > kStoredMax) {
        out.clear();
        return false;
    }
    return true;
}

bool parseSortRuleText(std::string_view stored, ParsedRule& out, bool strict)
{
    out = {};
    // The lenient reading accepts the prefix further into the text; the strict one wants it at
    // position 0.
    size_t start = stored.find(rulePrefix());
    if (start == std::string_view::npos || (strict && start != 0))
        return false;
    size_t col = start + rulePrefix().size();
    size_t colEnd = stored.find(kColumnEnd, col);
    if (colEnd == std::string_view::npos)
        return false;
    size_t pat = colEnd + kColumnEnd.size();
    // The pattern's own '*' and '"' are escaped, so its end is the first end marker.
    size_t patEnd = stored.find(kPatternEnd, pat);
    if (strict && (patEnd == std::string_view::npos || patEnd + kPatternEnd.size() != stored.size()))
        return false;
    if (patEnd == std::string_view::npos)
        patEnd = stored.size();
    std::string_view column = stored.substr(col, std::min(colEnd - col, kPartMax));
    std::string_view pattern = stored.substr(pat, std::min(patEnd - pat, kPartMax));
    if (strict && column != "From" && column != "Subject")
        return false;
    out.column = std::string(column);
    // Quotes were doubled in the statement; the pattern keeps its bracket escapes.
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Turns a""b into a"b by skipping the second quote. Going byte by byte works because
        // second bytes in code page 932 start at 0x40, above the quote's 0x22.
        out.pattern += pattern[i];
        if (pattern[i] == '"' && i + 1 < pattern.size() && pattern[i + 1] == '"')
            ++i;
    }
    return true;
}

std::string describeSortRule(CMailDatabase& db, const SortConditionRecord& rule)
{
    ParsedRule parsed;
    // The result is not needed: after a failed parse both parts are empty, and the description
    // names the subject field with no text.
    parseSortRuleText(std::string_view(rule.Query, strnlen(rule.Query, sizeof rule.Query)), parsed, false);
    BoxRecord box{};
    box.BoxID = rule.BoxID;
    if (db.GetBoxById(box) != 0)
        return {};
    std::string text = ruleFieldName(parsed.column == "From" ? RuleField::From : RuleField::Subject);
    text += tv::cp::sj("に") + unescapeRulePattern(parsed.pattern) + tv::cp::sj("が含まれる場合 ");
    text += std::string(box.Name, strnlen(box.Name, sizeof box.Name)) + tv::cp::sj("へ移動");
    return text;
}

int runSortRules(CMailDatabase& db, std::string& report)
{
    report.clear();
    SortConditionRecord* rulesRaw = nullptr;
    int ruleCount = 0;
    if (db.ListSortConditions(&rulesRaw, ruleCount) != 0)
        return 0;
    std::unique_ptr<SortConditionRecord[], ArrayDeleter> rules(rulesRaw);
    int total = 0;
    for (int r = 0; r < ruleCount; ++r) {
        const SortConditionRecord& rule = rules[r];
        ParsedRule parsed;
        if (!parseSortRuleText(std::string_view(rule.Query, strnlen(rule.Query, sizeof rule.Query)), parsed, true))
            continue;
        std::string like = "*" + parsed.pattern + "*";
        MailRecord filter{};
        // Keeps room for the final NUL. The record starts zeroed, so the copy below needs to bring
        // no terminator of its own.
        if (like.size() >= sizeof filter.From)
            continue;
        filter.BoxID = boxValue(BoxId::Inbox);
        bool onFrom = parsed.column == "From";
        std::memcpy(onFrom ? filter.From : filter.Subject, like.data(), like.size());
        constexpr int kMaskBox = 0x2, kMaskFrom = 0x400, kMaskSubject = 0x8000, kSortByMailId = 1;
        int count = 0;
        if (db.QueryByFilter(filter, kMaskBox | (onFrom ? kMaskFrom : kMaskSubject), count, kSortByMailId) != 0) {
            db.CloseQuery();
            continue;
        }
        MailRecord* mailsRaw = nullptr;
        int mailCount = 0;
        int rc = db.LoadMails(&mailsRaw, mailCount);
        std::unique_ptr<MailRecord[], ArrayDeleter> mails(mailsRaw);
        // The mails are in memory by now, so the query is closed before updates change the very
        // set it selected.
        db.CloseQuery();
        if (rc != 0)
            continue;
        int moved = 0;
        for (int m = 0; m < mailCount; ++m) {
            if (mails[m].BoxID != boxValue(BoxId::Inbox))
                continue;
            // A moved mail has left the inbox, so later rules no longer find it: when two rules
            // match a mail, the earlier one wins.
            mails[m].BoxID = rule.BoxID;
            if (db.UpdateMail(mails[m], nullptr, 0) == 0)
                ++moved;
        }
        if (moved == 0)
            continue;
        BoxRecord box{};
        box.BoxID = rule.BoxID;
        if (db.GetBoxById(box) != 0)
            box.Name[0] = '\0';
        report += tv::cp::sj("ボックス ") + std::string(box.Name, strnlen(box.Name, sizeof box.Name)) +
                  tv::cp::sj("へ ") + std::to_string(moved) + tv::cp::sj("件振り分けました") + "\r\n";
        total += moved;
    }
    return total;
}

} // namespace tv::main
