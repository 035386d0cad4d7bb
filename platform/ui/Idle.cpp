/*
 * Runs idle passes from a zero-interval single-shot timer, counting up from 0 for as long as the
 * handler asks for more. An application-wide event filter restarts the count on input, focus
 * changes and message events. Without a handler of its own, DefaultOnIdle refreshes the visible
 * frames' tool bars.
 */
#include "platform/ui/Idle.h"

#include "platform/ui/Frame.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QTimer>

namespace tv::ui {

namespace {

class IdleDriver : public QObject {
public:
    IdleDriver()
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { runPass(); });
        qApp->installEventFilter(this);
        m_timer.start();
    }

    IdleHandler handler;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Hide:
            if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isModal())
                reset(); // the passes held back by a modal dialog
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::InputMethod:
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
            reset();
            break;
        default:
            // The type comes from a function call, so it cannot be a case label.
            if (event->type() == PmxMessageEvent::eventType())
                reset();
            break;
        }
        return false;
    }

private:
    void reset()
    {
        m_count = 0;
        m_more = true;
        if (!m_timer.isActive())
            m_timer.start();
    }

    // A zero-time timer fires once the events waiting have been handled. Modal dialogs run their own
    // loop without the application's idle passes; the passes resume when the dialog goes.
    void runPass()
    {
        // Returning without a restart stops the timer; the Hide event of the dialog starts it
        // again through reset.
        if (QApplication::activeModalWidget())
            return;
        // Advanced before the call, so that a reset made while the handler runs keeps its 0.
        const long count = m_count++;
        m_more = handler ? handler(count) : DefaultOnIdle(count);
        if (m_more)
            m_timer.start();
    }

    QTimer m_timer;
    long m_count = 0;
    bool m_more = true;
};

IdleDriver* g_driver = nullptr;

} // namespace

void InstallIdleDriver()
{
    if (g_driver || !qApp)
        return;
    g_driver = new IdleDriver;
    g_driver->setParent(qApp);
    // The driver dies with the application object; clearing the pointer allows a new one to be
    // installed later.
    QObject::connect(g_driver, &QObject::destroyed, [] { g_driver = nullptr; });
}

void SetIdleHandler(IdleHandler handler)
{
    InstallMessageLayer();
    // With no driver installed the handler is dropped, so the QApplication has to exist first.
    if (g_driver)
        g_driver->handler = std::move(handler);
}

bool DefaultOnIdle(long count)
{
    if (count == 0)
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* frame = dynamic_cast<Frame*>(w); frame && frame->isVisible())
                frame->OnUpdateCmdUI();
    // One pass is enough; the next comes after a reset.
    return false;
}

} // namespace tv::ui
