#pragma once
// Driving modal windows from a test: the action runs inside the modal loop the test then starts, and
// any failure ends that loop at once instead of leaving the window to the test's time limit.

#include <gtest/gtest.h>

#include <QWidget>

#include <concepts>
#include <functional>

namespace tv::test {

// Closes a window as Escape would: reject() for a dialog, close() for any other window.
void closeModal(QWidget& window);

// Runs action against the active modal window, once the loop that the caller starts next shows one
// that `accepts` takes (any, when empty). The test fails and the window is closed, so that the loop
// returns, when no such window shows within twenty seconds, when the action fails an assertion, or
// when the window is still open thirty seconds after the action.
void onModalWindow(std::function<void(QWidget&)> action, std::function<bool(const QWidget&)> accepts = {});

// The same for the first modal window of the class Window (other than `other`, when given).
template <typename Window = QWidget, typename Action>
requires std::invocable<Action, Window&>
void onModal(Action action, const QWidget* other = nullptr)
{
    onModalWindow(
        [action](QWidget& window) { action(dynamic_cast<Window&>(window)); },
        [other](const QWidget& window) { return &window != other && dynamic_cast<const Window*>(&window) != nullptr; });
}

} // namespace tv::test
