/*
 * Linearises each sRGB channel, weighs the three into a luminance and compares two luminances as a
 * ratio.
 */
#include "platform/ui/Contrast.h"

#include <algorithm>
#include <cmath>

namespace tv::ui {

namespace {

double linear(int channel)
{
    const double c = channel / 255.0;
    // Channel 10 (0.0392) still takes the straight segment near black, channel 11 (0.0431) the
    // power curve.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

double relativeLuminance(COLORREF colour)
{
    return 0.2126 * linear(GetRValue(colour)) + 0.7152 * linear(GetGValue(colour)) + 0.0722 * linear(GetBValue(colour));
}

double contrastRatio(COLORREF a, COLORREF b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace tv::ui
