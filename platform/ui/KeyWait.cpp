#include "platform/ui/KeyWait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace tv::ui {

namespace {

bool onUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Read from any thread; the holder itself is only touched on the user-interface thread.
std::atomic<bool> g_pressHeld{false};

class KeyHolder : public QObject {
public:
    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };

    int depth = 0;
    std::vector<Held> held;
    QEventLoop* step = nullptr; // the running step of a wait, quit early by a key press

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // Accepted: the key goes on as a key press (captured below) instead of a shortcut.
            event->accept();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            // Caught at the widget, where a re-posted key gets its shortcuts tried again.
            if (!receiver->isWidgetType())
                return false;
            held.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
            if (event->type() == QEvent::KeyPress) {
                g_pressHeld = true;
                if (step)
                    step->quit();
            }
            event->accept();
            return true;
        default:
            return false;
        }
    }

    void release()
    {
        std::vector<Held> keys;
        keys.swap(held);
        g_pressHeld = false;
        for (Held& key : keys) {
            if (key.receiver)
                QCoreApplication::postEvent(key.receiver, key.event.release());
        }
    }
};

KeyHolder& holder()
{
    static KeyHolder* instance = new KeyHolder; // lives as long as the process
    return *instance;
}

void pause(int ms)
{
    if (!onUiThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    KeyHolder& h = holder();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    QEventLoop* outer = std::exchange(h.step, &loop);
    loop.exec();
    h.step = outer;
}

} // namespace

KeyCapture::KeyCapture() : m_active(onUiThread())
{
    if (m_active && holder().depth++ == 0)
        QCoreApplication::instance()->installEventFilter(&holder());
}

KeyCapture::~KeyCapture()
{
    if (!m_active || --holder().depth > 0)
        return;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(&holder());
    holder().release();
}

bool keyDownPending() { return g_pressHeld; }

bool waitFor(const std::function<bool()>& done, int limitMs, int stepMs)
{
    using Clock = std::chrono::steady_clock;
    if (done())
        return true;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    KeyCapture capture;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pause(static_cast<int>(std::min<long long>(stepMs, left)));
        if (done())
            return true;
    }
}

} // namespace tv::ui
