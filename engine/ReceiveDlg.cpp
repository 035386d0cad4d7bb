/*
 * Receives new mail from an account's POP server in one resident dialog that is reused for each
 * run. Run connects and lists the new mails, ReceiveMails fetches and stores them one at a time,
 * and Run then deletes mails on the server if nothing failed. Everything happens on the calling
 * thread, so pump is called between steps to keep the window painted and the cancel button
 * working. m_result carries the cancel mark, m_stored the number of mails stored, and m_phase
 * tells onStatus whether a listing is in progress.
 */
#include "engine/ReceiveDlg.h"
#include "engine/RunCosts.h"
#include "engine/StoredValues.h"

#include "engine/Account.h"
#include "engine/MailData.h"
#include "engine/MailLog.h"
#include "engine/NotifyWindowList.h"
#include "engine/Pvqs.h"
#include "engine/SpokenNotifier.h"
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
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <strings.h>

using tv::cp::sj;
using tv::inet::InetError;

namespace {

// Adds the time from its making to its end to a phase of the run's costs.
class PhaseTimer {
public:
    explicit PhaseTimer(double& phase) : m_phase(phase), m_start(std::chrono::steady_clock::now()) {}
    // Adding in the destructor counts the time also when an exception leaves the timed block. The
    // phase is held by reference and must outlive the timer.
    ~PhaseTimer() { m_phase += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count(); }
    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
    double& m_phase;
    std::chrono::steady_clock::time_point m_start;
};

constexpr int kItemNotifications = 28; // the user's "speak notifications" setting

void speak(const std::string& cp932) { EngineNotifier().Speak(cp932, kSpeakWaitAfter | kSpeakForced, 4, 1); }

// Lets user input through as well, so any handler, including OnCancel, may run inside this call.
void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

long setModeFlags(long value) { return long(SpeechSetStatus(kSpeechModeFlags, value, 0)); }

// A date of the mail component as local SYSTEMTIME; an unknown date is the zero time.
SYSTEMTIME localTime(const QDateTime& time)
{
    if (!time.isValid())
        return SYSTEMTIME{};
    const QDateTime local = time.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    // Qt numbers the days 1 for Monday to 7 for Sunday, SYSTEMTIME 0 for Sunday to 6 for Saturday;
    // the remainder by 7 turns 7 into 0 and keeps the others.
    return SYSTEMTIME{uint16_t(d.year()),  uint16_t(d.month()),  uint16_t(d.dayOfWeek() % 7), uint16_t(d.day()),
                      uint16_t(t.hour()),  uint16_t(t.minute()), uint16_t(t.second()),        uint16_t(t.msec())};
}

CReceiveDlg*& residentSlot()
{
    static CReceiveDlg* dialog = nullptr;
    return dialog;
}

} // namespace

// The first visible main window, else whatever window is active, which may be null; callers have
// to check.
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

// Clearing the slot lets a later create make a new dialog; without a dialog this does nothing.
void DestroyResidentReceiveDlg()
{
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
    // In a dialog a push button is an auto-default button unless told otherwise, and Enter would
    // press it.
    m_cancel->setAutoDefault(false); // Enter does not cancel
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_client->SetStatusCallback([this](const std::string& text) { onStatus(text); });
}

// The callback holds this dialog's pointer, so it is taken out before the members it uses are
// destroyed.
CReceiveDlg::~CReceiveDlg() { m_client->SetStatusCallback({}); }

// Stops nothing by itself. Run looks at the mark before it starts the listing and again when it
// chooses its last words.
void CReceiveDlg::OnCancel() { m_result = kReceiveCancelled; }

void CReceiveDlg::setStatusText(const std::string& cp932)
{
    m_status->setText(QString::fromStdString(tv::cp::toUtf8(cp932)));
    m_status->setAccessibleName(m_status->text());
}

void CReceiveDlg::setProgress(int total, int position)
{
    m_progress->setRange(0, total);
    m_progress->setValue(position);
    m_progress->show();
}

// Called by the mail client while it works. During the listing it turns a counter text into
// progress and announces the total once, at the first mail; other texts are shown as they come.
void CReceiveDlg::onStatus(const std::string& text)
{
    if (!isVisible())
        return;
    std::string shown = text;
    std::string announcement;
    int current = 0, total = 0;
    char rest = 0;
    // The trailing %c catches anything after the second number: "3 / 12" fills two fields and
    // matches, "3 / 12 x" fills three and does not.
    if (m_phase == 1 && std::sscanf(text.c_str(), "%d / %d%c", &current, &total, &rest) == 2) {
        if (current == 1) {
            shown = sj(" 新着メールをリストアップしています　") + std::to_string(current) + "/" +
                    std::to_string(total) + " ";
            announcement = sj("サーバーには ") + std::to_string(total) + sj("件のメールがあります　新着メールのチェック開始");
        }
        setProgress(total, current);
    }
    setStatusText(shown);
    // The text is shown first and spoken second, then events are handled so that the window
    // repaints although the client call has not returned.
    if (!announcement.empty())
        speak(announcement);
    pump();
}

