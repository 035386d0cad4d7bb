/*
 * Brings the program up and takes it down in a fixed order. The single-instance test comes first,
 * then engine, speech and settings, and the frame last, since it is built on the settings. The end
 * destroys the frame before saving and before releasing engine and speech. Lines from a later
 * start arrive in onLine.
 */
#include "main/TavrelApp.h"

#include "main/ActCtlView.h"
#include "main/Engine.h"
#include "main/MainFrame.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/AtomicFile.h"
#include "platform/ui/MessageBoxStyles.h"
#include "pmx/PmxHost.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"

#include <QGuiApplication>
#include <QTimer>

#include <chrono>
#include <thread>

using tv::cp::sj;

CTAVRELApp::CTAVRELApp() = default;

CTAVRELApp::~CTAVRELApp()
{
    m_frame.reset();
    tv::pmx::setActiveModule(nullptr);
}

CTAVRELApp::Start CTAVRELApp::InitInstance(const QStringList& arguments)
{
    m_instance = std::make_unique<tv::main::SingleInstance>();
    switch (m_instance->acquire()) {
    case tv::main::SingleInstance::Result::First:
        break;
    case tv::main::SingleInstance::Result::HandedOver:
        return Start::HandedOver;
    case tv::main::SingleInstance::Result::Unreachable:
        // The user has been told, so this ends like a normal hand-over: main returns 0 without
        // calling ExitInstance.
        ShowMessageDlg(sj("TavRelはすでに起動しています").c_str(), "TavRel", tv::ui::MB_ICONSTOP, 0);
        return Start::HandedOver;
    case tv::main::SingleInstance::Result::Failed:
        ShowMessageDlg(sj("内部処理エラー TavRelは起動できません").c_str(), "TavRel", tv::ui::MB_ICONSTOP, 0);
        return Start::Refused;
    }
    m_instance->setHandler([this](const QByteArray& line) { onLine(line); });

    // From here on ExitInstance has something to release, even when the frame cannot be created
    // below.
    m_started = true;
    // The settings a start writes (all their defaults on a fresh profile, value by value) are synced
    // once each before the window shows.
    tv::os::DeferredSync settingsWrites;
    tv::main::LoadEngine();
    tv::main::EngineBegin();
    LoadSpeechApi();
    m_settings.Load();

    // Asks for the keys held right now; the event loop has not run yet, so the state kept from
    // events would be stale.
    const bool ctrl = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
    if (ctrl || arguments.contains(QStringLiteral("--reset"))) {
        m_settings.Reset();
        SpeechBeep(2, 50, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        SpeechBeep(1, 50, 0);
        StopSpeech();
        SpeakText(sj("タヴレルを初期化しました").c_str(), 4, 1);
        WaitWhileSpeaking(5);
    }

    m_frame = std::make_unique<CMainFrame>(m_settings);
    if (!m_frame->Create()) {
        m_frame.reset();
        return Start::Refused;
    }
    const auto& placement = m_settings.placement;
    if (placement.isZero()) {
        m_frame->showMaximized();
    } else {
        // Set for a maximized window too, so restoring it later returns to this size.
        m_frame->setGeometry(placement.left, placement.top, placement.right - placement.left,
                             placement.bottom - placement.top);
        if (placement.showCmd == tv::main::SW_SHOWMAXIMIZED)
            m_frame->showMaximized();
        else
            m_frame->show();
    }
    m_frame->AccountsPane()->setFocus();
    // Runs once the event loop turns, after this function has returned; with the frame as context
    // it is dropped if the frame is gone.
    QTimer::singleShot(0, m_frame.get(), [this] {
        if (m_frame)
            m_frame->AccountsPane()->WelcomeWithoutAccount();
    });
    return Start::Running;
}

void CTAVRELApp::onLine(const QByteArray& line)
{
    // The handler is installed before the frame exists, so an early line is dropped here.
    if (!m_frame)
        return;
    if (line == "activate") {
        m_frame->Activate();
    } else if (line.startsWith("mailsaved ")) {
        // "mailsaved 2" leaves "2"; text that is no number reads as 0 and fails the range test.
        const int kind = line.mid(10).toInt();
        if (kind >= 1 && kind <= 3)
            tv::ui::PostMessage(m_frame.get(), tv::ui::WM_PMX_MAILSAVED, tv::ui::WPARAM(kind));
    }
}

int CTAVRELApp::ExitInstance()
{
    if (!m_started)
        return 0;
    m_started = false;
    // Must be asked before the frame is destroyed on the next line.
    const bool frozen = m_frame && m_frame->SettingsFrozen();
    m_frame.reset();
    if (!frozen)
        m_settings.Save();
    tv::main::EngineEnd();
    FreeSpeechApi();
    return 0;
}
