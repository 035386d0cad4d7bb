/*
 * Notes the application's key presses in process-wide flags that speaking code reads and clears.
 * An event filter on the application object marks an answer as due and ends a held result;
 * takeKeyAnswer then hands that mark to one caller. No key is noticed until watchKeyAnswers has
 * run with an application in place.
 */
#include "platform/ui/KeyAnswer.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <atomic>

namespace tv::ui {

namespace {

// Read and cleared from any thread (a reading worker speaks too).
std::atomic<bool> g_answerDue{false};
std::atomic<bool> g_watching{false};
std::atomic<bool> g_resultHeld{false};

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

class KeyAnswerWatch : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A key taken by a shortcut is seen only as its override request.
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
            !isModifierKey(static_cast<QKeyEvent*>(event)->key())) {
            g_answerDue = true;
            g_resultHeld = false;
        }
        // The base class returns false, so the key is only observed and still reaches its
        // receiver.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void watchKeyAnswers()
{
    QCoreApplication* app = QCoreApplication::instance();
    // The application is tested first: a call made too early leaves the flag unset, and a later
    // one can still install the filter.
    if (!app || g_watching.exchange(true))
        return;
    auto* watch = new KeyAnswerWatch(app);
    app->installEventFilter(watch);
    QObject::connect(watch, &QObject::destroyed, [] { g_watching = false; }); // a later application
}

// Reading and clearing are one step, so two threads cannot both take the same mark.
bool takeKeyAnswer() { return g_answerDue.exchange(false); }

void clearKeyAnswer() { g_answerDue = false; }

void holdResult() { g_resultHeld = true; }

bool resultHeld() { return g_resultHeld; }

void releaseResult() { g_resultHeld = false; }

} // namespace tv::ui
