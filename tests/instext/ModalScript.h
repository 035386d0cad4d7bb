#pragma once
// Drives modal dialogs from the event loop: each step runs once a new modal window is up.

#include "tests/support/ModalTest.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace tv::test {

// Runs step with the next modal window that is not `after`, once it is visible and a widget inside it
// has the focus, so that keys go to it (tv::test::onModalWindow: a window that does not come or a
// failed step fails the test at once).
inline void onModal(std::function<void(QWidget*)> step, QWidget* after = nullptr)
{
    onModalWindow([step = std::move(step)](QWidget& window) { step(&window); },
                  [after](const QWidget& window) {
                      const QWidget* focus = QApplication::focusWidget();
                      return &window != after && window.isVisible() && focus != nullptr &&
                             (focus == &window || window.isAncestorOf(focus));
                  });
}

// Fails the test and closes every modal window when a test's dialogs are still up after four minutes,
// before the test's time limit. Only a script gone wrong meets it, however loaded the machine: the
// steps wait for window states (onModal, waitForFocus), which fail a wrong script sooner.
class ModalWatchdog {
public:
    ModalWatchdog()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            ADD_FAILURE() << "a dialog was still open after four minutes";
            while (QWidget* m = QApplication::activeModalWidget())
                m->close();
        });
        m_timer.start(240000);
    }

private:
    QTimer m_timer;
};

// Waits until the widget has the focus; false when it did not get it within twenty seconds.
inline bool waitForFocus(QWidget* widget)
{
    return QTest::qWaitFor([widget] { return QApplication::focusWidget() == widget; }, 20000);
}

// A key to the widget that has the focus, as the keyboard would deliver it.
inline void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, mods);
}

} // namespace tv::test
