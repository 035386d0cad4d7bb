/*
 * Composes a mail as MIME text and hands it to an SMTP server over a channel that can be
 * encrypted. Connect() reads the greeting, says hello, upgrades to TLS where offered and logs in.
 * Send() checks the addresses, has Compose() build the whole message, reconnects if the channel is
 * closed, then runs the MAIL, RCPT and DATA steps. Server settings, what the server offers and the
 * mail being composed live together in Impl, so NewMail() starts another mail on the same session.
 * Failures leave through fail() as an InetError, which Connect() and Disconnect() catch.
 */
#include "platform/inetpost/Channel.h"
#include "platform/inetpost/InetPost.h"
#include "platform/inetpost/MimeMail.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "platform/os/RegularFile.h"

#include <QMessageAuthenticationCode>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>
#include <iterator>
#include <set>

namespace tv::inet {

namespace {

struct Reply {
    int code = 0;
    std::vector<std::string> lines; // texts after the code
};

// Turns CR and LF into blanks, so a value put into a header stays on its own line and cannot start
// another header. The length does not change.
std::string oneLine(std::string_view s)
{
    std::string out(s);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string b64(std::string_view s)
{
    return QByteArray(s.data(), static_cast<qsizetype>(s.size())).toBase64().toStdString();
}

// An envelope address: printable ASCII without blanks or angle brackets.
bool validAddress(const std::string& a)
{
    return !a.empty() && std::all_of(a.begin(), a.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && c != '<' && c != '>';
    });
}

// Gives two hex digits per byte, so 8 bytes become 16 characters.
std::string randomHex(int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", QRandomGenerator::global()->bounded(256));
        out += buf;
    }
    return out;
}

// A parameter value as an RFC 2045 quoted string: in double quotes, each quote and backslash escaped.
std::string quotedString(std::string_view value)
{
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

// A file name as RFC 2231 parameter pieces (UTF-8, percent-encoded, continued when long).
std::string rfc2231(const std::string& param, const std::string& cp932)
{
    const std::string utf8 = cp::toUtf8(cp932);
    // Starts with one empty piece, so pieces.back() is valid from the first character and an empty
    // name still gives a well-formed parameter.
    std::vector<std::string> pieces(1);
    for (char c : utf8) {
        const auto u = static_cast<unsigned char>(c);
        std::string piece;
        if (std::isalnum(u) || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
            piece = std::string(1, c);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", u);
            piece = buf;
        }
        // An escape such as %E3 is added whole, so it is not split between pieces. A kana is three
        // UTF-8 bytes, or 9 characters here: six kana fill a piece with 54, and a seventh opens
        // the next one.
        if (pieces.back().size() + piece.size() > 54)
            pieces.emplace_back();
        pieces.back() += piece;
    }
    if (pieces.size() == 1)
        return param + "*=UTF-8''" + pieces.front();
    std::string out;
    // The charset prefix belongs to piece 0 alone. Two pieces give filename*0*=UTF-8''... and, on
    // a folded line, filename*1*=...
    for (size_t i = 0; i < pieces.size(); ++i)
        out += (i ? ";\r\n " : "") + param + "*" + std::to_string(i) + "*=" + (i ? "" : "UTF-8''") + pieces[i];
    return out;
}

bool isAsciiText(std::string_view s)
{
    return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

} // namespace

struct SmtpClient::Impl {
    std::string server;
    long port = 25;
    std::string user, password;
    SmtpAuth method = SmtpAuth::Auto;
    detail::Status status;
    // Built from status, so status has to stay declared above it: members are initialised in the
    // order of their declaration.
    std::unique_ptr<detail::Channel> channel = detail::makeChannel(status);
    // Checked in authenticate(), before the login starts.
    bool requireTls = false;
    std::set<std::string> caps;
    // Each list is stored with a blank at both ends, so a search for a name between blanks matches
    // whole words.
    std::string authMechanisms; // the AUTH line, upper case, blank-separated

    // The mail being composed.
    short lineLength = 0;
    int priority = 0;
    std::string subject, replyTo, from, fromName, to, cc, bcc, text;
    std::vector<std::string> attachments;
    // Extra headers in the order they were first set, with no name twice.
    std::vector<std::pair<std::string, std::string>> fields;

    // Does not return, so the code after a failed check can rely on the condition it tested.
    [[noreturn]] void fail(std::int32_t result, const std::string& description) { status.fail(result, description); }

    // Collects one whole reply, which may span several lines: "250-SIZE" announces more, "250
    // HELP" or a bare "250" ends it. The code of the last line is the one kept. A returned reply
    // holds at least one text, possibly empty, which is what lets callers use lines.back().
    Reply readReply()
    {
        Reply r;
        for (;;) {
            const std::string line = channel->readLine();
            if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])))
                fail(kErrProtocol, cp::sj("SMTPサーバーの応答が正しくありません"));
            r.code = std::atoi(line.substr(0, 3).c_str());
            r.lines.push_back(line.size() > 4 ? line.substr(4) : std::string());
            if (line.size() < 4 || line[3] != '-')
                return r;
        }
    }

    Reply command(const std::string& line)
    {
        channel->sendLine(line);
        return readReply();
    }

    // Makes a reply fit for an error description: the code and the last text, with control
    // characters and bytes outside ASCII turned into blanks.
    static std::string replyText(const Reply& r)
    {
        std::string t = std::to_string(r.code);
        if (!r.lines.empty())
            t += " " + r.lines.back();
        std::replace_if(
            t.begin(), t.end(),
            [](char c) { return static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F; }, ' ');
        return t;
    }

    // Says EHLO and records what the server offers, dropping what an earlier hello found. If EHLO
    // is refused, HELO is tried and the lists stay empty, so STARTTLS, PIPELINING and logins count
    // as not offered.
    bool hello()
    {
        std::string host = QSysInfo::machineHostName().toStdString();
        if (host.empty() || !validAddress(host))
            host = "localhost";
        Reply r = command("EHLO " + host);
        caps.clear();
        authMechanisms.clear();
        if (r.code != 250) {
            r = command("HELO " + host);
            return r.code == 250;
        }
        // Starts at 1 because the first line of the reply is the server's greeting, not a
        // capability.
        for (size_t i = 1; i < r.lines.size(); ++i) {
            const std::string line = upper(r.lines[i]);
            // Cutting at "=" as well accepts the form "AUTH=LOGIN" beside "AUTH LOGIN". In both,
            // the mechanisms begin at position 5.
            const std::string word = line.substr(0, line.find_first_of(" ="));
            caps.insert(word);
            if (word == "AUTH" && line.size() > 5)
                authMechanisms += " " + line.substr(5) + " ";
        }
        return true;
    }

    void authenticate()
    {
        auto offered = [&](const char* m) {
            return authMechanisms.find(std::string(" ") + m + " ") != std::string::npos;
        };
        SmtpAuth use = method;
        // Prefers CRAM-MD5, which does not send the password itself, then LOGIN. PLAIN is the last
        // resort and still has to pass the check for an offered mechanism below.
        if (use == SmtpAuth::Auto)
            use = offered("CRAM-MD5") ? SmtpAuth::CramMd5 : offered("LOGIN") ? SmtpAuth::Login : SmtpAuth::Plain;
        // A server that offered TLS before and does not now may be an attacker in between: no login of
        // any kind goes out in the clear (a CRAM-MD5 digest can be cracked offline as well).
        if (requireTls && !channel->isEncrypted())
            fail(kErrTls, detail::tlsWithdrawnText());
        const char* name = use == SmtpAuth::CramMd5 ? "CRAM-MD5" : use == SmtpAuth::Login ? "LOGIN" : "PLAIN";
        if (!offered(name))
            fail(kErrLogin, cp::sj("SMTPサーバーがこの認証方式に対応していません: ") + name);
        status.set(cp::sj("SMTP認証中 (") + name + ")...");
        Reply r;
        // An exchange goes on only while the server answers 334. Any other code leaves the switch
        // in r and is judged after it.
        switch (use) {
        case SmtpAuth::CramMd5: {
            r = command("AUTH CRAM-MD5");
            if (r.code != 334)
                break;
            const QByteArray challenge = QByteArray::fromBase64(QByteArray::fromStdString(r.lines.back()));
            // The answer is the HMAC-MD5 of the decoded challenge, keyed with the password, sent
            // as the user name, a blank and the hex digest, all in base64.
            const QByteArray digest = QMessageAuthenticationCode::hash(challenge, QByteArray::fromStdString(password),
                                                                       QCryptographicHash::Md5);
            r = command(b64(user + " " + digest.toHex().toStdString()));
            break;
        }
        case SmtpAuth::Login:
            r = command("AUTH LOGIN");
            if (r.code == 334)
                r = command(b64(user));
            if (r.code == 334)
                r = command(b64(password));
            break;
        default:
            // PLAIN is an empty identity, the user name and the password, separated by zero bytes.
            // They are built with a count because a literal "\0" would convert to an empty string.
            r = command("AUTH PLAIN " + b64(std::string(1, '\0') + user + std::string(1, '\0') + password));
            break;
        }
        if (r.code == 334)
            r = command("*"); // cancel an exchange the server wants to go on with
        if (r.code != 235)
            fail(kErrLogin, cp::sj("SMTP認証に失敗しました（ユーザー名またはパスワードが違います）"));
    }
};

