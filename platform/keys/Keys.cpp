/*
 * Translates between Qt key events and Windows virtual keys in both directions, by arithmetic for
 * letters, digits and function keys and by table search for the others. Incoming events go through
 * vkFromEvent, on which isExtendedKey relies; keyMessageLParam then packs that flag with the scan
 * code. Outgoing keys run from postKey through postKeyEvent to makeKeyEvent, which joins the Qt
 * key of qtKeyFromVk with the text of keyText. A synthetic event carries its virtual key and scan
 * code with it, so reading it back needs no table. The tables are constant and searched from the
 * top, so the order of their rows matters.
 */
#include "platform/keys/Keys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <array>

namespace tv::keys {

namespace {

// X11 key codes of the keys that share a Qt key with another.
constexpr std::uint32_t kXkbRoKey = 97;
constexpr std::uint32_t kXkbControlR = 105;
constexpr std::uint32_t kXkbAltR = 108;

// The characters of the JIS layout's character keys: virtual key, unshifted, shifted (0: none).
struct CharKey {
    int vk;
    char plain;
    char shifted;
};
// The backslash is the plain character of two rows, VK_OEM_5 and VK_OEM_102, so a search by
// character would stop at the first; vkFromQtKey settles that key before it gets here.
constexpr std::array<CharKey, 22> kCharKeys{{
    {'1', '1', '!'},           {'2', '2', '"'},
    {'3', '3', '#'},           {'4', '4', '$'},
    {'5', '5', '%'},           {'6', '6', '&'},
    {'7', '7', '\''},          {'8', '8', '('},
    {'9', '9', ')'},           {'0', '0', 0},
    {VK_OEM_1, ':', '*'},      {VK_OEM_PLUS, ';', '+'},
    {VK_OEM_COMMA, ',', '<'},  {VK_OEM_MINUS, '-', '='},
    {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
    {VK_OEM_3, '@', '`'},      {VK_OEM_4, '[', '{'},
    {VK_OEM_5, '\\', '|'},     {VK_OEM_6, ']', '}'},
    {VK_OEM_7, '^', '~'},      {VK_OEM_102, '\\', '_'},
}};

struct NamedKey {
    int qt;
    int vk;
};
// Keys without a character. The first entry of a virtual key is its Qt key in the other direction.
constexpr std::array<NamedKey, 44> kNamedKeys{{
    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Clear, VK_CLEAR},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},
    {Qt::Key_Pause, VK_PAUSE},
    {Qt::Key_CapsLock, VK_CAPITAL},
    {Qt::Key_Hiragana_Katakana, VK_KANA},
    {Qt::Key_Hiragana, VK_KANA},
    {Qt::Key_Katakana, VK_KANA},
    {Qt::Key_Kana_Lock, VK_KANA},
    {Qt::Key_Kana_Shift, VK_KANA},
    {Qt::Key_Zenkaku_Hankaku, VK_KANJI},
    {Qt::Key_Zenkaku, VK_KANJI},
    {Qt::Key_Hankaku, VK_KANJI},
    {Qt::Key_Kanji, VK_KANJI},
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Henkan, VK_CONVERT},
    {Qt::Key_Muhenkan, VK_NONCONVERT},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Print, VK_SNAPSHOT},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Super_L, VK_LWIN},
    {Qt::Key_Meta, VK_LWIN},
    {Qt::Key_Super_R, VK_RWIN},
    {Qt::Key_Menu, VK_APPS},
    {Qt::Key_NumLock, VK_NUMLOCK},
    {Qt::Key_ScrollLock, VK_SCROLL},
    {Qt::Key_Eisu_toggle, VK_OEM_ATTN},
    {Qt::Key_Eisu_Shift, VK_OEM_ATTN},
    {Qt::Key_yen, VK_OEM_5},
}};
// Keypad keys whose Qt key is also a character key.
constexpr std::array<NamedKey, 6> kKeypadKeys{{
    {Qt::Key_Asterisk, VK_MULTIPLY},
    {Qt::Key_Plus, VK_ADD},
    {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Slash, VK_DIVIDE},
    {Qt::Key_Period, VK_DECIMAL},
    {Qt::Key_Comma, VK_SEPARATOR},
}};

// Keeps the virtual key and scan code that a plain QKeyEvent would lose: VK_OEM_5 and VK_OEM_102
// both become Qt::Key_Backslash, and only m_vk still tells them apart. The scan code also goes to
// the base class as the native scan code.
class SyntheticKeyEvent : public QKeyEvent {
public:
    SyntheticKeyEvent(QEvent::Type type, int qtKey, Qt::KeyboardModifiers mods, const QString& text, int vk, int scan)
            : QKeyEvent(type, qtKey, mods, static_cast<quint32>(scan), 0, 0, text), m_vk(vk), m_scan(scan)
    {}
    int vk() const { return m_vk; }
    int scan() const { return m_scan; }

private:
    int m_vk;
    int m_scan;
};

