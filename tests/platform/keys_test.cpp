/*
 * Checks the translation between Qt key events and Windows virtual keys for a JIS keyboard, in
 * both directions. Qt keys map to virtual keys with the help of the keypad flag and a native code,
 * and makeKeyEvent() builds Qt events from virtual keys, marked as synthetic. The key message data
 * is decoded bit by bit, and the last test sends posted keys through the real event loop to see
 * which widget receives them.
 */
#include "platform/keys/Keys.h"
#include "tests/platform/UiTest.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace tv::keys;

namespace {

// One row of the mapping table. The keypad flag separates keys such as 7 on the main block and on
// the keypad; native matters for the backslash, which two JIS keys share, and is 0 where it is not
// needed.
struct QtToVk {
    int qt;
    bool keypad;
    std::uint32_t native;
    int vk;
};

} // namespace

// Qt reports the symbol typed, while a virtual key names the physical key, so a shifted symbol
// must lead back to its base key: '"' is Shift+2 and gives '2', an apostrophe is Shift+7 and gives
// '7', '=' is Shift+'-' and gives VK_OEM_MINUS.
TEST(Keys, QtKeysMapToTheirJisVirtualKeys)
{
    const QtToVk cases[] = {
        {Qt::Key_A, false, 0, 'A'},
        {Qt::Key_7, false, 0, '7'},
        {Qt::Key_7, true, 0, VK_NUMPAD0 + 7},
        {Qt::Key_Home, true, 0, VK_HOME}, // keypad without Num Lock
        {Qt::Key_Period, true, 0, VK_DECIMAL},
        {Qt::Key_Asterisk, true, 0, VK_MULTIPLY},
        {Qt::Key_Asterisk, false, 0, VK_OEM_1}, // Shift+':' on JIS
        {Qt::Key_Colon, false, 0, VK_OEM_1},
        {Qt::Key_Semicolon, false, 0, VK_OEM_PLUS},
        {Qt::Key_Plus, false, 0, VK_OEM_PLUS},
        {Qt::Key_Equal, false, 0, VK_OEM_MINUS},
        {Qt::Key_At, false, 0, VK_OEM_3},
        {Qt::Key_QuoteLeft, false, 0, VK_OEM_3},
        {Qt::Key_BracketLeft, false, 0, VK_OEM_4},
        {Qt::Key_BracketRight, false, 0, VK_OEM_6},
        {Qt::Key_AsciiCircum, false, 0, VK_OEM_7},
        {Qt::Key_QuoteDbl, false, 0, '2'},
        {Qt::Key_Apostrophe, false, 0, '7'},
        {Qt::Key_Backslash, false, 132, VK_OEM_5},  // yen key
        {Qt::Key_Backslash, false, 97, VK_OEM_102}, // ro key
        {Qt::Key_Underscore, false, 0, VK_OEM_102},
        {Qt::Key_yen, false, 0, VK_OEM_5},
        {Qt::Key_Henkan, false, 0, VK_CONVERT},
        {Qt::Key_Muhenkan, false, 0, VK_NONCONVERT},
        {Qt::Key_Hiragana_Katakana, false, 0, VK_KANA},
        {Qt::Key_Zenkaku_Hankaku, false, 0, VK_KANJI},
        {Qt::Key_Backtab, false, 0, VK_TAB},
        {Qt::Key_Enter, true, 0, VK_RETURN},
        {Qt::Key_F12, false, 0, VK_F1 + 11},
        {Qt::Key_PageDown, false, 0, VK_NEXT},
        {Qt::Key_unknown, false, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vkFromQtKey(c.qt, c.keypad, c.native), c.vk) << "Qt key 0x" << std::hex << c.qt;
}

TEST(Keys, EveryVirtualKeyRoundTripsThroughItsQtKey)
{
    for (int vk = 1; vk < 0x100; ++vk) {
        const QtKey k = qtKeyFromVk(vk);
        // A key of 0 means the virtual key has no Qt counterpart, so there is nothing to map back.
        // No native code is passed below, which is why the two backslash keys cannot be told
        // apart.
        if (k.key == 0 || vk == VK_OEM_102) // the ro key shares the backslash with the yen key
            continue;
        EXPECT_EQ(vkFromQtKey(k.key, k.keypad), vk) << "vk 0x" << std::hex << vk;
    }
    // Shift turns Tab into Qt's separate Backtab key, and the table above maps that back to
    // VK_TAB.
    EXPECT_EQ(qtKeyFromVk(VK_TAB, kShift).key, Qt::Key_Backtab);
}

// The keypad modifier works both ways: it clears the flag for an arrow, but Enter and the slash
// have it only on the keypad.
TEST(Keys, ExtendedFlagFollowsTheNavigationBlockNotTheKeypad)
{
    struct Case {
        int qt;
        Qt::KeyboardModifiers mods;
        bool extended;
    };
    const Case cases[] = {
        {Qt::Key_Left, Qt::NoModifier, true},    {Qt::Key_Left, Qt::KeypadModifier, false},
        {Qt::Key_Delete, Qt::NoModifier, true},  {Qt::Key_Enter, Qt::KeypadModifier, true},
        {Qt::Key_Return, Qt::NoModifier, false}, {Qt::Key_Slash, Qt::KeypadModifier, true},
        {Qt::Key_A, Qt::NoModifier, false},
    };
    for (const auto& c : cases) {
        QKeyEvent e(QEvent::KeyPress, c.qt, c.mods);
        EXPECT_EQ(isExtendedKey(e), c.extended) << "Qt key 0x" << std::hex << c.qt;
    }
}

TEST(Keys, KeyMessageDataCarriesRepeatScanCodeAndTransition)
{
    const QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::AltModifier, QString(), true);
    // The value is made unsigned before masking, since bit 31 is among those tested. Bits 0-15
    // hold the repeat count, 16-23 the scan code, 24 the extended flag, 29 Alt, 30 the previous
    // state and 31 the release.
    const auto r = static_cast<std::uintptr_t>(keyMessageLParam(repeat));
    EXPECT_EQ(r & 0xFFFF, 1u);
    EXPECT_TRUE(r & (1u << 29)); // Alt held
    EXPECT_TRUE(r & (1u << 30)); // was down
    EXPECT_FALSE(r & (1u << 31));

    // makeKeyEvent() returns a raw pointer that the caller owns. The last argument, 128, is the
    // scan code expected in bits 16-23.
    const std::unique_ptr<QKeyEvent> up(makeKeyEvent(QEvent::KeyRelease, VK_UP, 0, 128));
    const auto u = static_cast<std::uintptr_t>(keyMessageLParam(*up));
    EXPECT_EQ((u >> 16) & 0xFF, 128u);
    EXPECT_TRUE(u & (1u << 24)); // the arrow block is extended
    EXPECT_TRUE(u & (1u << 30));
    EXPECT_TRUE(u & (1u << 31));
}

