#pragma once
// Contrast between two colours as the web content accessibility guidelines measure it: relative
// luminance of sRGB colours and their ratio, from 1 (equal) to 21 (black on white). Text needs 4.5,
// a focus mark or a current row 3 against what surrounds it.

#include "platform/os/WinTypes.h"

namespace tv::ui {

inline constexpr double kTextContrast = 4.5;
inline constexpr double kMarkContrast = 3.0;

// 0 for black, 1 for white.
double relativeLuminance(COLORREF colour);
// (lighter + 0.05) / (darker + 0.05), whichever order the colours come in.
double contrastRatio(COLORREF a, COLORREF b);

} // namespace tv::ui