// The dynamic type is the only mark of a synthetic event, so a plain QKeyEvent built from its
// fields no longer counts as one. A null pointer gives null.
const SyntheticKeyEvent* asSynthetic(const QEvent* event) { return dynamic_cast<const SyntheticKeyEvent*>(event); }

// The text a key types with the given modifiers, empty if none. Caps Lock plays no part: 'Q' gives
// "q" without Shift and "Q" with it.
QString keyText(int vk, unsigned mods)
{
    // Ctrl and Alt combinations are commands and carry no text, not even a control character.
    if (mods & (kCtrl | kAlt))
        return {};
    const bool shift = mods & kShift;
    if (vk >= 'A' && vk <= 'Z')
        return QString(QChar(shift ? vk : vk - 'A' + 'a'));
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return QString(QChar('0' + vk - VK_NUMPAD0));
    for (const CharKey& c : kCharKeys)
        if (c.vk == vk) {
            const char ch = shift ? c.shifted : c.plain;
            // A 0 in the table means no character, as for Shift+0, and must become an empty string
            // instead of a string holding a NUL.
            return ch ? QString(QChar(ch)) : QString();
        }
    switch (vk) {
    case VK_SPACE:
        return QStringLiteral(" ");
    case VK_RETURN:
        return QStringLiteral("\r");
    case VK_TAB:
        return QStringLiteral("\t");
    case VK_BACK:
        return QStringLiteral("\b");
    case VK_ESCAPE:
        return QStringLiteral("\x1b");
    case VK_MULTIPLY:
        return QStringLiteral("*");
    case VK_ADD:
        return QStringLiteral("+");
    case VK_SUBTRACT:
        return QStringLiteral("-");
    case VK_DIVIDE:
        return QStringLiteral("/");
    case VK_DECIMAL:
        return QStringLiteral(".");
    default:
        return {};
    }
}

} // namespace

// Only Shift, Ctrl and Alt survive; the keypad and Meta flags are dropped, so code that needs the
// keypad flag must read it from the event.
unsigned modifiersFromQt(Qt::KeyboardModifiers mods)
{
    return (mods & Qt::ShiftModifier ? kShift : 0u) | (mods & Qt::ControlModifier ? kCtrl : 0u) |
           (mods & Qt::AltModifier ? kAlt : 0u);
}

Qt::KeyboardModifiers modifiersToQt(unsigned mods)
{
    Qt::KeyboardModifiers q;
    if (mods & kShift)
        q |= Qt::ShiftModifier;
    if (mods & kCtrl)
        q |= Qt::ControlModifier;
    if (mods & kAlt)
        q |= Qt::AltModifier;
    return q;
}

unsigned currentModifiers() { return modifiersFromQt(QGuiApplication::keyboardModifiers()); }

unsigned asyncModifiers() { return modifiersFromQt(QGuiApplication::queryKeyboardModifiers()); }

int vkFromQtKey(int qtKey, bool keypad, std::uint32_t nativeScanCode)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey;
    // Keypad 7 becomes 0x60 + 7 = 0x67, while the 7 of the main row keeps its ASCII code 0x37.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return keypad ? VK_NUMPAD0 + (qtKey - Qt::Key_0) : qtKey;
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return VK_F1 + (qtKey - Qt::Key_F1);
    // Must come before the character table, which would turn the keypad's '*' into VK_OEM_1, the
    // ':' key. Keypad keys missing here, such as Enter or Home, fall through to the named keys.
    if (keypad)
        for (const NamedKey& k : kKeypadKeys)
            if (k.qt == qtKey)
                return k.vk;
    for (const NamedKey& k : kNamedKeys)
        if (k.qt == qtKey)
            return k.vk;
    // Both the yen and the ro key can arrive as a backslash; the X11 key code decides. Without one
    // (0) the yen key is taken.
    if (qtKey == Qt::Key_Backslash)
        return nativeScanCode == kXkbRoKey ? VK_OEM_102 : VK_OEM_5;
    // Shifted characters lead back to their key: '!' gives '1' and '*' gives VK_OEM_1. The lower
    // bound keeps a key of 0 from matching the 0 that stands for no shifted character.
    if (qtKey > 0 && qtKey < 0x80)
        for (const CharKey& c : kCharKeys)
            if (c.plain == qtKey || c.shifted == qtKey)
                return c.vk;
    return 0;
}

// A synthetic event answers with the key it was made from; searching by its Qt key could give
// another one.
int vkFromEvent(const QKeyEvent& event)
{
    if (const SyntheticKeyEvent* s = asSynthetic(&event))
        return s->vk();
    return vkFromQtKey(event.key(), event.modifiers() & Qt::KeypadModifier, event.nativeScanCode());
}

