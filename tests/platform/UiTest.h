#pragma once
// Helpers of the window tests: keys go through the window, as the window system delivers them.

#include <QString>
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace tv::test {

// Shows the window and waits until it is the active one; false when it never became active.
inline bool showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Types the characters one key each into the widget's window.
inline void typeInto(QWidget& window, const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window.windowHandle(), c.toLatin1());
}

// Runs the event loop until the condition holds; false when it did not within five seconds. (The
// QTRY macros of Qt Test do not report to GoogleTest.)
template <typename Condition>
inline bool waitFor(Condition condition)
{
    return QTest::qWaitFor(condition, 5000);
}

inline void keyInto(QWidget& window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QTest::keyClick(window.windowHandle(), key, mods);
}

} // namespace tv::test
