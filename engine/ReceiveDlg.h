#pragma once
// The receive run: fetches an account's mails from its POP3 server, stores those not stored yet into
// its inbox, writes the receive log, cleans the server up, speaks progress and result and notifies the
// registered windows. The engine keeps one resident dialog object from its start to its end; the
// dialog window is shown only while a run is in progress.

#include <QDialog>

#include <memory>
#include <string>

class CAccount;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tv::inet {
class InetError;
class Mails;
class Pop3Client;
} // namespace tv::inet

// Result flag of a run.
inline constexpr int kReceiveRunning = 0;
inline constexpr int kReceiveComplete = 1;
inline constexpr int kReceiveCancelled = 2;

class CReceiveDlg : public QDialog {
public:
    CReceiveDlg();
    ~CReceiveDlg() override;
    CReceiveDlg(const CReceiveDlg&) = delete;
    CReceiveDlg& operator=(const CReceiveDlg&) = delete;

    // One receive run: 1 when the account lacks its POP3 server, user or password (nothing happens),
    // else the result flag (1 complete, 2 cancelled, 0 when the server failed before the mails could
    // be processed).
    virtual int Run(CAccount& account, bool cancelDisabled);
    // Stores the listed mails, last first: 1 no new mail, 0 all stored, -1 a mail failed in the mail
    // component, -2 a mail could not be stored (the last failure decides).
    int ReceiveMails(CAccount& account);
    // True when the file's first markup is an <html> tag, after blanks and <!…> declarations.
    static bool IsHtmlFile(const std::string& path);
    void OnCancel();

    // Escape and closing the window cancel.
    void reject() override { OnCancel(); }

    tv::inet::Pop3Client& Client() { return *m_client; }

private:
    void onStatus(const std::string& text);
    void setStatusText(const std::string& cp932);
    void setProgress(int total, int position);
    // Reports a failure of the mail component: a message box when the account asks for it, else the
    // status text spoken.
    void reportError(const CAccount& account, const tv::inet::InetError& error, const std::string& caption);
    void endSession();

    std::unique_ptr<tv::inet::Pop3Client> m_client;
    std::shared_ptr<tv::inet::Mails> m_mails;
    int m_result = kReceiveRunning;
    int m_stored = 0;
    long m_savedModeFlags = 0;
    int m_phase = 0; // 1 until the mails are processed, 2 while they are, 0 at the clean-up
    bool m_inRun = false;
    QLineEdit* m_status;
    QProgressBar* m_progress;
    QPushButton* m_cancel;
};

// The engine's resident receive dialog: made at the engine's start, dropped at its end. Null while
// the engine is not started.
CReceiveDlg* ResidentReceiveDlg();
void CreateResidentReceiveDlg();
void DestroyResidentReceiveDlg();

// The application's main window: its first visible main window, else the active window; null when
// there is none.
QWidget* EngineMainWindow();