// Shows the error in a message box when the account asks for it, else speaks the text that stands
// in the status line. The user's own speech flags apply while the box is open; afterwards the
// run's value is set again.
void CReceiveDlg::reportError(const CAccount& account, const InetError& error, const std::string& caption)
{
    if (account.ShowComError == 1) {
        setModeFlags(m_savedModeFlags);
        char head[64];
        // The code appears in decimal and in hexadecimal, so -1 reads "RESULT : -1 ( FFFFFFFFh )".
        std::snprintf(head, sizeof head, "RESULT : %d ( %08Xh )\n\n", int(error.result()), unsigned(error.result()));
        EngineNotifier().MessageBox((head + error.description()).c_str(), caption.c_str(),
                                    tv::ui::MB_OK | tv::ui::MB_ICONWARNING);
        setModeFlags(-1);
    } else {
        speak(tv::cp::fromUtf8(m_status->text().toStdString()));
    }
}

void CReceiveDlg::endSession()
{
    // The session ends here so that the deletions take effect; a failing goodbye changes nothing.
    try {
        m_client->Disconnect();
    } catch (const InetError&) {
    }
    m_mails.reset();
}

// Returns 1 when server, user or password is empty, before anything is changed, and
// kReceiveRunning when a run is already going on. Otherwise it returns m_result, which says
// whether the run was cancelled or went through the mails; errors are reported to the user here.
int CReceiveDlg::Run(CAccount& account, bool cancelDisabled)
{
    if (account.Pop.empty() || account.PopUser.empty() || account.Poppass.empty())
        return 1;
    // A window reached while the run pumps messages cannot start a second run on the same dialog.
    if (m_inRun)
        return kReceiveRunning;
    m_inRun = true;
    m_savedModeFlags = setModeFlags(-1);
    speak(sj("受信開始"));
    SendEngineNotify(PVQS_NOTIFY_RECV_BEGIN);

    QWidget* mainWindow = EngineMainWindow();
    setStatusText({});
    m_progress->hide();
    if (mainWindow) {
        if (mainWindow->windowHandle()) {
            // Forces the native window into being, since windowHandle is null until then.
            winId();
            windowHandle()->setTransientParent(mainWindow->windowHandle());
        }
        adjustSize();
        move(mainWindow->geometry().center() - rect().center());
        mainWindow->setEnabled(false);
    }
    show();
    setEnabled(true);
    m_cancel->setEnabled(!cancelDisabled);

    m_mails.reset();
    m_result = kReceiveRunning;
    m_stored = 0;
    m_phase = 1;
    tv::receiveCosts() = {};
    // One connection to the store for the whole run.
    const bool wasOpen = account.GetState() == kAccountOpen;
    if (!wasOpen && account.SetOpen(1) != kAccountOpen)
        account.SetOpen(0); // each store opens it for itself and reports what fails

    const std::string connectCaption = sj("POPサーバー接続 ヘッダ取得処理例外");
    bool listed = false;
    bool unreached = false; // connecting, logging in or listing failed
    try {
        m_client->SetServer(account.Pop);
        m_client->SetPort(account.PopPort);
        m_client->SetUserID(account.PopUser);
        m_client->SetPassword(account.Poppass);
        m_client->SetRequireTls(account.PopTlsExpected());
        pump();
        // The pump above may have delivered a click on cancel; then the server is not contacted
        // for a listing.
        if (m_result == kReceiveRunning) {
            // The user's speech flags apply during the listing. An exception skips the line that
            // sets -1 again, so the handler below does it too.
            setModeFlags(m_savedModeFlags);
            {
                PhaseTimer timer(tv::receiveCosts().listing);
                m_mails = m_client->GetNewMails();
            }
            setModeFlags(-1);
            // Reached only when the listing succeeded, so the account notes TLS after a login that
            // really worked.
            if (m_client->LoggedInWithTls())
                account.RememberPopTls();
            pump();
            listed = true;
        }
    } catch (const InetError& error) {
        setModeFlags(-1);
        unreached = true;
        reportError(account, error, connectCaption);
    }
    if (listed && m_mails && m_mails->SkippedCount() > 0) {
        // Mails the parser cannot take stay on the server; said once per run.
        setStatusText(std::to_string(m_mails->SkippedCount()) +
                      sj("件のメールは読み取れないため受信せずにサーバーに残しました"));
        speak(tv::cp::fromUtf8(m_status->text().toStdString()));
    }

    // ReceiveMails gives 0 only if there was at least one mail and none failed. After any failure
    // nothing is deleted, and the mails can be fetched in a later run.
    if (listed && m_mails && ReceiveMails(account) == 0) {
        m_phase = 0;
        try {
            // With PopStock the mails stay for a number of days: a value of 7 removes those older
            // than seven days from now. Otherwise the mails of this listing are removed at once.
            if (account.PopStock)
                m_client->RemoveOldMails(QDateTime::currentDateTime().addDays(-account.PopStockDays));
            else
                m_mails->Remove();
        } catch (const InetError& error) {
            reportError(account, error, sj("受信処理例外"));
        }
    }
    // Must follow the removal, because a POP server carries out deletions when the session is
    // ended properly.
    endSession();
    m_phase = 0;
    if (!wasOpen)
        account.SetOpen(0);

    // Spoken notifications are off while the main window comes to the front, then get their former
    // value back, so that its activation does not talk over the closing words.
    const intptr_t notifications = SpeechSetStatus(kSpeechSetting, kItemNotifications, 0);
    if (mainWindow) {
        mainWindow->setEnabled(true);
        mainWindow->activateWindow();
    }
    SpeechSetStatus(kSpeechSetting, kItemNotifications, notifications);

    if (m_result == kReceiveCancelled)
        speak(sj("パス"));
    // After a failure to connect, log in or list, the error stays the last word: the server was not
    // checked.
    if (m_stored != 0)
        speak(std::to_string(m_stored) + sj("件のメールを受信しました"));
    else if (!unreached)
        speak(sj("新着メールはありません"));

    hide();
    setModeFlags(m_savedModeFlags);

    // Cleared before the notifications go out, so a receiver that answers by starting a run is not
    // turned away.
    m_inRun = false;
    SendEngineNotify(PVQS_NOTIFY_RECV_END, m_stored);
    if (m_stored != 0) {
        PostEngineNotify(PVQS_NOTIFY_DATA_CHANGED);
        PostEngineNotify(PVQS_NOTIFY_NEW_MAIL, m_stored);
    }
    return m_result;
}

