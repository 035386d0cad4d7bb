#pragma once
// Saved window placements checked before a window takes them: a stored rectangle may come from
// another screen set-up or be damaged, and one that no screen shows counts as not saved.

#include <QList>
#include <QRect>

#include <cstdint>
#include <optional>

namespace tv::ui {

// The normal rectangle (right and bottom exclusive) as a window rectangle when a window can take it:
// a positive width and height below 32768 and some part on one of the screens (on any screen when
// none is given). Computed in 64 bits, so any stored numbers are safe.
std::optional<QRect> usablePlacement(int64_t left, int64_t top, int64_t right, int64_t bottom,
                                     const QList<QRect>& screens);
// The same against the available geometry of the screens the application has now.
std::optional<QRect> usablePlacement(int64_t left, int64_t top, int64_t right, int64_t bottom);

} // namespace tv::ui
