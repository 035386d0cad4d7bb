#include "mailwt/MailWtApp.h"

#include "mailwt/core/DesktopLinks.h"
#include "shared/ComposeProtocol.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "platform/ui/Message.h"
#include "platform/ui/MessageBoxStyles.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxHost.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <memory>

using namespace tv::ui;
using tv::cp::sj;

namespace {

// The hidden owner of the compose control: it answers the active-module hand-over and ends the loop
// when the control has closed. (Without a top frame to tell, the compose control itself sends its
// "mail saved" notice to a running main program.)
class CTVMLWriteDummyWnd_ : public QWidget, public MessageTarget {
public:
    CTVMLWriteDummyWnd_()
    {
        setObjectName(QStringLiteral("_TVMlWrit_"));
        setWindowTitle(QStringLiteral("TVMlWrit"));
        setWindowFlag(Qt::Tool);
        setEnabled(false);
    }

    bool closed = false;
    QEventLoop loop;

    LRESULT windowProc(UINT message, WPARAM wParam, LPARAM, bool& handled) override
    {
        switch (message) {
        case WM_PMX_ACTIVEMODULE:
            return reinterpret_cast<LRESULT>(tv::pmx::setActiveModule(reinterpret_cast<void*>(wParam)));
        case WM_PMX_NOTIFY:
            if (wParam == PMXN_CLOSED) {
                closed = true;
                loop.quit();
            }
            return 0;
        default:
            handled = false;
            return 0;
        }
    }
};

// An announcement the program waits for (up to three seconds, or a key).
void announce(const char* utf8)
{
    StopSpeech();
    SpeakText(sj(utf8).c_str(), 4, 1);
    WaitWhileSpeaking(3);
}

} // namespace

CServicePmxWinApp::CServicePmxWinApp(ModuleLoader loader) : m_loader(std::move(loader))
{
    if (!m_loader)
        m_loader = [] { return tv::os::loadModule("TvMlWrit"); };
}

CServicePmxWinApp::~CServicePmxWinApp() = default;

int CServicePmxWinApp::InitInstance(const std::vector<std::string>& args)
{
    tv::mailwt::registerAssociations();
    const tv::mailwt::CommandLine commandLine = tv::mailwt::parseCommandLine(args);
    if (commandLine.initial)
        return 0;
    tv::mailwt::ComposePlan plan = tv::mailwt::planCompose(commandLine);

    LoadSpeechApi();
    announce("メール作成");
    if (plan.problem != tv::mailwt::BodyFileProblem::None)
        ShowMessageDlg(tv::mailwt::bodyFileProblemText(plan.problem).c_str(), sj("メール作成").c_str(),
                       MB_ICONINFORMATION, 0);
    const bool ran = RunComposeWindow(plan);
    if (ran) {
        // No caller window to hand back to here (a "/RWND:" handle is not a window of this desktop).
        QThread::msleep(100);
        StopSpeech();
        SpeakText(sj("作成 終わり").c_str(), 4, 1);
        QThread::msleep(50);
        WaitWhileSpeaking(3);
    } else {
        ShowMessageDlg(sj("メールを作成することができません \nタヴレルを再インストールしてください").c_str(),
                       sj("メール作成").c_str(), MB_ICONSTOP, 0);
    }
    FreeSpeechApi();
    return ran ? 0 : 1;
}

bool CServicePmxWinApp::RunComposeWindow(tv::mailwt::ComposePlan& plan)
{
    void* module = m_loader();
    if (!module)
        return false;
    auto owner = std::make_unique<CTVMLWriteDummyWnd_>();
    const PmxParentInfo parent{owner.get(), nullptr, nullptr};
    PmxContInfo cont;
    cont.flags[0] = 255;
    cont.flags[1] = 1;
    cont.flags[2] = 0;
    CPmxFrame* control = tv::pmx::openControl(module, 1, nullptr, PMX_STYLE_FRAME, &parent, &cont);
    if (!control) {
        tv::os::unloadModule(module);
        return false;
    }
    QPointer<QWidget> window(control);

    int mode = static_cast<int>(plan.mode);
    SendMessage(window, WM_PMX_COMPOSEMODE, 0, reinterpret_cast<LPARAM>(&mode));
    PmxAccountInfo account{0, 0};
    SendMessage(window, WM_PMX_COMPOSESESSION, 0, reinterpret_cast<LPARAM>(&account));
    const tv::mailwt::ComposeText& r = plan.request;
    ComposeRequestRecord record;
    const std::string* strings[7] = {&r.to, &r.cc, &r.bcc, &r.subject, &r.attachments, &r.bodyFile, &r.body};
    for (int i = 0; i < 7; ++i)
        record.Strings[i] = strings[i]->c_str();
    SendNotifyMessage(window, WM_PMX_COMPOSEDATA, 0, reinterpret_cast<LPARAM>(&record));
    plan.bodyFile.remove(); // the control has read the body

    if (onHandedOver)
        onHandedOver(control, owner.get());
    if (!owner->closed && window)
        owner->loop.exec();
    // The control deletes itself later: let that happen while its module is still loaded.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tv::os::unloadModule(module);
    return true;
}
