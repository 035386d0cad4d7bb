// The mail list control itself for a box of many mails (default 50,000): showing the box (title,
// rows, focus, preview), re-sorting from the header, moving the focus row by row as the keys do (title,
// preview and spoken text each time), and deleting 1,000 selected mails with the question answered
// (then once more with the user pressing keys meanwhile, which ends the wait for the spoken result).
//
// Usage: mllist_view_bench [mails] [folder] (default folder: under /dev/shm, else /var/tmp).

#include "bench/BenchClock.h"
#include "bench/BenchInbox.h"
#include "bench/BenchProfile.h"
#include "engine/core/Account.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "mllist/MlCommands.h"
#include "mllist/MlListFrame.h"
#include "mllist/MlListUi.h"
#include "mllist/MlListView.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "platform/os/Paths.h"
#include "platform/ui/MessageIds.h"
#include "pmx/PmxModule.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

using tv::cp::sj;

namespace {

class YesUi : public tv::MlListUi {
public:
    // Answers Yes without showing anything, so the delete command's question returns at once and
    // no user is needed while the clock runs.
    int messageBox(CPmxSettings&, const std::string&, const std::string&, unsigned) override { return tv::ui::IDYES; }
};

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
    const std::filesystem::path base = freshBenchFolder(argc > 2 ? argv[2] : nullptr, "tavrel-mllist-view-bench");
    useBenchProfile(base);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt reads QT_QPA_PLATFORM while QApplication is constructed, so the variable has to be set
    // before this line; the offscreen platform lets the widgets work without a display.
    QApplication app(argc, argv);

    if (!makeBenchInbox(base, n))
        return 1;
    void* engineModule = tv::os::loadModule("PVQS");
    if (!engineModule) {
        std::printf("no engine module\n");
        return 1;
    }
    // The engine is reached by symbol name alone: PVQS_Begin runs first, and PVQS_Event then
    // supplies the account handle that the box selection below passes on.
    reinterpret_cast<PVQS_BeginFn>(tv::os::moduleSymbol(engineModule, "PVQS_Begin"))();
    auto event = reinterpret_cast<PVQS_EventFn>(tv::os::moduleSymbol(engineModule, "PVQS_Event"));
    const intptr_t acc = event(0, PVQS_EV_GETACCOUNT, 1, 1, 0);

    YesUi ui;
    tv::setMlListUi(&ui);
    QWidget pane;
    pane.resize(900, 700);
    pane.show();
    // The frame comes from exportNew and goes back through exportDelete at the end of main, so it
    // must not be deleted directly.
    auto* frame = static_cast<CMlListFrame*>(tv::pmx::exportNew([]() -> CPmxFrame* { return new CMlListFrame; }, 0));
    const PmxParentInfo parent{&pane, &pane, nullptr};
    PmxContInfo cont;
    tv::pmx::exportCreateEx(frame, &pane, PMX_STYLE_VIEW, &parent, &cont);
    CMlListView& list = *frame->GetListView();

    std::printf("box of %d mails, the list control\n", n);
    PmxBoxInfo box{};
    box.account = int32_t(acc);
    box.box = 1;
    auto start = Clock::now();
    tv::ui::SendMessage(frame, tv::ui::WM_PMX_SELECTBOX, 1, reinterpret_cast<tv::ui::LPARAM>(&box));
    // Running the pending events inside the measured span counts the work that showing the box
    // leaves to the event loop, such as painting.
    QApplication::processEvents();
    std::printf("%-44s %10.2f ms\n", "show the box (title, first screen, preview)", msSince(start));

    for (auto [column, name] : {std::pair{tv::SortColumn::Subject, "re-sort by subject"},
                                std::pair{tv::SortColumn::Date, "re-sort by date"}}) {
        start = Clock::now();
        list.SortByColumn(column);
        QApplication::processEvents();
        std::printf("%-44s %10.2f ms\n", name, msSince(start));
    }

    // A smaller box limits the steps: with 300 mails the loop visits rows 0 to 299, and the
    // average is taken over 300.
    const int steps = std::min(1000, list.GetItemCount());
    start = Clock::now();
    size_t spoken = 0;
    for (int i = 0; i < steps; ++i) {
        // ClearAndSelect with Rows drops the old selection and selects the whole new row while
        // making it current, which is what a plain arrow key does.
        list.selectionModel()->setCurrentIndex(list.model()->index(i, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        spoken += list.GetItemSpeech(i).size();
        QApplication::processEvents();
    }
    const double moved = msSince(start);
    std::printf("%-44s %10.2f ms total  %8.3f ms each\n", "focus row by row (title, preview, speech)", moved,
                moved / steps);

    list.selectionModel()->clearSelection();
    // Row 999 or the last row ends the range, whichever comes first: a box of 400 mails selects
    // rows 0 to 399.
    list.selectionModel()->select(
        QItemSelection(list.model()->index(0, 0), list.model()->index(std::min(999, list.GetItemCount() - 1), 0)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    start = Clock::now();
    list.RunCommand(ID_ML_DELETE);
    QApplication::processEvents();
    std::printf("%-44s %10.2f ms\n", "delete 1,000 selected mails", msSince(start));

    // The same with the user pressing keys meanwhile: a key ends the wait for the spoken result.
    list.selectionModel()->clearSelection();
    // The rows are looked up afresh because the first deletion changes the model; indexes taken
    // before it would no longer be valid.
    list.selectionModel()->select(
        QItemSelection(list.model()->index(0, 0), list.model()->index(std::min(999, list.GetItemCount() - 1), 0)),
        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTimer keys;
    QObject::connect(&keys, &QTimer::timeout, [&list] {
        // postEvent takes ownership of the event, so it must be on the heap. Shift alone counts as
        // a key press but moves neither focus nor selection.
        QApplication::postEvent(&list, new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier));
    });
    // The timer fires only while events are being processed, so the keys reach the list during the
    // command only when the command itself runs the event loop.
    keys.start(10);
    start = Clock::now();
    list.RunCommand(ID_ML_DELETE);
    QApplication::processEvents();
    keys.stop();
    std::printf("%-44s %10.2f ms\n", "delete 1,000 selected mails, keys pressed", msSince(start));
    std::printf("%d mails left, %zu bytes spoken\n", list.GetItemCount(), spoken);

    // The frame goes before pane, its parent widget, leaves scope, and the pointer to ui is
    // cleared before ui is destroyed.
    tv::pmx::exportDelete(frame);
    QApplication::processEvents();
    tv::setMlListUi(nullptr);
    std::filesystem::remove_all(base);
    return 0;
}
