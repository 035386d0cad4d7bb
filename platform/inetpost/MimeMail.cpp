/*
 * Turns raw mail bytes into headers, one text and attachments. Lines go through ParserInput, which
 * bounds the header fields and writes to a Spool; spoolStream opens the spool for GMime, parseInto
 * builds the part tree, and Walker sorts its leaves into a ParsedMail. parseMail runs that whole
 * path on a string, while parseBody takes a spool its caller has filled with line() and closed
 * with finish(). The headers in ParsedMail come from the raw text through readHeaders, so the
 * shortening done for GMime does not show in them; parseBody leaves them alone.
 */
#include "platform/inetpost/MimeMail.h"

#include <gmime/gmime.h>

#include "platform/os/Paths.h"

#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv::inet::detail {

namespace {

// write() may take only part of the bytes, so the loop goes on with the rest and repeats a call
// that a signal interrupted. A result of 0 counts as failure, or the loop could spin. Empty input
// succeeds without touching fd.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(size_t(n));
    }
    return true;
}

// GMime must be initialised before its first use, so the entry points that reach it call this
// first; call_once lets several threads do so at the same time.
void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

bool sameName(std::string_view a, std::string_view b)
{
    // Only ASCII letters are expected to differ in case; the casts below matter because tolower is
    // undefined for the negative values that a signed char above 0x7F gives.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string toCrlf(std::string_view s) { return wrapText(s, 0); }

// The header block of a mail: name and raw value of each field, in order.
std::vector<std::pair<std::string, std::string>> readHeaders(std::string_view raw)
{
    std::vector<std::pair<std::string, std::string>> headers;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t eol = raw.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = raw.size();
        std::string_view line = raw.substr(pos, eol - pos);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Without a final line end this is raw.size() + 1, which ends the loop just as well.
        pos = eol + 1;
        if (line.empty())
            break;
        // A folded line joins the field before it with its leading blank kept and the break
        // written as CRLF, even if the mail had a bare LF: "Subject: a\n b" is stored as "a\r\n
        // b". Values therefore stay folded, and readers such as parseDate and priorityOf unfold
        // them first.
        if ((line.front() == ' ' || line.front() == '\t') && !headers.empty()) {
            headers.back().second += "\r\n";
            headers.back().second += line;
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            continue; // not a header line (a stray "From " line and the like)
        std::string name(line.substr(0, colon));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
            name.pop_back();
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        headers.emplace_back(std::move(name), std::string(value));
    }
    return headers;
}

// GMime decodes some header fields itself, in time that grows with the square of a field's length.
// Fields longer than this reach it rebuilt from their parameters (Content-Type, Content-Disposition)
// or cut; the engine reads the mail's own header fields from the raw text.
constexpr size_t kParserFieldLimit = 2 * 1024;
// Parameters past this many bytes of a structural field are not looked for; a field keeps no more.
constexpr size_t kFieldKeep = kParserFieldLimit * 8;
// Multipart boundaries followed to find the parts' header blocks.
constexpr size_t kMaxBoundaries = 64;

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The field name of a header line as GMime takes it: the bytes before the colon, blanks before the
// colon left out ("" when the line is no field).
std::string_view fieldName(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return {};
    size_t end = colon;
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t'))
        --end;
    // Blanks, control characters and 8-bit bytes rule a name out. "Subject : x" gives "Subject",
    // but "From joe 10:20" gives "" because of the blank inside, and so does a line that begins
    // with a blank.
    for (size_t i = 0; i < end; ++i)
        if (static_cast<unsigned char>(line[i]) <= 0x20 || static_cast<unsigned char>(line[i]) >= 0x7F)
            return {};
    return line.substr(0, end);
}

// An over-long Content-Type or Content-Disposition value rebuilt from what the walker reads of it.
std::string rebuiltParams(const HeaderParams& params)
{
    // With a value of at most 255 bytes and four parameters of at most 1024 each, the result stays
    // below 4.4 KiB whatever the field's length was.
    std::string out = params.value.size() < 256 ? params.value : std::string();
    for (const char* name : {"boundary", "charset", "name", "filename"}) {
        const auto it = params.params.find(name);
        // The value goes between plain quotes without escaping, so one with a quote, a backslash
        // or a line break is left out: it would end the string or the field early.
        if (it == params.params.end() || it->second.size() > 1024 ||
            it->second.find_first_of("\"\\\r\n") != std::string::npos)
            continue;
        out += std::string("; ") + name + "=\"" + it->second + "\"";
    }
    return out;
}

std::string streamBytes(GMimeStream* stream)
{
    // The array belongs to the stream, so the bytes are copied out here and the caller must do
    // this before it drops the stream.
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    return array ? std::string(reinterpret_cast<const char*>(array->data), array->len) : std::string();
}

std::string rawHeaderOf(GMimeObject* object, const char* name)
{
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    GMimeHeader* header = list ? g_mime_header_list_get_header(list, name) : nullptr;
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    return raw ? std::string(raw) : std::string();
}

// The disposition's filename goes before the type's name, and an empty one counts as missing. The
// sender chooses these names and walk() builds a path from them, hence safeBaseName.
std::string partName(const HeaderParams& disposition, const HeaderParams& type)
{
    auto it = disposition.params.find("filename");
    if (it != disposition.params.end() && !it->second.empty())
        return safeBaseName(it->second);
    it = type.params.find("name");
    if (it != type.params.end() && !it->second.empty())
        return safeBaseName(it->second);
    return {};
}

// GMime's stream over the spool's bytes (a new reference).
GMimeStream* spoolStream(const Spool& spool)
{
    if (spool.fd() < 0)
        return g_mime_stream_mem_new_with_buffer(spool.memory().data(), spool.memory().size());
    // The GMime stream closes its descriptor when it goes, so it gets a duplicate and the spool
    // keeps its own. The two share one file offset, which append left at the end; the bounds make
    // the stream start at 0.
    const int fd = ::dup(spool.fd());
    return fd < 0 ? nullptr : g_mime_stream_fs_new_with_bounds(fd, 0, -1);
}

// The leaf parts of a parsed mail: the first text/plain part not marked as attachment becomes the
// text, every other part an attachment, in memory or (with a folder) in a file of its own.
struct Walker {
    ParsedMail& mail;
    std::uint64_t partLimit = UINT64_MAX;
    const std::function<std::string()>* folder = nullptr; // files when set
    std::string folderPath;
    bool haveText = false;
    // Also the stop flag: after the first failure walk() returns at once for the remaining parts,
    // and what was collected before stays in mail.
    BodyResult result = BodyResult::Ok;

    void walk(GMimeObject* object)
    {
        if (result != BodyResult::Ok)
            return;
        // Only multiparts are descended into. An attached mail is a leaf, so its inner text never
        // becomes the text of the outer mail.
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int n = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < n; ++i)
                walk(g_mime_multipart_get_part(multipart, i));
            return;
        }
        const HeaderParams type = parseParams(rawHeaderOf(object, "Content-Type"));
        const HeaderParams disposition = parseParams(rawHeaderOf(object, "Content-Disposition"));
        GMimeContentType* contentType = g_mime_object_get_content_type(object);
        const bool plain = contentType && g_mime_content_type_is_type(contentType, "text", "plain");
        // Of a multipart/alternative with text/plain and text/html, the plain part becomes the
        // text and the HTML one an attachment. haveText is set before the content is read, and a
        // second text/plain part becomes an attachment.
        if (plain && !haveText && disposition.value != "attachment") {
            haveText = true;
            std::string bytes;
            if (!writeContent(object, nullptr, bytes))
                return;
            const auto charset = type.params.find("charset");
            mail.text = toCrlf(decodeText(charset == type.params.end() ? std::string() : charset->second, bytes));
            return;
        }
        ParsedAttachment part{partName(disposition, type), {}, {}};
        if (folder) {
            // The folder is asked for at the first attachment and remembered, so a mail without
            // attachments makes none.
            if (folderPath.empty() && (folderPath = (*folder)()).empty()) {
                result = BodyResult::FileError;
                return;
            }
            // Each attachment gets a numbered folder of its own, so two parts named "a.pdf" become
            // "1/a.pdf" and "2/a.pdf". The number is the 1-based position the part will have in
            // mail.attachments.
            const std::string dir = folderPath + "/" + std::to_string(mail.attachments.size() + 1);
            const std::string base =
                part.name.empty() ? "part" + std::to_string(mail.attachments.size() + 1) : part.name;
            part.file = dir + "/" + os::toFsPath(base).string();
            if (::mkdir(dir.c_str(), 0700) != 0) {
                result = BodyResult::FileError;
                return;
            }
            // O_EXCL and O_NOFOLLOW make this fail rather than write into an existing file or
            // through a link; 0600 keeps the content to this user.
            const int fd = ::open(part.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                result = BodyResult::FileError;
                return;
            }
            // Written straight through and closing fd; unlike a file stream its flush syncs nothing:
            // the file is read back at once, and the store syncs what it keeps.
            GMimeStream* file = g_mime_stream_pipe_new(fd);
            std::string unused;
            const bool written = writeContent(object, file, unused);
            // Dropping the stream closes fd, so it comes before the check of written and the
            // failing path closes the file too.
            g_object_unref(file);
            if (!written)
                return;
        } else if (!writeContent(object, nullptr, part.data)) {
            return;
        }
        // Reached only when the content is complete, so the list holds no half-written part.
        mail.attachments.push_back(std::move(part));
    }

    // The part's decoded content into the file stream, else into bytes. False (result set) when it
    // is too large or cannot be written.
    bool writeContent(GMimeObject* object, GMimeStream* file, std::string& bytes)
    {
        // Null for an attached mail, which is handled below, and for a part without content, which
        // becomes an empty attachment.
        GMimeDataWrapper* content = GMIME_IS_PART(object) ? g_mime_part_get_content(GMIME_PART(object)) : nullptr;
        if (content) {
            // Decoding never makes content larger than its encoded form.
            GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
            const gint64 length = encoded ? g_mime_stream_length(encoded) : 0;
            // Four base64 characters give at most three bytes, so this estimate comes from the
            // encoded length before anything is decoded. With a limit of 3000, 4000 characters
            // give 3000 and pass, 4004 give 3003 and are refused. Line breaks count as characters,
            // so the estimate errs on the high side. Dividing first keeps the product from
            // overflowing.
            if (length > 0 && std::uint64_t(length) / 4 * 3 > partLimit &&
                g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64) {
                result = BodyResult::TooLarge;
                return false;
            }
            // For other encodings the encoded length itself is the bound, so quoted-printable text
            // is measured with its escapes.
            if (length > 0 && std::uint64_t(length) > partLimit &&
                g_mime_data_wrapper_get_encoding(content) != GMIME_CONTENT_ENCODING_BASE64) {
                result = BodyResult::TooLarge;
                return false;
            }
        }
        GMimeStream* target = file ? file : g_mime_stream_mem_new();
        gint64 written = 0;
        // An attached mail is written out whole, headers included. It has no content wrapper, so
        // the checks above do not cover it and its size is compared with the limit only after
        // writing.
        if (GMIME_IS_MESSAGE_PART(object)) {
            if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
                written = g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, target);
        } else if (content) {
            written = g_mime_data_wrapper_write_to_stream(content, target);
        }
        // A write error may show only at the flush, so a failed flush turns the count into a
        // failure.
        if (written >= 0 && g_mime_stream_flush(target) != 0)
            written = -1;
        if (!file) {
            bytes = streamBytes(target);
            g_object_unref(target);
        }
        if (written < 0) {
            result = BodyResult::FileError;
            return false;
        }
        if (std::uint64_t(written) > partLimit) {
            result = BodyResult::TooLarge;
            return false;
        }
        return true;
    }
};

