#pragma once
// Window messages between Tavrel's windows. A window is a QWidget; a window that answers messages
// also derives from MessageTarget and dispatches in windowProc, one switch per receiver, since one
// message number may mean different things to different receivers.
//
// Messages are for the user-interface thread. SendMessage from another thread blocks until the
// user-interface thread has dispatched it; PostMessage from another thread needs a target that is
// known to live (the liveness test itself is a user-interface thread operation).

#include "platform/ui/MessageIds.h"

#include <QEvent>

#include <cstdint>
#include <functional>

class QWidget;

namespace tv::ui {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr unsigned LOWORD(std::uintptr_t v) { return static_cast<unsigned>(v & 0xFFFF); }
constexpr unsigned HIWORD(std::uintptr_t v) { return static_cast<unsigned>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) { return (WPARAM(high & 0xFFFF) << 16) | (low & 0xFFFF); }

// A message as the pre-translation stage sees it. For key messages wParam is the virtual-key code
// and lParam the key data (repeat count, scan code, extended, context, previous state, transition);
// a hook may replace wParam by another key, or by 0 to eat the key.
struct MSG {
    QWidget* hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class MessageTarget {
public:
    MessageTarget(); // installs the message layer
    virtual ~MessageTarget();

    // Dispatches one message. handled arrives true; clear it to leave the message to
    // DefWindowProc (the default handling of the standard messages).
    virtual LRESULT windowProc(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) = 0;

    // Called for key, mouse-button and input-method character messages on their way to a window
    // inside this one, before the window sees them (innermost window first). True consumes it.
    virtual bool preTranslateMessage(MSG& msg);
};

// The posted form of a message; Qt drops it when its target is destroyed.
class PmxMessageEvent : public QEvent {
public:
    PmxMessageEvent(UINT message, WPARAM wParam, LPARAM lParam);
    static QEvent::Type eventType();

    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// True while the widget exists. A window kept beyond its life is best held in a QPointer: the address
// of a destroyed widget may be taken by a new one.
bool IsWindow(const QWidget* window);

// Dispatches at once; 0 for a dead window.
LRESULT SendMessage(QWidget* window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Same-thread notifications are sent.
LRESULT SendNotifyMessage(QWidget* window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// Queues the message; false for a dead window or without an application.
bool PostMessage(QWidget* window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

// The default handling of the standard messages (WM_CLOSE, WM_SYSCOMMAND, WM_ACTIVATE,
// WM_SETREDRAW); 0 for everything else.
LRESULT DefWindowProc(QWidget* window, UINT message, WPARAM wParam, LPARAM lParam);

// Numeric ids of windows (control ids, pane ids). 0 when none was given.
void SetDlgCtrlID(QWidget* window, int id);
int GetDlgCtrlID(const QWidget* window);
// The first descendant (depth first, in child order) with the id; null when none.
QWidget* GetDescendantWindow(const QWidget* root, int id);

// Pre-translation. Every key press and release (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP),
// left or right mouse-button press (WM_LBUTTONDOWN, WM_RBUTTONDOWN) and single character committed by
// the input method (WM_IME_CHAR, wParam its code page 932 code, e.g. 0x8140) passes, before it
// reaches its widget, through the application's pre-translation hook; without a hook, through
// WalkPreTranslateTree. A held key gives repeated key-downs (the releases that the window system
// puts between them are not pre-translated). Keys while a menu is open and synthetic keys (tv::keys)
// are not pre-translated; a consumed message does not reach its widget.
using PreTranslateHook = std::function<bool(MSG&)>;
void SetPreTranslateHook(PreTranslateHook hook);
// Offers the message to msg.hwnd and its ancestors up to their top-level window (for each: its
// attached handler, then preTranslateMessage when it is a MessageTarget); true when one consumed it.
bool WalkPreTranslateTree(MSG& msg);
// Attaches a pre-translation handler to a window that need not be a MessageTarget (how a dialog takes
// over its controls); it goes when the window goes. An empty handler detaches.
void SetPreTranslateHandler(QWidget* window, PreTranslateHook handler);

// Installs the process-wide message filter (posted messages, pre-translation, idle). Idempotent;
// needs the QApplication. The frame, dialog and idle classes call it themselves.
void InstallMessageLayer();

} // namespace tv::ui
