/*
 * Sends the queued mails of one account with a window around the work. Run builds a tv::SendRun
 * over the dialog's SMTP client, and the run reports back through the private observer methods,
 * which show, speak or post what they are given. m_result serves both as the cancel flag read by
 * cancelled() and as the final result. m_account and m_modeFlags are set before the work starts,
 * since the callbacks use them.
 */
#include "engine/ui/SendDlg.h"

#include "engine/core/Account.h"
#include "engine/api/Pvqs.h"
#include "engine/ui/NotifyWindowList.h"
#include "engine/ui/RunWindowFrame.h"
#include "engine/ui/SpokenNotifier.h"
#include "platform/codepage/CodePage.h"
#include "platform/inetpost/InetPost.h"
#include "platform/ui/MessageBoxStyles.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

using tv::cp::sj;

namespace {

constexpr int kSpeak = kSpeakForced | kSpeakWaitAfter;

long setModeFlags(long value) { return long(SpeechSetStatus(kSpeechModeFlags, value, 0)); }

} // namespace

CSendDlg::CSendDlg(QWidget* mainWindow)
        : QDialog(nullptr), m_mainWindow(mainWindow), m_smtp(std::make_unique<tv::inet::SmtpClient>()),
          m_status(new QLineEdit(this)), m_progress(new QProgressBar(this))
{
    setWindowTitle(QString::fromStdString(tv::cp::toUtf8(sj("メール送信"))));
    m_status->setObjectName(QStringLiteral("1080"));
    m_status->setReadOnly(true);
    m_progress->setObjectName(QStringLiteral("1103"));
    m_progress->hide();
    auto* cancel = new QPushButton(QString::fromStdString(tv::cp::toUtf8(sj("キャンセル"))), this);
    cancel->setObjectName(QStringLiteral("2"));
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // Status texts are shown; they are spoken while Shift is held down.
    m_smtp->SetStatusCallback([this](const std::string& text) {
        showStatus(text);
        if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
            EngineNotifier().Speak(text, kSpeak);
    });
}

// The callback captures this, so it is removed before the members go; the client can then no
// longer reach the status field while it is being destroyed.
CSendDlg::~CSendDlg() { m_smtp->SetStatusCallback({}); }

void CSendDlg::showStatus(const std::string& cp932)
{
    m_status->setText(QString::fromStdString(tv::cp::toUtf8(cp932)));
    m_status->setAccessibleName(m_status->text());
}

std::string CSendDlg::statusText() const { return tv::cp::fromUtf8(m_status->text().toStdString()); }

void CSendDlg::reportError(const CAccount& account, int result, const std::string& description, const char* caption,
                           bool sending)
{
    // The message box runs under the caller's speech flags, and -1 is set again afterwards because
    // the run may go on to the next mail.
    if (account.ShowComError == 1) {
        char head[64];
        std::snprintf(head, sizeof head, "RESULT : %d ( %08Xh )\n\n", result, unsigned(result));
        setModeFlags(m_modeFlags);
        EngineNotifier().MessageBox((head + description).c_str(), caption, tv::ui::MB_OK | tv::ui::MB_ICONWARNING);
        setModeFlags(-1);
        return;
    }
    // Without the box the last status text is spoken as the error. If a mail fails while that text
    // still says the server was connected, it would sound like a success, so a sentence about
    // unsendable mail replaces it.
    std::string text = statusText();
    if (sending && text == sj("サーバに接続しました。"))
        text = sj("送信できないメールがありました");
    EngineNotifier().Speak(text, kSpeak);
}

int CSendDlg::Run(CAccount& account)
{
    // The run is built first only to count the queue. Leaving here touches no speech flags, opens
    // no window and sends no notification.
    tv::SendRun run(account, *m_smtp, *this);
    if (run.queued() <= 0)
        return 1;
    m_account = &account;
    m_modeFlags = setModeFlags(-1);
    EngineNotifier().Speak(sj("送信開始"), kSpeak);
    SendEngineNotify(PVQS_NOTIFY_SEND_BEGIN);

    m_sentCount = 0;
    showStatus(sj("接続準備中..."));
    tv::RunWindowFrame frame(*this, m_mainWindow);
    // Clears a 2 left by an earlier cancelled run, which cancelled() would otherwise report at
    // once. During the run OnCancel may set it to 2 again; the value run() returns then replaces
    // it.
    m_result = 0;
    m_result = run.run();
    m_sentCount = run.sent();
    // Notifications stay off from here until the window is hidden, so the focus change is not
    // announced over the result. The result itself is still heard because kSpeak contains
    // kSpeakForced.
    frame.release();
    // A cancelled run speaks only the cancel word; mails sent before it are still counted in
    // m_sentCount and reported with the end notification.
    if (m_result == 2) {
        EngineNotifier().Speak(sj("パス"), kSpeak);
    } else {
        EngineNotifier().Speak(std::to_string(m_sentCount) + sj("件のメールを送信しました"), kSpeak);
    }
    setModeFlags(m_modeFlags);
    hide();
    frame.restoreNotifications();
    m_account = nullptr;
    SendEngineNotify(PVQS_NOTIFY_SEND_END, m_sentCount);
    return m_result;
}

void CSendDlg::status(const std::string& text) { showStatus(text); }

void CSendDlg::progress(int total, int position)
{
    m_progress->setRange(0, total);
    m_progress->setValue(position);
    m_progress->show();
}

void CSendDlg::speak(const std::string& text) { EngineNotifier().Speak(text, kSpeak); }

void CSendDlg::failure(const tv::inet::InetError& error, const std::string& caption, bool perMail)
{
    // m_account is non-null here only because Run sets it before the work and clears it
    // afterwards; failure must not be called outside a run.
    reportError(*m_account, error.result(), error.description(), caption.c_str(), perMail);
}

void CSendDlg::pump() { tv::pumpRunEvents(); }

// Mirrors the receive window: the caller's flags apply while connecting, -1 for the rest of the
// run.
void CSendDlg::connecting(bool begins) { setModeFlags(begins ? m_modeFlags : -1); }

void CSendDlg::dataChanged() { PostEngineNotify(PVQS_NOTIFY_DATA_CHANGED); }
