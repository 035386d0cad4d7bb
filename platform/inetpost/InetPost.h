#pragma once
// Mail traffic: a POP3 client with its mail collection and mails, and an SMTP client. Texts are code
// page 932 bytes; dates are local date and time. The calls look synchronous but run the thread's
// event loop while they wait for the server, so status callbacks arrive on the calling (user
// interface) thread during the call. Every failing call throws InetError.
//
// TLS is used on ports 995 and 465 and whenever the server offers STLS or STARTTLS; certificates are
// checked against the system's authorities (Qt's system store and OpenSSL's SSL_CERT_FILE and
// SSL_CERT_DIR) and those added with addTrustedCaCertificates, and once TLS was started nothing goes
// on in the clear. No status or error text carries a password.

#include <QDateTime>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tv::inet {

// Result codes of InetError.
enum : std::int32_t {
    kErrConnect = static_cast<std::int32_t>(0x80040201),  // server not reached
    kErrTls = static_cast<std::int32_t>(0x80040202),      // TLS could not be set up or the certificate was refused
    kErrTimeout = static_cast<std::int32_t>(0x80040203),  // no answer in time
    kErrProtocol = static_cast<std::int32_t>(0x80040204), // unexpected or refusing answer, connection lost
    kErrLogin = static_cast<std::int32_t>(0x80040205),    // user name or password refused
    kErrArgument = static_cast<std::int32_t>(0x80040206), // bad index or missing setting
    kErrFile = static_cast<std::int32_t>(0x80040207),     // a file could not be read or written
    kErrNotFound = static_cast<std::int32_t>(0x80040208), // the mail is no longer on the server
    kErrRecipient = static_cast<std::int32_t>(0x80040209) // the server refused the sender or a recipient
};

class InetError : public std::exception {
public:
    InetError(std::int32_t result, std::string description) : m_result(result), m_description(std::move(description)) {}
    std::int32_t result() const { return m_result; }
    // The description in code page 932.
    const std::string& description() const { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    std::int32_t m_result;
    std::string m_description;
};

// Receives each status text (code page 932).
using StatusCallback = std::function<void(const std::string& text)>;

// Adds the certificates of a PEM file (code page 932 path) to the authorities trusted by every
// client of the process. False when the file holds no certificate.
bool addTrustedCaCertificates(const std::string& pemPath);

// Removes the folders "<prefix><pid>-…" in the temporary folder whose process is no longer alive: what
// runs that were killed left behind.
void removeStaleTempFolders(const std::string& prefix);

namespace detail {
class Pop3Session;
struct ParsedMail;
} // namespace detail

// One mail of the server. The headers are read when the mail is listed; GetBody fetches the whole
// mail, after which the text and the attachments are there. The mail passes through the memory in
// bounded pieces whatever its size; the attachments are written to temporary files in a private
// folder (made only for a mail with attachments), removed by ReleaseBody or with the mail object.
class Mail {
public:
    ~Mail();
    Mail(const Mail&) = delete;
    Mail& operator=(const Mail&) = delete;

    QDateTime TimeSent() const;                            // from Date; invalid when missing or unreadable
    QDateTime TimeReceived() const;                        // from the newest Received; invalid when unknown
    std::string FieldValue(const std::string& name) const; // the first such header, decoded
    // Fetches the whole mail. A part larger than the client's SetMaxPartBytes, a temporary file
    // that cannot be written or memory running out fail the call (kErrFile); the mail stays on the
    // server and the session goes on.
    void GetBody();
    // Drops the fetched text and attachments and removes their temporary files; the headers stay.
    void ReleaseBody();
    int AttachmentCount() const;
    std::string AttachmentFileName(int index) const; // 1-based; empty when the part has no name
    // 1-based; code page 932 path (a part of a mail held in memory is written there when asked for).
    std::string AttachmentTempFile(int index) const;
    // 1-based; the part's bytes when the mail was held in memory, else nullptr (see AttachmentTempFile).
    const std::string* AttachmentBytes(int index) const;
    std::string FromName() const;
    std::string From() const; // the bare address
    // Address lists as "name <addr>, addr", names decoded and quoted where they hold specials.
    std::string ReplyTo() const;
    std::string To() const;
    std::string Cc() const;
    std::string Subject() const;
    std::string Text() const;
    int Priority() const;                         // 2 highest ... 0 normal ... -2 lowest
    std::uint64_t Size() const { return m_size; } // octets as the server listed them; 0 when unknown

private:
    friend class Mails;
    friend class Pop3Client;
    Mail(std::shared_ptr<detail::Pop3Session> session, int number, std::string uid, std::string header,
         std::uint64_t size);
    std::string addressField(const char* name) const;
    std::string makeTempDir() const; // the attachments' folder, made once; "" when it cannot be made

