#pragma once
// The receive window: starts the receive run (tv::ReceiveRun) for an account and shows and speaks its
// progress and result, and notifies the registered windows. The engine keeps one resident dialog
// object from its start to its end; the dialog window is shown only while a run is in progress.

#include "engine/core/ReceiveRun.h"

#include <QDialog>

#include <memory>
#include <string>

class CAccount;
class QLineEdit;
class QProgressBar;
class QPushButton;

class CReceiveDlg : public QDialog, private tv::ReceiveObserver {
public:
    CReceiveDlg();
    ~CReceiveDlg() override;
    CReceiveDlg(const CReceiveDlg&) = delete;
    CReceiveDlg& operator=(const CReceiveDlg&) = delete;

    // One receive run: 1 when the account lacks its POP3 server, user or password (nothing happens),
    // else the result flag (1 complete, 2 cancelled, 0 when the server failed before the mails could
    // be processed).
    virtual int Run(CAccount& account, bool cancelDisabled);
    static bool IsHtmlFile(const std::string& path) { return tv::ReceiveRun::IsHtmlFile(path); }
    void OnCancel();

    // Escape and closing the window cancel.
    void reject() override { OnCancel(); }

    tv::inet::Pop3Client& Client() { return *m_client; }

private:
    // tv::ReceiveObserver
    void status(const std::string& text) override;
    void progress(int total, int position) override;
    void speak(const std::string& text) override;
    void failure(const tv::inet::InetError& error, const std::string& caption, bool perMail) override;
    void pump() override;
    bool cancelled() const override { return m_cancelled; }
    void connecting(bool begins) override;

    std::unique_ptr<tv::inet::Pop3Client> m_client;
    const CAccount* m_account = nullptr;
    long m_savedModeFlags = 0;
    bool m_cancelled = false;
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
