#include "mllist/MlListUi.h"

#include "mllist/MlDialogs.h"
#include "mllist/core/AttachFiles.h"
#include "mllist/MlListFrame.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "platform/ui/MessageIds.h"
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

// The find dialog, the viewer and the attachments dialog are other parts of the
// system; until they are there the list reports them as missing (a long beep by the caller).
int MlListUi::runFindDialog(SearchSpec&, std::vector<std::string>&) { return 0; }

bool MlListUi::openViewer(CMlListFrame&, const MlMailRow&) { return false; }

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
    tv::ui::SendMessage(compose, tv::ui::WM_PMX_COMPOSEDATA, source ? reinterpret_cast<tv::ui::WPARAM>(&ref) : 0,
                        reinterpret_cast<tv::ui::LPARAM>(&record));
    return true;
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
