#pragma once
// The send run of one account: every queued mail of the outbox goes to the account's SMTP server and,
// once sent, into the sent box with the send attribute "sent" and the sending time. A small dialog
// shows and speaks the progress; its Cancel button (or Escape) stops before the next mail.

#include <QDialog>

#include <memory>
#include <string>

class CAccount;
class QLineEdit;
class QProgressBar;

namespace tv::inet {
class SmtpClient;
}

// A mail's From as the sender address and name: "name <addr>" gives the address between the first
// "<" and the next ">" and the name with every "<addr>" removed; a bare address gives no name.
// False when no name is to be set.
bool SplitSender(const std::string& from, std::string& address, std::string& name);
// The mailer name written into every sent mail: "Tavrel <major>.<minor>".
std::string MailerName();

class CSendDlg : public QDialog {
public:
    explicit CSendDlg(QWidget* mainWindow = nullptr);
    ~CSendDlg() override;

    // 1 when the account has no SMTP server or no queued mail (nothing happens), otherwise 0, or 2
    // when cancelled.
    virtual int Run(CAccount& account);
    void OnCancel() { m_result = 2; }
    void reject() override { OnCancel(); } // Escape and closing cancel

    int SentCount() const { return m_sentCount; }

private:
    void showStatus(const std::string& cp932);
    std::string statusText() const;
    // A failing mail call: a message box with ShowComError 1, else the status text is spoken.
    void reportError(const CAccount& account, int result, const std::string& description, const char* caption,
                     bool sending);

    QWidget* m_mainWindow;
    std::unique_ptr<tv::inet::SmtpClient> m_smtp;
    QLineEdit* m_status;
    QProgressBar* m_progress;
    long m_modeFlags = 0;
    int m_sentCount = 0;
    int m_result = 0;
};
