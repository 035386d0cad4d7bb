#pragma once
// Keys in Windows virtual-key terms over QKeyEvent, for the Japanese (JIS) keyboard: a character key
// maps to the virtual key the JIS layout gives it (':' and '*' are VK_OEM_1, '@' is VK_OEM_3, the
// yen key VK_OEM_5, the ro key VK_OEM_102 …).
//
// Synthetic keys are posted press and release events marked as such (isSynthetic), so that filters
// which rewrite or capture keys leave them alone.

#include <QEvent>

#include <cstdint>

class QKeyEvent;
class QObject;
class QWidget;

namespace tv::keys {

// Modifier bits.
inline constexpr unsigned kShift = 1;
inline constexpr unsigned kCtrl = 2;
inline constexpr unsigned kAlt = 4;

inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_CLEAR = 0x0C;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_CONTROL = 0x11;
inline constexpr int VK_MENU = 0x12;
inline constexpr int VK_PAUSE = 0x13;
inline constexpr int VK_CAPITAL = 0x14;
inline constexpr int VK_KANA = 0x15;
inline constexpr int VK_KANJI = 0x19;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_CONVERT = 0x1C;
inline constexpr int VK_NONCONVERT = 0x1D;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_PRIOR = 0x21;
inline constexpr int VK_NEXT = 0x22;
inline constexpr int VK_END = 0x23;
inline constexpr int VK_HOME = 0x24;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_SNAPSHOT = 0x2C;
inline constexpr int VK_INSERT = 0x2D;
inline constexpr int VK_DELETE = 0x2E;
// '0'-'9' and 'A'-'Z' are their ASCII codes.
inline constexpr int VK_LWIN = 0x5B;
inline constexpr int VK_RWIN = 0x5C;
inline constexpr int VK_APPS = 0x5D;
inline constexpr int VK_NUMPAD0 = 0x60; // to VK_NUMPAD9 = 0x69
inline constexpr int VK_MULTIPLY = 0x6A;
inline constexpr int VK_ADD = 0x6B;
inline constexpr int VK_SEPARATOR = 0x6C;
inline constexpr int VK_SUBTRACT = 0x6D;
inline constexpr int VK_DECIMAL = 0x6E;
inline constexpr int VK_DIVIDE = 0x6F;
inline constexpr int VK_F1 = 0x70; // to VK_F24 = 0x87
inline constexpr int VK_NUMLOCK = 0x90;
inline constexpr int VK_SCROLL = 0x91;
inline constexpr int VK_OEM_1 = 0xBA;      // JIS ':' '*'
inline constexpr int VK_OEM_PLUS = 0xBB;   // JIS ';' '+'
inline constexpr int VK_OEM_COMMA = 0xBC;  // ',' '<'
inline constexpr int VK_OEM_MINUS = 0xBD;  // '-' '='
inline constexpr int VK_OEM_PERIOD = 0xBE; // '.' '>'
inline constexpr int VK_OEM_2 = 0xBF;      // '/' '?'
inline constexpr int VK_OEM_3 = 0xC0;      // JIS '@' '`'
inline constexpr int VK_OEM_4 = 0xDB;      // '[' '{'
inline constexpr int VK_OEM_5 = 0xDC;      // JIS yen key '\' '|'
inline constexpr int VK_OEM_6 = 0xDD;      // ']' '}'
inline constexpr int VK_OEM_7 = 0xDE;      // JIS '^' '~'
inline constexpr int VK_OEM_102 = 0xE2;    // JIS ro key '\' '_'
inline constexpr int VK_PROCESSKEY = 0xE5; // a key taken by the input method
inline constexpr int VK_OEM_ATTN = 0xF0;   // JIS eisu key

// Modifier bits of Qt modifiers and back.
unsigned modifiersFromQt(Qt::KeyboardModifiers mods);
Qt::KeyboardModifiers modifiersToQt(unsigned mods);
// The modifiers as of the last input event delivered (the thread's keyboard state).
unsigned currentModifiers();
// The modifiers held on the keyboard at this moment (before any event, e.g. at start-up).
unsigned asyncModifiers();

// The virtual key of a Qt key; keypad carries Qt::KeypadModifier, nativeScanCode (an X11 key
// code) tells the yen key from the ro key. 0 when the key has none.
int vkFromQtKey(int qtKey, bool keypad, std::uint32_t nativeScanCode = 0);
int vkFromEvent(const QKeyEvent& event);

// The Qt key (and its keypad flag) of a virtual key; 0 when none. The shifted variants of
// characters are not produced: VK_OEM_1 is Qt::Key_Colon whatever the modifiers.
struct QtKey {
    int key = 0;
    bool keypad = false;
};
QtKey qtKeyFromVk(int vk, unsigned mods = 0);

// Keys that Windows flags as extended: the navigation block, the keypad's Enter and '/', the right
// Ctrl and Alt, the Windows keys.
bool isExtendedKey(const QKeyEvent& event);

// The set-1 scan code of a key event: a synthetic event's own, else from the X11 key code; 0 when
// unknown.
int scanCode(const QKeyEvent& event);

// The lParam of the WM_KEYDOWN/WM_KEYUP form of the event: repeat count 1, scan code (bits 16-23),
// extended (24), context = Alt held (29), previous state = release or auto-repeat (30),
// transition = release (31).
std::intptr_t keyMessageLParam(const QKeyEvent& event);

// A synthetic key event (KeyPress or KeyRelease) for a virtual key; text follows the JIS layout.
QKeyEvent* makeKeyEvent(QEvent::Type type, int vk, unsigned mods = 0, int scanCode = 0);
bool isSynthetic(const QEvent* event);

// Posts one synthetic key event, or a press and a release, to the window of the widget, so that the
// key goes to whichever widget has the focus when it arrives.
void postKeyEvent(QWidget* target, QEvent::Type type, int vk, unsigned mods = 0, int scanCode = 0);
void postKey(QWidget* target, int vk, unsigned mods = 0, int scanCode = 0);

} // namespace tv::keys
