/*
 * Answers the colour and zoom messages for a view through the operations it supplies. Setters
 * store the number in the settings before applying it, so the callback can work from the new
 * value.
 */
#include "pmx/PmxViewStyle.h"

namespace tv::pmx {

ui::LRESULT viewStyleMessage(const PmxViewStyleOps& ops, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam,
                             bool& handled)
{
    handled = true;
    switch (message) {
    case ui::WM_PMX_VIEWSETCOLOR:
        ops.settings->SetColorNo(static_cast<int>(wParam));
        ops.applyColors();
        return 0;
    case ui::WM_PMX_VIEWGETCOLOR:
        return ops.colorSet();
    case ui::WM_PMX_VIEWGETCOLORS: {
        const PmxColorSet* c = ops.colors();
        // Either pointer may be null. The member pointer lets each view name which colour of the
        // set is its background.
        if (wParam)
            *reinterpret_cast<int*>(wParam) = static_cast<int>(c->*ops.background);
        if (lParam)
            *reinterpret_cast<PmxColorSet*>(lParam) = *c;
        return 1;
    }
    case ui::WM_PMX_VIEWSETZOOM:
        ops.settings->SetZoomNo(static_cast<int>(wParam));
        ops.applyFont();
        return 0;
    case ui::WM_PMX_VIEWGETZOOM:
        return ops.zoom();
    default:
        handled = false;
        return 0;
    }
}

} // namespace tv::pmx
