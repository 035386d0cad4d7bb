#include "mailwt/core/ToolRequest.h"

#include "mailwt/core/MailtoText.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"
#include "platform/os/Paths.h"
#include "platform/os/RegularFile.h"

#include <QByteArrayView>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

#include <cctype>

#include <unistd.h>

namespace tv::mailwt {

namespace fs = std::filesystem;

namespace {

// The path of a file: URL of this machine; empty for any other text.
fs::path localFileOfUrl(std::string_view text)
{
    QUrl url(QString::fromUtf8(text.data(), qsizetype(text.size())), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return {};
    if (url.host().compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        url.setHost(QString());
    if (!url.host().isEmpty())
        return {};
    return fs::path(url.toLocalFile().toStdString());
}

// True for a URL of a scheme ("sftp://host/x"): no path of this machine.
bool isOtherUrl(std::string_view text)
{
    const size_t colon = text.find("://");
    if (colon == std::string_view::npos || colon < 2 || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (const char c : text.substr(0, colon))
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

// A link's text as code page 932: UTF-8 is converted, anything else is taken as code page 932 already.
std::string linkText(std::string_view bytes)
{
    return QByteArrayView(bytes.data(), qsizetype(bytes.size())).isValidUtf8() ? cp::fromUtf8(bytes)
                                                                               : std::string(bytes);
}

// The text without CR, LF and the other control characters: a header field stays one line.
std::string headerText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
            out += c;
    return out;
}

// The path made absolute against the working folder; as it stands when that fails.
fs::path absolutePath(const std::string& arg)
{
    std::error_code ec;
    fs::path path = fs::absolute(fs::path(arg), ec);
    return ec ? fs::path(arg) : path;
}

// A new user-only file in the folder holding bytes; empty when none could be written.
TempFile writeTempFile(const fs::path& folder, std::string_view bytes)
{
    std::string name;
    const int fd = folder.empty() ? -1 : os::createUniqueFile((folder / "TvMailWt-").string(), 0600, &name);
    if (fd < 0)
        return {};
    TempFile file(name);
    const bool written = os::writeAll(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (!written)
        file.remove();
    return file;
}

// The file-system path a code page 932 path string names, when it names exactly this one.
bool survivesCodePage(const fs::path& path)
{
    const std::string cp932 = os::fromFsPath(path);
    return os::toFsPath(cp932) == path;
}

// The header value at offset: up to the first CR, LF or NUL.
std::string_view lineValue(std::string_view bytes, size_t offset)
{
    const std::string_view rest = bytes.substr(offset);
    return rest.substr(0, rest.find_first_of(std::string_view("\r\n\0", 3)));
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args)
{
    CommandLine cl;
    std::error_code ec; // a name the file system refuses (too long, say) is no file here
    bool appending = false;
    for (const std::string& arg : args) {
        if (startsWithNoCase(arg, "/MAILTO:") || startsWithNoCase(arg, "mailto:")) {
            cl.mailto = arg[0] == '/' ? arg.substr(8) : arg;
            appending = true;
            continue;
        }
        const bool option = startsWithNoCase(arg, "/FILETXT:") || startsWithNoCase(arg, "/MEMTXT:") ||
                            startsWithNoCase(arg, "/RWND:") || startsWithNoCase(arg, "/INITIAL");
        if (!option && appending) {
            cl.mailto += ' ';
            cl.mailto += arg;
            continue;
        }
        appending = false;
        if (startsWithNoCase(arg, "/FILETXT:")) {
            if (arg.size() > 9)
                cl.bodyFile = absolutePath(arg.substr(9));
        } else if (startsWithNoCase(arg, "/RWND:")) {
            cl.callerWindow = true;
        } else if (startsWithNoCase(arg, "/INITIAL")) {
            cl.initial = true;
        } else if (option) {
            // "/MEMTXT:": its value means nothing here.
        } else if (startsWithNoCase(arg, "file:")) {
            if (fs::path path = localFileOfUrl(arg); !path.empty())
                cl.bodyFile = std::move(path);
        } else if (!arg.empty() && !isOtherUrl(arg) && (arg[0] != '/' || fs::exists(fs::path(arg), ec))) {
            cl.bodyFile = absolutePath(arg);
        }
    }
    return cl;
}

bool isTxmName(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return ext.size() == 4 && startsWithNoCase(ext, ".txm");
}

std::optional<TxmHeader> parseTxmHeader(std::string_view bytes)
{
    struct Field {
        std::string_view prefix;
        std::string TxmHeader::*value;
    };
    static constexpr Field fields[] = {{"TO:", &TxmHeader::to},
                                       {"CC:", &TxmHeader::cc},
                                       {"BCC:", &TxmHeader::bcc},
                                       {"SUB:", &TxmHeader::subject},
                                       {"FILE:", &TxmHeader::attachments}};
    TxmHeader header;
    bool found = false;
    size_t at = 0;
    while (at < bytes.size()) {
        const char c = bytes[at];
        if (c == '\0' || c == '\r' || c == '\n') {
            ++at;
            continue;
        }
        const std::string_view line = bytes.substr(at);
        const Field* field = nullptr;
        for (const Field& f : fields)
            if (startsWithNoCase(line, f.prefix))
                field = &f;
        if (field) {
            const std::string_view value = lineValue(bytes, at + field->prefix.size());
            header.*(field->value) = std::string(value);
            at += field->prefix.size() + value.size() + 1;
        } else if (startsWithNoCase(line, "AUTO:")) {
            const std::string_view rest = lineValue(bytes, at + 5);
            header.autoQueue = header.autoQueue || rest.empty();
            at += 5 + rest.size() + 1;
        } else {
            break;
        }
        found = true;
    }
    if (!found)
        return std::nullopt;
    header.bodyOffset = std::min(at, bytes.size());
    return header;
}

TempFile::~TempFile() { remove(); }

TempFile& TempFile::operator=(TempFile&& other) noexcept
{
    if (this != &other) {
        remove();
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

void TempFile::remove()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    fs::remove(m_path, ignored);
    m_path.clear();
}

fs::path privateTempFolder()
{
    // Qt makes sure the runtime folder is the user's own (mode 0700), creating it when missing.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return folder.isEmpty() ? fs::path() : fs::path(folder.toStdString());
}

ComposePlan planCompose(const CommandLine& commandLine, const fs::path& tempFolder)
{
    ComposePlan plan;
    ComposeText& r = plan.request;
    if (!commandLine.mailto.empty()) {
        const MailtoFields link = parseMailto(commandLine.mailto);
        r.to = headerText(linkText(link.to));
        r.cc = headerText(linkText(link.cc));
        r.bcc = headerText(linkText(link.bcc));
        r.subject = headerText(linkText(link.subject));
        r.body = linkText(link.body);
    }
    if (commandLine.bodyFile.empty())
        return plan;
    std::string bytes;
    switch (os::readRegularFile(commandLine.bodyFile, kMaxBodyFileBytes, bytes)) {
    case os::FileCheck::Ok:
        break;
    case os::FileCheck::Missing:
        plan.problem = BodyFileProblem::Missing;
        return plan;
    case os::FileCheck::NotRegular:
        plan.problem = BodyFileProblem::NotRegular;
        return plan;
    case os::FileCheck::TooLarge:
        plan.problem = BodyFileProblem::TooLarge;
        return plan;
    }
    const std::optional<TxmHeader> header =
        isTxmName(commandLine.bodyFile) ? parseTxmHeader(bytes) : std::optional<TxmHeader>();
    std::string_view body = bytes;
    if (header) {
        r = ComposeText{headerText(header->to),
                        headerText(header->cc),
                        headerText(header->bcc),
                        headerText(header->subject),
                        header->attachments,
                        {},
                        {}};
        // Mail is queued without a question only when no local file goes with it.
        if (header->autoQueue && header->attachments.empty())
            plan.mode = ComposeMode::ToolAutoQueue;
        body = body.substr(header->bodyOffset);
    } else if (survivesCodePage(commandLine.bodyFile)) {
        r.bodyFile = os::fromFsPath(commandLine.bodyFile);
        return plan;
    }
    // The body in a file of the tool's own, whose name survives code page 932.
    plan.bodyFile = writeTempFile(tempFolder, body);
    if (!plan.bodyFile.path().empty() && survivesCodePage(plan.bodyFile.path())) {
        r.bodyFile = os::fromFsPath(plan.bodyFile.path());
        return plan;
    }
    plan.bodyFile.remove();
    r.bodyFile.clear();
    r.body = std::string(body); // no file to hand over: the body goes as text
    return plan;
}

std::string bodyFileProblemText(BodyFileProblem problem)
{
    switch (problem) {
    case BodyFileProblem::None:
        break;
    case BodyFileProblem::Missing:
        return cp::sj("本文のファイルが見つかりません \n本文なしでメールを作成します");
    case BodyFileProblem::NotRegular:
        return cp::sj("本文のファイルは 通常のファイルではありません \n本文なしでメールを作成します");
    case BodyFileProblem::TooLarge:
        return cp::sj("本文のファイルが 16MBを超えています \n本文なしでメールを作成します");
    }
    return {};
}

} // namespace tv::mailwt
