#include "pmx/PmxPlacement.h"

#include <algorithm>

namespace tv::pmx {

QRect readingPlacement(const QRect& available, const QRect& owner, const QSize& minimum)
{
    const QSize size = (available.size() * 3 / 4).expandedTo(minimum);
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(owner.isValid() ? owner.center() : available.center());
    // Kept on the screen: the right and bottom edges first, so that the top-left corner wins.
    placed.moveLeft(std::max(available.left(), std::min(placed.left(), available.right() + 1 - size.width())));
    placed.moveTop(std::max(available.top(), std::min(placed.top(), available.bottom() + 1 - size.height())));
    return placed;
}

} // namespace tv::pmx
