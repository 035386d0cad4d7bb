/*
 * Turns the mails of one box into a text file that the importer can read back. CMailTextExporter
 * is used in two steps: Load opens the store and keeps the box's records, then Write fetches each
 * mail's text block, formats it and appends it to the file. The store must stay open between them,
 * because the records alone do not hold the bodies or long headers. The formatting functions keep
 * no state, and checkTransferTarget lets the commands judge a path before anything is opened.
 */
#include "main/MailExport.h"

#include "main/MailCommon.h"
#include "platform/os/Paths.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace tv::main {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The record's text, or the whole text from the block when it is 256 bytes or longer.
std::string_view headerText(const MailRecord& rec, const char* block, MailText which)
{
    std::string_view full;
    if (TextFromBlock(rec, block, which, full))
        return full;
    const char* text = MailTextValue(rec, which);
    // The length is capped at 256 bytes, so a value that fills its field without a terminator is
    // not read past its end.
    return std::string_view(text, strnlen(text, 256));
}

// The cast is there only because MailTextOf takes a non-const record; nothing is written through
// it.
int32_t headerSize(const MailRecord& rec, MailText which)
{
    return *MailTextOf(const_cast<MailRecord&>(rec), which).size;
}

} // namespace

std::string exportDateLine(const SYSTEMTIME& time)
{
    SYSTEMTIME t = time;
    // A zeroed time has year 0 and is replaced by the current time, so the line still carries a
    // date that can be read.
    if (t.wYear < 1900)
        t = localNow();
    std::string line = "Date: ";
    if (t.wDayOfWeek < 7)
        line += std::string(kDayNames[t.wDayOfWeek]) + ", ";
    char buffer[64];
    // A month outside 1 to 12 gives an empty name instead of reading beyond the table.
    const char* month = t.wMonth >= 1 && t.wMonth <= 12 ? kMonthNames[t.wMonth - 1] : "";
    std::snprintf(buffer, sizeof buffer, "%02u %s %04u %02u:%02u", unsigned(t.wDay), month, unsigned(t.wYear),
                  unsigned(t.wHour), unsigned(t.wMinute));
    line += buffer;
    if (t.wSecond <= 59) {
        std::snprintf(buffer, sizeof buffer, ":%02u", unsigned(t.wSecond));
        line += buffer;
    }
    return line;
}

// With "To: " and "a, b" the loop writes "To: a," and a line break, then four spaces, skips to the
// b and appends it. The importer joins this again to "a,b".
std::string foldAddressList(std::string_view name, std::string_view list)
{
    std::string out(name);
    size_t i = 0;
    while (i <= list.size()) {
        size_t comma = list.find(',', i);
        if (comma == std::string_view::npos) {
            out.append(list.substr(i));
            break;
        }
        out.append(list.substr(i, comma - i));
        out += ',';
        out.append(kCrLf);
        out.append(name.size(), ' ');
        i = comma;
        // Skipping the whole run of commas and spaces keeps ", ," from producing a line without an
        // address.
        while (i < list.size() && (list[i] == ',' || list[i] == ' '))
            ++i;
    }
    return out;
}

namespace {

// A stored header value as one line: a line break (or another control character) in it would begin a
// header line of its own when the file is imported. Trail bytes of code page 932 are never below 0x40.
std::string oneLine(std::string_view value)
{
    std::string out(value);
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return out;
}

} // namespace

std::string formatExportMail(const MailRecord& rec, const char* block, int32_t boxId, std::string_view fromName,
                             std::string_view fromMail)
{
    // The date comes from the field that fits the box: SendRecvTime for the Outbox, ServerSendTime
    // for Sent, ServerRecvTime for all other boxes.
    const SYSTEMTIME& time = boxId == boxValue(BoxId::Outbox) ? rec.SendRecvTime
                             : boxId == boxValue(BoxId::Sent) ? rec.ServerSendTime
                                                              : rec.ServerRecvTime;
    std::string out = exportDateLine(time);
    out.append(kCrLf);
    out += "From: ";
    // Without a stored From the account's sender stands in, as name<address> or as the bare
    // address when there is no name. The importer needs a From line to recognise a mail.
    if (headerSize(rec, MailText::From) != 0)
        out.append(oneLine(headerText(rec, block, MailText::From)));
    else if (!fromName.empty())
        out.append(fromName).append("<").append(fromMail).append(">");
    else
        out.append(fromMail);
    auto plain = [&](const char* name, MailText which) {
        if (headerSize(rec, which) == 0)
            return;
        out.append(kCrLf).append(name).append(oneLine(headerText(rec, block, which)));
    };
    auto folded = [&](const char* name, MailText which) {
        if (headerSize(rec, which) == 0)
            return;
        // Control characters are blanked before folding; the other way round the line breaks of
        // the fold itself would be lost.
        out.append(kCrLf).append(foldAddressList(name, oneLine(headerText(rec, block, which))));
    };
    folded("To: ", MailText::To);
    plain("Reply-To: ", MailText::Replyto);
    folded("Cc: ", MailText::Cc);
    folded("Bcc: ", MailText::Bcc);
    plain("Subject: ", MailText::Subject);
    // Each header line is preceded by its line break, so the first pair here ends the last header
    // and the second makes the empty line.
    out.append(kCrLf).append(kCrLf);
    // Offset and size come from the stored record, so they must fit the block before the body is
    // cut out. A size above zero also makes back() below valid.
    if (block && rec.TextSize > 0 && MailRecordFitsBlock(rec)) {
        std::string_view body(block + rec.TextOfs, size_t(rec.TextSize));
        if (body.back() == '\n') {
            while (!body.empty() && (body.back() == '\r' || body.back() == '\n'))
                body.remove_suffix(1);
        }
        out.append(body).append(kCrLf);
    }
    out.append(kCrLf).append(kCrLf).append(kCrLf);
    return out;
}