// Takes over the caller's reference to stream. A null stream means the spool could not be opened;
// bytes that give no message are Ok and leave mail without text or attachments.
BodyResult parseInto(GMimeStream* stream, ParsedMail& mail, std::uint64_t partLimit,
                     const std::function<std::string()>* folder)
{
    if (!stream)
        return BodyResult::FileError;
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    g_mime_parser_set_persist_stream(parser, TRUE); // parts refer to the stream instead of copying it
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!message)
        return BodyResult::Ok;
    // Filled by position, so the order must match the fields of Walker. The walk has to finish
    // before message is released, because the parts belong to it.
    Walker walker{mail, partLimit, folder, {}, false, BodyResult::Ok};
    if (GMimeObject* root = g_mime_message_get_mime_part(message))
        walker.walk(root);
    g_object_unref(message);
    return walker.result;
}

} // namespace

// The first match wins when a field occurs several times. The pointer leads into headers and holds
// only as long as that list is unchanged.
const std::string* ParsedMail::header(std::string_view name) const
{
    for (const auto& [n, v] : headers)
        if (sameName(n, name))
            return &v;
    return nullptr;
}

Spool::~Spool()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool Spool::append(std::string_view bytes)
{
    if (m_broken)
        return false;
    try {
        // Exactly 4 MiB still fits in memory; one byte more moves everything to the file, and the
        // spool never goes back. parseBody looks at the same switch to decide whether attachments
        // go to memory or to files.
        if (m_fd < 0 && m_memory.size() + bytes.size() <= kMemoryLimit) {
            m_memory.append(bytes);
            m_size += bytes.size();
            return true;
        }
        if (m_fd < 0) {
            // An unnamed file: nothing is left behind, whatever ends the process. A file system
            // without unnamed files gets a named one, unlinked at once.
            const std::string dir = QDir::tempPath().toStdString();
            // Opened for reading as well, because spoolStream reads the mail back through this
            // descriptor.
            m_fd = ::open(dir.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
            if (m_fd < 0) {
                std::string name = dir + "/tavrel-spool-XXXXXX";
                m_fd = ::mkostemp(name.data(), O_CLOEXEC);
                if (m_fd >= 0)
                    ::unlink(name.c_str());
            }
            // The bytes held so far go first; the new ones follow below, which keeps the order.
            if (m_fd < 0 || !writeAll(m_fd, m_memory)) {
                m_broken = true;
                return false;
            }
            // Swapping with an empty string gives the buffer back, where clear() would usually
            // keep its capacity.
            std::string().swap(m_memory);
        }
    } catch (const std::bad_alloc&) {
        m_broken = true;
        return false;
    }
    if (!writeAll(m_fd, bytes)) {
        m_broken = true;
        return false;
    }
    m_size += bytes.size();
    return true;
}

void ParserInput::line(std::string_view line)
{
    if (line.empty())
        return;
    if (m_inHeader) {
        const bool blank = line == "\r\n" || line == "\n";
        // A folded line extends the pending field. If none is pending, as after a line that was no
        // field, it goes on to be written unchanged.
        if (!blank && (line.front() == ' ' || line.front() == '\t') && !m_field.empty()) {
            // Only the first 16 KiB are kept, but m_fieldSize counts everything, so flushField
            // still sees that the field was too long.
            if (m_field.size() < kFieldKeep)
                m_field.append(line.substr(0, kFieldKeep - m_field.size()));
            m_fieldSize += line.size();
            return;
        }
        flushField();
        if (blank) {
            // The blank line normally ends the header block. After "Content-Type: message/rfc822"
            // the next line is already a header of the inner mail, so header mode stays on for one
            // more block.
            m_inHeader = m_nextIsMessage;
            m_nextIsMessage = false;
        } else if (!fieldName(line.substr(0, std::min(line.size(), kFieldKeep))).empty()) {
            m_field = line.substr(0, kFieldKeep);
            m_fieldSize = line.size();
            return;
        }
        emit(line);
        return;
    }
    // The boundary line itself is written first; the lines after it are a part's headers. A prefix
    // is enough for a match, so blanks after the boundary do no harm, and the closing "--b--"
    // matches too.
    emit(line);
    if (line.starts_with("--"))
        for (const std::string& b : m_boundaries)
            if (line.starts_with(b)) {
                m_inHeader = true;
                m_nextIsMessage = false;
                break;
            }
}

// A field is held back until the next line shows that it is complete, so a mail that ends inside
// its headers would lose the last one without this call.
void ParserInput::finish() { flushField(); }

void ParserInput::flushField()
{
    if (m_field.empty())
        return;
    const std::string_view name = fieldName(m_field);
    const std::string lower = lowerAscii(name);
    const std::string_view value = std::string_view(m_field).substr(std::min(m_field.size(), m_field.find(':') + 1));
    const bool structural = lower == "content-type" || lower == "content-disposition";
    // The parameters are read for the structure (Content-Type) and to rebuild a field over the bound.
    const bool over = m_fieldSize > kParserFieldLimit;
    const HeaderParams params = lower == "content-type" || (structural && over) ? parseParams(value) : HeaderParams{};
    if (lower == "content-type") {
        if (params.value.starts_with("message/"))
            m_nextIsMessage = true;
        // Stored with the leading "--", so that line() can compare it directly with the start of a
        // body line.
        if (const auto it = params.params.find("boundary");
            it != params.params.end() && !it->second.empty() && m_boundaries.size() < kMaxBoundaries)
            m_boundaries.push_back("--" + it->second);
    }
    if (!over) {
        emit(m_field);
    } else if (structural) {
        emit(std::string(name) + ": " + rebuiltParams(params) + "\r\n");
    } else {
        std::string cut = m_field.substr(0, kParserFieldLimit);
        // The cut may fall right after or inside a line break. Adding CRLF to one that is still
        // there would make a blank line and end the header block early.
        while (!cut.empty() && (cut.back() == '\r' || cut.back() == '\n'))
            cut.pop_back();
        emit(cut + "\r\n");
    }
    // An empty m_field is the sign that no field is pending.
    m_field.clear();
    m_fieldSize = 0;
}

ParsedMail parseMail(std::string_view raw, bool whole)
{
    ParsedMail mail;
    mail.headers = readHeaders(raw);
    // A listing needs only the headers, and these are read without GMime.
    if (!whole)
        return mail;
    Spool input;
    ParserInput filter(input);
    for (size_t pos = 0; pos < raw.size();) {
        size_t eol = raw.find('\n', pos);
        // The line keeps its line end, as ParserInput expects; a last line without one is passed
        // as it is.
        eol = eol == std::string_view::npos ? raw.size() : eol + 1;
        filter.line(raw.substr(pos, eol - pos));
        pos = eol;
    }
    filter.finish();
    // There is no result code here, so any spool failure, a full disk included, reaches the caller
    // as bad_alloc.
    if (input.broken())
        throw std::bad_alloc();
    initGMime();
    parseInto(spoolStream(input), mail, UINT64_MAX, nullptr);
    return mail;
}

// Adds to mail, whose attachments should be empty at the start because the folder numbers count
// from their size. folder is used only during the call.
BodyResult parseBody(const Spool& input, ParsedMail& mail, std::uint64_t partLimit,
                     const std::function<std::string()>& folder)
{
    if (input.broken())
        return BodyResult::FileError;
    initGMime();
    return parseInto(spoolStream(input), mail, partLimit, input.fd() < 0 ? nullptr : &folder);
}

QDateTime parseDate(std::string_view text)
{
    initGMime();
    // A date is short; the cut keeps GMime's date reader from a hostile field's length.
    const std::string s = unfold(text.substr(0, std::min<size_t>(text.size(), 1024)));
    GDateTime* parsed = g_mime_utils_header_decode_date(s.c_str());
    if (!parsed)
        return {};
    // Going through seconds since 1970 applies the zone in the field: "1 Jan 1970 09:00:00 +0900"
    // gives 0, which is then shown in local time.
    const qint64 secs = g_date_time_to_unix(parsed);
    g_date_time_unref(parsed);
    return QDateTime::fromSecsSinceEpoch(secs);
}

std::string formatDate(const QDateTime& when)
{
    // The C locale keeps the day and month names English whatever the user's language.
    const QLocale c = QLocale::c();
    const int offset = when.offsetFromUtc() / 60;
    // The sign is taken from the whole offset, since -30 minutes gives 0 hours and would lose it.
    // An offset of 330 minutes becomes "+0530", one of -210 "-0330".
    const QString zone =
        QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
    return c.toString(when, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")).toStdString() + zone.toStdString();
}

int priorityOf(const ParsedMail& mail)
{
    if (const std::string* x = mail.header("X-Priority")) {
        const std::string v = unfold(*x);
        const size_t digit = v.find_first_of("12345");
        // Maps 1 to 2, 3 to 0 and 5 to -2; "1 (Highest)" works because the first such digit
        // counts. Without one, Importance decides.
        if (digit != std::string::npos)
            return 3 - (v[digit] - '0');
    }
    if (const std::string* importance = mail.header("Importance")) {
        const std::string v = unfold(*importance);
        if (v.find("high") != std::string::npos || v.find("High") != std::string::npos)
            return 2;
        if (v.find("low") != std::string::npos || v.find("Low") != std::string::npos)
            return -2;
    }
    return 0;
}

} // namespace tv::inet::detail
