#pragma once
// Sorting rules: the stored statement of a rule, its description, and running every rule on the inbox.
//
// A rule is stored as a complete query text over the mail table (code page 932, at most 255 bytes):
//   SELECT メールデータ.*FROM メールデータ WHERE(((メールデータ.<column>) Like "*<pattern>*"));
// where the pattern is the user's text with each of *?[]!-# between brackets and '"' doubled. The
// stored text is never executed: a run parses it back into (column, pattern) and queries the inbox
// with the pattern as a bound Like value, so no stored or mail text can change what the query does.

#include "engine/core/MailDatabase.h"

#include <string>
#include <string_view>

namespace tv::main {

// The fields a rule can test, in the order the add dialog offers them.
enum class RuleField { From = 0, Subject = 1 };

// The field's display name ("差出人", "題名") and its column ("From", "Subject").
std::string ruleFieldName(RuleField field);
std::string ruleFieldColumn(RuleField field);

// The user's text as a Like pattern matching it literally; double-byte characters are copied whole.
std::string escapeRulePattern(std::string_view text);
// A pattern as parseSortRuleText reads it (quotes already single) back to the text: "[c]" becomes c.
std::string unescapeRulePattern(std::string_view pattern);

// The stored statement for a rule; false (out empty) when it would be longer than 255 bytes.
bool buildSortRuleText(RuleField field, std::string_view text, std::string& out);

// The column and pattern of a stored statement (the pattern still escaped, quotes undoubled).
struct ParsedRule {
    std::string column;
    std::string pattern;
};
// Parses a stored statement. strict: the whole text must be exactly the statement's form with the
// column From or Subject (the form a run needs); otherwise the description's lenient reading: a
// missing end runs the pattern to the end of the text. False when the text does not start the form.
bool parseSortRuleText(std::string_view stored, ParsedRule& out, bool strict);

// "<field>に<text>が含まれる場合 <box>へ移動"; empty when the target box cannot be read.
std::string describeSortRule(CMailDatabase& db, const SortConditionRecord& rule);

// Runs every rule in table order on the inbox (box ID 1): a mail that a rule matches moves to the
// rule's box; a rule that does not parse or whose query fails moves nothing. The report has one line
// "ボックス %sへ %d件振り分けました\r\n" per rule that moved mails. Returns the number of mails moved.
int runSortRules(CMailDatabase& db, std::string& report);

} // namespace tv::main
