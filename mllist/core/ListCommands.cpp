/*
 * Provides the wording and the decisions behind the list's commands, from spoken summaries to
 * searching, moving and saving mails. A search builds one MailMatcher, which prepares the pattern
 * once and then runs Match over each mail; searchNeedsWholeMail tells beforehand whether a row is
 * enough for that. Saving goes from writeMailTextFile through mailTextForFile to a replaced or an
 * extended file. MailMatcher reuses its member buffers on each call, so one object must not serve
 * two threads at once. Indexes come in 0-based and are spoken 1-based, while box positions count
 * from 1.
 */
#include "mllist/core/ListCommands.h"

#include "editor/SjisText.h"
#include "engine/core/MailData.h"
#include "mllist/core/MailHelper.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"
#include "shared/AddressList.h"

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tv::cp::sj;

namespace tv {

std::string listStateText(const std::string& boxName, int count, int focusIndex, SortColumn column, bool ascending,
                          int boxPosition, int selectedCount)
{
    const bool receiving = isReceivingBox(boxPosition);
    // Used by the two yes/no columns, State and Attach, where the order is told by the end at
    // which the marked mails gather: the bottom when ascending.
    const std::string gather = sj(ascending ? "下側に集めて" : "上側に集めて");
    std::string order;
    switch (column) {
    case SortColumn::State:
        order = sj(receiving ? "未開封メールを" : "下書きメールを") + gather;
        break;
    case SortColumn::Attach:
        order = sj("添付ファイルのあるメールを") + gather;
        break;
    case SortColumn::Subject:
        order = sj("題名の順に");
        break;
    case SortColumn::Name:
        order = sj(receiving ? "差出人の順に" : "宛先の順に");
        break;
    case SortColumn::Date: {
        CMlMailHelper helper;
        order = helper.GetDateCaption(boxPosition, false) + sj("の順に");
        break;
    }
    case SortColumn::Cc:
        order = sj("CCの順に");
        break;
    case SortColumn::Bcc:
        order = sj("BCCの順に");
        break;
    }
    std::string text = boxName + " " + std::to_string(count) + sj("件中 ") + std::to_string(focusIndex + 1) +
                       sj("件目のメールを ") + order + sj("一覧中です ");
    // A single selected mail is not mentioned; the addition starts at two.
    if (selectedCount > 1)
        text += sj("尚 現在 ") + std::to_string(selectedCount) + sj("件のメールを選択しています");
    return text;
}

std::string changeResultText(bool removed, int count, bool all)
{
    // Tested before the count, so "all" is spoken without a number even for one mail.
    if (all)
        return sj(removed ? "すべて削除しました" : "すべて移動しました");
    if (count == 1)
        return sj(removed ? "削除しました" : "移動しました");
    return std::to_string(count) + sj(removed ? "件を削除しました" : "件を移動しました");
}

std::string readingModeName(ReadingMode mode, int boxPosition, bool noVoiceDate)
{
    switch (mode) {
    case ReadingMode::WithNumber:
        return sj("番号も付ける ");
    case ReadingMode::Subject:
        return sj("題名 ");
    case ReadingMode::Name:
        return sj(isReceivingBox(boxPosition) ? "差出人 " : "宛先 ");
    case ReadingMode::Date: {
        CMlMailHelper helper;
        return helper.GetDateCaption(boxPosition, noVoiceDate) + " ";
    }
    // Standard has no case of its own and is named here.
    default:
        return sj("標準 ");
    }
}

SortColumn nextSortColumn(SortColumn current, bool stateOrderAllowed)
{
    if (current == SortColumn::Date)
        return SortColumn::Name;
    if (current == SortColumn::Name && stateOrderAllowed)
        return SortColumn::State;
    // Closes the cycle, and also leads in from the columns outside it, such as Subject or Cc.
    return SortColumn::Date;
}

std::string matchFieldText(MatchField field)
{
    switch (field) {
    case MatchField::Subject:
        return sj("題名で一致");
    case MatchField::From:
        return sj("差出人で一致");
    case MatchField::To:
        return sj("宛先で一致");
    case MatchField::Cc:
        return sj("CCで一致");
    case MatchField::Bcc:
        return sj("BCCで一致");
    case MatchField::Body:
        return sj("本文で一致");
    default:
        return {};
    }
}

namespace {

// The text folded for a search (case, width, kana); like the editor's search it ends at a NUL.
void foldInto(const std::string& text, std::vector<char>& out)
{
    // The buffer needs its full size before the fold writes through the raw pointer: twice the
    // text and a closing NUL.
    if (out.size() < text.size() * 2 + 1)
        out.resize(text.size() * 2 + 1);
    // Cut to the length the fold reports, with a negative result taken as empty. Shrinking keeps
    // the capacity, so later texts of similar length need no new memory.
    out.resize(size_t(std::max(0, SjisFoldCase(text.c_str(), out.data()))));
}

} // namespace

MailMatcher::MailMatcher(const SearchSpec& spec) : m_spec(spec)
{
    if (spec.Exact) {
        m_pattern = spec.Text;
    } else {
        foldInto(spec.Text, m_folded);
        // Copied out because m_folded is overwritten by the next text that is compared.
        m_pattern.assign(m_folded.begin(), m_folded.end());
    }
}

bool MailMatcher::contains(const std::string& text)
{
    // An empty search text finds nothing instead of everything. The pattern is tested too, since a
    // text that starts with a NUL folds to nothing.
    if (m_spec.Text.empty() || text.empty() || m_pattern.empty())
        return false;
    if (m_spec.Exact)
        return SjisFind(text.c_str(), int(text.size()), m_pattern.c_str(), int(m_pattern.size())) != nullptr;
    foldInto(text, m_folded);
    return SjisFind(m_folded.data(), int(m_folded.size()), m_pattern.c_str(), int(m_pattern.size())) != nullptr;
}

// An address field matches by the names of its items, or failing that by their addresses.
bool MailMatcher::addressFieldContains(const std::string& list)
{
    m_names.clear();
    m_addresses.clear();
    for (std::string_view item : splitAddressList(list)) {
        splitAddressItem(item, m_name, m_address);
        m_names += displayNameOf(m_name, m_address);
        // The line break keeps items apart, so "nB" does not match the end of "Ann" and the start
        // of "Bob".
        m_names += '\n';
        m_addresses += m_address;
        m_addresses += '\n';
    }
    return contains(m_names) || contains(m_addresses);
}

MatchField MailMatcher::Match(CMailData& mail, int boxPosition, int pattern)
{
    const bool receiving = isReceivingBox(boxPosition);
    const MatchField who = receiving ? MatchField::From : MatchField::To;
    const std::string& whoText = receiving ? mail.From : mail.To;
    // Pattern 1 tries the subject first and any other value the sender or recipient, so the field
    // reported is the one the list reads first.
    const MatchField order[2] = {pattern == 1 ? MatchField::Subject : who, pattern == 1 ? who : MatchField::Subject};
    for (MatchField field : order) {
        if (field == MatchField::Subject ? contains(mail.Subject) : addressFieldContains(whoText))
            return field;
    }
    if (addressFieldContains(mail.Cc))
        return MatchField::Cc;
    // Bcc is searched only outside the receiving boxes.
    if (!receiving && addressFieldContains(mail.Bcc))
        return MatchField::Bcc;
    // Last, and behind the option, so the body is requested only when no header matched.
    if (m_spec.Bodies && contains(mail.GetBody()))
        return MatchField::Body;
    return MatchField::None;
}

MatchField matchMail(CMailData& mail, const SearchSpec& spec, int boxPosition, int pattern)
{
    return MailMatcher(spec).Match(mail, boxPosition, pattern);
}

bool searchNeedsWholeMail(const CMailData& row, const SearchSpec& spec)
{
    if (spec.Bodies)
        return true;
    const MailRecord& r = row.Record;
    // A size of 255 still fits the row, 256 does not. The box is not known here, so Bcc counts
    // even where Match would skip it; at worst a mail is loaded without need.
    for (const int32_t size : {r.SubjectSize, r.FromSize, r.ToSize, r.CcSize, r.BccSize})
        if (size > 255)
            return true;
    return false;
}

std::vector<std::pair<int, std::string>> moveTargets(const MlEngine& engine, intptr_t account, int ownBox)
{
    std::vector<std::pair<int, std::string>> targets;
    const int count = int(engine(account, PVQS_EV_BOXCOUNT));
    for (int position = 1; position <= count; ++position) {
        if (position == BoxOutbox || position == BoxSent || position == ownBox)
            continue;
        const intptr_t box = engine(account, PVQS_EV_GETBOX, position);
        // A box without a handle, or one whose name cannot be read below, is left out and the
        // others are still listed.
        if (!box)
            continue;
        std::vector<char> name(2048, 0);
        if (engine(box, PVQS_EV_GETSTRING, PVQS_STR_BOXNAME, reinterpret_cast<intptr_t>(name.data()),
                   intptr_t(name.size())) != 0)
            continue;
        // The pair carries the box's real position, because skipped boxes make it differ from the
        // index in the result.
        targets.emplace_back(position, name.data());
    }
    return targets;
}

std::pair<std::string, std::string> mailTextForFile(const std::vector<std::string>& headerLines,
                                                    const std::string& body)
{
    std::string header = "\r\n";
    // The header lines must come without line ends, as CR LF is added to each. The body is passed
    // on unchanged.
    for (const std::string& line : headerLines)
        header += line + "\r\n";
    header += "\r\n" + sj("-- これより本文 --") + "\r\n\r\n";
    return {header, body};
}

namespace {

// Appends to the regular file (made when missing); on a failed write it is cut back to its old length.
bool appendToFile(const std::filesystem::path& path, const std::string& bytes)
{
    // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link, and O_APPEND
    // puts each write at the current end.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    struct stat info {};
    // Taken before the first write: st_size is the length that a failed append is cut back to.
    // Anything but a regular file is refused.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    // The flush to disk is part of success, so an error that shows up only in fsync also undoes
    // the append.
    if (ok && !(os::writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0)) {
        ok = false;
        if (info.st_size == 0)
            ::unlink(path.c_str());
        else if (::ftruncate(fd, info.st_size) == 0)
            ::fsync(fd);
    }
    ::close(fd);
    return ok;
}

} // namespace

bool writeMailTextFile(const std::filesystem::path& path, const std::vector<std::string>& headerLines,
                       const std::string& body, bool append)
{
    const auto [header, text] = mailTextForFile(headerLines, body);
    // Joined into one block, so header and body are written, or undone, together.
    const std::string bytes = header + text;
    return append ? appendToFile(path, bytes) : os::replaceFile(path, bytes, 0644);
}

std::string continuousStartText(int focusIndex)
{
    return " " + std::to_string(focusIndex + 1) + sj("件目のメールより 連続読み 開始");
}

std::string continuousNextText(int index, int count)
{
    // With 12 mails, index 11 is announced as the last. Index 2 is spoken as number 3 with 12 - 2
    // - 1 = 9 remaining.
    if (index + 1 >= count)
        return sj(" 最後のメールを読上げます");
    return " " + std::to_string(index + 1) + sj("件目を読上げます 残り") + std::to_string(count - index - 1) +
           sj("件 ");
}

std::string continuousEndText(bool stopped) { return sj(stopped ? "読み 停止" : "読み 終わり"); }

} // namespace tv
