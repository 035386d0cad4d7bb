/*
 * Exercises a CVelGuideTip window against a real, active owner: where it stands, its shape and
 * colours, how many objects may hold a window, and what it speaks. The fixture puts the focus in a
 * line edit first, so a test can see whether the tip takes focus and where the caret is. Window
 * checks start with Create; speech needs only SetText and SpeakGuide.
 */
#include "shared/VelGuideTip.h"

#include "platform/codepage/CodePage.h"
#include "shared/SpeechApi.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using tv::cp::sj;
using tv::test::SpeechLog;

namespace {

class GuideTipTest : public tv::test::SpeechTest {
protected:
    void SetUp() override
    {
        SpeechTest::SetUp();
        owner = std::make_unique<QWidget>();
        owner->setGeometry(100, 200, 300, 150);
        edit = new QLineEdit(owner.get());
        (new QVBoxLayout(owner.get()))->addWidget(edit);
        owner->show();
        owner->activateWindow();
        // Activation arrives later, from the window system, and the edit counts as the
        // application's focus widget only in an active window. A failure here also keeps the test
        // body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(owner.get()));
        edit->setFocus();
    }
    void TearDown() override
    {
        owner.reset();
        SpeechTest::TearDown();
    }

    std::unique_ptr<QWidget> owner;
    // Owned by owner through its Qt parent, so it dangles once owner is reset.
    QLineEdit* edit = nullptr;
};

TEST_F(GuideTipTest, FixedPositionHoldsThroughTextAndShowUntilMovedToTheCaret)
{
    CVelGuideTip tip;
    QWidget* window = tip.Create(owner.get());
    ASSERT_NE(window, nullptr);
    tip.SetText(sj("ガイド").c_str(), nullptr);
    tip.MoveTo(150, 180);
    EXPECT_EQ(window->geometry().left(), 150);
    // MoveTo's second value is the bottom edge. QRect::bottom() is top + height - 1, so a tip 30
    // high has its top at 150 and bottom() at 179.
    EXPECT_EQ(window->geometry().bottom() + 1, 180);

    // A second line makes the tip taller; its bottom edge stays.
    const int oneLine = window->height();
    tip.SetText(sj("一行目\n二行目").c_str(), nullptr);
    tip.Show();
    EXPECT_GT(window->height(), oneLine);
    EXPECT_EQ(window->geometry().topLeft(), QPoint(150, 180 - window->height()));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(QApplication::activeWindow(), owner.get());
    EXPECT_EQ(QApplication::focusWidget(), edit);

    // At the caret: left edge at the caret, bottom edge on its top; it follows the caret on SetText.
    auto caretTop = [&] { return edit->mapToGlobal(edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().topLeft()); };
    tip.MoveToCaret();
    EXPECT_EQ(window->geometry().topLeft(), caretTop() - QPoint(0, window->height()));
    // Typing moves the caret; SetText then has to read it again and allow for the tip's new
    // height.
    QTest::keyClicks(edit, "abcdef");
    tip.SetText(sj("ガイド").c_str(), nullptr);
    EXPECT_EQ(window->geometry().topLeft(), caretTop() - QPoint(0, window->height()));
}

TEST_F(GuideTipTest, ShapeAndColours)
{
    CVelGuideTip tip;
    QWidget* window = tip.Create(owner.get());
    ASSERT_NE(window, nullptr);
    tip.SetStyle(sj("ＭＳ ゴシック").c_str(), 90, false, RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255));
    tip.SetText("Guide", nullptr);
    const int w = window->width(), h = window->height(), m = h / 2;
    // Text height plus 10: a font 12 high gives h = 22 and m = 11, so the rows probed below are 16
    // and 11.
    EXPECT_EQ(h,
              QFontMetrics(*CVelGuideTip::CreateTipFont(window, sj("ＭＳ ゴシック").c_str(), 90, false)).height() + 10);

    // The pointer reaches out to the left edge below the middle; nothing above it.
    const QRegion mask = window->mask();
    EXPECT_TRUE(mask.contains(QPoint(7, m + 5)));
    EXPECT_FALSE(mask.contains(QPoint(7, m)));
    EXPECT_FALSE(mask.contains(QPoint(5, 2)));
    EXPECT_TRUE(mask.contains(QPoint(w - 2, m)));

    const QImage image = window->grab().toImage();
    EXPECT_EQ(image.pixelColor(w - 1, m), QColor(255, 255, 255)); // frame
    EXPECT_EQ(image.pixelColor(w - 4, m), QColor(0, 0, 0));       // fill
}

TEST_F(GuideTipTest, OneTipWindowPerProcessUntilDestroyed)
{
    CVelGuideTip first, second;
    ASSERT_NE(first.Create(owner.get()), nullptr);
    // Creating again on the same object returns the window it has; another object is refused.
    EXPECT_EQ(first.Create(owner.get()), first.GetWindow());
    EXPECT_EQ(second.Create(owner.get()), nullptr);
    first.Destroy();
    EXPECT_EQ(first.GetWindow(), nullptr);
    ASSERT_NE(second.Create(owner.get()), nullptr);

    // The window goes with its owner; a new one needs Destroy first.
    owner.reset();
    EXPECT_EQ(second.GetWindow(), nullptr);
    QWidget other;
    // Losing the window does not free the place: second still holds it until Destroy.
    EXPECT_EQ(second.Create(&other), nullptr);
    second.Destroy();
    EXPECT_NE(second.Create(&other), nullptr);
}

TEST_F(GuideTipTest, SpeaksOnlyASpokenText)
{
    CVelGuideTip tip;
    tip.SetText(sj("表示").c_str(), nullptr);
    tip.SpeakGuide();
    // Text that is only shown is never spoken.
    EXPECT_TRUE(SpeechLog::texts().empty());
    tip.SetText(sj("表示").c_str(), sj("読み上げ").c_str());
    tip.SpeakGuide();
    const auto spoken = SpeechLog::events(tv::test::SpeechEvent::Kind::Text);
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_EQ(spoken[0].utf8, "読み上げ");
    EXPECT_EQ(spoken[0].a, 4);
    EXPECT_EQ(spoken[0].b, 0);
}

} // namespace
