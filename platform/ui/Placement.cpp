#include "platform/ui/Placement.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace tv::ui {

namespace {

// Room kept around a window moved onto its screen for its frame: its title bar above it, its
// borders at the sides and below.
constexpr int kTitleRoom = 32;
constexpr int kBorderRoom = 8;

// The screen that shows most of rect; null when none shows any of it.
const QRect* screenShowingMost(const QRect& rect, const QList<QRect>& screens)
{
    const QRect* best = nullptr;
    int64_t bestArea = 0;
    for (const QRect& screen : screens) {
        const QRect common = screen.intersected(rect);
        const int64_t area = int64_t(common.width()) * common.height();
        if (area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    return best;
}

} // namespace

std::optional<QRect> usablePlacement(int64_t left, int64_t top, int64_t right, int64_t bottom,
                                     const QList<QRect>& screens)
{
    constexpr int64_t kLargest = 32767;
    constexpr int64_t kFar = int64_t(1) << 24; // beyond any desktop
    const int64_t width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0 || width > kLargest || height > kLargest)
        return std::nullopt;
    if (left < -kFar || left > kFar || top < -kFar || top > kFar)
        return std::nullopt;
    QRect rect{int(left), int(top), int(width), int(height)};
    if (screens.isEmpty())
        return rect;
    const QRect* screen = screenShowingMost(rect, screens);
    if (screen == nullptr)
        return std::nullopt;
    if (screen->contains(rect))
        return rect;
    QRect room = screen->adjusted(kBorderRoom, kTitleRoom, -kBorderRoom, -kBorderRoom);
    if (room.width() < screen->width() / 2 || room.height() < screen->height() / 2)
        room = *screen;
    rect.setSize(rect.size().boundedTo(room.size()));
    rect.moveLeft(std::clamp(rect.left(), room.left(), room.left() + room.width() - rect.width()));
    rect.moveTop(std::clamp(rect.top(), room.top(), room.top() + room.height() - rect.height()));
    return rect;
}

std::optional<QRect> usablePlacement(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    return usablePlacement(left, top, right, bottom, screens);
}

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

} // namespace tv::ui