    std::shared_ptr<detail::Pop3Session> m_session;
    int m_number;
    std::string m_uid;
    std::uint64_t m_size;
    std::unique_ptr<detail::ParsedMail> m_parsed;
    mutable std::string m_tempDir; // file-system path of the attachments' folder
    mutable std::vector<std::string> m_tempFiles;
    bool m_fetched = false;
};

// The mails the server held when they were listed.
class Mails {
public:
    int Count() const;
    std::shared_ptr<Mail> Item(int index) const; // 1-based
    // Mails left out of the listing because their headers could not be read (an over-long line, a
    // shape the parser cannot take); they stay on the server.
    int SkippedCount() const;
    // Fetches the whole mails of these items (1-based) ahead, with pipelined commands when the server
    // allows it, so that their GetBody needs the network no more; failures are met again by GetBody.
    void Prefetch(const std::vector<int>& indexes);
    // Asks a server that pipelines for the whole mails of these items now, without waiting for them:
    // it sends them while the caller works on other mails, and the next Prefetch or GetBody reads
    // them. Does nothing when the server does not pipeline or mails asked for are not read yet.
    void Request(const std::vector<int>& indexes);
    // Deletes exactly these mails on the server: in the listing's session, or after a new login
    // by their unique ids.
    void Remove();

private:
    friend class Pop3Client;
    std::vector<int> numbersOf(const std::vector<int>& indexes) const; // listed numbers of the items
    std::shared_ptr<detail::Pop3Session> m_session;
    std::vector<std::shared_ptr<Mail>> m_mails;
    int m_skipped = 0;
};

class Pop3Client {
public:
    Pop3Client();
    ~Pop3Client(); // ends an open session without deleting anything
    Pop3Client(const Pop3Client&) = delete;
    Pop3Client& operator=(const Pop3Client&) = delete;

    void SetServer(const std::string& server);
    void SetPort(long port);
    void SetUserID(const std::string& user);
    void SetPassword(const std::string& password);
    // Set when the server offered TLS before: a session without it is refused before any login
    // (kErrTls).
    void SetRequireTls(bool require);
    // True when the current session logged in over TLS.
    bool LoggedInWithTls() const;
    // The largest decoded part (text or attachment) a mail may have; no bound unless set.
    void SetMaxPartBytes(std::uint64_t bytes);
    void SetStatusCallback(StatusCallback callback);
    const std::string& StatusText() const; // the last status text

    // Logs in and lists every mail on the server with its headers ("%d / %d" status per mail).
    // The session stays open for the bodies and the deletion. First removes the attachment folders
    // that runs of processes no longer alive left behind.
    std::shared_ptr<Mails> GetNewMails();
    // Deletes the server's mails whose received date is known and earlier than date.
    void RemoveOldMails(const QDateTime& date);
    // Ends the session (QUIT); nothing is deleted unless Remove or RemoveOldMails asked for it.
    void Disconnect();
    // Ends the session without QUIT: the server deletes nothing of this session.
    void Drop();

private:
    struct State;
    std::unique_ptr<State> m_state;
    std::shared_ptr<detail::Pop3Session> m_session;
    std::shared_ptr<Mails> m_lastMails;
};

enum class SmtpAuth { Auto, CramMd5, Login, Plain };

// The largest file AttachFile sends; anything but a regular file is refused too.
inline constexpr std::uint64_t kMaxAttachFileBytes = std::uint64_t(100) << 20;

class SmtpClient {
public:
    SmtpClient();
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    void SetServer(const std::string& server);
    void SetPort(long port);
    // Authentication: with a user the client logs in after EHLO (Auto: CRAM-MD5, then LOGIN, then
    // PLAIN, as the server offers them).
    void SetAuthUser(const std::string& user);
    void SetAuthPassword(const std::string& password);
    void SetAuthMethod(SmtpAuth method);
    // Set when the server offered TLS before: a connection without it is refused before any login
    // (kErrTls).
    void SetRequireTls(bool require);
    // True when the connection runs over TLS.
    bool LoggedInWithTls() const;
    void SetStatusCallback(StatusCallback callback);
    const std::string& StatusText() const;

    void Connect();
    void Disconnect(); // QUIT; never throws

    // The mail being composed. NewMail clears it (not the connection).
    void NewMail();
    void SetLineLength(short length);
    void SetPriority(int priority); // 2 highest ... 0 normal ... -2 lowest
    void SetSubject(const std::string& subject);
    void SetReplyTo(const std::string& replyTo);
    void SetFrom(const std::string& address);
    void SetFromName(const std::string& name);
    void SetTo(const std::string& list); // comma-separated address lists
    void SetCc(const std::string& list);
    void SetBcc(const std::string& list);
    void SetText(const std::string& text);
    void AttachFile(const std::string& path); // code page 932 path, read at Send (kMaxAttachFileBytes)
    void SetFieldValue(const std::string& name, const std::string& value);
    // Composes the mail and hands it to the server (connecting again when the server has closed the
    // connection); Bcc goes only to the envelope. A refused sender or recipient fails the whole mail.
    void Send();

    // The mail as Send writes it (CRLF lines, before dot-stuffing).
    std::string Compose() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace tv::inet
