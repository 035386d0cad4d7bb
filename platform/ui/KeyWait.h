#pragma once
// Waiting on the user-interface thread without losing keys. While a KeyCapture lives, key presses
// and releases addressed to widgets are held back instead of delivered (and no shortcut fires);
// when the outermost capture ends they are posted again to their receivers in their order, so each
// key still reaches its window. Painting, timers and every other event go on during a wait.

#include <functional>

namespace tv::ui {

class KeyCapture {
public:
    KeyCapture();
    ~KeyCapture();
    KeyCapture(const KeyCapture&) = delete;
    KeyCapture& operator=(const KeyCapture&) = delete;

private:
    bool m_active = false; // false off the user-interface thread: nothing is captured there
};

// True when a key press is waiting: one was held back by the current capture.
bool keyDownPending();

// Waits until done() holds, checking it at once and then every stepMs while events are processed
// with keys captured; a held key press ends the current step early. Returns false when limitMs
// passed first. Off the user-interface thread it only sleeps between the checks.
bool waitFor(const std::function<bool()>& done, int limitMs, int stepMs = 100);

} // namespace tv::ui
