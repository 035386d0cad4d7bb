// Mail list figures for a box of many mails (default 50,000), through the engine module as the list
// uses it: opening the box and showing its first screen, re-sorting by subject and by date, moving the
// focus row by row with the row's spoken text built, searching the headers of every mail, and deleting
// mails.
//
// Usage: mllist_bench [mails] [folder]. The folder (default: under /dev/shm, else /var/tmp) holds the
// data folder of the run; the store is filled once per run.

#include "bench/BenchClock.h"
#include "bench/BenchInbox.h"
#include "bench/BenchProfile.h"
#include "engine/core/Account.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "mllist/core/ItemSpeech.h"
#include "mllist/core/ListCommands.h"
#include "mllist/core/MailHelper.h"
#include "mllist/core/MailRows.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "platform/os/Paths.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using tv::cp::sj;

namespace {

constexpr int kScreenRows = 30;
constexpr int kColumns = 7;

void report(const char* what, double ms, int operations = 1)
{
    if (operations > 1)
        std::printf("%-44s %10.2f ms total  %8.3f ms each\n", what, ms, ms / operations);
    else
        std::printf("%-44s %10.2f ms\n", what, ms);
}

// One screen as the view draws it: every column of each row asks for the row (the cache answers after
// the first), the focused row's spoken text.
void showScreen(tv::MailRows& rows, int first, std::string& speech)
{
    MlMailRow row;
    for (int p = first; p < first + kScreenRows && p <= rows.Count(); ++p)
        for (int c = 0; c < kColumns; ++c)
            rows.FetchRow(p, row, false);
    if (rows.FetchRow(first, row, false)) {
        tv::ItemSpeechInput in;
        in.Row = &row;
        in.BoxPosition = rows.BoxPosition();
        speech = tv::buildItemSpeech(in, ReadingMode::Standard);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 50000;
    const std::filesystem::path base = freshBenchFolder(argc > 2 ? argv[2] : nullptr, "tavrel-mllist-bench");
    useBenchProfile(base);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    {
        auto start = Clock::now();
        if (!makeBenchInbox(base, n))
            return 1;
        std::printf("filled %d mails in %.1f s\n", n, msSince(start) / 1000);
    }

    void* module = tv::os::loadModule("PVQS");
    if (!module) {
        std::printf("no engine module (run from the build folder's product folder)\n");
        return 1;
    }
    MlEngine engine;
    engine.Module = module;
    engine.Event = reinterpret_cast<PVQS_EventFn>(tv::os::moduleSymbol(module, "PVQS_Event"));
    engine.MailData = reinterpret_cast<PVQS_MailDataFn>(tv::os::moduleSymbol(module, "PVQS_MailData"));
    auto begin = reinterpret_cast<PVQS_BeginFn>(tv::os::moduleSymbol(module, "PVQS_Begin"));
    auto end = reinterpret_cast<PVQS_EndFn>(tv::os::moduleSymbol(module, "PVQS_End"));
    begin();
    const intptr_t acc = engine(0, PVQS_EV_GETACCOUNT, 1, 1);

    std::printf("box of %d mails\n", n);
    std::string speech;
    tv::OpenMailSet set;
    tv::MailRows rows;
    tv::SortColumn column = tv::SortColumn::Date;
    auto start = Clock::now();
    set.Open(&engine, acc, BoxInbox);
    rows.Reset(&engine, set.Get(), BoxInbox);
    rows.Sort(tv::sortKeyFor(column, true, BoxInbox));
    const int last = tv::MailRows::FocusForRequest(-1, rows.Count(), true);
    showScreen(rows, std::max(1, last + 2 - kScreenRows), speech);
    report("open the box, first screen (date order)", msSince(start));

    for (auto [col, name] : {std::pair{tv::SortColumn::Subject, "re-sort by subject, first screen"},
                             std::pair{tv::SortColumn::Date, "re-sort by date, first screen"}}) {
        column = col;
        start = Clock::now();
        const int focusId = rows.MailIdAt(last + 1);
        rows.Sort(tv::sortKeyFor(column, true, BoxInbox));
        const int index = rows.IndexOfMail(focusId);
        showScreen(rows, std::max(1, index + 1 - kScreenRows / 2), speech);
        report(name, msSince(start));
    }

    const int steps = std::min(1000, rows.Count());
    start = Clock::now();
    MlMailRow row;
    size_t spoken = 0;
    for (int p = 1; p <= steps; ++p) {
        rows.FetchRow(p, row, false);
        tv::ItemSpeechInput in;
        in.Row = &row;
        in.FocusIndex = p - 1;
        in.BoxPosition = BoxInbox;
        spoken += tv::buildItemSpeech(in, ReadingMode::Standard).size();
        for (int c = 0; c < kColumns; ++c) // the moved-to row is redrawn
            rows.FetchRow(p, row, false);
    }
    report("focus row by row with spoken text", msSince(start), steps);

    // A search of the headers for a text no mail holds, over the whole box, as the list's search
    // walks it: the rows alone unless a header is longer than its row keeps; then every mail read
    // whole, as the search did before.
    const tv::SearchSpec nowhere{sj("存在しない語句"), false, false};
    for (const bool whole : {false, true}) {
        start = Clock::now();
        tv::MailMatcher matcher(nowhere);
        int found = 0;
        for (int p = 1; p <= rows.Count(); ++p) {
            const MlListBlock block{p, set.Get(), &engine};
            tv::FetchedMail mail = CMlMailHelper::GetMail(block, whole);
            if (mail && !whole && tv::searchNeedsWholeMail(*mail, nowhere))
                mail = CMlMailHelper::GetMail(block, true);
            found += mail && matcher.Match(*mail, BoxInbox, 1) != tv::MatchField::None;
        }
        report(whole ? "search headers, every mail read whole" : "search headers of every mail", msSince(start),
               rows.Count());
        if (found != 0)
            std::printf("search found %d\n", found);
    }

    start = Clock::now();
    rows.DeleteOrMove({0}, 0, true, 0);
    showScreen(rows, 1, speech);
    report("delete one mail, refill", msSince(start));

    std::vector<int> selected;
    for (int i = 0; i < std::min(1000, rows.Count()); ++i)
        selected.push_back(i);
    start = Clock::now();
    const tv::RowChange change = rows.DeleteOrMove(selected, 0, true, 0);
    showScreen(rows, 1, speech);
    report("delete 1,000 selected mails, refill", msSince(start));
    if (change.Result != int(selected.size()))
        std::printf("delete failed\n");
    std::printf("%d mails left, %zu bytes spoken\n", rows.Count(), spoken);
    set.Close();
    end();
    std::filesystem::remove_all(base);
    return 0;
}
