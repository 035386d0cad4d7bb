/*
 * Turns a chosen mail and a compose type into the strings of a compose request. The output is
 * cleared first; then addresses and subject are filled in by type, followed by the attachments and
 * the body. Built stays false without a mail or row, or when no reply target was chosen. Failed
 * attachments and too small a width have flags of their own and still leave the request built.
 */
#include "mllist/core/ComposeRequest.h"

#include "engine/core/MailData.h"
#include "mllist/core/AttachFiles.h"
#include "mllist/core/MailRow.h"
#include "platform/codepage/CodePage.h"

namespace tv {

int composeModeFor(ComposeType type)
{
    switch (type) {
    case ComposeType::Reply:
        return 2;
    case ComposeType::Forward:
        return 3;
    case ComposeType::ReEdit:
        return 4;
    default:
        return 1;
    }
}

namespace {

// The attachment items joined with ", "; false when one could not be written. The stored bytes go to
// files of a private folder of its own (the path the attachment was once added from may be gone, and
// a received name never becomes part of a path).
bool addAttachments(CMailData& mail, std::string& items)
{
    items.clear();
    const int count = mail.GetAttachCount();
    if (count <= 0 || !mail.AttachList)
        return true;
    const std::string folder = newPrivateFolder();
    for (int i = 0; i < count; ++i) {
        const CAttachInfo* a = mail.AttachList->GetAt(i);
        if (!a)
            continue;
        // The files are named "1", "2" and so on by position, so equal attachment names cannot
        // collide in the shared folder.
        const std::string path = folder.empty() ? std::string() : folder + std::to_string(i + 1);
        if (path.empty() || writeAttachmentFile(*a, path, true) != 0) {
            // One failure drops the items already collected, so the request carries the full list
            // or none.
            items.clear();
            return false;
        }
        if (!items.empty())
            items += ", ";
        items += attachmentRequestItem(a->Name, path);
    }
    return true;
}

} // namespace

ComposeOutcome buildComposeRequest(const ComposeInput& in, ComposeStrings& out)
{
    ComposeOutcome outcome;
    out = {};
    // A new mail needs no source mail, so this comes before the null check; without a row the
    // address is empty.
    if (in.Type == ComposeType::NewTo) {
        out.To = in.Row ? in.Row->To : std::string();
        outcome.Built = true;
        return outcome;
    }
    if (!in.Mail || !in.Row)
        return outcome;
    CMailData& mail = *in.Mail;
    switch (in.Type) {
    case ComposeType::Reply: {
        ReplyTarget target;
        if (!chooseReplyTarget({mail.From, mail.To, mail.Cc, mail.ReplyTo, in.OwnAddress}, in.Ask, target))
            return outcome;
        out.To = target.To;
        out.Cc = target.Cc;
        out.Subject = "Re: " + stripSubjectPrefix(mail.Subject);
        break;
    }
    case ComposeType::Forward:
        out.Subject = "Fw: " + stripSubjectPrefix(mail.Subject);
        break;
    default:
        out.To = mail.To;
        out.Cc = mail.Cc;
        out.Bcc = mail.Bcc;
        out.Subject = mail.Subject;
        break;
    }
    // A reply is the one type here that leaves the original's attachments out.
    if (in.Type != ComposeType::Reply)
        outcome.AttachmentFailed = !addAttachments(mail, out.Attachments);
    const std::string body = mail.GetBody();
    // The text to be edited again is taken unquoted, so the width does not matter for it.
    if (in.Type == ComposeType::ReEdit) {
        out.Body = body;
    } else if (in.Width < 4) {
        outcome.WidthTooSmall = true;
    } else {
        const bool forward = in.Type == ComposeType::Forward;
        if (forward)
            out.Body = forwardHeader(mail.Subject, mail.From, mail.To, in.Row->Date);
        // The introduction is left out for an empty body, which would give it nothing to
        // introduce.
        if (in.QuoteWrite && !body.empty())
            out.Body += quoteIntroLine(forward, mail.From);
        quoteBody(out.Body, body, in.Width);
    }
    outcome.Built = true;
    return outcome;
}

} // namespace tv
