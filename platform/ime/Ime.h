#pragma once
// The input method: its open state, the composition in progress and the full-width space.
//
// The open state is that of the desktop's input method framework, fcitx5 (its controller on the
// session bus) or IBus (its own bus; open means a non-keyboard engine is the global engine). It
// belongs to the focused input context rather than to one window. Without either framework, or
// without a bus, the state reads closed and setting it does nothing. Calls time out after 250 ms and
// never start a bus.

#include <QtGlobal>

QT_BEGIN_NAMESPACE
class QEvent;
class QWidget;
QT_END_NAMESPACE

namespace tv::ime {

// The code page 932 code of the full-width space that the input method gives for the space key.
inline constexpr unsigned kFullWidthSpace = 0x8140;

bool isOpen(const QWidget* window);
// Opens or closes the input method; returns the previous open state.
bool setOpen(QWidget* window, bool open);

// Starts following the input method's compositions (once, after the application exists);
// compositionInProgress() installs it on first use as well.
void watchCompositions();
// True while the input method shows an uncommitted composition in the focused widget.
bool compositionInProgress();
// Drops the composition in progress.
void cancelComposition();

// True for a key press or input method commit that carries only the full-width space (U+3000).
bool isFullWidthSpace(const QEvent* event);

} // namespace tv::ime
