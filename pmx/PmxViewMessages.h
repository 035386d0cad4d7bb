#pragma once
// What the framework's views (list and edit) answer alike: the frame's colour and zoom messages,
// activation reported to the frame and its host, and commands a view leaves going to a view-mode
// frame.

#include "platform/ui/Frame.h"
#include "platform/ui/Message.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxTypes.h"
#include "shared/PmxSettings.h"

namespace tv::pmx {

// V has ApplyColors, GetColorSet, GetColors, ApplyFont and GetZoom. handled is cleared for other
// messages.
template <class V>
ui::LRESULT viewColourZoomMessage(V& view, CPmxSettings& settings, ui::UINT message, ui::WPARAM wParam,
                                  ui::LPARAM lParam, bool& handled)
{
    switch (message) {
    case ui::WM_PMX_VIEWSETCOLOR:
        settings.SetColorNo(static_cast<int>(wParam));
        view.ApplyColors(settings.GetColorSet());
        return 0;
    case ui::WM_PMX_VIEWGETCOLOR:
        return view.GetColorSet();
    case ui::WM_PMX_VIEWGETCOLORS: {
        const PmxColorSet* c = view.GetColors();
        if (wParam)
            *reinterpret_cast<int*>(wParam) = static_cast<int>(c->Bkgd);
        if (lParam)
            *reinterpret_cast<PmxColorSet*>(lParam) = *c;
        return 1;
    }
    case ui::WM_PMX_VIEWSETZOOM:
        settings.SetZoomNo(static_cast<int>(wParam));
        view.ApplyFont(settings.GetFontZoom());
        return 0;
    case ui::WM_PMX_VIEWGETZOOM:
        return view.GetZoom();
    default:
        handled = false;
        return 0;
    }
}

// After the view base's handling: the frame's activation and the host's notification 3 or 4.
inline void reportViewActivation(CPmxFrame* frame, QWidget* view, bool activate, QWidget* activated,
                                 QWidget* deactivated)
{
    if (!frame)
        return;
    frame->OnCtrlActivate(activate, activated, deactivated);
    frame->NotifyParent(activate ? PMXN_VIEWACTIVE : PMXN_VIEWINACTIVE, reinterpret_cast<ui::LPARAM>(view), 0);
}

// A command the view itself left: the frame's own handlers when it is a view-mode control.
inline bool routeViewCommand(CPmxFrame* frame, ui::UINT id, int code, void* extra, ui::CmdHandlerInfo* info)
{
    return frame && frame->IsViewMode() && frame->OnCmdMsgSelf(id, code, extra, info);
}

} // namespace tv::pmx
