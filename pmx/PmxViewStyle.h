#pragma once
// The colour and zoom messages a frame sends its views (WM_PMX_VIEWSETCOLOR, WM_PMX_VIEWGETCOLOR,
// WM_PMX_VIEWGETCOLORS, WM_PMX_VIEWSETZOOM, WM_PMX_VIEWGETZOOM), answered the same way by every
// framework view: the settings object keeps the colour set and the zoom level, the view applies them.

#include "platform/ui/Message.h"
#include "shared/PmxSettings.h"

#include <functional>

namespace tv::pmx {

struct PmxViewStyleOps {
    CPmxSettings* settings = nullptr;
    std::function<void()> applyColors; // the settings' current colour set
    std::function<void()> applyFont;   // the settings' font of the current zoom
    std::function<int()> colorSet;
    std::function<PmxColorSet*()> colors;
    std::function<int()> zoom;
    COLORREF PmxColorSet::*background = &PmxColorSet::Bkgd; // the colour WM_PMX_VIEWGETCOLORS reports
};

// Answers one of the five messages; handled false (and 0) for any other.
ui::LRESULT viewStyleMessage(const PmxViewStyleOps& ops, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam,
                             bool& handled);

// The operations of a view with ApplyColors, ApplyFont, GetColorSet, GetColors and GetZoom, kept
// by settings (both outlive the operations).
template <class View>
PmxViewStyleOps standardViewStyleOps(View& view, CPmxSettings& settings)
{
    return {&settings,
            [&view, &settings] { view.ApplyColors(settings.GetColorSet()); },
            [&view, &settings] { view.ApplyFont(settings.GetFontZoom()); },
            [&view] { return view.GetColorSet(); },
            [&view] { return view.GetColors(); },
            [&view] { return view.GetZoom(); },
            &PmxColorSet::Bkgd};
}

} // namespace tv::pmx
