/*
 * Works out who a reply goes to, which subject it gets and how the source body looks as quoted
 * text, all as byte strings in code page 932. quoteBody does the main work: it reads the body
 * once, wraps it at a byte width and calls canJoinLines to undo breaks that a wrap has made
 * pointless. Both count quote marks with quoteDepth and measure line ends with lineBreakLength, so
 * the two agree on where a line's own text begins. Widths, positions and lengths are bytes: a
 * double-byte character takes two and is never split. Nothing is kept between calls.
 */
#include "mllist/core/ComposeText.h"

#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "shared/AddressList.h"
#include "shared/SpokenDate.h"

#include <algorithm>
#include <cstring>

using tv::cp::sj;

namespace tv {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        // Folds ASCII letters only, so the result does not depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

bool isLead(std::string_view text, size_t i) { return cp::charLengthAt(text, i) == 2; }

} // namespace

std::string stripSubjectPrefix(std::string_view subject)
{
    // The forms with a blank come first; with "Re:" tried earlier, "Re: x" would leave " x". Only
    // one prefix goes: "Re: Fw: x" becomes "Fw: x".
    for (std::string_view prefix : {"Re: ", "Re:", "Fw: ", "Fw:"})
        if (startsWithNoCase(subject, prefix))
            return std::string(subject.substr(prefix.size()));
    return std::string(subject);
}

int quoteDepth(std::string_view text, size_t position, std::string_view prefix)
{
    int depth = 0;
    // An empty prefix must stop here, since it would match forever without moving on. With "> ",
    // the text "> > a" gives 2 and ">> a" gives 0, because whole copies are compared, blank
    // included.
    while (!prefix.empty() && position < text.size() && text.substr(position, prefix.size()) == prefix) {
        ++depth;
        position += prefix.size();
    }
    return depth;
}

int lineBreakLength(std::string_view text, size_t position)
{
    if (position >= text.size())
        return 0;
    if (text[position] == '\n')
        return 1;
    if (text[position] == '\r')
        return position + 1 < text.size() && text[position + 1] == '\n' ? 2 : 1;
    return 0;
}

// Here last is the byte length of the line's final character, 0 when there is none, and limit is
// the room behind the prefix. The tests run from the line's own end to the first character of the
// next line, and any doubt keeps the break.
bool canJoinLines(std::string_view text, size_t lineStart, size_t breakPosition, int last, size_t nextStart, int limit,
                  std::string_view prefix)
{
    const int nextDepth = quoteDepth(text, nextStart, prefix);
    // Text at different quote depths belongs to different writers, so it stays apart.
    if (quoteDepth(text, lineStart, prefix) != nextDepth)
        return false;
    const size_t length = breakPosition - lineStart;
    if (breakPosition <= lineStart || last == 0 || length >= size_t(std::max(limit, 0)))
        return false;
    const std::string_view lastChar = text.substr(breakPosition - size_t(last), size_t(last));
    // A line that ends a sentence keeps its break. The one-byte 0xA1 is the half-width Japanese
    // full stop.
    if (last == 2) {
        for (const char* end : {"。", "？", "！"})
            if (lastChar == sj(end))
                return false;
    } else if (lastChar == "\xA1" || lastChar == "?" || lastChar == "!") {
        return false;
    }
    const size_t next = nextStart + size_t(nextDepth) * prefix.size();
    if (next >= text.size() || lineBreakLength(text, next) > 0)
        return false;
    const bool nextDouble = isLead(text, next);
    // With one byte left on the line, a double-byte character would not fit and would be wrapped
    // again at once.
    if (length == size_t(limit - 1) && nextDouble)
        return false;
    // Only like meets like: one-byte text continues one-byte text and double-byte text continues
    // double-byte text.
    if ((last == 2) != nextDouble)
        return false;
    // Lead byte 0x81 covers the full-width blank, punctuation and symbols; a next line that opens
    // with one of these is not taken as running text.
    return !nextDouble || static_cast<unsigned char>(text[next]) >= 0x82;
}