SmtpClient::SmtpClient() : d(std::make_unique<Impl>()) {}

// Ends an open session with QUIT. Disconnect() swallows an InetError from that command, which
// matters here because an exception leaving a destructor ends the program.
SmtpClient::~SmtpClient() { Disconnect(); }

// The setters down to SetRequireTls() just store their value for the next Connect(), so a session
// already open is not changed by them.
void SmtpClient::SetServer(const std::string& server) { d->server = server; }
void SmtpClient::SetPort(long port) { d->port = port; }
void SmtpClient::SetAuthUser(const std::string& user) { d->user = user; }
void SmtpClient::SetAuthPassword(const std::string& password) { d->password = password; }
void SmtpClient::SetAuthMethod(SmtpAuth method) { d->method = method; }
void SmtpClient::SetRequireTls(bool require) { d->requireTls = require; }
bool SmtpClient::LoggedInWithTls() const { return d->channel->isEncrypted(); }
void SmtpClient::SetStatusCallback(StatusCallback callback) { d->status.callback = std::move(callback); }
const std::string& SmtpClient::StatusText() const { return d->status.text; }

void SmtpClient::Connect()
{
    if (d->server.empty())
        d->fail(kErrArgument, cp::sj("SMTPサーバー名が設定されていません"));
    d->status.set(cp::sj("SMTPサーバーに接続しています..."));
    // Port 465 is the well-known port for TLS from the first byte. On other ports the session can
    // be upgraded with STARTTLS below.
    d->channel->open(d->server, static_cast<int>(d->port), d->port == 465);
    try {
        const Reply greeting = d->readReply();
        if (greeting.code != 220)
            d->fail(kErrProtocol, cp::sj("SMTPサーバーが接続を拒否しました: ") + Impl::replyText(greeting));
        if (!d->hello())
            d->fail(kErrProtocol, cp::sj("SMTPサーバーが挨拶（EHLO/HELO）を受け付けませんでした"));
        if (!d->channel->isEncrypted() && d->caps.count("STARTTLS")) {
            if (d->command("STARTTLS").code != 220)
                d->fail(kErrTls, cp::sj("暗号化通信（TLS）を開始できませんでした"));
            d->channel->startTls();
            // The hello is repeated because what was offered before encryption no longer counts,
            // and servers often offer logins only after it.
            if (!d->hello())
                d->fail(kErrProtocol, cp::sj("SMTPサーバーが挨拶（EHLO/HELO）を受け付けませんでした"));
        }
        // An empty user name means a session without login.
        if (!d->user.empty())
            d->authenticate();
    } catch (const InetError&) {
        // A half-finished session is closed before the error goes on, so a later Send() does not
        // take it for a usable one.
        d->channel->close();
        throw;
    }
    d->status.set(cp::sj("サーバに接続しました。"));
}

