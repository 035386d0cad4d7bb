/*
 * Answers the mail list's questions by building a dialog, running it modally and turning its
 * outcome into plain values, and opens the viewer and compose windows by creating a control and
 * then sending it its data as messages. Callers reach these answers through mlListUi(), which
 * returns the object last given to setMlListUi or else a built-in default. DialogIme and
 * OpenMailUrl go through that same accessor, so a replacement object also receives their calls.
 */
#include "mllist/MlListUi.h"

#include "editor/VelFindDlg.h"
#include "editor/VelSkipSetDlg.h"
#include "mllist/MlConsView.h"
#include "mllist/MlDialogs.h"
#include "mllist/MlListFrame.h"
#include "mllist/core/AttachFiles.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "platform/ui/MessageIds.h"
#include "shared/ComFileDialog.h"
#include "shared/ComFolderDialog.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QListWidget>

namespace tv {

int MlListUi::messageBox(CPmxSettings& settings, const std::string& text, const std::string& caption, unsigned style)
{
    return settings.MessageBox(text.c_str(), caption.c_str(), style);
}

int MlListUi::chooseMoveTarget(const std::vector<std::string>& names)
{
    CMlMoveBoxDlg dialog;
    dialog.SetBoxNames(names);
    // Any way of closing other than OK gives -1, so a caller can use a result of 0 or more
    // directly as an index into names.
    return dialog.DoModal() == ui::IDOK ? dialog.GetSelection() : -1;
}

int MlListUi::chooseReplyTarget(int mask, const std::string& from, const std::string& replyTo)
{
    CMlReplyToDlg dialog;
    dialog.SetChoices(mask, from, replyTo);
    return dialog.DoModal();
}

int MlListUi::runFindDialog(SearchSpec& spec, std::vector<std::string>& history)
{
    CMlFindDlg dialog;
    dialog.DoModalEx(spec.Text, &history, spec.Bodies, spec.Exact);
    // The spec is passed to the dialog for its starting values and again to GetResult for the
    // answer. A false result from GetResult becomes 2, which callers treat as cancelled.
    return dialog.GetResult(&spec.Text, &spec.Bodies, &spec.Exact) ? 1 : 2;
}

bool MlListUi::openViewer(CMlListFrame& frame, const MlMailRow& row)
{
    // A copy of the frame's settings, so the flag set next applies to the new control and leaves
    // the frame's own as they are.
    PmxContInfo info = frame.GetContInfo();
    info.flags[1] = 1;
    auto* viewer = new CMlConsFrame;
    if (!frame.OpenLocalCtrl(viewer, 1, &info) || !viewer->HasWindow())
        return false;
    // The row travels by address and belongs to the caller. The message goes out only once the
    // control is open and has a window.
    ui::SendMessage(viewer, ui::WM_PMX_SETSOURCE, 0, reinterpret_cast<ui::LPARAM>(&row));
    return true;
}

// Sends the compose window three messages in a fixed order: the mode, the account, then the texts
// with an optional source mail. Failure is possible only before the first message, so false means
// that nothing was handed over.
bool MlListUi::openCompose(CMlListFrame& frame, int mode, const ComposeSession& session, const MlListBlock* source,
                           const ComposeStrings& request)
{
    void* module = tv::os::loadModule("TvMlWrit");
    if (!module)
        return false;
    PmxContInfo info = frame.GetContInfo();
    info.flags[1] = 1; // a window of its own with its own title bar text
    CPmxFrame* compose = frame.OpenDllCtrl(module, 1, &info);
    if (!compose)
        return false;
    PmxAccountInfo account{session.Account, 2};
    tv::ui::SendMessage(compose, tv::ui::WM_PMX_COMPOSEMODE, 0, reinterpret_cast<tv::ui::LPARAM>(&mode));
    tv::ui::SendMessage(compose, tv::ui::WM_PMX_COMPOSESESSION, 0, reinterpret_cast<tv::ui::LPARAM>(&account));
    ComposeRequestRecord record;
    // This order is the order of the slots in the record. The record takes only pointers into the
    // request's strings, so the request has to outlive the last message.
    const std::string* strings[7] = {&request.To,          &request.Cc,       &request.Bcc, &request.Subject,
                                     &request.Attachments, &request.BodyFile, &request.Body};
    for (int i = 0; i < 7; ++i)
        record.Strings[i] = strings[i]->c_str();
    ComposeSourceRef ref;
    if (source) {
        ref.Position = source->Position;
        ref.MailSet = source->MailSet;
        ref.Engine = reinterpret_cast<intptr_t>(source->Engine);
    }
    // Without a source mail, as for a newly written one, the first parameter is 0 in place of an
    // empty reference.
    tv::ui::SendMessage(compose, tv::ui::WM_PMX_COMPOSEDATA, source ? reinterpret_cast<tv::ui::WPARAM>(&ref) : 0,
                        reinterpret_cast<tv::ui::LPARAM>(&record));
    return true;
}

bool MlListUi::runAttachDialog(std::vector<MlAttachRow>& rows, std::string& folder)
{
    CMlAttachDlg dialog;
    dialog.SetRows(&rows, folder);
    if (dialog.DoModal() != ui::IDOK)
        return false;
    // Written only after OK, so a cancelled dialog leaves the caller's folder as it was.
    folder = dialog.GetResultFolder();
    return true;
}

bool MlListUi::openWithDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

bool MlListUi::chooseFolder(std::string& folder, const std::string& title)
{
    CComFolderDialog dialog(folder.c_str(), nullptr);
    dialog.SetWindowText(title.c_str(), -1);
    if (dialog.DoModal() != 1)
        return false;
    folder = dialog.GetPathName();
    return true;
}

bool MlListUi::chooseTextFile(std::string& path, const std::string& folder)
{
    CComFileDialog dialog(0, ".txt", nullptr, folder.c_str(),
                          cp::sj("テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*||").c_str(), nullptr);
    dialog.SetWindowText(cp::sj("テキストファイルに保存").c_str(), -1);
    dialog.SetWindowText(cp::sj("保存ファイル名").c_str(), 3);
    if (dialog.DoModal() != 1)
        return false;
    path = dialog.GetPathName(0);
    return !path.empty();
}

bool MlListUi::setImeOpen(QWidget* window, bool open) { return CPmxSettings::SetImeOpen(window, open ? 1 : 0) != 0; }

DialogIme::DialogIme(QWidget* window, bool imeAuto) : m_window(window), m_on(imeAuto)
{
    // The previous state is fetched only when the option is on. The destructor tests the same
    // flag, so with the option off the input method is not touched at all.
    if (m_on)
        m_previous = mlListUi().setImeOpen(m_window, true);
}

DialogIme::~DialogIme()
{
    if (m_on)
        mlListUi().setImeOpen(m_window, m_previous);
}

// The dialog takes the exact setting as an int, hence the conversion both ways. On cancel, text
// and exact keep the caller's values.
int MlListUi::runTextFindDialog(std::string& text, bool& exact, std::vector<std::string>& history)
{
    CVelFindDlg dialog(false);
    dialog.SetHistoryList(&history);
    int exactFlag = exact ? 1 : 0;
    dialog.SetFindText(text, &exactFlag);
    if (dialog.DoModal() != ui::IDOK)
        return 2;
    dialog.GetFindText(text, &exactFlag);
    exact = exactFlag != 0;
    return 1;
}

namespace {
// Holding the pointer in a function-local static means it is initialized on first use, whatever
// the order in which other static objects are set up.
MlListUi*& current()
{
    static MlListUi* ui = nullptr;
    return ui;
}
} // namespace

MlListUi& mlListUi()
{
    static MlListUi defaults;
    return current() ? *current() : defaults;
}

void setMlListUi(MlListUi* ui) { current() = ui; }

} // namespace tv

namespace tv {

// The text is checked before anything is spoken. The announcement gets up to three seconds to
// finish, so that it is heard before the desktop brings up another window.
bool OpenMailUrl(CPmxSettings& settings, const std::string& text)
{
    const std::optional<QUrl> url = openableUrl(text);
    if (!url)
        return false;
    settings.Speak(cp::sj("ブラウザーを起動します").c_str());
    WaitWhileSpeaking(3);
    return mlListUi().openWithDesktop(*url);
}

} // namespace tv