// Fetches and stores the listed mails. Returns 1 when the list is empty, 0 when no mail failed, -1
// after an error of the mail component and -2 when a mail could not be stored. A later failure
// overwrites an earlier one, which does no harm as Run only asks for 0. Duplicates do not count as
// failures.
int CReceiveDlg::ReceiveMails(CAccount& account)
{
    int n = m_mails->Count();
    int result = n > 0 ? 0 : 1;
    if (n > 0)
        setProgress(n, 0);
    m_phase = 2;
    CMailData mail;
    CMailLog log;
    const bool logging = account.ReceiveLog == 1;
    if (logging)
        log.Start();
    const std::string mailCaption = sj("受信処理例外");

    while (n > 0) {
        pump();
        // The list counts from 1 and is walked from its end: with three mails, n drops to 2, 1, 0
        // and items 3, 2, 1 are taken.
        --n;
        // Any failure of the mail component while one mail is read skips that mail (it stays on the
        // server) and the loop goes on.
        try {
            const std::shared_ptr<tv::inet::Mail> item = m_mails->Item(n + 1);
            const SYSTEMTIME sent = localTime(item->TimeSent());
            const std::string messageId = item->FieldValue("Message-ID");
            auto announce = [&] {
                if (m_stored == 0)
                    speak(sj("受信開始"));
                speak(std::to_string(m_stored + 1));
                pump();
            };
            bool known = false;
            {
                PhaseTimer timer(tv::receiveCosts().duplicate);
                // Checked before GetBody, so a mail recognised by its Message-ID and sending time
                // is not downloaded again.
                known = account.IsDuplicateMail(messageId, sent);
            }
            if (!known) {
                // A mail without a Message-ID is compared whole, so it is announced once its text is here.
                if (!messageId.empty())
                    announce();

                // One mail object serves the whole loop; without this, attachments of the previous
                // mail would be carried into the next.
                mail.Clear();
                {
                    PhaseTimer timer(tv::receiveCosts().fetch);
                    item->GetBody();
                    ++tv::receiveCosts().fetched;
                }
                bool attached = true;
                // Attachments count from 1, and the first one that cannot be added ends the loop,
                // since the mail will not be stored anyway.
                for (int i = 1, count = item->AttachmentCount(); i <= count && attached; ++i) {
                    std::string name = item->AttachmentFileName(i);
                    const std::string file = item->AttachmentTempFile(i);
                    // An HTML part without a name is called after its temporary file:
                    // "/tmp/ab12.tmp" becomes "ab12.htm". The path goes through UTF-8 for the file
                    // system library and the stem back to code page 932.
                    if (name.empty() && IsHtmlFile(file))
                        name = tv::cp::fromUtf8(std::filesystem::path(tv::cp::toUtf8(file)).stem().string()) + ".htm";
                    attached = mail.AddAttachment(file, name) == 0;
                    // A part without a name keeps an empty display name (the list would name it after
                    // its temporary file).
                    if (attached && name.empty())
                        mail.AttachList->GetAt(mail.AttachList->GetCount() - 1)->Name.clear();
                }
                if (item->FromName().empty())
                    mail.From = item->From();
                else
                    mail.From = item->FromName() + "<" + item->From() + ">";
                mail.ReplyTo = item->ReplyTo();
                mail.To = item->To();
                mail.Cc = item->Cc();
                mail.Subject = item->Subject();
                mail.MessageID = messageId;
                mail.Body = item->Text();
                mail.Priority = item->Priority() + 2;
                mail.ServerRecvTime = mail.Record.ServerRecvTime = localTime(item->TimeReceived());
                mail.ServerSendTime = mail.Record.ServerSendTime = sent;
                mail.Record.BoxID = BoxId::Inbox;
                mail.Record.RecvAttr = RecvAttr::Unread;
                mail.Record.SendAttr = SendAttr::None;
                mail.Attribute = 2;
                bool duplicate = false;
                // This comparison takes the filled mail, so it has to come after the fields above
                // are set.
                if (messageId.empty()) {
                    PhaseTimer timer(tv::receiveCosts().duplicate);
                    duplicate = account.IsDuplicateMailWithoutId(mail);
                }
                if (messageId.empty() && !duplicate)
                    announce();

                // A mail whose attachment cannot be kept is not stored without it.
                if (duplicate) {
                } else if (!attached) {
                    setStatusText(sj("添付ファイルを保存できないため、メールを受信できませんでした"));
                    speak(tv::cp::fromUtf8(m_status->text().toStdString()));
                    result = -2;
                } else if (PhaseTimer timer(tv::receiveCosts().store); account.StoreMail(&mail, false, nullptr) == 0) {
                    // The timer made in the condition lives to the end of the whole if statement,
                    // so writing the log entry counts as storing too.
                    ++m_stored;
                    if (logging)
                        log.AddMail(mail);
                } else {
                    result = -2;
                }
            }
        } catch (const InetError& error) {
            reportError(account, error, mailCaption);
            result = -1;
        }
        // Outside the try block, so skipped, duplicate and failed mails move the bar as well and
        // it ends at the total.
        m_progress->setValue(m_progress->value() + 1);
    }

    // A cancel mark set during the loop is kept; only an undisturbed run becomes complete.
    if (m_result == kReceiveRunning)
        m_result = kReceiveComplete;
    if (logging) {
        log.WriteFile(account.Folder(), true);
        log.Drop();
    }
    return result;
}

