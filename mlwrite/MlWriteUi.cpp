/*
 * Shows the compose window's dialogs and message boxes, and tells a running main program over a
 * local socket that a mail was saved. Callers go through mlWriteUi(), which gives the object last
 * set with setMlWriteUi or else a built-in default, so a subclass can replace these steps. The
 * dialog methods build a dialog on the stack, run it modally and read results back only after it
 * was accepted. The attachment dialog also shares a file-level settings pointer with its check
 * callback while it runs.
 */
#include "mlwrite/MlWriteUi.h"

#include "editor/VelFindDlg.h"
#include "mlwrite/MlWriteDialogs.h"
#include "mlwrite/core/AttachCheck.h"
#include "platform/codepage/CodePage.h"
#include "shared/ComFileDialog.h"
#include "shared/PmxSettings.h"

#include "platform/os/Paths.h"
#include "platform/ui/MessageBoxStyles.h"
#include "platform/ui/MessageIds.h"

#include <QLocalSocket>
#include <QStandardPaths>
#include <QDir>

#include <fstream>

namespace tv {

namespace {
MlWriteUi* g_ui = nullptr;
}

MlWriteUi& mlWriteUi()
{
    static MlWriteUi defaults;
    return g_ui ? *g_ui : defaults;
}

// The object is not owned: it must outlive its use here. Passing nullptr brings the defaults back.
void setMlWriteUi(MlWriteUi* ui) { g_ui = ui; }

int MlWriteUi::messageBox(CPmxSettings& settings, const std::string& text, const std::string& caption, unsigned style)
{
    return settings.MessageBox(text.c_str(), caption.c_str(), style);
}

int MlWriteUi::sendChoice(QWidget* parent)
{
    CMlChoiceDlg dlg(CMlChoiceDlg::Kind::Send, 1, parent);
    return dlg.DoModal();
}

int MlWriteUi::finishChoice(int accounts, QWidget* parent)
{
    CMlChoiceDlg dlg(CMlChoiceDlg::Kind::Finish, accounts, parent);
    return dlg.DoModal();
}

namespace {
// Carries the settings to the check callback, whose parameters have no room for them; null outside
// chooseAttachment.
CPmxSettings* g_checkSettings = nullptr;

// Refuses a file that cannot be attached; the dialog stays open.
int checkAttachment(const char* path, int)
{
    std::uint64_t size = 0;
    std::string refusal;
    // The tv:: prefix is needed: an unqualified name would stop at this two-argument callback and
    // never reach the three-argument check. A null path is checked as an empty one.
    if (tv::checkAttachment(path ? path : "", size, refusal))
        return 1;
    // Without settings the file is still refused, just without a message.
    if (g_checkSettings)
        mlWriteUi().messageBox(*g_checkSettings, refusal, cp::sj("添付ファイルの挿入"),
                               tv::ui::MB_OK | tv::ui::MB_ICONINFORMATION);
    return 0;
}
} // namespace

bool MlWriteUi::chooseAttachment(CPmxSettings& settings, QWidget* parent, const std::string& folder, std::string& path,
                                 std::string& name)
{
    CComFileDialog dlg(1, ".txt", nullptr, folder.empty() ? nullptr : folder.c_str(), nullptr, parent);
    dlg.SetWindowText(cp::sj("添付ファイルの挿入").c_str(), -1);
    dlg.SetWindowText(cp::sj("添付ファイル名").c_str(), 3);
    // Set before DoModal, since the callback runs while the dialog is open, and cleared right
    // after so that no pointer to the caller's settings stays behind.
    g_checkSettings = &settings;
    // Two functions of this name are visible here; the parameter type of SetFileCheck selects the
    // callback.
    dlg.SetFileCheck(checkAttachment);
    const int result = dlg.DoModal();
    g_checkSettings = nullptr;
    // On cancel, path and name keep what the caller had in them.
    if (result != 1)
        return false;
    path = dlg.GetPathName(0);
    name = dlg.GetFileName(0);
    // An accepted dialog that yields no path counts as cancelled.
    return !path.empty();
}

bool MlWriteUi::chooseTextFile(QWidget* parent, bool open, const std::string& folder, std::string& path)
{
    CComFileDialog dlg(open ? 1 : 0, ".txt", nullptr, folder.empty() ? nullptr : folder.c_str(),
                       cp::sj("テキストファイル(*.txt)|*.txt|すべてのファイル(*.*)|*.*||").c_str(), parent);
    dlg.SetWindowText(cp::sj(open ? "テキストファイルの挿入読み込み" : "テキストファイルに保存").c_str(), -1);
    dlg.SetWindowText(cp::sj(open ? "読込ファイル名" : "保存ファイル名").c_str(), 3);
    if (dlg.DoModal() != 1)
        return false;
    path = dlg.GetPathName(0);
    return !path.empty();
}

bool MlWriteUi::replaceDialog(QWidget* parent, std::string& find, std::string& replacement, int& exact,
                              std::vector<std::string>& findHistory, std::vector<std::string>& replaceHistory)
{
    CVelFindDlg dlg(true, parent);
    dlg.SetHistoryList(&findHistory);
    dlg.SetReplaceHistoryList(&replaceHistory);
    // The exact flag goes in by address here and is read back through GetFindText after OK.
    dlg.SetFindText(find, &exact);
    // The replacement field starts empty, whatever the caller's string holds.
    dlg.SetReplaceText(std::string());
    if (dlg.DoModal() != tv::ui::IDOK)
        return false;
    dlg.GetFindText(find, &exact);
    replacement = dlg.GetReplaceText();
    return true;
}

bool MlWriteUi::findDialog(QWidget* parent, std::string& text, int& exact, std::vector<std::string>& history)
{
    CVelFindDlg dlg(false, parent);
    dlg.SetHistoryList(&history);
    dlg.SetFindText(text, &exact);
    if (dlg.DoModal() != tv::ui::IDOK)
        return false;
    dlg.GetFindText(text, &exact);
    return true;
}

int MlWriteUi::askReplace(QWidget* body)
{
    CVelReplaceDlg dlg(body);
    return dlg.DoModal();
}

bool MlWriteUi::chooseRemovals(QWidget* parent, std::vector<AttachRemoval>& entries)
{
    CMlAttachDelDlg dlg(entries, parent);
    return dlg.DoModal() == 1;
}

bool MlWriteUi::notifyMainProgram(int kind)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The server must listen in the same folder, so this fallback to the temporary folder has to
    // match its choice.
    if (folder.isEmpty())
        folder = QDir::tempPath();
    QLocalSocket socket;
    socket.connectToServer(folder + QStringLiteral("/tavrel.socket"));
    // Blocks the calling thread for up to half a second; the wait for the write can add as much
    // again.
    if (!socket.waitForConnected(500))
        return false;
    socket.write("mailsaved " + QByteArray::number(kind) + "\n");
    // True means the line left this socket's buffer, not that the main program acted on it. Kind 3
    // sends "mailsaved 3" and a line feed.
    return socket.waitForBytesWritten(500);
}

} // namespace tv
