/*
 * Opens message boxes through runBox, drives each one from inside with keys, clicks or a direct
 * end, and compares what the blocking call returns with the expected button. The action runs while
 * ShowMessageDlg is still waiting, so a test copies what it wants to know about the box into
 * locals there and checks them after the return. Either the action or a timeout has to end the
 * box, or the test would hang.
 */
#include "shared/MessageDlg.h"

#include "platform/codepage/CodePage.h"
#include "platform/sound/Sound.h"
#include "platform/ui/MessageBoxStyles.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ModalTest.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <functional>

using namespace tv::ui;
using tv::cp::sj;

namespace {

using Action = std::function<void(CMessageDlg&)>;

// Runs a box and, once it is up, hands it to act.
int runBox(const std::string& text, unsigned style, unsigned timeout, Action act, const char* title = nullptr)
{
    // Registered before ShowMessageDlg is called, because that call does not return until the box
    // has ended.
    tv::test::onModal<CMessageDlg>([act](CMessageDlg& box) {
        // An empty act leaves the box alone, so such a caller must pass a nonzero timeout.
        if (act)
            act(box);
    });
    return ShowMessageDlg(text.c_str(), title, style, timeout);
}

// Keys go to the child that has focus, as real typing would. The box itself is the fallback, so
// keyClick never gets a null widget.
QWidget* focused(CMessageDlg& box) { return box.focusWidget() ? box.focusWidget() : &box; }

// Empty when focus is nowhere or on something other than a push button, so the caption comparison
// fails instead of crashing.
QString focusedCaption(CMessageDlg& box)
{
    auto* button = qobject_cast<QPushButton*>(box.focusWidget());
    return button ? button->text() : QString();
}

// Captions come in findChildren order, so the lists in the table below depend on the order of the
// buttons among the box's children.
QStringList visibleCaptions(CMessageDlg& box)
{
    QStringList captions;
    for (QPushButton* button : box.findChildren<QPushButton*>())
        if (!button->isHidden())
            captions << button->text();
    return captions;
}

// The caption must match in full, mnemonic included, as in "いいえ(&N)". Callers use the result
// without a null check, so they pass only captions that their style shows.
QPushButton* buttonCaptioned(CMessageDlg& box, const QString& caption)
{
    for (QPushButton* button : box.findChildren<QPushButton*>())
        if (!button->isHidden() && button->text() == caption)
            return button;
    return nullptr;
}

// Escape, then (when the box is still up) a click on the given button.
void escapeThenClick(CMessageDlg& box, const QString& caption)
{
    // Escape may already have ended the box, so the click follows only while it is still visible.
    QTest::keyClick(focused(box), Qt::Key_Escape);
    if (box.isVisible())
        buttonCaptioned(box, caption)->click();
}

class MessageDlgTest : public tv::test::TavrelTest {};

// One style and what each way of ending its box must return. Zero can stand for "no effect"
// because button results are nonzero.
struct ButtonCase {
    unsigned style;
    QStringList captions;
    QString focused;
    int enter;  // result of Enter on the focused button
    int escape; // result of Escape; 0: Escape is ignored
    int close;  // result of Close; 0: Close is disabled
};

TEST_F(MessageDlgTest, ButtonSetsDefaultButtonEscapeAndClose)
{
    const QString ok = "OK", cancel = "キャンセル", yes = "はい(&Y)", no = "いいえ(&N)";
    const QString abort = "中止(&A)", retry = "再試行(&R)", ignore = "無視(&I)";
    // The last hex digit picks the button set and the third from the right the default button:
    // 0x203 is yes, no, cancel (3) with the third button focused (2), so Enter gives IDCANCEL. The
    // 2 in the middle of 0x24 changes neither.
    const ButtonCase cases[] = {
        {0x00, {ok}, ok, IDOK, IDOK, 0},
        {0x01, {ok, cancel}, ok, IDOK, IDCANCEL, IDCANCEL},
        {0x02, {abort, retry, ignore}, abort, IDABORT, 0, 0},
        {0x202, {abort, retry, ignore}, ignore, IDIGNORE, 0, 0},
        {0x03, {yes, no, cancel}, yes, IDYES, IDCANCEL, IDCANCEL},
        {0x203, {yes, no, cancel}, cancel, IDCANCEL, IDCANCEL, IDCANCEL},
        {0x24, {yes, no}, yes, IDYES, IDNO, 0},
        {0x124, {yes, no}, no, IDNO, IDNO, 0},
        {0x204, {yes, no}, yes, IDYES, IDNO, 0}, // no third button: the first stays default
        {0x105, {retry, cancel}, cancel, IDCANCEL, IDCANCEL, IDCANCEL},
        {0x100, {ok}, ok, IDOK, IDOK, 0},
    };
    // Each row opens three boxes, ended by Enter, Escape and Close. The two rows that ignore
    // Escape both have 無視 as their last caption, so the click after it gives IDIGNORE.
    for (const ButtonCase& c : cases) {
        SCOPED_TRACE(c.style);
        QString seenFocus;
        QStringList seenCaptions;
        EXPECT_EQ(runBox(sj("確認"), c.style, 0,
                         [&](CMessageDlg& box) {
                             seenFocus = focusedCaption(box);
                             seenCaptions = visibleCaptions(box);
                             QTest::keyClick(focused(box), Qt::Key_Return);
                         }),
                  c.enter);
        EXPECT_EQ(seenFocus, c.focused);
        EXPECT_EQ(seenCaptions, c.captions);

        // Escape ignored: the box stays until a button ends it.
        EXPECT_EQ(runBox(sj("確認"), c.style, 0, [&](CMessageDlg& box) { escapeThenClick(box, c.captions.last()); }),
                  c.escape ? c.escape : IDIGNORE);

        // With Close disabled the box outlives close() and the default button must end it: 0x24
        // gives stayed = true and IDYES. For 0x03 close() alone ends it with IDCANCEL and stayed
        // remains false.
        bool stayed = false;
        EXPECT_EQ(runBox(sj("確認"), c.style, 0,
                         [&](CMessageDlg& box) {
                             box.close();
                             stayed = box.isVisible();
                             if (stayed)
                                 buttonCaptioned(box, c.focused)->click();
                         }),
                  c.close ? c.close : c.enter);
        EXPECT_EQ(stayed, c.close == 0);
    }
}

TEST_F(MessageDlgTest, TimeoutPressesTheDefaultButtonAndZeroWaits)
{
    // The result follows the default button and is no fixed timeout code: 0x124 focuses the second
    // button and gives IDNO, 0x24 the first and gives IDYES.
    EXPECT_EQ(runBox(sj("続けますか"), 0x124, 50, nullptr), IDNO);
    EXPECT_EQ(runBox(sj("続けますか"), 0x24, 50, nullptr), IDYES);

    // Without a timeout nothing ends the box but the user.
    bool stillUp = false;
    EXPECT_EQ(runBox(sj("続けますか"), 0x24, 0,
                     [&](CMessageDlg& box) {
                         // qWait keeps handling events, so a timer that took 0 as "at once" would
                         // have fired by now.
                         QTest::qWait(300);
                         stillUp = box.isVisible();
                         buttonCaptioned(box, "いいえ(&N)")->click();
                     }),
              IDNO);
    EXPECT_TRUE(stillUp);
}

TEST_F(MessageDlgTest, IconSoundTitleAndAccessibleText)
{
    // Created before the box opens, so that its sound is caught.
    tv::sound::Recording sounds;
    QString title, description;
    runBox(
        sj("削除しますか"), 0x24, 0,
        [&](CMessageDlg& box) {
            title = box.windowTitle();
            description = box.accessibleDescription();
            box.done(IDYES);
        },
        "Tavrel");
    // The icon bit in 0x24 brings this sound; the MB_OK box below has no icon bit and must stay
    // silent.
    EXPECT_EQ(sounds.sounds(), std::vector{tv::sound::Sound::Question});
    EXPECT_EQ(title, "Tavrel");
    EXPECT_EQ(description, "削除しますか");

    // Otherwise the first box's sound would still be on record and the check for silence would
    // fail.
    sounds.clear();
    runBox(sj("完了"), MB_OK, 0, [&](CMessageDlg& box) {
        title = box.windowTitle();
        box.done(IDOK);
    });
    EXPECT_TRUE(sounds.sounds().empty());
    EXPECT_EQ(title, "ﾒｯｾｰｼﾞ");
}

TEST_F(MessageDlgTest, LongTextGrowsTheBoxAndCentresTheButtons)
{
    QSize small, large;
    int okCentre = 0, clientCentre = 0;
    // Both boxes have the same style, so a difference in size can come only from the text.
    runBox(sj("短い"), MB_OK | MB_ICONHAND, 0, [&](CMessageDlg& box) {
        small = box.size();
        box.done(IDOK);
    });
    // The long first line asks for width, the two line breaks for height.
    const std::string wide = sj("受信したメールを保存できませんでした。ディスクの空き容量を確認してください。\r\n"
                                "二行目\r\n三行目の説明文");
    runBox(wide, MB_OK | MB_ICONHAND, 0, [&](CMessageDlg& box) {
        large = box.size();
        QPushButton* ok = buttonCaptioned(box, "OK");
        okCentre = ok->geometry().center().x();
        clientCentre = box.rect().center().x();
        box.done(IDOK);
    });
    EXPECT_GT(large.width(), small.width());
    EXPECT_GT(large.height(), small.height());
    // Two pixels of slack allow for rounding when widths are odd or even.
    EXPECT_NEAR(okCentre, clientCentre, 2);
}

} // namespace