// With width 10 and "> ", eight body bytes fit. "abcdefghij\nkl" first gives "> abcdefgh" and a
// forced break; "ij" is then pending with wrapped set, so the body's break after it is dropped and
// the result ends in "> ijkl".
void quoteBody(std::string& out, std::string_view s, int width, std::string_view prefix)
{
    const int pl = int(prefix.size());
    if (width < pl + 2)
        return; // no character would fit behind the prefix
    // The body is read once from front to back: the pending segment collects the bytes of the line
    // being built (the repeated quote marks of a continuation first), so nothing is inserted into or
    // erased from the middle of the body.
    std::string segment;
    int last = 0;
    // True while the pending line began at a forced wrap. Only such a line may be joined with the
    // next; lines the body broke itself keep their breaks.
    bool wrapped = false;
    size_t p = 0;
    auto emit = [&](std::string_view tail, bool lineEnd) {
        // A blank body line arrives with its break as the tail, so it still gets the prefix.
        if (!segment.empty() || !tail.empty()) {
            out += prefix;
            out += segment;
            out += tail;
        }
        if (lineEnd)
            out += '\n';
        segment.clear();
        last = 0;
    };
    // The quote marks repeated on a continuation line: those at the segment's start, but never so many
    // that no character fits behind them, so that every line takes at least one byte of the body.
    auto startContinuation = [&] {
        // With width 10 and a two-byte prefix, room is (10 - 2 - 2) / 2 = 3: three repeated marks
        // and the new prefix take eight bytes and leave two, enough for a double-byte character.
        const int room = std::max(pl > 0 ? (width - pl - 2) / pl : 0, 0);
        // Counted on into the unread text, as far as the clamp can need.
        const std::string probe = segment + std::string(s.substr(p, size_t(room + 1) * prefix.size()));
        const int depth = std::clamp(quoteDepth(probe, 0, prefix), 0, room);
        emit({}, true);
        for (int i = 0; i < depth; ++i)
            segment += prefix;
        // Repeated marks count as a one-byte last character; without them the line has none yet.
        last = segment.empty() ? 0 : 1;
        wrapped = true;
    };
    while (p < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[p]);
        if (c == '\r' || c == '\n') {
            const int br = lineBreakLength(s, p);
            const size_t next = p + size_t(br);
            if (wrapped) {
                // The join test sees the segment, the break and the start of the next line's text.
                const size_t nextMarks = size_t(quoteDepth(s, next, prefix)) * prefix.size();
                // Two bytes beyond the marks are enough to show the next line's first character
                // whole.
                const std::string probe = segment + std::string(s.substr(p, size_t(br) + nextMarks + 2));
                if (canJoinLines(probe, 0, segment.size(), last, segment.size() + size_t(br), width - pl, prefix)) {
                    // Skips the break and the next line's marks, because the pending line already
                    // carries marks of the same depth.
                    p = next + nextMarks;
                    wrapped = false;
                    continue;
                }
            }
            emit(s.substr(p, size_t(br)), false);
            p = next;
            wrapped = false;
            continue;
        }
        const size_t k = isLead(s, p) ? 2 : 1;
        const int n = int(segment.size());
        if (n + int(k) + pl == width) {
            // The character fills the line exactly. If the body breaks right behind it, that break
            // is used; a forced wrap here would add an empty quoted line.
            if (const int br = lineBreakLength(s, p + k); br > 0) {
                emit(s.substr(p, k + size_t(br)), false);
                p += k + size_t(br);
                continue;
            }
            segment.append(s.substr(p, k));
            p += k;
            // Must follow the move of p, since the count of marks reads on from there.
            startContinuation();
        } else if (n + int(k) + pl > width) {
            // Reached when a double-byte character meets a single free byte. It is not consumed,
            // and the next round places it on the new line.
            startContinuation();
        } else {
            segment.append(s.substr(p, k));
            p += k;
            last = int(k);
        }
    }
    // A body without a final line break leaves its last line pending, and it gets no break here
    // either.
    if (!segment.empty())
        emit({}, false);
}

std::string forwardHeader(std::string_view subject, std::string_view from, std::string_view to, std::string_view date)
{
    std::string spoken;
    tv::spokenDateTime(spoken, date, 0, 2);
    std::string text = sj("-- 転送元のメール --\n");
    text += sj("題名  : ") + std::string(subject) + "\n";
    text += sj("差出人: ") + std::string(from) + "\n";
    text += sj("宛先  : ") + std::string(to) + "\n";
    text += sj("日時  : ") + spoken + "\n";
    text += "\n";
    return text;
}

std::string quoteIntroLine(bool forward, std::string_view from)
{
    return sj("以下、") + std::string(from) +
           sj(forward ? "さんのメールを転送しました。\n" : "さんのメールを引用しています。\n");
}

bool chooseReplyTarget(const ReplySource& source, const AskReplyTarget& ask, ReplyTarget& target)
{
    std::string to = source.To;
    std::string cc = source.Cc;
    if (!source.OwnAddress.empty()) {
        to = removeAddressFromList(to, source.OwnAddress);
        cc = removeAddressFromList(cc, source.OwnAddress);
    }
    const std::string sender = addressOfItem(source.From);
    // The sender is taken out of both lists so that "all" is offered only when somebody else
    // remains, and so that the sender is not named twice when the lists are put together.
    if (!sender.empty()) {
        to = removeAddressFromList(to, sender);
        cc = removeAddressFromList(cc, sender);
    }
    int mask = ReplyMaskSender;
    if (!to.empty() || !cc.empty())
        mask |= ReplyMaskAll;
    if (!source.ReplyTo.empty())
        mask |= ReplyMaskReplyTo;
    auto withoutOwn = [&](const std::string& list) {
        return source.OwnAddress.empty() ? list : removeAddressFromList(list, source.OwnAddress);
    };
    // With only the sender bit set there is nothing to choose. A mail from A to the own address
    // alone ends here; with B as a further recipient the mask is 1 + 4 = 5 and the question is
    // asked.
    if (mask == ReplyMaskSender) {
        target = {withoutOwn(source.From), {}};
        return true;
    }
    // Without a callback, a mail that needs a choice counts as cancelled, and target stays
    // untouched.
    const int choice = ask ? ask(mask, source.From, source.ReplyTo) : ReplyCancelled;
    switch (choice) {
    case ReplyCancelled:
    case ReplyCancelButton:
        return false;
    case ReplyReplyTo:
        target = {source.ReplyTo, {}};
        break;
    case ReplySender:
        target = {source.From, {}};
        break;
    // Every other answer, ReplyAll included, means everybody: the sender first, then the remaining
    // To items, with the cleaned Cc list.
    default:
        target = {source.From + (to.empty() ? std::string() : ", " + to), cc};
        break;
    }
    // Only To needs this, as cc lost the own address at the start.
    target.To = withoutOwn(target.To);
    return true;
}

} // namespace tv
