#pragma once
// Where windows open: saved placements checked and fitted before a window takes them (a stored
// rectangle may come from another screen set-up or be damaged), and the reading size of a window
// that has none.

#include <QList>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>

namespace tv::ui {

// The normal rectangle (right and bottom exclusive) as a window rectangle when a window can take it:
// a positive width and height below 32768, near a desktop, and some part on one of the screens (on
// any screen when none is given). One not wholly on the screen that shows most of it is fitted
// onto that screen with room for the window's frame: never larger, and all of it shown, title bar
// included. Computed in 64 bits, so any stored numbers are safe.
std::optional<QRect> usablePlacement(int64_t left, int64_t top, int64_t right, int64_t bottom,
                                     const QList<QRect>& screens);
// The same against the available geometry of the screens the application has now.
std::optional<QRect> usablePlacement(int64_t left, int64_t top, int64_t right, int64_t bottom);

// Where a window opens when no placement of it is stored: at a size that serves reading, three
// quarters of the available screen, centred on the owner (its frame; empty without one) or the
// screen and kept on it, never smaller than minimum. The result lies inside available unless
// minimum is larger.
QRect readingPlacement(const QRect& available, const QRect& owner, const QSize& minimum);

} // namespace tv::ui