// May be called when nothing is open: QUIT is then skipped. A failing QUIT is ignored, since the
// channel is closed next either way.
void SmtpClient::Disconnect()
{
    if (d->channel->isOpen()) {
        try {
            d->command("QUIT");
        } catch (const InetError&) {}
    }
    d->channel->close();
}

// Resets the mail alone and leaves the connection and its settings. Send() does not clear the
// mail, so without this call the next one keeps the old recipients and attachments.
void SmtpClient::NewMail()
{
    d->lineLength = 0;
    d->priority = 0;
    d->subject.clear();
    d->replyTo.clear();
    d->from.clear();
    d->fromName.clear();
    d->to.clear();
    d->cc.clear();
    d->bcc.clear();
    d->text.clear();
    d->attachments.clear();
    d->fields.clear();
}

void SmtpClient::SetLineLength(short length) { d->lineLength = length; }
// Kept within -2 to 2 so that the X-Priority derived from it stays within 1 to 5.
void SmtpClient::SetPriority(int priority) { d->priority = std::clamp(priority, -2, 2); }
void SmtpClient::SetSubject(const std::string& subject) { d->subject = subject; }
void SmtpClient::SetReplyTo(const std::string& replyTo) { d->replyTo = replyTo; }
void SmtpClient::SetFrom(const std::string& address) { d->from = address; }
void SmtpClient::SetFromName(const std::string& name) { d->fromName = name; }
void SmtpClient::SetTo(const std::string& list) { d->to = list; }
void SmtpClient::SetCc(const std::string& list) { d->cc = list; }
void SmtpClient::SetBcc(const std::string& list) { d->bcc = list; }
void SmtpClient::SetText(const std::string& text) { d->text = text; }
// Stores the path alone. The file is read when the mail is composed, so it has to exist until
// then.
void SmtpClient::AttachFile(const std::string& path) { d->attachments.push_back(path); }

