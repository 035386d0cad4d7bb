// Settings services with windows: the message box, the module's guidance tip, the input method and
// fonts.

#include "platform/codepage/CodePage.h"
#include "platform/fonts/Fonts.h"
#include "platform/ime/Ime.h"
#include "platform/ui/Message.h"
#include "platform/ui/MessageBoxStyles.h"
#include "shared/MessageDlg.h"
#include "shared/PmxSettings.h"
#include "shared/SpeechApi.h"
#include "shared/VelGuideTip.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <cstring>

namespace {

// Ends the tip at the first key press (not a repeat) or mouse button press of the thread; every
// event goes on to its receiver.
class TipHook : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            if (!static_cast<QKeyEvent*>(event)->isAutoRepeat())
                HideGuideTip();
            break;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() & (Qt::LeftButton | Qt::RightButton | Qt::MiddleButton))
                HideGuideTip();
            break;
        default:
            break;
        }
        return false;
    }
};

// The module's one tip. It lives as long as the module: modules stay loaded until the process ends,
// where no window may be touched any more, so it is never destroyed.
struct ModuleTip {
    CVelGuideTip tip;
    int shown = 0;
    TipHook* hook = nullptr;
};

ModuleTip& moduleTip()
{
    static auto* tip = new ModuleTip;
    return *tip;
}

// The window's rectangle on the screen, frame included for a top-level window.
QRect screenRect(const QWidget* window)
{
    if (window->isWindow())
        return window->frameGeometry();
    return {window->mapToGlobal(QPoint(0, 0)), window->size()};
}

} // namespace

int CPmxSettings::MessageBox(const char* text, const char* /*caption*/, unsigned style, unsigned timeout,
                             int keepSpeech, int noRefusalWord)
{
    if (m_messageBoxHook)
        m_messageBoxHook(this);
    intptr_t previous = 0;
    if (!keepSpeech)
        previous = SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, 1);
    const int result = ShowMessageDlg(text, "Tavrel", style, timeout);
    if (!keepSpeech)
        SpeechSetStatus(kSpeechSetting, kItemOwnSpeech, previous);
    if (!noRefusalWord && (result == tv::ui::IDCANCEL || result == tv::ui::IDNO)) {
        Speak(tv::cp::sj("パス").c_str(), 1, 0);
        WaitWhileSpeaking(3);
    }
    return result;
}

int CPmxSettings::ShowGuideTip(QWidget* window, const char* text, const char* spoken)
{
    ModuleTip& m = moduleTip();
    if (m.shown || !window) {
        Beep(3);
        return 0;
    }
    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    const bool darkTip = GetColorSet(-1)->Bkgd != black;
    m.tip.SetStyle(tv::cp::sj("ＭＳ ゴシック").c_str(), 90, false, darkTip ? white : black, darkTip ? black : white,
                   darkTip ? white : black);
    m.tip.SetText(text, spoken ? spoken : text);
    if (!m.tip.Create(window))
        return 0;

    m.shown = 1;
    const QRect rect = screenRect(window);
    m.tip.MoveTo(rect.left(), rect.top());
    m.tip.Show();
    m.tip.SpeakGuide();

    // Installed after the message layer, so the hook sees every key before the pre-translation of
    // the windows may eat it.
    tv::ui::InstallMessageLayer();
    m.hook = new TipHook;
    QCoreApplication::instance()->installEventFilter(m.hook);
    return 1;
}

void HideGuideTip()
{
    ModuleTip& m = moduleTip();
    if (!m.shown)
        return;
    m.tip.Destroy();
    if (m.hook) {
        // Later: the hook may be the filter that is running.
        QCoreApplication::instance()->removeEventFilter(m.hook);
        m.hook->deleteLater();
        m.hook = nullptr;
    }
    m.shown = 0;
}

int CPmxSettings::SetImeOpen(QWidget* window, int open) { return tv::ime::setOpen(window, open != 0) ? 1 : 0; }

int CPmxSettings::CreateFont(const QPaintDevice* device, const PmxFontZoom* entry, QFont* font)
{
    if (!entry || !font)
        return 0;
    const std::string_view face(entry->FaceName, strnlen(entry->FaceName, sizeof entry->FaceName));
    *font = tv::fonts::createFont(face, entry->Point, entry->Weight, device ? device->logicalDpiY() : 0);
    return 1;
}
