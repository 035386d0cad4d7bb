#include "platform/inetpost/MimeMail.h"

#include <gmime/gmime.h>

#include <QLocale>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace tv::inet::detail {

namespace {

void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

bool sameName(std::string_view a, std::string_view b)
{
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
        pos = eol + 1;
        if (line.empty())
            break;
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
constexpr size_t kParserFieldLimit = 8 * 1024;
// Multipart boundaries followed to find the parts' header blocks.
constexpr size_t kMaxBoundaries = 64;

std::string lowerAscii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The field name of a header line ("" when the line is no field).
std::string_view fieldName(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    for (size_t i = 0; i < colon; ++i)
        if (static_cast<unsigned char>(line[i]) <= 0x20 || static_cast<unsigned char>(line[i]) >= 0x7F)
            return {};
    return line.substr(0, colon);
}

// An over-long Content-Type or Content-Disposition value rebuilt from what the walker reads of it.
std::string rebuiltParams(const HeaderParams& params)
{
    std::string out = params.value.size() < 256 ? params.value : std::string();
    for (const char* name : {"boundary", "charset", "name", "filename"}) {
        const auto it = params.params.find(name);
        if (it == params.params.end() || it->second.size() > 1024 ||
            it->second.find_first_of("\"\\\r\n") != std::string::npos)
            continue;
        out += std::string("; ") + name + "=\"" + it->second + "\"";
    }
    return out;
}

// The mail as GMime's parser gets it: every header field of the mail, of its parts and of mails
// inside it at most kParserFieldLimit bytes long. Linear in the mail's size.
std::string boundedForParser(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    std::vector<std::string> boundaries;
    bool inHeader = true;
    bool nextIsMessage = false; // the block's Content-Type is message/...: a header block follows
    std::string field;          // the field being read, folding included
    auto flushField = [&] {
        if (field.empty())
            return;
        const std::string_view name = fieldName(field);
        const std::string lower = lowerAscii(name);
        const std::string_view value = std::string_view(field).substr(name.size() + 1);
        const bool structural = lower == "content-type" || lower == "content-disposition";
        // Parameters past the first kParserFieldLimit * 8 bytes are not looked for.
        const HeaderParams params =
            structural ? parseParams(value.substr(0, std::min(value.size(), kParserFieldLimit * 8))) : HeaderParams{};
        if (lower == "content-type") {
            if (params.value.starts_with("message/"))
                nextIsMessage = true;
            if (const auto it = params.params.find("boundary");
                it != params.params.end() && !it->second.empty() && boundaries.size() < kMaxBoundaries)
                boundaries.push_back("--" + it->second);
        }
        if (field.size() <= kParserFieldLimit) {
            out += field;
        } else if (structural) {
            out += std::string(name) + ": " + rebuiltParams(params) + "\r\n";
        } else {
            std::string cut = field.substr(0, kParserFieldLimit);
            while (!cut.empty() && (cut.back() == '\r' || cut.back() == '\n'))
                cut.pop_back();
            out += cut + "\r\n";
        }
        field.clear();
    };
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t eol = raw.find('\n', pos);
        eol = eol == std::string_view::npos ? raw.size() : eol + 1;
        const std::string_view line = raw.substr(pos, eol - pos);
        pos = eol;
        if (inHeader) {
            const bool blank = line == "\r\n" || line == "\n";
            if (!blank && (line.front() == ' ' || line.front() == '\t') && !field.empty()) {
                field += line;
                continue;
            }
            flushField();
            if (blank) {
                inHeader = nextIsMessage;
                nextIsMessage = false;
            } else if (!fieldName(line).empty()) {
                field = line;
                continue;
            }
            out += line;
            continue;
        }
        out += line;
        if (line.starts_with("--"))
            for (const std::string& b : boundaries)
                if (line.starts_with(b)) {
                    inHeader = true;
                    nextIsMessage = false;
                    break;
                }
    }
    flushField();
    return out;
}

std::string streamBytes(GMimeStream* stream)
{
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

struct Walker {
    ParsedMail& mail;
    bool haveText = false;

    void walk(GMimeObject* object)
    {
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int n = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < n; ++i)
                walk(g_mime_multipart_get_part(multipart, i));
            return;
        }
        const HeaderParams type = parseParams(rawHeaderOf(object, "Content-Type"));
        const HeaderParams disposition = parseParams(rawHeaderOf(object, "Content-Disposition"));
        GMimeStream* stream = g_mime_stream_mem_new();
        if (GMIME_IS_MESSAGE_PART(object)) {
            if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object)))
                g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, stream);
        } else if (GMIME_IS_PART(object)) {
            if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object)))
                g_mime_data_wrapper_write_to_stream(content, stream);
        }
        std::string bytes = streamBytes(stream);
        g_object_unref(stream);

        GMimeContentType* contentType = g_mime_object_get_content_type(object);
        const bool plain = contentType && g_mime_content_type_is_type(contentType, "text", "plain");
        if (plain && !haveText && disposition.value != "attachment") {
            const auto charset = type.params.find("charset");
            mail.text = toCrlf(decodeText(charset == type.params.end() ? std::string() : charset->second, bytes));
            haveText = true;
            return;
        }
        mail.attachments.push_back({partName(disposition, type), std::move(bytes)});
    }
};

} // namespace

const std::string* ParsedMail::header(std::string_view name) const
{
    for (const auto& [n, v] : headers)
        if (sameName(n, name))
            return &v;
    return nullptr;
}

ParsedMail parseMail(std::string_view raw, bool whole)
{
    ParsedMail mail;
    mail.headers = readHeaders(raw);
    if (!whole)
        return mail;
    initGMime();
    const std::string bounded = boundedForParser(raw);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bounded.data(), bounded.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_object_unref(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    if (!message)
        return mail;
    if (GMimeObject* root = g_mime_message_get_mime_part(message))
        Walker{mail}.walk(root);
    g_object_unref(message);
    return mail;
}

QDateTime parseDate(std::string_view text)
{
    initGMime();
    // A date is short; the cut keeps GMime's date reader from a hostile field's length.
    const std::string s = unfold(text.substr(0, std::min<size_t>(text.size(), 1024)));
    GDateTime* parsed = g_mime_utils_header_decode_date(s.c_str());
    if (!parsed)
        return {};
    const qint64 secs = g_date_time_to_unix(parsed);
    g_date_time_unref(parsed);
    return QDateTime::fromSecsSinceEpoch(secs);
}

std::string formatDate(const QDateTime& when)
{
    const QLocale c = QLocale::c();
    const int offset = when.offsetFromUtc() / 60;
    const QString zone =
        QString::asprintf("%c%02d%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60, std::abs(offset) % 60);
    return c.toString(when, QStringLiteral("ddd, d MMM yyyy HH:mm:ss ")).toStdString() + zone.toStdString();
}

int priorityOf(const ParsedMail& mail)
{
    if (const std::string* x = mail.header("X-Priority")) {
        const std::string v = unfold(*x);
        const size_t digit = v.find_first_of("12345");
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