// Setting a name again replaces its value and keeps its place. Names are compared exactly, so a
// different case makes a second header.
void SmtpClient::SetFieldValue(const std::string& name, const std::string& value)
{
    for (auto& [n, v] : d->fields)
        if (n == name) {
            v = value;
            return;
        }
    d->fields.emplace_back(name, value);
}

// Builds the complete message, headers and body. Bcc is left out of the headers on purpose: those
// recipients appear only in the envelope that Send() builds.
std::string SmtpClient::Compose() const
{
    std::string head;
    auto add = [&](const std::string& name, const std::string& value) { head += name + ": " + value + "\r\n"; };
    add("Date", detail::formatDate(QDateTime::currentDateTime()));
    add("From", encodeAddressList({{oneLine(d->fromName), oneLine(d->from)}}));
    if (!d->replyTo.empty())
        add("Reply-To", encodeAddressList(parseAddressList(oneLine(d->replyTo), true)));
    // The header is left out when the list holds no address, as with a mail that goes to Bcc
    // alone.
    if (const auto to = parseAddressList(oneLine(d->to), true); !to.empty())
        add("To", encodeAddressList(to));
    if (const auto cc = parseAddressList(oneLine(d->cc), true); !cc.empty())
        add("Cc", encodeAddressList(cc));
    add("Subject", encodeHeaderText(oneLine(d->subject)));
    const std::string domain =
        d->from.find('@') != std::string::npos ? d->from.substr(d->from.rfind('@') + 1) : "localhost";
    add("Message-ID", "<" +
                          QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")).toStdString() +
                          "." + randomHex(8) + "@" + (validAddress(domain) ? domain : "localhost") + ">");
    add("MIME-Version", "1.0");
    // Turns the scale round: priority 2 becomes 1, the highest, 0 becomes 3 and -2 becomes 5.
    add("X-Priority", std::to_string(3 - d->priority));
    for (const auto& [name, value] : d->fields) {
        // A name must be printable ASCII without blanks or a colon, since the colon ends the name.
        // One bad name fails the whole mail.
        const bool tokenName = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u > 0x20 && u < 0x7F && c != ':';
        });
        if (!tokenName)
            d->fail(kErrArgument, cp::sj("ヘッダー名が正しくありません"));
        add(name, encodeHeaderText(oneLine(value)));
    }

    // Wrapped before the conversion, because ISO-2022-JP adds escape sequences that would count
    // towards the line length and could be cut apart. Its output is 7-bit, as the transfer
    // encoding below declares.
    std::string body = cp::cp932ToJis(wrapText(d->text, d->lineLength));
    if (!body.empty() && !body.ends_with("\r\n"))
        body += "\r\n";
    const std::string textType =
        "Content-Type: text/plain; charset=\"ISO-2022-JP\"\r\nContent-Transfer-Encoding: 7bit\r\n";
    if (d->attachments.empty())
        return head + textType + "\r\n" + body;

    const std::string boundary = "----=_Tavrel_" + randomHex(12);
    std::string out = head + "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
    // The line end before a boundary belongs to the boundary: one more keeps the text's own.
    out += "--" + boundary + "\r\n" + textType + "\r\n" + body + "\r\n";
    QMimeDatabase mimeTypes;
    for (const std::string& path : d->attachments) {
        const std::filesystem::path file = os::toFsPath(path);
        std::string data;
        // An attachment that cannot be read or is refused by the size limit stops the mail, rather
        // than letting it go out incomplete.
        if (os::readRegularFile(file, kMaxAttachFileBytes, data) != os::FileCheck::Ok)
            d->fail(kErrFile, cp::sj("添付ファイルを読み込めませんでした: ") + path);
        std::string name = safeBaseName(path);
        if (name.empty())
            name = "attachment";
        // The type is looked up by file extension, not by content.
        const std::string type =
            mimeTypes.mimeTypeForFile(QString::fromStdString(file.string()), QMimeDatabase::MatchExtension)
                .name()
                .toStdString();
        out += "--" + boundary + "\r\n";
        if (isAsciiText(name)) {
            out += "Content-Type: " + type + "; name=" + quotedString(name) + "\r\n";
            out += "Content-Disposition: attachment; filename=" + quotedString(name) + "\r\n";
        } else {
            // A name outside ASCII is given twice, as an encoded word here and in RFC 2231 form
            // below, because mail readers differ in which one they understand.
            out += "Content-Type: " + type + ";\r\n name=\"" + encodeHeaderText(name) + "\"\r\n";
            out += "Content-Disposition: attachment;\r\n " + rfc2231("filename", name) + "\r\n";
        }
        out += "Content-Transfer-Encoding: base64\r\n\r\n" + base64Lines(data);
    }
    // The two trailing hyphens mark the end of the last part.
    out += "--" + boundary + "--\r\n";
    return out;
}

