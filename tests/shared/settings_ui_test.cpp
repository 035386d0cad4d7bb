/*
 * Drives the windows of a settings object with Qt events: its message box, the guide tip above a
 * control, and the font it creates. SpeechLog shows what was spoken and which speech settings
 * changed meanwhile. Handlers for a box are registered before the blocking MessageBox call. The
 * tip tests add an owner window with a focused edit field and look for the tip among that window's
 * children.
 */
#include "shared/MessageDlg.h"
#include "shared/PmxSettings.h"

#include "platform/codepage/CodePage.h"
#include "platform/fonts/Fonts.h"
#include "platform/ui/MessageBoxStyles.h"
#include "shared/SpeechApi.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"
#include "tests/support/TestEnv.h"
#include "tests/support/ModalTest.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

using namespace tv::ui;
using tv::cp::sj;
using tv::test::SpeechEvent;
using tv::test::SpeechLog;

namespace {

class SettingsUiTest : public tv::test::SpeechTest {
protected:
    void TearDown() override
    {
        // The tip does not belong to one settings object. One left up would make the next test's
        // ShowGuideTip refuse.
        HideGuideTip();
        SpeechTest::TearDown();
    }

    // Ends the next box with a result once it is up.
    static void answer(int result)
    {
        // result is captured by value because the handler runs after answer has returned.
        tv::test::onModal<CMessageDlg>([result](CMessageDlg& box) { box.done(result); });
    }
};

// The hook gets no context from the test, so the count lives out here and is zeroed before each
// box.
int hookCalls = 0;

void countingHook(CPmxSettings*) { ++hookCalls; }

// What the box did to speech: the changes of item 13, stops and texts, in order.
std::vector<std::string> speechTrace()
{
    std::vector<std::string> trace;
    // Changes to other speech items are left out. A text is noted with its two numbers, as in
    // "パス/4,1".
    for (const SpeechEvent& e : SpeechLog::events()) {
        if (e.kind == SpeechEvent::Kind::SetStatus && e.a == kSpeechSetting && e.b == 13)
            trace.push_back("13=" + std::to_string(e.c));
        else if (e.kind == SpeechEvent::Kind::Stop)
            trace.push_back("stop");
        else if (e.kind == SpeechEvent::Kind::Text)
            trace.push_back(e.utf8 + "/" + std::to_string(e.a) + "," + std::to_string(e.b));
    }
    return trace;
}

TEST_F(SettingsUiTest, MessageBoxTitleSpeechSettingAndRefusalWord)
{
    CPmxSettings settings;
    settings.SetMessageBoxHook(countingHook);
    // A value other than 0 or 1, so that putting it back shows as "13=5" and cannot be taken for a
    // fixed reset.
    SpeechSetStatus(kSpeechSetting, 13, 5);

    // No and Cancel are refusals and add a stop and the word パス; keep = 1 leaves item 13 alone and
    // noWord = 1 drops the word. Item 13 is restored before the word, which is therefore spoken
    // under the caller's own setting.
    struct Case {
        unsigned style;
        int answer, keep, noWord;
        std::vector<std::string> trace;
    } cases[] = {
        {MB_YESNO, IDNO, 0, 0, {"13=1", "13=5", "stop", "パス/4,1"}},
        {MB_OKCANCEL, IDCANCEL, 0, 0, {"13=1", "13=5", "stop", "パス/4,1"}},
        {MB_YESNO, IDYES, 0, 0, {"13=1", "13=5"}},
        {MB_YESNO, IDNO, 1, 0, {"stop", "パス/4,1"}},
        {MB_YESNOCANCEL, IDCANCEL, 1, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        SpeechLog::clear();
        hookCalls = 0;
        QString title;
        // Registered ahead of answer, which ends the same box, so the title is read while the box
        // is up.
        tv::test::onModal([&](QWidget& box) { title = box.windowTitle(); });
        answer(c.answer);
        EXPECT_EQ(settings.MessageBox(sj("削除しますか").c_str(), sj("別の題").c_str(), c.style, 0, c.keep, c.noWord),
                  c.answer);
        // The title passed in, 別の題, does not appear; the box keeps its fixed one.
        EXPECT_EQ(title, "Tavrel");
        EXPECT_EQ(hookCalls, 1);
        EXPECT_EQ(speechTrace(), c.trace);
    }
}

TEST_F(SettingsUiTest, RefusalWordIsLeftToFinishBeforeTheBoxReturns)
{
    CPmxSettings settings;
    // If speech ended at once, the status check below would pass whether or not MessageBox waits.
    SpeechLog::speakEachFor(700);
    answer(IDNO);
    EXPECT_EQ(settings.MessageBox(sj("削除しますか").c_str(), "", MB_YESNO, 0, 0, 0), IDNO);
    EXPECT_EQ(SpeechLog::texts().back(), "パス");
    EXPECT_EQ(SpeechGetVStatus(), 0) << "returned while the refusal word was still being spoken";
}

class GuideTipServiceTest : public SettingsUiTest {
protected:
    void SetUp() override
    {
        SettingsUiTest::SetUp();
        owner = std::make_unique<QWidget>();
        owner->setGeometry(100, 200, 300, 150);
        edit = new QLineEdit(owner.get());
        (new QVBoxLayout(owner.get()))->addWidget(edit);
        owner->show();
        owner->activateWindow();
        // Activation is asynchronous, and key events and focusWidget need an active window, so
        // focus is set only after this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(owner.get()));
        edit->setFocus();
    }
    void TearDown() override
    {
        // edit is a child of owner, as are the tips, so they go with it.
        owner.reset();
        SettingsUiTest::TearDown();
    }

    // Null means that no tip is shown, even if an ended one has not been deleted yet.
    QWidget* tipWindow() const
    {
        // Ended tips go later; the shown one is visible.
        for (QWidget* tip : owner->findChildren<QWidget*>("VelGTip"))
            if (tip->isVisible())
                return tip;
        return nullptr;
    }

    std::unique_ptr<QWidget> owner;
    QLineEdit* edit = nullptr;
};

TEST_F(GuideTipServiceTest, ShownAboveTheWindowSpokenAndOneAtATime)
{
    CPmxSettings settings;
    ASSERT_EQ(settings.ShowGuideTip(edit, sj("宛先を入力").c_str(), sj("あてさきをにゅうりょく").c_str()), 1);
    QWidget* tip = tipWindow();
    ASSERT_NE(tip, nullptr);
    const QPoint corner = edit->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(tip->geometry().left(), corner.x());
    // QRect::bottom() is top + height - 1, so adding 1 gives the first row below the tip. That
    // must be the edit field's top row, with neither gap nor overlap.
    EXPECT_EQ(tip->geometry().bottom() + 1, corner.y());
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"あてさきをにゅうりょく"});
    EXPECT_EQ(QApplication::focusWidget(), edit);

