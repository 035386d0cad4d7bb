/*
 * Maps each header text of a mail row to its fields and checks that the pieces a row places in its
 * text block lie inside it. MailTextOf gives the other functions one way to reach any header, and
 * pieceFits holds the range rule that both the row check and the extraction apply.
 */
#include "engine/core/MailRecord.h"

MailTextFields MailTextOf(MailRecord& rec, MailText which)
{
    switch (which) {
    case MailText::Subject:
        return {rec.Subject, &rec.SubjectOfs, &rec.SubjectSize};
    case MailText::From:
        return {rec.From, &rec.FromOfs, &rec.FromSize};
    case MailText::To:
        return {rec.To, &rec.ToOfs, &rec.ToSize};
    case MailText::Cc:
        return {rec.Cc, &rec.CcOfs, &rec.CcSize};
    case MailText::Bcc:
        return {rec.Bcc, &rec.BccOfs, &rec.BccSize};
    case MailText::Replyto:
        return {rec.Replyto, &rec.ReplytoOfs, &rec.ReplytoSize};
    case MailText::Messageid:
        break;
    }
    return {rec.Messageid, &rec.MessageidOfs, &rec.MessageidSize};
}

// The sum is taken in 64 bits, since two large int32_t values would overflow. Offset 100 with size
// 50 just fits a total of 150.
static bool pieceFits(int32_t ofs, int32_t size, int32_t total)
{
    return ofs >= 0 && size >= 0 && int64_t(ofs) + size <= total;
}

bool MailRecordFitsBlock(const MailRecord& rec)
{
    if (rec.MailSize < 0)
        return false;
    // Without a block, no body or long header may claim bytes in it.
    if (rec.MailSize == 0)
        return rec.TextSize == 0 && rec.SubjectSize < 256 && rec.FromSize < 256 && rec.ToSize < 256 &&
               rec.CcSize < 256 && rec.BccSize < 256 && rec.ReplytoSize < 256 && rec.MessageidSize < 256;
    if (!pieceFits(rec.TextOfs, rec.TextSize, rec.MailSize))
        return false;
    auto& r = const_cast<MailRecord&>(rec);
    for (MailText t : kMailTexts) {
        MailTextFields f = MailTextOf(r, t);
        // Shorter texts live in the row itself, so their offsets aren't checked.
        if (*f.size >= 256 && !pieceFits(*f.ofs, *f.size, rec.MailSize))
            return false;
    }
    return true;
}

// False for a text under 256 bytes, which the caller takes from the row, and out stays untouched.
// The view points into block, so block must outlive it and hold MailSize bytes.
bool TextFromBlock(const MailRecord& rec, const char* block, MailText which, std::string_view& out)
{
    MailTextFields f = MailTextOf(const_cast<MailRecord&>(rec), which);
    if (*f.size < 256 || !block || !pieceFits(*f.ofs, *f.size, rec.MailSize))
        return false;
    out = std::string_view(block + *f.ofs, size_t(*f.size));
    return true;
}