void SmtpClient::Send()
{
    if (!validAddress(d->from))
        d->fail(kErrArgument, cp::sj("差出人のアドレスが正しくありません"));
    // To, Cc and Bcc are merged here, and an address found in several lists gets one RCPT command.
    std::vector<std::string> recipients;
    for (const std::string* list : {&d->to, &d->cc, &d->bcc})
        for (const Address& a : parseAddressList(*list, true)) {
            if (!validAddress(a.addr))
                d->fail(kErrRecipient, cp::sj("宛先のアドレスが正しくありません: ") + oneLine(a.addr));
            if (std::find(recipients.begin(), recipients.end(), a.addr) == recipients.end())
                recipients.push_back(a.addr);
        }
    if (recipients.empty())
        d->fail(kErrArgument, cp::sj("宛先がありません"));
    // Composed before the connection is used, so a bad header name or an unreadable file fails
    // without leaving a transaction open on the server.
    const std::string message = Compose();
    if (!d->channel->isOpen())
        Connect(); // the server closed an idle connection

    d->status.set(cp::sj("メールを送信しています..."));
    // Read after the possible reconnect, which fills the capabilities anew.
    const bool pipelining = d->caps.count("PIPELINING") > 0;
    // Entry 0 is the sender and entry i belongs to recipients[i - 1]. The reply loop relies on
    // this.
    std::vector<std::string> envelope{"MAIL FROM:<" + d->from + ">"};
    for (const std::string& r : recipients)
        envelope.push_back("RCPT TO:<" + r + ">");
    std::string refused;
    bool senderRefused = false;
    for (size_t first = 0; first < envelope.size();) {
        // With two recipients there are three commands. Under pipelining they go out together and
        // three replies are then read; otherwise it takes three rounds of one command and one
        // reply.
        const size_t last = pipelining ? envelope.size() : first + 1;
        for (size_t i = first; i < last; ++i)
            d->channel->sendLine(envelope[i]);
        // Reading goes on after a refusal, because a reply left unread would be taken for the
        // answer to a later command. For recipients 251 counts as accepted too: the server will
        // forward the mail. The first refused one is kept for the message.
        for (size_t i = first; i < last; ++i) {
            const Reply r = d->readReply();
            if (i == 0 && r.code != 250)
                senderRefused = true;
            else if (i > 0 && r.code != 250 && r.code != 251 && refused.empty())
                refused = recipients[i - 1] + " (" + Impl::replyText(r) + ")";
        }
        first = last;
    }
    // One refused recipient stops the mail for everybody. RSET drops the half-built transaction so
    // the session can be used for another mail. A refused sender is reported first, as it can be
    // the cause of refused recipients.
    if (senderRefused || !refused.empty()) {
        d->command("RSET");
        if (senderRefused)
            d->fail(kErrRecipient, cp::sj("SMTPサーバーが差出人を受け付けませんでした: ") + d->from);
        d->fail(kErrRecipient, cp::sj("SMTPサーバーが宛先を受け付けませんでした: ") + refused);
    }
    Reply r = d->command("DATA");
    if (r.code != 354)
        d->fail(kErrProtocol, cp::sj("SMTPサーバーがメールの送信を受け付けませんでした: ") + Impl::replyText(r));
    std::string stuffed;
    stuffed.reserve(message.size() + message.size() / 64 + 8);
    size_t lineStart = 0;
    while (lineStart < message.size()) {
        size_t eol = message.find("\r\n", lineStart);
        eol = eol == std::string::npos ? message.size() : eol + 2;
        // A line holding a single dot ends the data, so a line that starts with a dot gets a
        // second one, which the server removes: ".profile" travels as "..profile".
        if (message[lineStart] == '.')
            stuffed.push_back('.');
        stuffed.append(message, lineStart, eol - lineStart);
        lineStart = eol;
    }
    // The closing dot counts only at the start of a line.
    if (!stuffed.ends_with("\r\n"))
        stuffed += "\r\n";
    stuffed += ".\r\n";
    d->channel->send(stuffed);
    r = d->readReply();
    // The server takes over the mail with this 250; the earlier 354 merely allowed the text to be
    // sent.
    if (r.code != 250)
        d->fail(kErrProtocol, cp::sj("SMTPサーバーがメールを受け付けませんでした: ") + Impl::replyText(r));
    d->status.set(cp::sj("メールを送信しました。"));
}

} // namespace tv::inet
