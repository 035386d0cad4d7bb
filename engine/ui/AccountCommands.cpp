// The account's traffic and compaction commands, and the submission of a mail that may start a
// send run: they start the run windows, so they live on the user-interface side of the engine.

#include "engine/core/Account.h"

#include "engine/core/MailData.h"
#include "engine/core/StoredValues.h"
#include "engine/api/Pvqs.h"
#include "engine/ui/CompactDlg.h"
#include "engine/ui/Dialup.h"
#include "engine/ui/NotifyWindowList.h"
#include "engine/ui/ReceiveDlg.h"
#include "engine/ui/SendDlg.h"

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

std::function<void()>& dataChangedHandler()
{
    static std::function<void()> handler;
    return handler;
}

// "name<address>", or the address alone when there is no name.
std::string nameAndAddress(const std::string& name, const std::string& address)
{
    return name.empty() ? address : name + "<" + address + ">";
}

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

void SetAccountDataChangedHandler(std::function<void()> handler) { dataChangedHandler() = std::move(handler); }

int CAccount::SubmitMail(CMailData* mail, bool queue, bool sendNow)
{
    if (!mail || mail->IsReadOnly())
        return -2;
    mail->Record.BoxID = BoxId::Outbox;
    mail->Record.RecvAttr = RecvAttr::None;
    if (queue) {
        mail->Record.SendAttr = SendAttr::Queued;
        if (mail->From.empty())
            mail->From = nameAndAddress(FromName, FromMail);
        if (ReplyUser != 1)
            mail->ReplyTo.clear();
        else if (mail->ReplyTo.empty())
            mail->ReplyTo = nameAndAddress(ReplyName, ReplyMail);
    } else {
        mail->Record.SendAttr = SendAttr::Draft;
    }
    mail->Attribute = mail->Record.RecvAttr | mail->Record.SendAttr;
    if (int rc = StoreMail(mail, false, nullptr))
        return rc;
    if (sendNow)
        SendAndReceive();
    else if (dataChangedHandler())
        dataChangedHandler()(); // without a send run the windows still learn of the new mail
    return 0;
}
