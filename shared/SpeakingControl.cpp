/*
 * Helpers for controls that speak for themselves: they mark the control, find the window to
 * notify, prepare and speak its texts, and replay a Space key. No state is kept here; the mark is
 * a dynamic property on the widget, which the focus check in SpeechApi.cpp looks up from the
 * focused control to its window. Speech texts are code page 932, so Qt strings are converted at
 * the boundary.
 */
#include "shared/SpeakingControl.h"

#include "platform/codepage/CodePage.h"
#include "platform/keys/Keys.h"
#include "platform/ui/Message.h"
#include "shared/KeyOperation.h"
#include "shared/SpeechApi.h"

#include <QAbstractButton>
#include <QWidget>

namespace tv::speaking {

namespace {

constexpr int kSpaceScanCode = 0x39;

} // namespace

void markControl(QWidget* control) { control->setProperty(kSpeakingControlProperty, true); }

// Setting an invalid QVariant removes a dynamic property altogether.
void unmarkControl(QWidget* control) { control->setProperty(kSpeakingControlProperty, QVariant()); }

bool isMarked(const QWidget* control) { return control->property(kSpeakingControlProperty).toBool(); }

QWidget* notifyWindow(const QWidget* control)
{
    if (!control)
        return nullptr;
    // The top-level window is still tested, but the search does not go on to that window's own
    // parent.
    for (QWidget* w = control->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (dynamic_cast<tv::ui::MessageTarget*>(w))
            return w;
    return control->parentWidget();
}

void speakFocus(std::string& prefix, const std::string& text)
{
    const std::string spoken = prefix + text;
    prefix.clear();
    // Returns without stopping while a held result is still being heard, so this text then queues
    // after it.
    StopSpeech();
    SpeakText(spoken.c_str(), 4, 1);
}

void describeWindow(QWidget* control, const std::string& cp932)
{
    QWidget* window = control ? control->window() : nullptr;
    const QString text = QString::fromStdString(cp::toUtf8(cp932)).trimmed();
    if (window && !text.isEmpty() && window->accessibleDescription().isEmpty())
        window->setAccessibleDescription(text);
}

std::string captionText(const QAbstractButton* button)
{
    const QString text = button->text();
    QString plain;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The character after a '&' is copied unseen: "&Save" gives "Save", "A&&B" gives "A&B",
        // and a final '&' stays.
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return cp::fromUtf8(plain.toStdString());
}

void pressSpace(QWidget* control)
{
    for (const auto& [message, type] :
         {std::pair{tv::ui::WM_KEYDOWN, QEvent::KeyPress}, std::pair{tv::ui::WM_KEYUP, QEvent::KeyRelease}}) {
        tv::ui::MSG msg{control, message, keys::VK_SPACE, static_cast<tv::ui::LPARAM>(kSpaceScanCode) << 16};
        // Pre-translation may change msg.wParam, so the key is read only afterwards; 0 means
        // nothing is left to post.
        if (!tv::ui::WalkPreTranslateTree(msg) && msg.wParam != 0)
            keys::postKeyEvent(control, type, static_cast<int>(msg.wParam), keys::currentModifiers(), kSpaceScanCode);
    }
}

} // namespace tv::speaking