QtKey qtKeyFromVk(int vk, unsigned mods)
{
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return {vk, false};
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9)
        return {Qt::Key_0 + (vk - VK_NUMPAD0), true};
    if (vk >= VK_F1 && vk <= VK_F1 + 23)
        return {Qt::Key_F1 + (vk - VK_F1), false};
    // Qt reports Shift+Tab as a key of its own; the named keys below would give Qt::Key_Tab.
    if (vk == VK_TAB && (mods & kShift))
        return {Qt::Key_Backtab, false};
    for (const NamedKey& k : kKeypadKeys)
        if (k.vk == vk)
            return {k.qt, true};
    // Skipping VK_OEM_5 lets the search go on to the character table, which yields
    // Qt::Key_Backslash instead of Qt::Key_yen.
    for (const NamedKey& k : kNamedKeys)
        if (k.vk == vk && vk != VK_OEM_5) // the yen key types a backslash
            return {k.qt, false};
    for (const CharKey& c : kCharKeys)
        if (c.vk == vk)
            return {c.plain, false};
    return {};
}

bool isExtendedKey(const QKeyEvent& event)
{
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    switch (vkFromEvent(event)) {
    case VK_PRIOR:
    case VK_NEXT:
    case VK_END:
    case VK_HOME:
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
    case VK_INSERT:
    case VK_DELETE:
        // With NumLock off the keypad sends the same navigation keys, and only the keypad flag
        // separates them from the extended block. For Enter it is the other way round: the
        // keypad's is the extended one.
        return !keypad;
    case VK_RETURN:
        return keypad;
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
        return true;
    case VK_CONTROL:
        // Left and right Ctrl share one virtual key here, so the native key code has to tell the
        // side; the same goes for Alt.
        return event.nativeScanCode() == kXkbControlR;
    case VK_MENU:
        return event.nativeScanCode() == kXkbAltR;
    default:
        return false;
    }
}

int scanCode(const QKeyEvent& event)
{
    if (const SyntheticKeyEvent* s = asSynthetic(&event))
        return s->scan() & 0xFF;
    // X11 key codes are the kernel's key numbers plus 8; below 89 those equal the set-1 scan codes.
    const std::uint32_t native = event.nativeScanCode();
    // Testing for more than 8 first keeps the unsigned subtraction from wrapping. Key code 38
    // gives 30 and 96 gives 88, the last one accepted; 97 and above give 0.
    return native > 8 && native - 8 < 89 ? static_cast<int>(native - 8) : 0;
}

std::intptr_t keyMessageLParam(const QKeyEvent& event)
{
    const bool release = event.type() == QEvent::KeyRelease;
    // Worked example: releasing a key with X11 code 38 and no modifiers gives 1, scan code 30 in
    // bits 16-23 (0x1E0000) and bits 30 and 31, in all 0xC01E0001. The unsigned constants keep bit
    // 31 from being sign-extended into the upper half of a 64-bit value.
    std::uintptr_t v = 1;
    v |= static_cast<std::uintptr_t>(scanCode(event)) << 16;
    if (isExtendedKey(event))
        v |= 1u << 24;
    if (event.modifiers() & Qt::AltModifier)
        v |= 1u << 29;
    if (release || event.isAutoRepeat())
        v |= 1u << 30;
    if (release)
        v |= 1u << 31;
    return static_cast<std::intptr_t>(v);
}

// The caller owns the returned event until it hands it on, as postKeyEvent does to Qt's event
// queue.
QKeyEvent* makeKeyEvent(QEvent::Type type, int vk, unsigned mods, int scan)
{
    const QtKey k = qtKeyFromVk(vk, mods);
    Qt::KeyboardModifiers q = modifiersToQt(mods);
    // modifiersToQt cannot supply this flag, since the modifier bits have none for the keypad.
    if (k.keypad)
        q |= Qt::KeypadModifier;
    return new SyntheticKeyEvent(type, k.key, q, keyText(vk, mods), vk, scan);
}

bool isSynthetic(const QEvent* event) { return asSynthetic(event) != nullptr; }

// Returns before delivery, as the event is only queued; postEvent takes ownership of it. A null
// target posts nothing.
void postKeyEvent(QWidget* target, QEvent::Type type, int vk, unsigned mods, int scan)
{
    if (!target)
        return;
    QObject* receiver = target;
    // A widget whose top-level window has no native window yet has no handle; the event then goes
    // to the widget itself.
    if (QWindow* w = target->window()->windowHandle())
        receiver = w;
    QCoreApplication::postEvent(receiver, makeKeyEvent(type, vk, mods, scan));
}

// Both events go to the same queue with equal priority, so the press arrives first.
void postKey(QWidget* target, int vk, unsigned mods, int scan)
{
    postKeyEvent(target, QEvent::KeyPress, vk, mods, scan);
    postKeyEvent(target, QEvent::KeyRelease, vk, mods, scan);
}

} // namespace tv::keys
