#include "tests/support/ModalTest.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace tv::test {

namespace {

// Bounds that only a failing test meets: the helpers wait for the window's state, and these are long
// enough for a sanitizer build on a loaded machine.
constexpr int kShowWithinMs = 20000;
constexpr int kCloseWithinMs = 30000;
constexpr int kPollMs = 10;

struct Request {
    std::function<void(QWidget&)> action;
    std::function<bool(const QWidget&)> accepts;
    const ::testing::TestInfo* test = nullptr;
    QElapsedTimer waited;
};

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
void runWhenShown(const std::shared_ptr<Request>& request)
{
    if (::testing::UnitTest::GetInstance()->current_test_info() != request->test)
        return; // the test that asked has ended
    QWidget* window = QApplication::activeModalWidget();
    if (window != nullptr && request->accepts && !request->accepts(*window))
        window = nullptr;
    if (window == nullptr) {
        if (request->waited.elapsed() < kShowWithinMs) {
            QTimer::singleShot(kPollMs, [request] { runWhenShown(request); });
            return;
        }
        ADD_FAILURE() << "the modal window did not show";
        if (QWidget* shown = QApplication::activeModalWidget())
            closeModal(*shown);
        return;
    }
    QPointer<QWidget> guard(window);
    const int failedBefore = failureCount();
    request->action(*window);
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

void onModalWindow(std::function<void(QWidget&)> action, std::function<bool(const QWidget&)> accepts)
{
    auto request = std::make_shared<Request>();
    request->action = std::move(action);
    request->accepts = std::move(accepts);
    request->test = ::testing::UnitTest::GetInstance()->current_test_info();
    request->waited.start();
    QTimer::singleShot(0, [request] { runWhenShown(request); });
}

} // namespace tv::test
