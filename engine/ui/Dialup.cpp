/*
 * Opens and closes the dial-up connection around a mail command. PrepareConnection decides whether
 * a command may go ahead and dials through CheckConnection where dial-up is usable. Afterwards
 * WaitBeforeHangUp, HangUpDialup and EndHangUpWait are called in that order, with the waiting time
 * taken from the installed disconnect mode source.
 */
#include "engine/ui/Dialup.h"
#include "engine/core/StoredValues.h"

#include "engine/core/RegValueReader.h"
#include "engine/ui/ReceiveDlg.h"
#include "engine/ui/SpokenNotifier.h"
#include "platform/codepage/CodePage.h"
#include "platform/ras/Ras.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

#include <algorithm>
#include <chrono>
#include <thread>

using tv::cp::sj;

namespace {

constexpr int kDialTimeoutMs = 60000;

std::function<DisconnectMode()>& modeSource()
{
    static std::function<DisconnectMode()> source;
    return source;
}

} // namespace

void SetDisconnectModeSource(std::function<DisconnectMode()> source) { modeSource() = std::move(source); }

// Without an installed source the default-constructed mode applies.
DisconnectMode CurrentDisconnectMode() { return modeSource() ? modeSource()() : DisconnectMode{}; }

bool IsDialupEnabled()
{
    CRegValueReader settings(tv::reg::HKEY_CURRENT_USER);
    if (!settings.Open(tv::reg::kProductSettingsKey, nullptr, tv::reg::KEY_READ))
        return false;
    uint32_t value = 0;
    // A missing or unreadable value counts as disabled, just like a stored 0.
    const bool read = settings.ReadValue("DialupDlgEnable", &value, sizeof value, 1) > 0;
    settings.Close();
    return read && value != 0;
}

bool IsDialupUsable() { return IsDialupEnabled() && tv::ras::isAvailable(); }

bool PrepareConnection()
{
    // Without usable dial-up there is nothing to dial, so the command goes ahead on whatever
    // network there is.
    if (!IsDialupUsable())
        return true;
    const int state = CheckConnection();
    return state == DialResult::Dialled || state == DialResult::AlreadyConnected;
}

int CheckConnection()
{
    // An existing connection is used as it is, so no second one is dialled.
    if (tv::ras::activeConnectionCount() > 0)
        return DialResult::AlreadyConnected;
    // The user may cancel the dialling from a small dialog owned by the main window.
    QProgressDialog dialog(EngineMainWindow());
    dialog.setWindowTitle(QStringLiteral("Tavrel"));
    dialog.setLabelText(QString::fromStdString(tv::cp::toUtf8(sj("ダイアルアップ接続中..."))));
    // An equal minimum and maximum make Qt show a busy indicator, as the dialling has no
    // measurable progress.
    dialog.setRange(0, 0);
    dialog.setMinimumDuration(0);
    dialog.show();
    const int result = tv::ras::dialDefault(kDialTimeoutMs, [&dialog] { return dialog.wasCanceled(); });
    switch (result) {
    case tv::ras::kDialled:
        return DialResult::Dialled;
    case tv::ras::kCancelled:
        return DialResult::Cancelled;
    case tv::ras::kNoConnection:
        return DialResult::NoConnection;
    default:
        return DialResult::Failed;
    }
}

// Gives 1 only for exactly one connection; none, two or more all give 0.
int GetConnectionCount() { return tv::ras::activeConnectionCount() == 1 ? 1 : 0; }

void HangUpDialup()
{
    if (tv::ras::activeConnectionCount() != 1)
        return;
    EngineNotifier().Speak(sj("ダイアルアップネットワークを切断しています"), kSpeakForced);
    const bool done = tv::ras::hangUp();
    EngineNotifier().Speak(done ? sj("切断しました") : sj("切断に失敗しました"), kSpeakForced | kSpeakWaitAfter);
}

void WaitBeforeHangUp(QWidget* mainWindow)
{
    const int seconds = CurrentDisconnectMode().waitingSeconds;
    if (seconds <= 0)
        return;
    // The wait below processes events, so the window is disabled to keep the user from starting
    // another command meanwhile. EndHangUpWait enables it again.
    if (mainWindow && mainWindow->isEnabled())
        mainWindow->setEnabled(false);
    EngineNotifier().Speak(sj("切断 待機中"), kSpeakForced);
    // Ten pauses of 100 ms make a second, so 3 seconds take 30 rounds.
    for (int i = 0; i < seconds * 10; ++i)
        PauseWithEvents(100);
}

void EndHangUpWait(QWidget* mainWindow)
{
    if (CurrentDisconnectMode().waitingSeconds != 0 && mainWindow && !mainWindow->isEnabled())
        mainWindow->setEnabled(true);
}

void PauseWithEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (qApp)
            QApplication::processEvents(QEventLoop::AllEvents, int(ms - timer.elapsed()));
        // processEvents can return at once when nothing is pending, so a short sleep keeps the
        // loop from spinning. With ms = 100, 95 ms elapsed gives a sleep of 5 ms; at 103 ms the
        // lower bound makes it 0.
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min<qint64>(10, std::max<qint64>(0, ms - timer.elapsed()))));
    }
}