int checkTransferTarget(const std::string& path, bool import)
{
    std::error_code ec;
    auto fsPath = tv::os::toFsPath(path);
    // A path whose status cannot be found out counts as missing, since exists is false for an
    // unknown status.
    auto status = std::filesystem::status(fsPath, ec);
    if (!std::filesystem::exists(status))
        return import ? TARGET_MISSING : TARGET_NEW;
    if (std::filesystem::is_directory(status))
        return TARGET_FOLDER;
    if (import)
        return TARGET_FILE;
    return ::access(fsPath.c_str(), W_OK) == 0 ? TARGET_EXISTING : TARGET_READ_ONLY;
}

CMailTextExporter::CMailTextExporter(std::string fromName, std::string fromMail)
        : m_fromName(std::move(fromName)), m_fromMail(std::move(fromMail))
{}

CMailTextExporter::~CMailTextExporter() { Release(); }

// Runs at the start of Load, on its failures and in the destructor; resetting every member lets it
// be called repeatedly.
void CMailTextExporter::Release()
{
    FreeRecordArray(m_mails);
    m_mails = nullptr;
    m_count = 0;
    m_boxId = -1;
    m_db.reset();
}

int CMailTextExporter::Load(const std::string& dbPath, const std::string& dataPath, int32_t boxId, int& count)
{
    Release();
    count = 0;
    m_db = std::make_unique<CMailDatabase>();
    m_db->Open(dbPath, dataPath, 0);
    if (!m_db->IsOpen()) {
        Release();
        return EXPORT_STORE_NOT_OPEN;
    }
    MailRecord filter{};
    filter.BoxID = boxId;
    constexpr int kMaskBox = 0x2, kSortSendRecv = 16, kSortServerRecv = 32;
    bool outgoing = boxId == boxValue(BoxId::Outbox) || boxId == boxValue(BoxId::Sent);
    int rows = 0;
    // The zeroed filter and the mask select by box alone.
    int rc = m_db->QueryByFilter(filter, kMaskBox, rows, outgoing ? kSortSendRecv : kSortServerRecv);
    if (rc == 0)
        rc = m_db->LoadMails(&m_mails, m_count);
    // The query is closed whether or not it succeeded, before rc is examined.
    m_db->CloseQuery();
    if (rc != 0) {
        Release();
        return rc;
    }
    if (m_count == 0) {
        Release();
        return EXPORT_EMPTY_BOX;
    }
    m_boxId = boxId;
    count = m_count;
    return EXPORT_OK;
}

int CMailTextExporter::Write(const std::string& path, int& written)
{
    written = 0;
    std::ofstream file(tv::os::toFsPath(path), std::ios::binary | std::ios::trunc);
    if (!file)
        return EXPORT_CANNOT_CREATE;
    for (int i = 0; i < m_count; ++i) {
        char* block = nullptr;
        int length = 0;
        if (int rc = m_db->ReadMailBlock(m_mails[i].MailID, &block, length))
            return rc;
        std::string text = formatExportMail(m_mails[i], block, m_boxId, m_fromName, m_fromMail);
        // Each block is freed as soon as its text is built, so only one mail's block is held at a
        // time.
        FreeTextBlock(block);
        // Flushed per mail, so a failed write is seen at the mail it hits.
        if (!file.write(text.data(), std::streamsize(text.size())) || !file.flush())
            return EXPORT_WRITE_ERROR;
        ++written;
    }
    file.close();
    // Closing can fail too, so the stream is tested once more before success is reported.
    return file ? EXPORT_OK : EXPORT_WRITE_ERROR;
}

} // namespace tv::main
