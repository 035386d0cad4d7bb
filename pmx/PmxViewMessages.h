#pragma once
// What the framework's views (list and edit) do alike besides their style messages: activation
// reported to the frame and its host, and commands a view leaves going to a view-mode frame.

#include "platform/ui/Frame.h"
#include "platform/ui/Message.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxTypes.h"

namespace tv::pmx {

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
