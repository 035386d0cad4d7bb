#include "shared/SpeechApi.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Module.h"
#include "platform/speech/ReaderState.h"
#include "platform/ui/KeyAnswer.h"
#include "platform/ui/KeyWait.h"
#include "shared/KeyOperation.h"
#include "shared/SpokenDate.h"

#include <QApplication>
#include <QStandardPaths>
#include <QWidget>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <dlfcn.h>

namespace {

namespace fs = std::filesystem;

SpeechApi g_api;

// Before the first text after a key press in any window of the process: Tavrel's own earlier speech
// (a row still being read, the line of the previous caret move) stops; the texts of one answer still
// queue in order.
void answerKeyFirst()
{
    if (tv::ui::takeKeyAnswer() && g_api.pVXSPVReset)
        g_api.pVXSPVReset();
}

fs::path speechModulePath()
{
    if (const char* path = std::getenv("TAVREL_SPEECH_MODULE"); path && fs::path(path).is_absolute())
        return path;
    return tv::os::modulePath("vxspusr");
}

void* openModule(const fs::path& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE); }

template <typename F>
void fetch(void* module, F& entry, const char* name)
{
    entry = reinterpret_cast<F>(::dlsym(module, name));
}

void fetchVxsp(void* m)
{
    fetch(m, g_api.pVXSPSetStatus, "VXSPSetStatus");
    fetch(m, g_api.pVXSPGetStatus, "VXSPGetStatus");
    fetch(m, g_api.pVXSPGetVStatus, "VXSPGetVStatus");
    fetch(m, g_api.pVXSPVoiceGuide, "VXSPVoiceGuide");
    fetch(m, g_api.pVXSPCommand, "VXSPCommand");
    fetch(m, g_api.pVXSPVReset, "VXSPVReset");
    fetch(m, g_api.pVXSPStatus, "VXSPStatus");
    fetch(m, g_api.pVXSPBeep, "VXSPBeep");
    fetch(m, g_api.pVXSPGetVersion, "VXSPGetVersion");
    fetch(m, g_api.pVXSPEventHook, "VXSPEventHook");
    fetch(m, g_api.pVXSPGetVoiceLog, "VXSPGetVoiceLog");
    fetch(m, g_api.pVXSPPRead, "VXSPPRead");
    fetch(m, g_api.pVXSPCGuide, "VXSPCGuide");
    fetch(m, g_api.pVXSPPReadEx, "VXSPPReadEx");
    fetch(m, g_api.pVXSPCGuideEx, "VXSPCGuideEx");
}

void fetchZoru(void* m)
{
    fetch(m, g_api.pCallEvents, "CallEvents");
    fetch(m, g_api.pSetEventBrlCommand, "SetEventBrlCommand");
    fetch(m, g_api.pSetEventRoundCommand, "SetEventRoundCommand");
    fetch(m, g_api.pZoruStatus, "ZoruStatus");
    fetch(m, g_api.pZoruSendCommand, "ZoruSendCommand");
    fetch(m, g_api.pZoruGetStatus, "ZoruGetStatus");
    fetch(m, g_api.pZoruSetStatus, "ZoruSetStatus");
}

int64_t clockSeconds()
{
    // The monotonic clock: a change of the wall clock neither ends nor prolongs a wait.
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Copies the screen reader's scripts into Orca's user folder when Orca is installed. When one of
// them cannot be put in place, the user hears so once at this start (and reads why in the README),
// since the screen reader then speaks over Tavrel's lists.
void installScreenReaderScripts()
{
    if (QStandardPaths::findExecutable(QStringLiteral("orca")).isEmpty())
        return;
    const tv::speech::ScriptInstall installed =
        tv::speech::installReaderScripts(tv::os::productDir() / "orca", tv::speech::orcaUserScriptFolder());
    if (installed.blocked == 0)
        return;
    const std::string text = tv::cp::sj("スクリーンリーダー用のスクリプトを入れられませんでした");
    std::fprintf(stderr, "tavrel: %d screen reader script(s) could not be installed in %s\n", installed.blocked,
                 tv::speech::orcaUserScriptFolder().c_str());
    if (g_api.pVXSPPRead) {
        g_api.pVXSPPRead(text.c_str(), 4, 0);
        tv::ui::holdResult(); // heard whole before the first window's announcement
    }
}

// Whether the focused control speaks for itself: it or a container of it up to its window carries
// kSpeakingControlProperty (speaking controls, list and edit views, run windows), and no menu or other
// popup is open over it. Ordinary dialogs and message boxes hold no such control.
bool focusSpeaksForItself()
{
    if (QApplication::activePopupWidget())
        return false;
    for (QWidget* w = QApplication::focusWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if (w->property(kSpeakingControlProperty).toBool())
            return true;
    }
    return false;
}

// Tells the speech module, at every focus change and whenever a popup opens or closes, whether the
// focused control speaks for itself, so that a screen reader beside Tavrel leaves exactly those to
// Tavrel. Derived afresh each time: nothing a window sets can be left behind when it closes.
class FocusSpeechWatch final : public QObject {
public:
    explicit FocusSpeechWatch(QApplication* app) : QObject(app)
    {
        connect(app, &QApplication::focusChanged, this, &FocusSpeechWatch::publish);
        app->installEventFilter(this);
    }

    void publish()
    {
        if (g_api.pVXSPSetStatus)
            g_api.pVXSPSetStatus(kSpeechFocusSpeaks, focusSpeaksForItself() ? 1 : 0, 0);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->windowType() == Qt::Popup)
            QMetaObject::invokeMethod(this, &FocusSpeechWatch::publish, Qt::QueuedConnection);
        return false;
    }
};