// Decides by content whether a file is HTML: the first thing after blanks and declarations such as
// a DOCTYPE must be an html tag, in upper or lower case. For "<!DOCTYPE html>", a line break and
// "<html>", the declaration is skipped up to its ">", the break is passed over and the tag
// matches.
bool CReceiveDlg::IsHtmlFile(const std::string& path)
{
    std::ifstream file(std::filesystem::path(tv::cp::toUtf8(path)), std::ios::binary);
    if (!file)
        return false;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // Also covers an empty file and a failed tellg, which gives -1.
    if (size <= 12)
        return false;
    bool inDeclaration = false;
    for (std::streamoff blockStart = 0; blockStart < size; blockStart += 128) {
        // Zero-filled because the last block is usually short. A zero byte is neither blank nor
        // "<", so outside a declaration the scan ends there with false.
        char block[128] = {};
        // A short read sets the end-of-file and fail flags, and with the fail flag set later seeks
        // and reads would do nothing.
        file.clear();
        file.seekg(blockStart);
        file.read(block, sizeof block);
        if (file.bad())
            return false;
        for (int i = 0; i < 128; ++i) {
            const char c = block[i];
            if (inDeclaration) {
                // A "<" before the closing ">" is not accepted, so a declaration with nested
                // markup makes the file count as not HTML.
                if (c == '<')
                    return false;
                if (c == '>')
                    inDeclaration = false;
                continue;
            }
            if (c == '\t' || c == ' ' || c == '\r' || c == '\n')
                continue;
            if (c != '<')
                return false;
            char tag[8] = {};
            file.clear();
            // The tag is read again from its own position, as it may run over the end of the
            // block: a "<" at index 126 has only one more byte there. The next block seeks for
            // itself, so moving the file position is harmless.
            file.seekg(blockStart + i);
            file.read(tag, sizeof tag);
            if (file.bad())
                return false;
            if (strncasecmp(tag, "<html", 5) == 0)
                return true;
            // Any other tag falls through here and fails on the next character: for "<p>" the "p"
            // is neither blank nor "<".
            if (tag[1] == '!')
                inDeclaration = true;
        }
    }
    return false;
}
