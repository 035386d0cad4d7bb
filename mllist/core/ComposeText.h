#pragma once
// The texts a reply or a forward hands to the compose window, built from the source mail: subject
// prefixes, reply targets, the forward header and the quoted, re-wrapped body (code page 932).

#include <functional>
#include <string>
#include <string_view>

namespace tv {

// The subject without one leading "Re: ", "Re:", "Fw: " or "Fw:" (letter case ignored).
std::string stripSubjectPrefix(std::string_view subject);

// How many copies of the prefix follow one another at the position.
int quoteDepth(std::string_view text, size_t position, std::string_view prefix);
// 1 for LF, 2 for CR LF, 1 for a CR alone (taken as a line end), otherwise 0.
int lineBreakLength(std::string_view text, size_t position);
// Whether the line from lineStart to breakPosition may be joined with the next line (lines that a
// forced wrap broke and that continue the same sentence).
bool canJoinLines(std::string_view text, size_t lineStart, size_t breakPosition, int last, size_t nextStart, int limit,
                  std::string_view prefix);
// Appends the body as quoted lines of at most width bytes including the prefix: long lines are wrapped
// (continuations keep their quote marks behind the new prefix), wrapped lines that continue a sentence
// are joined again; the body's own line ends are kept, forced wraps end with "\n".
// Linear in the body's size.
void quoteBody(std::string& out, std::string_view body, int width, std::string_view prefix = "> ");

// The header block put above a forwarded body; date is the row's "yy/mm/dd hh:mm".
std::string forwardHeader(std::string_view subject, std::string_view from, std::string_view to, std::string_view date);
// The line that introduces a quoted (reply) or forwarded body when the QuoteWrite option is on.
std::string quoteIntroLine(bool forward, std::string_view from);

// Choices of the reply-to dialog.
enum ReplyChoice : int { ReplyCancelled = 0, ReplySender = 1, ReplyReplyTo = 2, ReplyAll = 3, ReplyCancelButton = 4 };
// Bits of the choice mask.
enum : int { ReplyMaskSender = 1, ReplyMaskReplyTo = 2, ReplyMaskAll = 4 };

struct ReplySource {
    std::string From, To, Cc, ReplyTo;
    std::string OwnAddress; // the account's own mail address, empty when unknown
};
struct ReplyTarget {
    std::string To, Cc;
};
// Asks whom to reply to: (choice mask, From, Reply-To) -> a ReplyChoice.
using AskReplyTarget = std::function<int(int mask, const std::string& from, const std::string& replyTo)>;

// The recipients of a reply: the sender, the Reply-To address or everybody, never the account itself;
// false when the user cancelled. The question is asked only when there is a choice.
bool chooseReplyTarget(const ReplySource& source, const AskReplyTarget& ask, ReplyTarget& target);

} // namespace tv
