/*
 * Carries out one mail reception with a window around it. Run checks the account, saves the speech
 * mode flags, announces the start and hands the work to tv::ReceiveRun, which reports back through
 * the private observer methods below. Cancelling only sets m_cancelled, which the run reads
 * through cancelled(). m_account and m_savedModeFlags are set by Run before the work starts,
 * because failure and connecting use them during it.
 */
#include "engine/ui/ReceiveDlg.h"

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
#include <QLineEdit>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

using tv::cp::sj;
using tv::inet::InetError;

namespace {

void speakText(const std::string& cp932) { EngineNotifier().Speak(cp932, kSpeakWaitAfter | kSpeakForced, 4, 1); }

// The return value is taken as the flags in force before the call; Run keeps it so that they can
// be put back at the end.
long setModeFlags(long value) { return long(SpeechSetStatus(kSpeechModeFlags, value, 0)); }

CReceiveDlg*& residentSlot()
{
    static CReceiveDlg* dialog = nullptr;
    return dialog;
}

} // namespace

QWidget* EngineMainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible())
            return w;
    return QApplication::activeWindow();
}

CReceiveDlg* ResidentReceiveDlg() { return residentSlot(); }

void CreateResidentReceiveDlg()
{
    if (!residentSlot())
        residentSlot() = new CReceiveDlg;
}

void DestroyResidentReceiveDlg()
{
    // The slot is cleared after the delete, so ResidentReceiveDlg gives null and a later start can
    // create a new dialog.
    delete residentSlot();
    residentSlot() = nullptr;
}

CReceiveDlg::CReceiveDlg()
        : QDialog(nullptr), m_client(std::make_unique<tv::inet::Pop3Client>()), m_status(new QLineEdit(this)),
          m_progress(new QProgressBar(this)), m_cancel(new QPushButton(this))
{
    setWindowTitle(QString::fromUtf8("メール受信"));
    m_status->setObjectName(QStringLiteral("1080"));
    m_status->setReadOnly(true);
    m_progress->setObjectName(QStringLiteral("1103"));
    m_progress->hide();
    m_cancel->setObjectName(QStringLiteral("2"));
    m_cancel->setText(QString::fromUtf8("キャンセル"));
    m_cancel->setAutoDefault(false); // Enter does not cancel
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CReceiveDlg::~CReceiveDlg() = default;

void CReceiveDlg::OnCancel() { m_cancelled = true; }

void CReceiveDlg::status(const std::string& text)
{
    // Text that arrives while the window is hidden is dropped, so failure cannot speak it later
    // from m_status.
    if (!isVisible())
        return;
    const QString shown = QString::fromStdString(tv::cp::toUtf8(text));
    if (shown == m_status->text()) // said for each mail
        return;
    m_status->setText(shown);
    m_status->setAccessibleName(shown);
}

void CReceiveDlg::progress(int total, int position)
{
    // A total of 0 gives the range 0 to 0, which Qt shows as a busy bar without a percentage.
    m_progress->setRange(0, total);
    m_progress->setValue(position);
    m_progress->show();
}

void CReceiveDlg::speak(const std::string& text) { speakText(text); }

void CReceiveDlg::pump() { tv::pumpRunEvents(); }

// The caller's speech flags are back in force while a connection is being made, and the run's
// value -1 returns when that ends.
void CReceiveDlg::connecting(bool begins) { setModeFlags(begins ? m_savedModeFlags : -1); }

void CReceiveDlg::failure(const InetError& error, const std::string& caption, bool)
{
    // With ShowComError 1 the error is shown in a message box under the caller's speech flags, and
    // -1 is set again because the run is still in progress. Otherwise the last status text is
    // spoken as the error.
    if (m_account && m_account->ShowComError == 1) {
        setModeFlags(m_savedModeFlags);
        char head[64];
        // A result of -2 gives "RESULT : -2 ( FFFFFFFEh )": the same value in signed decimal and
        // as unsigned hex.
        std::snprintf(head, sizeof head, "RESULT : %d ( %08Xh )\n\n", int(error.result()), unsigned(error.result()));
        EngineNotifier().MessageBox((head + error.description()).c_str(), caption.c_str(),
                                    tv::ui::MB_OK | tv::ui::MB_ICONWARNING);
        setModeFlags(-1);
    } else {
        speakText(tv::cp::fromUtf8(m_status->text().toStdString()));
    }
}

int CReceiveDlg::Run(CAccount& account, bool cancelDisabled)
{
    if (account.Pop.empty() || account.PopUser.empty() || account.Poppass.empty())
        return 1;
    // A window reached while the run pumps messages cannot start a second run on the same dialog.
    if (m_inRun)
        return kReceiveRunning;
    m_inRun = true;
    m_account = &account;
    m_savedModeFlags = setModeFlags(-1);
    speakText(sj("受信開始"));
    SendEngineNotify(PVQS_NOTIFY_RECV_BEGIN);

    m_status->clear();
    m_progress->hide();
    m_cancelled = false;
    int result = kReceiveRunning;
    int stored = 0;
    {
        tv::RunWindowFrame frame(*this, EngineMainWindow());
        m_cancel->setEnabled(!cancelDisabled);
        tv::ReceiveRun run(account, *m_client, *this);
        result = run.run();
        stored = run.stored();
        // The main window is enabled and active again before hide() below, so the focus has a
        // place to go when this window disappears. Notifications come back before the result is
        // spoken.
        frame.release();
        frame.restoreNotifications();
        // A cancelled run can speak twice: with 3 mails already stored, the cancel word is
        // followed by the count of 3.
        if (result == kReceiveCancelled)
            speakText(sj("パス"));
        // After a failure to connect, log in or list, the error stays the last word: the server was
        // not checked.
        if (stored != 0)
            speakText(std::to_string(stored) + sj("件のメールを受信しました"));
        else if (!run.unreached())
            speakText(sj("新着メールはありません"));
    }
    hide();
    setModeFlags(m_savedModeFlags);

    // The run state is cleared before the end notification is sent, so a window that handles it by
    // starting another reception is not turned away by the m_inRun check.
    m_account = nullptr;
    m_inRun = false;
    SendEngineNotify(PVQS_NOTIFY_RECV_END, stored);
    if (stored != 0) {
        PostEngineNotify(PVQS_NOTIFY_DATA_CHANGED);
        PostEngineNotify(PVQS_NOTIFY_NEW_MAIL, stored);
    }
    return result;
}
