#include "tests/support/ModalTest.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace tv::test {

namespace {

constexpr int kShowWithinMs = 5000;
constexpr int kCloseWithinMs = 10000;
constexpr int kPollMs = 10;

// Failed assertions of the running test so far.
int failureCount()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr)
        return 0;
    int count = 0;
    for (int i = 0; i < test->result()->total_part_count(); ++i)
        count += test->result()->GetTestPartResult(i).failed() ? 1 : 0;
    return count;
}

// Looks for the modal window until it shows, then runs the action against it.
void runWhenShown(const std::shared_ptr<std::function<void(QWidget&)>>& action,
                  const std::shared_ptr<QElapsedTimer>& waited, const ::testing::TestInfo* test)
{
    if (::testing::UnitTest::GetInstance()->current_test_info() != test)
        return; // the test that asked has ended
    QWidget* window = QApplication::activeModalWidget();
    if (window == nullptr) {
        if (waited->elapsed() < kShowWithinMs) {
            QTimer::singleShot(kPollMs, [action, waited, test] { runWhenShown(action, waited, test); });
            return;
        }
        ADD_FAILURE() << "no modal window showed";
        return;
    }
    QPointer<QWidget> guard(window);
    const int failedBefore = failureCount();
    (*action)(*window);
    if (guard.isNull() || !guard->isVisible())
        return;
    if (failureCount() > failedBefore) {
        closeModal(*guard);
        return;
    }
    QTimer::singleShot(kCloseWithinMs, guard.data(), [guard] {
        if (!guard.isNull() && guard->isVisible()) {
            ADD_FAILURE() << "the modal window stayed open after the action";
            closeModal(*guard);
        }
    });
}

} // namespace

void closeModal(QWidget& window)
{
    if (auto* dialog = qobject_cast<QDialog*>(&window))
        dialog->reject();
    else
        window.close();
}

void onModalWindow(std::function<void(QWidget&)> action)
{
    auto shared = std::make_shared<std::function<void(QWidget&)>>(std::move(action));
    auto waited = std::make_shared<QElapsedTimer>();
    waited->start();
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QTimer::singleShot(0, [shared, waited, test] { runWhenShown(shared, waited, test); });
}

} // namespace tv::test
