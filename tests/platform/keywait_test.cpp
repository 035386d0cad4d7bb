#include "platform/ui/KeyWait.h"
#include "tests/support/TestEnv.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <memory>

// Keys pressed during a wait are held back and then reach their widgets in order; a widget that
// died in the meantime is skipped.
TEST(KeyWait, HeldKeysReachLiveWidgetsInOrder)
{
    QLineEdit first;
    auto second = std::make_unique<QLineEdit>();
    first.show();
    second->show();
    QTimer::singleShot(50, &first, [&] {
        QTest::keyClick(&first, 'x');
        QTest::keyClick(second.get(), 'y');
        QTest::keyClick(&first, 'z');
        second.reset();
    });

    bool pendingSeen = false;
    EXPECT_FALSE(tv::ui::waitFor(
        [&] {
            pendingSeen = pendingSeen || tv::ui::keyDownPending();
            return false;
        },
        300, 50));
    EXPECT_TRUE(pendingSeen);
    EXPECT_FALSE(tv::ui::keyDownPending());
    EXPECT_EQ(first.text(), "");
    QCoreApplication::processEvents();
    EXPECT_EQ(first.text(), "xz");
}

TEST(KeyWait, WaitForEndsWhenItsConditionHolds)
{
    int calls = 0;
    EXPECT_TRUE(tv::ui::waitFor([&] { return ++calls == 3; }, 5000, 10));
    EXPECT_EQ(calls, 3);
}
