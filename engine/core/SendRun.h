#pragma once
// The send run as a task without windows: every queued mail of an account's outbox goes to its SMTP
// server and, once sent, into the sent box with the send attribute "sent" and the sending time. It
// reports to an observer (the send window, or a test) and stops before the next mail when cancelled.
// Each sent mail is written to the account's sent log (SentLog) at once and moved to the sent box
// with others in one transaction, so that after a crash at most one mail goes out again.

#include "engine/core/RunObserver.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

class CAccount;
class CMailData;
class CMailSet;

namespace tv::inet {
class SmtpClient;
}

// A mail's From as the sender address and name: "name <addr>" gives the address between the first
// "<" and the next ">" and the name with every "<addr>" removed; a bare address gives no name.
// False when no name is to be set.
bool SplitSender(const std::string& from, std::string& address, std::string& name);
// The mailer name written into every sent mail: "Tavrel <major>.<minor>".
std::string MailerName();

namespace tv {

class SentLog;

class SendRun {
public:
    SendRun(CAccount& account, inet::SmtpClient& client, RunObserver& observer);
    ~SendRun();
    SendRun(const SendRun&) = delete;
    SendRun& operator=(const SendRun&) = delete;

    // The queued mails of the outbox; 0 when there is no SMTP server or nothing to send.
    int queued();
    // Sends them: 0 done, 2 cancelled.
    int run();
    int sent() const { return m_sent; }

private:
    // Moves the mails that an earlier run sent but did not get into the sent box (its sent log).
    void recoverSentLog();
    // Moves the sent mails held back into the sent box in one transaction and empties the log.
    void moveSent(SentLog& log);

    CAccount& m_account;
    inet::SmtpClient& m_client;
    RunObserver& m_observer;
    std::unique_ptr<CMailSet> m_mails;
    int m_queued = 0;
    int m_sent = 0;
    std::set<int32_t> m_leftSent; // sent by an earlier run, not movable now: never sent again
    std::vector<std::unique_ptr<CMailData>> m_toMove;
};

} // namespace tv
