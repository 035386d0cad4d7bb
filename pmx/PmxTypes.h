#pragma once
// Records, numbers and entry-point types shared by plug-in modules and their hosts. Records with
// pointers keep the native layout; the others keep their byte sizes.

#include "platform/ui/Command.h"
#include "platform/ui/Message.h"
#include "shared/PmxSettings.h"

#include <cstdint>

class QWidget;
class CPmxFrame;

namespace tv::ui {
class Frame;
}

using BOOL = int;
using DWORD32 = std::uint32_t;

// Given to a control by its opener: who hears its notifications, whom it re-enables when it closes,
// and the frame whose active view its views become.
struct PmxParentInfo {
    QWidget* notify = nullptr;
    QWidget* owner = nullptr;
    tv::ui::Frame* topFrame = nullptr;
};

// Three flag words.
struct PmxContInfo {
    std::uint32_t flags[3] = {0, 0, 0};
};

// Bits of PmxContInfo.
enum : std::uint32_t {
    PMXC0_BACK = 0x1,          // word 0: the back command is active
    PMXC0_SORTRULE = 0x2,      // word 0: the mail list may offer to make a sorting rule
    PMXC1_NOTITLEBAR = 0x1,    // word 1: no title bar; the title goes to the window text
    PMXC2_QUIETZOOM = 0x1,     // word 2: zoom commands do not speak the level
    PMXC2_SKIPLISTFOCUS = 0x2, // word 2: the opened control skips its list's next focus announcement
};

struct PmxColorPair {
    COLORREF bkgd = 0;
    COLORREF text = 0;
};

struct PmxBoxInfo {
    std::int32_t account = 0;
    std::int32_t box = 0;
    char name[68] = {};
};
static_assert(sizeof(PmxBoxInfo) == 76);

// lParam of WM_PMX_CMDMSG: one pass of the frame's command routing.
struct PmxCmdMsg {
    tv::ui::UINT id = 0;
    int code = 0;
    void* extra = nullptr;
    tv::ui::CmdHandlerInfo* info = nullptr;
};

// WM_PMX_NOTIFY codes.
enum PmxNotifyCode : unsigned {
    PMXN_CREATED = 1,
    PMXN_CLOSED = 2,
    PMXN_VIEWACTIVE = 3,
    PMXN_VIEWINACTIVE = 4,
    PMXN_CLOSEME = 5,
    PMXN_BACK = 6,
    PMXN_MENUCHANGED = 7,
    PMXN_ZOOM = 8,
    PMXN_MENUSONOFF = 9,
};

// WM_PMX_NOTIFY code of an address book in pick mode: the user chose (value: its list).
inline constexpr unsigned PMXN_ADDRPICKED = 23;

// Commands every control frame handles.
inline constexpr tv::ui::UINT ID_PMX_LEAVE = 57665;
inline constexpr tv::ui::UINT ID_PMX_BACK = 39901;
inline constexpr tv::ui::UINT ID_PMX_ZOOMIN = 39902;
inline constexpr tv::ui::UINT ID_PMX_ZOOMOUT = 39903;

// Window styles the hosts pass: a child filling a pane, a top-level window.
inline constexpr DWORD32 PMX_STYLE_VIEW = 0x51000000;
inline constexpr DWORD32 PMX_STYLE_FRAME = 0x00CF8000;

// The nine entry points of a plug-in module (extern "C"; none lets an exception out).
using PFN_newPmxCtrl = CPmxFrame* (*)(int mode);
using PFN_delPmxCtrl = int (*)(CPmxFrame* control);
using PFN_SetPmxParentInfo = void (*)(CPmxFrame* control, const PmxParentInfo* info);
using PFN_SetPmxContInfo = void (*)(CPmxFrame* control, const PmxContInfo* info);
using PFN_SetPmxContOption = void (*)(CPmxFrame* control, const PmxContOption* option);
using PFN_CreatePmxWindow = BOOL (*)(CPmxFrame* control, QWidget* parent, DWORD32 style);
using PFN_CreatePmxWindowEx = BOOL (*)(CPmxFrame* control, QWidget* parent, DWORD32 style,
                                       const PmxParentInfo* parentInfo, const PmxContInfo* contInfo);
using PFN_PreTransMessage = BOOL (*)(tv::ui::MSG* msg);
using PFN_IdlePmx = BOOL (*)(long count);