TEST(Keys, SyntheticEventsAreMarkedAndTypeTheJisCharacters)
{
    struct Case {
        int vk;
        unsigned mods;
        const char* text;
        int qt;
    };
    // The Qt key stays that of the unshifted key while the text follows Shift: VK_OEM_1 with Shift
    // types "*" but reports Key_Colon. Tab is the exception, and Ctrl+C carries no text.
    const Case cases[] = {
        {'A', 0, "a", Qt::Key_A},       {'A', kShift, "A", Qt::Key_A},
        {'2', kShift, "\"", Qt::Key_2}, {VK_OEM_1, kShift, "*", Qt::Key_Colon},
        {VK_OEM_3, 0, "@", Qt::Key_At}, {VK_NUMPAD0 + 3, 0, "3", Qt::Key_3},
        {'C', kCtrl, "", Qt::Key_C},    {VK_TAB, kShift, "\t", Qt::Key_Backtab},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<QKeyEvent> e(makeKeyEvent(QEvent::KeyPress, c.vk, c.mods));
        EXPECT_TRUE(isSynthetic(e.get()));
        EXPECT_EQ(e->text().toStdString(), c.text) << "vk 0x" << std::hex << c.vk;
        EXPECT_EQ(e->key(), c.qt);
        EXPECT_EQ(vkFromEvent(*e), c.vk);
        // The keypad modifier is masked out because it tells where a key sits and is not part of
        // mods. The numpad 3 row needs it for the line above: without it Key_3 would map to '3'
        // instead of VK_NUMPAD0 + 3.
        EXPECT_EQ(modifiersFromQt(e->modifiers() & ~Qt::KeypadModifier), c.mods);
    }
    const QKeyEvent plain(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    EXPECT_FALSE(isSynthetic(&plain));
}

TEST(Keys, PostedKeysReachTheFocusWidgetOfTheWindow)
{
    QWidget window;
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    second->move(0, 40);
    window.show();
    window.activateWindow();
    // Focus takes effect only in an active window, so the test waits for activation before calling
    // setFocus().
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();

    // Tab moves the focus before the letters arrive, so they go to the second edit.
    postKey(first, VK_TAB);
    postKey(first, 'B', kShift);
    postKey(first, VK_OEM_1);
    // Posted keys arrive only when the event loop runs, hence the wait. All three calls name the
    // first edit, yet "B:" must appear in the second: the receiver is chosen on delivery and not
    // when the key is posted.
    EXPECT_TRUE(tv::test::waitFor([&] { return second->text() == QStringLiteral("B:"); }));
    EXPECT_TRUE(first->text().isEmpty());
}