// Once per process: the screen reader's scripts and the focus watch; and the key watch, whose
// answers cut Tavrel's earlier speech.
void trackSelfSpeakingFocus()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    tv::ui::watchKeyAnswers();
    if (!app || !g_api.pVXSPSetStatus || app->property("tvFocusSpeaksTracked").toBool())
        return;
    app->setProperty("tvFocusSpeaksTracked", true);
    if (!std::getenv("TAVREL_SPEECH_MODULE")) // the product's own voice, not a test's double
        installScreenReaderScripts();
    new FocusSpeechWatch(app); // the module starts with "does not speak for itself"
}

} // namespace

int LoadSpeechApi()
{
    int result = 0;
    if (!g_api.vxspusr) {
        g_api.vxspusr = openModule(speechModulePath());
        if (g_api.vxspusr)
            fetchVxsp(g_api.vxspusr);
        else
            result |= 1;
        if (!g_api.vxspusr && std::getenv("TAVREL_SPEECH_MODULE")) {
            const char* why = ::dlerror();
            std::fprintf(stderr, "tavrel: the speech module named by TAVREL_SPEECH_MODULE cannot be loaded: %s\n",
                         why ? why : "not an absolute path");
        }
    }
    if (!g_api.zoruusr) {
        g_api.zoruusr = openModule(tv::os::modulePath("zoruusr"));
        if (g_api.zoruusr)
            fetchZoru(g_api.zoruusr);
        else
            result |= 2;
    }
    ++g_api.useCount;
    tv::setOwnSpeechQuery([] { return SpeechGetStatus(kSpeechSetting, kItemOwnSpeech, 0) != 0; });
    trackSelfSpeakingFocus();
    return result;
}

int FreeSpeechApi()
{
    if (g_api.useCount == 0 || --g_api.useCount > 0)
        return 0;
    // The modules stay mapped (they may run threads of their own); the table forgets them.
    for (void* module : {g_api.vxspusr, g_api.zoruusr}) {
        if (module)
            ::dlclose(module);
    }
    g_api = SpeechApi{};
    return 0;
}

intptr_t SpeechSetStatus(int category, intptr_t item, intptr_t value)
{
    return g_api.pVXSPSetStatus ? g_api.pVXSPSetStatus(category, item, value) : 0;
}

intptr_t SpeechGetStatus(int category, intptr_t item, intptr_t value)
{
    return g_api.pVXSPGetStatus ? g_api.pVXSPGetStatus(category, item, value) : 0;
}

int SpeechGetVStatus() { return g_api.pVXSPGetVStatus ? g_api.pVXSPGetVStatus() : 0; }

int SpeechCommand(const char* name, int a, int b) { return g_api.pVXSPCommand ? g_api.pVXSPCommand(name, a, b) : 0; }

int SpeakText(const char* text, int mode, int flag)
{
    answerKeyFirst();
    return g_api.pVXSPPRead ? g_api.pVXSPPRead(text, mode, flag) : 0;
}

void SpeakCharGuide(const char* text, int mode)
{
    answerKeyFirst();
    if (g_api.pVXSPCGuide)
        g_api.pVXSPCGuide(text, mode);
}

void StopSpeech()
{
    if (tv::ui::resultHeld()) {
        // A result still being heard, or not yet sent (the speech server is being reached at start):
        // what follows queues after it.
        if (SpeechGetVStatus() == 1 || (g_api.pVXSPStatus && g_api.pVXSPStatus() == 0))
            return;
        tv::ui::releaseResult();
    }
    tv::ui::clearKeyAnswer();
    if (g_api.pVXSPVReset)
        g_api.pVXSPVReset();
}

int SpeechBeep(int kind, int length, int zero) { return g_api.pVXSPBeep ? g_api.pVXSPBeep(kind, length, zero) : 0; }

int SpeechCallEvents(int count) { return g_api.pCallEvents ? g_api.pCallEvents(count) : 0; }

int SetBrailleCommandFile(const char* path) { return g_api.pSetEventBrlCommand ? g_api.pSetEventBrlCommand(path) : 0; }

int SetRoundCommandFile(const char* path)
{
    return g_api.pSetEventRoundCommand ? g_api.pSetEventRoundCommand(path) : 0;
}

void WaitWhileSpeaking(int limit)
{
    const int64_t start = clockSeconds();
    // The seconds clock ends the wait, so waitFor needs no limit of its own.
    tv::ui::waitFor(
        [&] { return SpeechGetVStatus() != 1 || tv::ui::keyDownPending() || clockSeconds() - start > limit; }, INT_MAX);
}
