#pragma once
// Real mail servers for tests: Dovecot serving POP3 (USER/PASS, APOP, STLS) and Exim taking SMTP
// (STARTTLS, AUTH CRAM-MD5, LOGIN and PLAIN for kUser and kSmtpUser) on free loopback ports, both in a temporary folder and
// both delivering to and serving the same maildirs. A self-signed certificate for 127.0.0.1 is made
// with openssl; clients trust it only when told to (certificateFile()). The servers stop and the
// folder goes when the object is destroyed.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tv::test {

class MailServers {
public:
    static constexpr const char* kUser = "taro";
    static constexpr const char* kPassword = "pw-Secret-7";
    static constexpr const char* kOtherUser = "hanako"; // a second mailbox, same password
    // A login Exim alone knows (an SMTP ID apart from the mailbox login).
    static constexpr const char* kSmtpUser = "relay-taro";
    static constexpr const char* kSmtpPassword = "pw-Relay-4";
    static constexpr const char* kDomain = "example.jp";

    struct Options {
        bool apop = true; // Dovecot offers APOP (a timestamp in its greeting)
        bool smtp = true; // start Exim too
        // Also POP3 over TLS on port 995 and SMTP over TLS on port 465, at a loopback address of
        // their own (tlsAddress()); binding those ports needs root.
        bool tlsPorts = false;
        // Exim answers like an old server: HELO only, no TLS, no authentication, mail taken anyway.
        bool heloOnly = false;
    };

    MailServers();
    explicit MailServers(Options options);
    ~MailServers();
    MailServers(const MailServers&) = delete;
    MailServers& operator=(const MailServers&) = delete;

    // Empty when both servers run, else what went wrong (the tests assert on it).
    const std::string& error() const { return m_error; }

    int pop3Port() const { return m_pop3Port; }
    int smtpPort() const { return m_smtpPort; }
    const std::string& tlsAddress() const { return m_tlsAddress; }
    std::string certificateFile() const { return (m_root / "cert.pem").string(); }

    // Puts a raw mail (CRLF or LF lines) into a user's mailbox directly.
    void deliver(const std::string& user, const std::string& raw);
    // Removes the mails holding text from a user's mailbox directly; how many went.
    int removeMails(const std::string& user, const std::string& text);
    // The raw mails in a user's mailbox (new and cur), oldest first by file name.
    std::vector<std::string> mailbox(const std::string& user) const;
    // Waits until the mailbox holds count mails (true) or the time is up.
    bool waitForMails(const std::string& user, size_t count, int timeoutMs = 10000) const;
    // Waits until every mail Exim has accepted so far is delivered, its spool empty (true), or the time
    // is up. Exim spools a mail before it answers the client, so once a sender is done, no mail of it
    // is still on its way after this.
    bool waitForDeliveries(int timeoutMs = 10000) const;

    std::string pop3Log() const;
    std::string smtpLog() const;
    // The servers write their logs asynchronously: these wait until the log holds the text (true) or
    // the time is up.
    bool waitForPop3Log(std::string_view text, int timeoutMs = 10000) const;
    bool waitForSmtpLog(std::string_view text, int timeoutMs = 10000) const;

private:
    void start();
    bool startProcess(const std::vector<std::string>& argv, int port, int& pid, const std::string& name);
    void stopProcess(int& pid);
    std::filesystem::path maildir(const std::string& user) const;

    Options m_options;
    std::filesystem::path m_root;
    std::string m_error;
    std::string m_tlsAddress;
    int m_pop3Port = 0;
    int m_smtpPort = 0;
    int m_dovecotPid = 0;
    int m_eximPid = 0;
    unsigned m_uid = 0, m_gid = 0; // owner of the mailboxes and of Exim's files
};

} // namespace tv::test
