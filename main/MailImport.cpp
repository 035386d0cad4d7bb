/*
 * Splits a mail text file into mails and stores each one in a box through engine events. The text
 * is seen as blocks separated by blank lines, and a block with a readable Date and a From is the
 * header that starts a mail. ParseMessage fills the importer from one mail and returns where the
 * next begins; StoreMessage then creates an engine mail, fills it, stores it and destroys it.
 * importMailText alternates the two until the text ends. Multipart mails contribute their first
 * part, and only if it is plain text.
 */
#include "main/MailImport.h"

#include "engine/core/MailData.h"
#include "main/MailCommon.h"
#include "platform/inetpost/MimeMail.h"
#include "platform/os/Paths.h"
#include "platform/os/RegularFile.h"

#include <cstring>
#include <filesystem>

namespace tv::main {

namespace {

// Marks a day of week, month or second that could not be read; it lies outside the range of each.
constexpr uint16_t kNone = 65535;

// NUL counts as a line end, so the readers built on this stop there as well.
bool isLineEnd(char c) { return c == '\r' || c == '\n' || c == '\0'; }
bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool startsWithNoCase(std::string_view text, size_t pos, std::string_view word)
{
    // pos must not be beyond the end of the text, because the unsigned subtraction would wrap
    // around.
    if (text.size() - pos < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (lower(text[pos + i]) != lower(word[i]))
            return false;
    }
    return true;
}

// The end of the block starting at pos: where the first blank line ("\r\n\r\n" or "\n\n") starts.
// One pass over the block, so reading a file stays linear in its size.
size_t blockEnd(std::string_view text, size_t pos)
{
    // In "A\r\n\r\nB" the first LF is at 2, with CR before it and CR LF after it, so the result is
    // 1, the CR that ends the line. "A\n\nB" gives 1 by the first test.
    for (size_t j = text.find('\n', pos); j != std::string_view::npos; j = text.find('\n', j + 1)) {
        if (j + 1 < text.size() && text[j + 1] == '\n')
            return j;
        if (j > pos && text[j - 1] == '\r' && text.substr(j + 1, 2) == "\r\n")
            return j - 1;
    }
    return text.size();
}

// The start of the block after the one at pos (the end of the text when there is none).
size_t skipBlock(std::string_view text, size_t pos)
{
    size_t i = blockEnd(text, pos);
    // All line ends in a row are passed, so the three empty lines after an exported mail count as
    // one gap.
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n'))
        ++i;
    return i;
}

// The first line of [pos, end) that starts with the name (any letter case); the value's start or npos.
size_t findField(std::string_view text, size_t pos, size_t end, std::string_view name)
{
    for (size_t i = pos; i < end; ++i) {
        // Matching only at a line start keeps "To: " from being found inside "Reply-To: ".
        bool lineStart = i == pos || text[i - 1] == '\n' || text[i - 1] == '\r';
        if (lineStart && end - i >= name.size() && startsWithNoCase(text, i, name))
            return i + name.size();
    }
    return std::string_view::npos;
}

void skipBlanks(std::string_view text, size_t& i)
{
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
}

// Past one line end (CR LF, LF or CR) at i; i unchanged when there is none.
size_t pastLineEnd(std::string_view text, size_t i)
{
    size_t k = i;
    if (k < text.size() && text[k] == '\r')
        ++k;
    if (k < text.size() && text[k] == '\n')
        ++k;
    return k;
}

// An address list: a comma followed by a space, or by a line end and an indented line, continues it
// (the comma kept, the line end and blanks dropped); any other comma ends it before the comma.
std::string readAddressValue(std::string_view text, size_t i)
{
    std::string value;
    while (i < text.size() && !isLineEnd(text[i])) {
        if (text[i] != ',') {
            value += text[i++];
            continue;
        }
        size_t j = i + 1;
        // For "a,\r\n    b" j is 2 and k is 4, where a space stands, so reading goes on at the b
        // and the value becomes "a,b".
        size_t k = pastLineEnd(text, j);
        if (j < text.size() && text[j] == ' ') {
            i = j;
        } else if (k > j && k < text.size() && text[k] == ' ') {
            i = k;
        } else {
            break;
        }
        value += ',';
        skipBlanks(text, i);
    }
    return value;
}

// A subject: to the line end; a following line that starts with a blank continues it.
std::string readFoldedValue(std::string_view text, size_t i)
{
    std::string value;
    while (i < text.size()) {
        if (!isLineEnd(text[i])) {
            value += text[i++];
            continue;
        }
        size_t k = pastLineEnd(text, i);
        // A NUL, the end of the text or an unindented next line ends the value. Otherwise the line
        // end and the blanks are dropped with nothing in their place: "ab\r\n cd" becomes "abcd".
        if (k == i || k >= text.size() || (text[k] != ' ' && text[k] != '\t'))
            break;
        i = k;
        skipBlanks(text, i);
    }
    return value;
}

// The type word of a Content-Type value: up to a line end, blank, quote or semicolon.
std::string typeWord(std::string_view text, size_t i)
{
    std::string word;
    while (i < text.size() && !isLineEnd(text[i]) && text[i] != ' ' && text[i] != '"' && text[i] != ';')
        word += text[i++];
    return word;
}

bool isPlainText(const std::string& word)
{
    constexpr std::string_view plain = "text/plain";
    // The test is turned round: the word has to be a beginning of "text/plain". An empty word
    // therefore passes, which makes a mail or part without a Content-Type plain text, while
    // "text/html" fails.
    return word.size() <= plain.size() && startsWithNoCase(plain, 0, word);
}

bool number(std::string_view token, int& value)
{
    // Four digits at most keep the value within 9999, so it fits the 16-bit date fields. After
    // false the value may be half built and must not be used.
    if (token.empty() || token.size() > 4)
        return false;
    value = 0;
    for (char c : token) {
        if (!isDigit(c))
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

// Moves certain engine codes to numbers of their own, -3 to -33 and -11 to -41 for example; 0 and
// all others pass through unchanged.
int mapEngineResult(intptr_t rc)
{
    switch (rc) {
    case -1:
        return -31;
    case -2:
        return -32;
    case -3:
        return -33;
    case -4:
        return -34;
    case -11:
        return -41;
    default:
        return int(rc);
    }
}

void CMailTextImporter::Clear() { *this = CMailTextImporter(); }

// Reads an optional day name, then day, month name, year, hour, minute and optional seconds. "Sat,
// 05 Apr 2003 06:07:08" gives day of week 6, day 5, month 4, year 2003 and 6:07:08.
bool CMailTextImporter::ParseDate(std::string_view t, SYSTEMTIME& out)
{
    size_t i = 0;
    auto atEnd = [&] { return i >= t.size() || isLineEnd(t[i]); };
    // A token must start with a letter or digit and ends at a space, colon or comma. One separator
    // is consumed, plus a space after a comma, so "Sat, 05" yields "Sat" and then "05".
    auto next = [&](std::string_view& token) {
        if (atEnd() || !(isAsciiLetter(t[i]) || isDigit(t[i])))
            return false;
        size_t start = i;
        while (!atEnd() && t[i] != ' ' && t[i] != ':' && t[i] != ',')
            ++i;
        token = t.substr(start, i - start);
        if (!atEnd()) {
            char separator = t[i++];
            if (separator == ',' && i < t.size() && t[i] == ' ')
                ++i;
        }
        return true;
    };
    out = SYSTEMTIME{};
    std::string_view token;
    out.wDayOfWeek = kNone;
    if (i < t.size() && isAsciiLetter(t[i])) {
        if (!next(token))
            return false;
        for (uint16_t d = 0; d < 7; ++d) {
            // Only the first three letters are compared, and their case matters: "Saturday"
            // matches, "SAT" does not. An unknown day name leaves kNone and does not reject the
            // date.
            if (token.substr(0, 3) == kDayNames[d])
                out.wDayOfWeek = d;
        }
    }
    int value = 0;
    if (!next(token) || !number(token, value) || value < 1 || value > 31)
        return false;
    out.wDay = uint16_t(value);
    if (!next(token))
        return false;
    // An unknown month name is kept as kNone and parsing goes on; only a missing token fails.
    out.wMonth = kNone;
    for (uint16_t m = 0; m < 12; ++m) {
        if (token.substr(0, 3) == kMonthNames[m])
            out.wMonth = uint16_t(m + 1);
    }
    if (!next(token) || !number(token, value))
        return false;
    // One or two digits are put into a century with 90 as the turning point: 03 becomes 2003 and
    // 95 becomes 1995. Longer years are taken as written, but a value below 100 such as 0099 is
    // rejected.
    if (token.size() >= 3) {
        if (value < 100)
            return false;
        out.wYear = uint16_t(value);
    } else {
        out.wYear = uint16_t(value < 90 ? 2000 + value : 1900 + value);
    }
    if (!next(token) || !number(token, value) || value > 24)
        return false;
    out.wHour = uint16_t(value);
    if (!next(token) || !number(token, value) || value > 59)
        return false;
    out.wMinute = uint16_t(value);
    // Seconds are optional, so a missing or unreadable value gives kNone instead of failing the
    // date.
    out.wSecond = next(token) && number(token, value) && value <= 59 ? uint16_t(value) : kNone;
    return true;
}

SYSTEMTIME CMailTextImporter::UsableDate() const
{
    if (!(m_fields & FieldDate))
        return localNow();
    // The stored time is worked out anew from the text of the Date line by the MIME date parser
    // and then made local. ParseDate only decided that the line counts as a date. A result before
    // 1900 falls back to the current time.
    SYSTEMTIME t = LocalSystemTime(tv::inet::detail::parseDate(m_dateText));
    if (t.wYear < 1900)
        return localNow();
    t.wDayOfWeek = 0;
    t.wMilliseconds = 0;
    return t;
}

// Reads the known fields of the block [pos, end); true when it is a mail header (Date and From).
bool CMailTextImporter::testHeader(std::string_view text, size_t pos, size_t end)
{
    // Only the flags and the content type are renewed on every call; address and subject strings
    // keep old values when their field is absent. The probes below read nothing but the result and
    // the content type, and ParseMessage clears the object first.
    m_fields = 0;
    size_t v = findField(text, pos, end, "Date: ");
    // A Date line that does not parse leaves the flag unset, so its block is not taken for a mail
    // header.
    if (v != std::string_view::npos && ParseDate(text.substr(v), m_date)) {
        m_fields |= FieldDate;
        size_t lineEnd = v;
        while (lineEnd < end && !isLineEnd(text[lineEnd]))
            ++lineEnd;
        m_dateText = std::string(text.substr(v, lineEnd - v));
    }
    struct Address {
        const char* name;
        unsigned flag;
        std::string* value;
    };
    const Address addresses[] = {{"From: ", FieldFrom, &m_from},
                                 {"To: ", FieldTo, &m_to},
                                 {"Reply-To: ", FieldReplyTo, &m_replyTo},
                                 {"Cc: ", FieldCc, &m_cc},
                                 {"Bcc: ", FieldBcc, &m_bcc}};
    for (const Address& a : addresses) {
        v = findField(text, pos, end, a.name);
        if (v == std::string_view::npos)
            continue;
        m_fields |= a.flag;
        *a.value = readAddressValue(text, v);
    }
    if (m_fields & FieldReplyTo)
        m_replyTo = m_replyTo.substr(0, m_replyTo.find(','));
    v = findField(text, pos, end, "Subject: ");
    if (v != std::string_view::npos) {
        m_fields |= FieldSubject;
        m_subject = readFoldedValue(text, v);
    }
    v = findField(text, pos, end, "Content-Type: ");
    m_contentType = v == std::string_view::npos ? std::string() : typeWord(text, v);
    // Asking for both fields keeps a body paragraph that merely begins with "From: " from
    // splitting the mail in two.
    return (m_fields & (FieldDate | FieldFrom)) == (FieldDate | FieldFrom);
}

size_t CMailTextImporter::ParseMessage(std::string_view text, size_t pos)
{
    Clear();
    size_t headerEnd = blockEnd(text, pos);
    // Returning pos unchanged with the object left invalid tells the caller that no mail starts
    // here.
    if (pos >= text.size() || !testHeader(text, pos, headerEnd))
        return pos;
    m_valid = true;
    bool plain = isPlainText(m_contentType);
    size_t b = std::string_view::npos;
    // The whole header block is searched, so the boundary is also found on a continuation line of
    // the Content-Type.
    for (size_t i = pos; i < headerEnd; ++i) {
        if (startsWithNoCase(text, i, "boundary=")) {
            b = i + 9;
            break;
        }
    }
    if (b != std::string_view::npos) {
        if (b < headerEnd && text[b] == '"')
            ++b;
        size_t e = b;
        while (e < text.size() && text[e] != '"' && text[e] != '\r' && text[e] != '\n' && text[e] != ' ' &&
               text[e] != '\0')
            ++e;
        m_boundary = std::string(text.substr(b, e - b));
    }
    size_t bodyStart = skipBlock(text, pos);
    size_t next = text.size();
    // The boundary counts only for a type other than plain text. Exported mails carry no
    // Content-Type and so always take the first branch.
    if (plain || m_boundary.empty())
        readBody(text, bodyStart, next);
    else
        readMultipart(text, bodyStart, next);
    return next;
}

// The body runs to the next block that is a mail header, or to the end of the text.
void CMailTextImporter::readBody(std::string_view text, size_t bodyStart, size_t& next)
{
    // A separate object does the testing, so the fields already read for this mail are not
    // overwritten by those of the next.
    CMailTextImporter probe;
    size_t block = bodyStart;
    // Paragraphs of the body are blocks too; each is tested and passed over until one is a header.
    while (block < text.size() && !probe.testHeader(text, block, blockEnd(text, block)))
        block = skipBlock(text, block);
    next = block;
    std::string_view body = text.substr(bodyStart, block - bodyStart);
    // Drops the line ends that separate the mails: "Hi" followed by the exporter's empty lines
    // becomes "Hi" again.
    while (!body.empty() && isLineEnd(body.back()))
        body.remove_suffix(1);
    m_body = body;
}

// A multipart mail: the first part's content when it is plain text; the next mail starts at the next
// block that is a mail header.
void CMailTextImporter::readMultipart(std::string_view text, size_t bodyStart, size_t& next)
{
    // For the boundary b1 a part opens with the line "--b1" and the last one is closed by
    // "--b1--".
    const std::string open = "--" + m_boundary;
    const std::string close = open + "--";
    CMailTextImporter probe;
    size_t line = bodyStart;
    size_t resume = text.size();
    bool found = false;
    while (line < text.size()) {
        size_t lineEnd = line;
        while (lineEnd < text.size() && text[lineEnd] != '\r' && text[lineEnd] != '\n')
            ++lineEnd;
        std::string_view current = text.substr(line, lineEnd - line);
        if (current == close) {
            // passed over
        } else if (current == open) {
            size_t partHeader = pastLineEnd(text, lineEnd);
            probe.testHeader(text, partHeader, blockEnd(text, partHeader));
            if (isPlainText(probe.m_contentType)) {
                size_t contentStart = skipBlock(text, partHeader);
                // The closing line begins with the opening one, so this search finds the end of
                // the content whether another part follows or not.
                size_t endMark = text.find(open, contentStart);
                size_t contentEnd = endMark == std::string_view::npos ? text.size() : endMark;
                std::string_view body = text.substr(contentStart, contentEnd - contentStart);
                while (!body.empty() && (body.back() == '\r' || body.back() == '\n'))
                    body.remove_suffix(1);
                m_body = body;
                resume = contentEnd;
            } else {
                // The first part is not plain text, so the body stays empty and the search for the
                // next mail resumes after the opening line. Later parts are not examined for text.
                resume = pastLineEnd(text, lineEnd);
            }
            found = true;
            break;
        } else {
            // Only a line at the start of a block is tested as a header, so fields in the middle
            // of a paragraph do not begin a mail.
            bool blockStart = line == bodyStart || (line >= 2 && text.substr(line - 2, 2) == "\n\n") ||
                              (line >= 4 && text.substr(line - 4, 4) == "\r\n\r\n");
            if (blockStart && probe.testHeader(text, line, blockEnd(text, line))) {
                // A mail header before any part: the next mail starts here.
                next = line;
                return;
            }
        }
        if (lineEnd >= text.size())
            break;
        line = pastLineEnd(text, lineEnd);
    }
    // Neither a part nor another header was found, so the rest of the text belongs to this mail
    // and its body stays empty.
    if (!found) {
        next = text.size();
        return;
    }
    // Skip blocks until one is a mail header.
    size_t block = skipBlock(text, resume);
    while (block < text.size() && !probe.testHeader(text, block, blockEnd(text, block)))
        block = skipBlock(text, block);
    next = block;
}

int CMailTextImporter::StoreMessage(const EngineCalls& engine, intptr_t account, int32_t boxId) const
{
    intptr_t mail = engine.event(account, PVQS_EV_CREATEMAIL, 0, 0, 0);
    CMailData* data = mail ? engine.mailData(mail) : nullptr;
    if (!data)
        return mapEngineResult(-3);
    // From here on the engine mail has to be destroyed on every way out; error returns go through
    // this helper, success does it after storing.
    auto fail = [&](intptr_t rc) {
        engine.event(mail, PVQS_EV_DESTROYMAIL, 0, 0, 0);
        return mapEngineResult(rc);
    };
    auto arg = [](const std::string& s) { return reinterpret_cast<intptr_t>(s.c_str()); };
    data->Record.BoxID = boxId;
    data->Priority = 2;
    data->ReadOnly = 0;
    data->Record.MailID = 0;
    if (intptr_t rc = engine.event(mail, PVQS_EV_SETFROM, arg(m_from), 0, 0))
        return fail(rc);
    if (intptr_t rc = engine.event(mail, PVQS_EV_SETRECIPIENTS, arg(m_to), arg(m_cc), arg(m_bcc)))
        return fail(rc);
    if (intptr_t rc = engine.event(mail, PVQS_EV_SETSUBJECT, arg(m_subject), 0, 0))
        return fail(rc);
    if (intptr_t rc = engine.event(mail, PVQS_EV_SETREPLYTO, arg(m_replyTo), 0, 0))
        return fail(rc);
    SYSTEMTIME date = UsableDate();
    bool outbox = boxId == boxValue(BoxId::Outbox);
    data->SendRecvTime = date;
    // An Outbox mail has not passed a server, so its two server times stay zero and only
    // SendRecvTime carries the date.
    data->ServerRecvTime = outbox ? SYSTEMTIME{} : date;
    data->ServerSendTime = outbox ? SYSTEMTIME{} : date;
    data->Record.ServerRecvTime = data->ServerRecvTime;
    data->Record.ServerSendTime = data->ServerSendTime;
    RecvAttr recv = RecvAttr::Unread;
    SendAttr send = SendAttr::None;
    // A mail imported into the Outbox becomes a draft, not a queued one. Sent mails are marked
    // sent, and in every other box the mail arrives unread.
    if (outbox) {
        recv = RecvAttr::None;
        send = SendAttr::Draft;
    } else if (boxId == boxValue(BoxId::Sent)) {
        recv = RecvAttr::None;
        send = SendAttr::Sent;
    }
    data->Record.RecvAttr = int32_t(recv);
    data->Record.SendAttr = int32_t(send);
    // The send value wins when there is one: 3 for the Outbox, 1 for Sent, and otherwise 2 for
    // unread.
    data->Attribute = send != SendAttr::None ? int32_t(send) : int32_t(RecvAttr::Unread);
    if (!m_body.empty()) {
        std::string body(m_body);
        if (intptr_t rc = engine.event(mail, PVQS_EV_SETBODY, arg(body), 0, 0))
            return fail(rc);
    }
    intptr_t rc = engine.event(account, PVQS_EV_STOREMAIL, mail, reinterpret_cast<intptr_t>(&data->SendRecvTime), 0);
    // The result is held in rc so that the mail is destroyed whether or not storing worked.
    engine.event(mail, PVQS_EV_DESTROYMAIL, 0, 0, 0);
    return rc == 0 ? IMPORT_OK : mapEngineResult(rc);
}

int importMailText(std::string_view text, const EngineCalls& engine, intptr_t account, int32_t boxId, int& count)
{
    count = 0;
    // Text from the first NUL on is ignored; without a NUL the whole text is kept.
    text = text.substr(0, text.find('\0'));
    CMailTextImporter mail;
    size_t pos = mail.ParseMessage(text, 0);
    // Only a bad first mail rejects the file. If a later one cannot be parsed, the import ends
    // with success and the count so far.
    if (!mail.IsValid())
        return IMPORT_NOT_MAIL_TEXT;
    while (true) {
        if (int rc = mail.StoreMessage(engine, account, boxId))
            return rc;
        ++count;
        if (pos >= text.size())
            return IMPORT_OK;
        size_t start = pos;
        pos = mail.ParseMessage(text, start);
        // An unchanged position means no progress, and going on would loop forever.
        if (pos == start || !mail.IsValid())
            return IMPORT_OK;
    }
}

int readImportFile(const std::string& path, std::string& out)
{
    // Every outcome of the read other than Ok, under the given size limit, becomes the one result
    // IMPORT_CANNOT_READ.
    return tv::os::readRegularFile(tv::os::toFsPath(path), kMaxImportFileBytes, out) == tv::os::FileCheck::Ok
               ? IMPORT_OK
               : IMPORT_CANNOT_READ;
}

} // namespace tv::main
