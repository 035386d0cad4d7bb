#pragma once
// Where a frame-mode window opens when no placement of it is stored: at a size that serves reading,
// three quarters of the available screen of its owner, centred on the owner and kept on that screen,
// never smaller than the window needs at its zoom level.

#include <QRect>
#include <QSize>

namespace tv::pmx {

// available: the owner's screen without panels; owner: the owner's frame (empty without one);
// minimum: what the window needs. The result lies inside available unless minimum is larger.
QRect readingPlacement(const QRect& available, const QRect& owner, const QSize& minimum);

} // namespace tv::pmx
