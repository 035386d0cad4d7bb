#include "mllist/MlListUi.h"

#include "mllist/MlDialogs.h"
#include "mllist/core/AttachFiles.h"
#include "platform/codepage/CodePage.h"
#include "shared/SpeechApi.h"
#include "shared/PmxSettings.h"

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
    return dialog.DoModal() == ui::IDOK ? dialog.GetSelection() : -1;
}

int MlListUi::chooseReplyTarget(int mask, const std::string& from, const std::string& replyTo)
{
    CMlReplyToDlg dialog;
    dialog.SetChoices(mask, from, replyTo);
    return dialog.DoModal();
}

// The find dialog, the viewer, the attachments dialog and the compose window are other parts of the
// system; until they are there the list reports them as missing (a long beep by the caller).
int MlListUi::runFindDialog(SearchSpec&, std::vector<std::string>&) { return 0; }

bool MlListUi::openViewer(CMlListFrame&, const MlMailRow&) { return false; }

bool MlListUi::openCompose(CMlListFrame&, int, const ComposeSession&, const MlListBlock*, const ComposeStrings&)
{
    return false;
}

bool MlListUi::runAttachDialog(std::vector<MlAttachRow>&, std::string&) { return false; }

bool MlListUi::openWithDesktop(const QUrl& url) { return QDesktopServices::openUrl(url); }

namespace {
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
