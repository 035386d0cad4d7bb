#include "platform/ui/Placement.h"

#include <QGuiApplication>
#include <QScreen>

namespace tv::ui {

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
    const QRect rect{int(left), int(top), int(width), int(height)};
    if (screens.isEmpty())
        return rect;
    for (const QRect& screen : screens) {
        if (screen.intersects(rect))
            return rect;
    }
    return std::nullopt;
}

std::optional<QRect> usablePlacement(int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    return usablePlacement(left, top, right, bottom, screens);
}

} // namespace tv::ui
