#pragma once
// The send window: starts the send run (tv::SendRun) of one account and shows and speaks its progress;
// its Cancel button (or Escape) stops the run before the next mail.

#include "engine/core/SendRun.h"

#include <QDialog>

#include <memory>
#include <string>

class CAccount;
class QLineEdit;
class QProgressBar;

namespace tv::inet {
class SmtpClient;
}

class CSendDlg : public QDialog, private tv::RunObserver {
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
    // tv::RunObserver
    void status(const std::string& text) override;
    void progress(int total, int position) override;
    void speak(const std::string& text) override;
    void failure(const tv::inet::InetError& error, const std::string& caption, bool perMail) override;
    void pump() override;
    bool cancelled() const override { return m_result == 2; }
    void connecting(bool begins) override;
    void dataChanged() override;

    void showStatus(const std::string& cp932);
    std::string statusText() const;
    // A failing mail call: a message box with ShowComError 1, else the status text is spoken.
    void reportError(const CAccount& account, int result, const std::string& description, const char* caption,
                     bool sending);

    QWidget* m_mainWindow;
    const CAccount* m_account = nullptr;
    std::unique_ptr<tv::inet::SmtpClient> m_smtp;
    QLineEdit* m_status;
    QProgressBar* m_progress;
    long m_modeFlags = 0;
    int m_sentCount = 0;
    int m_result = 0;
};
