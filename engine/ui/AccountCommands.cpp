// The account's traffic and compaction commands: they start the run windows, so they live on the
// user-interface side of the engine.

#include "engine/Account.h"

#include "engine/CompactDlg.h"
#include "engine/Dialup.h"
#include "engine/NotifyWindowList.h"
#include "engine/Pvqs.h"
#include "engine/ReceiveDlg.h"
#include "engine/SendDlg.h"

#include <QWidget>

void CAccount::Compact()
{
    CompactAccount account{m_folder, [this] { return GetState(); }, [this](int mode) { SetOpen(mode); }};
    CCompactDlg dialog(nullptr);
    dialog.Run(account);
}

int CAccount::RunReceive(bool cancelDisabled)
{
    if (CReceiveDlg* resident = ResidentReceiveDlg())
        return resident->Run(*this, cancelDisabled);
    CReceiveDlg dialog;
    return dialog.Run(*this, cancelDisabled);
}

int CAccount::RunSend()
{
    CSendDlg dialog(EngineMainWindow());
    return dialog.Run(*this);
}

namespace {

// The hang-up after a command when the disconnect mode asks for it.
void hangUpAfterCommand()
{
    if (CurrentDisconnectMode().cutMode != 2)
        return;
    QWidget* mainWindow = EngineMainWindow();
    WaitBeforeHangUp(mainWindow);
    HangUpDialup();
    EndHangUpWait(mainWindow);
}

} // namespace

int CAccount::SendAndReceive()
{
    SendEngineNotify(PVQS_NOTIFY_SESSION_BEGIN);
    if (!PrepareConnection()) {
        SendEngineNotify(PVQS_NOTIFY_SESSION_END);
        return 0;
    }
    constexpr int kCancelled = 2;
    if (SmtpAttestationPop == 1) {
        if (RunReceive(false) != kCancelled) {
            PauseWithEvents(1000);
            RunSend();
        }
    } else if (RunSend() != kCancelled) {
        RunReceive(false);
    }
    hangUpAfterCommand();
    if (QWidget* mainWindow = EngineMainWindow()) {
        mainWindow->setEnabled(true);
        mainWindow->activateWindow();
    }
    SendEngineNotify(PVQS_NOTIFY_SESSION_END);
    return 0;
}

int CAccount::Receive()
{
    if (PrepareConnection()) {
        RunReceive(true);
        hangUpAfterCommand();
    }
    return 0;
}

int CAccount::Send()
{
    if (PrepareConnection()) {
        RunSend();
        hangUpAfterCommand();
    }
    return 0;
}
