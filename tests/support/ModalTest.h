#pragma once
// Driving modal windows from a test: the action runs inside the modal loop the test then starts, and
// any failure ends that loop at once instead of leaving the window to the test's time limit.

#include <gtest/gtest.h>

#include <QWidget>

#include <functional>

namespace tv::test {

// Closes a window as Escape would: reject() for a dialog, close() for any other window.
void closeModal(QWidget& window);

// Runs action against the active modal window once the loop that the caller starts next has shown
// it. The test fails and the window is closed, so that the loop returns, when no modal window
// shows within five seconds, when the action fails an assertion, or when the window is still open
// ten seconds after the action.
void onModalWindow(std::function<void(QWidget&)> action);

// The same for a window of the class Window (the test fails when the modal window is another).
template <typename Window = QWidget, typename Action>
void onModal(Action action)
{
    onModalWindow([action](QWidget& window) {
        auto* typed = dynamic_cast<Window*>(&window);
        ASSERT_NE(typed, nullptr) << "the modal window is a " << window.metaObject()->className();
        action(*typed);
    });
}

} // namespace tv::test
