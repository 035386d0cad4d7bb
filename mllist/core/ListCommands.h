#pragma once
// The window-free parts of the list commands: spoken texts of the list state, results and reading
// modes, the next sort order, matching a mail against a search, the boxes a mail can be moved to and the
// text of a mail written to a file.

#include "mllist/core/ItemSpeech.h"
#include "mllist/core/MailRows.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

class CMailData;

namespace tv {

// Alt+F1: "box  12件中 3件目のメールを 受信日時の順に一覧中です " and the selection.
std::string listStateText(const std::string& boxName, int count, int focusIndex, SortColumn column, bool ascending,
                          int boxPosition, int selectedCount);

// "すべて削除しました" / "削除しました" / "%d件を削除しました" (and the same for moves).
std::string changeResultText(bool removed, int count, bool all);

// The name spoken before a row in a reading mode ("標準 ", "題名 ", "差出人 " …).
std::string readingModeName(ReadingMode mode, int boxPosition, bool noVoiceDate);

// The order after "next order": date -> name -> state (when allowed) -> date.
SortColumn nextSortColumn(SortColumn current, bool stateOrderAllowed);

// Fields a search matched, in the order they are tried.
enum class MatchField : int { None = 0, Subject, From, To, Cc, Bcc, Body };
// The spoken name of the matched field ("題名で一致" …).
std::string matchFieldText(MatchField field);

struct SearchSpec {
    std::string Text;
    bool Bodies = false; // search the bodies too
    bool Exact = false;  // byte for byte; otherwise case and width folded
};
// The first field of the mail holding the search text, in the order of the reading pattern.
MatchField matchMail(CMailData& mail, const SearchSpec& spec, int boxPosition, int pattern);
// matchMail for one search over many mails: the search text is folded once and the working texts
// are kept between mails.
class MailMatcher {
public:
    explicit MailMatcher(const SearchSpec& spec);
    MatchField Match(CMailData& mail, int boxPosition, int pattern);

private:
    bool contains(const std::string& text);
    bool addressFieldContains(const std::string& list);

    SearchSpec m_spec;
    std::string m_pattern; // the text as it is compared: folded unless exact
    std::string m_names, m_addresses, m_name, m_address;
    std::vector<char> m_folded;
};
// True when matchMail needs the whole mail (its block): the bodies are searched, or a header the
// search reads is longer than its row keeps. Otherwise the row alone serves.
bool searchNeedsWholeMail(const CMailData& row, const SearchSpec& spec);

// The boxes the mails of the box can be moved to: every box but the outbox, the sent box and the box
// itself, with their names, in box order.
std::vector<std::pair<int, std::string>> moveTargets(const MlEngine& engine, intptr_t account, int ownBox);

// The mail as text for the text file: an empty line, the header lines, an empty line, the body mark, an
// empty line; then the body.
std::pair<std::string, std::string> mailTextForFile(const std::vector<std::string>& headerLines,
                                                    const std::string& body);

// Writes that text to the file, in place of what it held or appended to its end. False when it could
// not be written whole; the file then holds what it held before (a new file is not left behind).
bool writeMailTextFile(const std::filesystem::path& path, const std::vector<std::string>& headerLines,
                       const std::string& body, bool append);

// Continuous reading: the start, the announcement of the next mail and the end.
std::string continuousStartText(int focusIndex);
std::string continuousNextText(int index, int count);
std::string continuousEndText(bool stopped);

} // namespace tv
