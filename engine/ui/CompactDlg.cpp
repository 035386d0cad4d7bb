/*
 * Runs the store compaction on the calling thread while a second thread beeps during silence.
 * CCompactDlg::Run closes the account's database, starts the heartbeat, and lets the progress
 * callback update the window, speak and process events. It then stops the thread, reports the
 * result and restores the database state and speech mode. Both threads reach the speech services
 * through one slot guarded by one mutex.
 */
#include "engine/ui/CompactDlg.h"

#include "engine/core/StoreCompaction.h"
#include "engine/ui/RunWindowFrame.h"
#include "platform/codepage/CodePage.h"
#include "shared/SpeechApi.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <chrono>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>

using tv::cp::sj;

namespace {

// Guards the slot and also the calls made through it. The mutex is not recursive, so an installed
// service must not call back into SetCompactSpeech or the helpers below.
std::mutex& speechLock()
{
    static std::mutex lock;
    return lock;
}

CompactSpeech& speechSlot()
{
    static CompactSpeech speech;
    return speech;
}

// Each call goes to the installed service, else to the speech binding.
void speak(const std::string& text, int flags)
{
    std::lock_guard guard(speechLock());
    if (speechSlot().speak)
        speechSlot().speak(text, flags);
    else
        SpeakText(text.c_str(), 4, 1);
}

void stopSpeech()
{
    std::lock_guard guard(speechLock());
    if (speechSlot().stop)
        speechSlot().stop();
    else
        StopSpeech();
}

long setModeFlags(long value)
{
    std::lock_guard guard(speechLock());
    if (speechSlot().setModeFlags)
        return speechSlot().setModeFlags(value);
    return long(SpeechSetStatus(kSpeechModeFlags, value, 0));
}

// Speech of the heartbeat thread: beep unless the screen reader is speaking.
void heartbeatBeep()
{
    std::lock_guard guard(speechLock());
    const CompactSpeech& s = speechSlot();
    bool speaking = s.isSpeaking ? s.isSpeaking() : SpeechGetVStatus() != 0;
    if (speaking)
        return;
    if (s.beep)
        s.beep(2, 10);
    else
        SpeechBeep(2, 10, 0);
}

} // namespace

CompactSpeech SetCompactSpeech(CompactSpeech speech)
{
    std::lock_guard guard(speechLock());
    // The old services are handed back so that a caller can install them again later.
    CompactSpeech previous = std::move(speechSlot());
    speechSlot() = std::move(speech);
    return previous;
}

int CompactHeartbeatProc(std::atomic<int>* flag)
{
    // The lowest priority: only otherwise idle processor time.
    sched_param param{};
    // SCHED_IDLE needs priority 0, which the zeroed param gives. The result is ignored: if the
    // call fails, the thread beeps at its normal priority.
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
    using Clock = std::chrono::steady_clock;
    auto noted = Clock::now();
    while (flag->load() != 0) {
        // Short sleeps keep the stop quick: a cleared flag is noticed after about 50 ms instead of
        // a whole second. The beep interval is measured by the clock, not by counting sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (Clock::now() - noted > std::chrono::milliseconds(1000)) {
            heartbeatBeep();
            noted = Clock::now();
        }
    }
    return 0;
}

CCompactDlg::CCompactDlg(QWidget* mainWindow)
        : QDialog(nullptr), m_mainWindow(mainWindow), m_status(new QLabel(this)), m_progress(new QProgressBar(this))
{
    setWindowTitle(QString::fromUtf8("最適化"));
    m_status->setObjectName(QStringLiteral("1080"));
    m_progress->setObjectName(QStringLiteral("1103"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
}

void CCompactDlg::showStatus(const std::string& cp932)
{
    m_status->setText(QString::fromStdString(tv::cp::toUtf8(cp932)));
    m_status->setAccessibleName(m_status->text());
}

int CCompactDlg::Run(CompactAccount& account)
{
    // The returned value is kept so that the end of the run can put the mode back.
    long previousFlags = setModeFlags(-1);
    tv::RunWindowFrame frame(*this, m_mainWindow);
    QApplication::setOverrideCursor(Qt::WaitCursor);

    showStatus(sj("最適化の準備をしています しばらくお待ちください..."));
    speak(sj("最適化の準備をしています しばらくお待ちください"), 6);

    // The state has to be read before setOpen(0) changes it, because the same value is passed back
    // after the compaction.
    int state = account.getState ? account.getState() : 0;
    if (account.setOpen)
        account.setOpen(0);

    // The thread holds a pointer to this local, so it must be joined before Run returns.
    std::atomic<int> flag{1};
    std::thread heartbeat(CompactHeartbeatProc, &flag);

    std::string folder = account.folder;
    // "/mail/a" becomes "/mail/a/". An empty folder stays empty, since adding a slash would turn
    // it into the root directory.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // No percentage equals -1, so the first one is shown even if it is 0.
    int shownPercent = -1;
    const int error = tv::compactStore(folder, [&](int done, int total) {
        if (done == 0) {
            speak(sj("最適化開始"), 6);
            m_progress->setRange(0, total);
        } else {
            m_progress->setValue(done);
            // The product is formed in 64 bits because done * 100 could overflow an int. With 1 of
            // 3 done the result is 33; 2 of 3 gives 66.
            int percent = int(int64_t(done) * 100 / total);
            if (percent != shownPercent) {
                shownPercent = percent;
                showStatus(sj("最適化中．．．　") + std::to_string(percent) + sj("%完了"));
                // Runs only when the percentage changes. Holding Shift has it spoken; without
                // Shift, speech still in progress is cut off.
                if (QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier)
                    speak(std::to_string(percent) + sj("% 完了"), 6);
                else
                    stopSpeech();
            }
        }
        // The compaction occupies this thread, so the window repaints only if events are processed
        // here.
        QCoreApplication::processEvents();
    });

    QApplication::restoreOverrideCursor();
    stopSpeech();
    QCoreApplication::processEvents();
    // The flag must be cleared before the join, or the heartbeat loop would never end and join
    // would wait forever.
    flag = 0;
    heartbeat.join();
    QCoreApplication::processEvents();

    if (error != 0) {
        std::string text = sj("最適化に失敗しました (") + std::to_string(error) + ")";
        showStatus(text);
        speak(text, 6);
    } else {
        speak(sj("最適化 おわり"), 6);
    }

    if (account.setOpen)
        account.setOpen(state);
    setModeFlags(previousFlags);
    frame.release();
    frame.restoreNotifications();
    hide();
    return 0;
}