    // A second tip, or one without a window: one short beep and 0.
    EXPECT_EQ(settings.ShowGuideTip(owner.get(), sj("二つ目").c_str()), 0);
    // Hidden first, so that the next refusal comes from the null window and not from a tip still
    // up.
    HideGuideTip();
    EXPECT_EQ(settings.ShowGuideTip(nullptr, sj("窓なし").c_str()), 0);
    EXPECT_EQ(SpeechLog::beeps(), (std::vector<std::pair<int, int>>{{2, 20}, {2, 20}}));

    // Without a spoken text the text is spoken.
    SpeechLog::clear();
    ASSERT_EQ(settings.ShowGuideTip(owner.get(), sj("件名").c_str()), 1);
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"件名"});
}

TEST_F(GuideTipServiceTest, HiddenByTheFirstKeyPressNotByRepeats)
{
    CPmxSettings settings;
    ASSERT_EQ(settings.ShowGuideTip(edit, sj("ガイド").c_str()), 1);
    // The last argument marks the event as an auto-repeat, which is what a key held since before
    // the tip would send.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", true);
    // Sent to the native window, from which Qt passes it on to the focused edit field.
    QApplication::sendEvent(owner->windowHandle(), &repeat);
    EXPECT_NE(tipWindow(), nullptr);

    QTest::keyPress(owner->windowHandle(), Qt::Key_A);
    EXPECT_EQ(tipWindow(), nullptr);
    // One "a" comes from the repeat and one from the press that ended the tip.
    EXPECT_EQ(edit->text(), "aa"); // the keys still reach their window
    QTest::keyRelease(owner->windowHandle(), Qt::Key_A);

    // Shown again, then ended by a mouse button, then by the end of a settings object.
    ASSERT_EQ(settings.ShowGuideTip(edit, sj("ガイド").c_str()), 1);
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(tipWindow(), nullptr);
    ASSERT_EQ(settings.ShowGuideTip(edit, sj("ガイド").c_str()), 1);
    // This object did not show the tip, yet its destructor takes the tip down.
    delete new CPmxSettings;
    EXPECT_EQ(tipWindow(), nullptr);
}

TEST_F(GuideTipServiceTest, ColoursFollowTheColourSet)
{
    // The third row shows that a dark background is not enough for a white tip: navy gives black,
    // just as white does.
    struct Case {
        COLORREF bkgd;
        QColor fill;
    } cases[] = {{RGB(0, 0, 0), Qt::white}, {RGB(255, 255, 255), Qt::black}, {RGB(0, 0, 128), Qt::black}};
    for (const Case& c : cases) {
        CPmxSettings settings;
        // Written to the current set, since that is the one the tip takes its colours from.
        settings.SetColorSet(settings.GetColorNo(), c.bkgd, RGB(128, 128, 128));
        ASSERT_EQ(settings.ShowGuideTip(edit, "Tip"), 1);
        QWidget* tip = tipWindow();
        ASSERT_NE(tip, nullptr);
        const QImage image = tip->grab().toImage();
        // Four pixels from the right edge at mid-height lies inside the frame and beyond the short
        // text; the last column belongs to the frame.
        EXPECT_EQ(image.pixelColor(tip->width() - 4, tip->height() / 2), c.fill);
        EXPECT_NE(image.pixelColor(tip->width() - 1, tip->height() / 2), c.fill); // the frame
        HideGuideTip();
    }
}

TEST_F(SettingsUiTest, CreateFontAtTheDeviceResolution)
{
    PmxFontZoom entry{};
    std::strcpy(entry.FaceName, sj("ＭＳ ゴシック").c_str());
    entry.Point = 120;
    entry.Weight = 700;
    QFont font;
    ASSERT_EQ(CPmxSettings::CreateFont(nullptr, &entry, &font), 1);
    // Heights from pointToHeight are negative, as Windows writes a character height, while QFont
    // wants a positive pixel size. With no device given, the screen's resolution applies.
    EXPECT_EQ(font.pixelSize(), -tv::fonts::pointToHeight(120, tv::fonts::screenDpiY()));
    EXPECT_TRUE(font.bold());

    const QFont kept = font;
    // Without an entry the call returns 0 and leaves the caller's font as it was.
    EXPECT_EQ(CPmxSettings::CreateFont(nullptr, nullptr, &font), 0);
    EXPECT_EQ(font, kept);
}

} // namespace
