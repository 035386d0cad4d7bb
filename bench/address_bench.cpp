// Address book figures for a book of 10,000 people (or the count given): CSV import, opening and
// reading every entry with its access date, stamping access dates, looking entries up by name through
// the GetAddressData export, and CSV and database export.
//
// Usage: address_bench [folder] [people]. The folder (default: a new one under /var/tmp) should lie
// on the disk the book would use.

#include "bench/BenchClock.h"
#include "bench/BenchProfile.h"
#include "adlist/AddressDatabase.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Module.h"
#include "platform/os/Paths.h"
#include "shared/AddressRec.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using tv::cp::sj;
namespace fs = std::filesystem;

namespace {

// Prints the total and the mean per operation; operations must not be 0. Five reads in 2 s show as
// 400000.0 us/op and 2 or 3 ops/s, since the rate is rounded to whole numbers.
void report(const char* what, int n, int operations, double seconds)
{
    std::printf("%6d people  %-34s %9.3f s total  %9.1f us/op  %10.0f ops/s\n", n, what, seconds,
                seconds * 1e6 / operations, operations / seconds);
}

// Two people share each name.
std::string nameOf(int i, int n) { return sj("佐藤") + std::to_string(i % std::max(1, n / 2)); }

} // namespace

// The phases build on each other: the import fills the book that the later ones stamp, read,
// search and export. A phase that fails ends the run with 1.
int main(int argc, char** argv)
{
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::path();
    const int n = argc > 2 ? std::atoi(argv[2]) : 10000;
    if (base.empty()) {
        std::string tmpl = "/var/tmp/tavrel-address-bench-XXXXXX";
        // mkdtemp replaces the X's in tmpl itself, so the string holds the real folder name
        // afterwards.
        if (!::mkdtemp(tmpl.data()))
            return 1;
        base = tmpl;
    }
    // Has to come before the folders are looked up and Qt starts, so that both see the private
    // profile.
    useBenchProfile(base);
    ::setenv("TAVREL_PRODUCT_DIR", TAVREL_PRODUCT_DIR_PATH, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    const std::string book = tv::os::fromFsPath(tv::os::dataDir() / "MlAddres.mdb");
    const std::string tpl = tv::os::fromFsPath(tv::os::productDir() / "MlAddres.tpl");
    const std::string csvIn = tv::os::fromFsPath(base / "in.csv");
    {
        std::ofstream out(tv::os::toFsPath(csvIn), std::ios::binary);
        out << sj("よみがな,名前１,Ｅメール,備考１\r\n");
        for (int i = 0; i < n; ++i)
            out << sj("さとう") << i << ',' << nameOf(i, n) << ",user" << i << "@example.co.jp," << sj("取引先の担当者")
                << "\r\n";
    }
    // A folder given by the user may still hold the book of an earlier run.
    fs::remove(tv::os::toFsPath(book));
    CAddressDatabase db;
    if (db.CreateFromTemplate(tpl.c_str(), book.c_str()) != AD_OK || db.Open(book.c_str()) != AD_OK) {
        std::printf("cannot make the book %s\n", book.c_str());
        return 1;
    }

    int count = 0;
    auto start = Clock::now();
    // Comparing the count as well catches an import that succeeds but leaves rows out.
    if (db.Import(csvIn.c_str(), 1, &count) != AD_OK || count != n) {
        std::printf("import failed (%d entries)\n", count);
        return 1;
    }
    report("CSV import", n, n, secondsSince(start));

    // At most 1000 stamps, spread over the book: 10,000 people give a step of 10 and the numbers
    // 10, 20, up to 10,000; 500 people give a step of 1.
    const int stamps = std::min(n, 1000);
    start = Clock::now();
    for (int i = 1; i <= stamps; ++i)
        db.StampAccessDate(i * (n / stamps));
    report("stamp access date (each synced)", n, stamps, secondsSince(start));

    const int reads = 5;
    start = Clock::now();
    // A new reader each round makes opening part of the measured time. The rows must be handed
    // back through FreeRows, which is timed too.
    for (int r = 0; r < reads; ++r) {
        CAddressDatabase reader;
        AddressRow* rows = nullptr;
        if (reader.Open(book.c_str()) != AD_OK || reader.ReadRows(rows, count, 0) != AD_OK || count != n)
            return 1;
        CAddressDatabase::FreeRows(rows);
    }
    report("open and read all with dates", n, reads, secondsSince(start));

    void* module = tv::os::loadModule("TvAdList");
    auto getAddressData =
        module ? reinterpret_cast<GetAddressDataFn>(tv::os::moduleSymbol(module, "GetAddressData")) : nullptr;
    // Covers a module that did not load as well as one without the export.
    if (!getAddressData) {
        std::printf("TvAdList.so not found in %s\n", tv::os::productDir().c_str());
        return 1;
    }
    const int lookups = 20;
    std::vector<ADDRESSREC> recs(4);
    start = Clock::now();
    // With 10,000 people, entries 97 and 5097 share a name, so a lookup must find exactly 2. The
    // buffer holds 4, so a surplus match would show instead of being cut off.
    for (int i = 0; i < lookups; ++i)
        if (getAddressData(nameOf(i * 97, n).c_str(), 1, recs.data(), 4) != 2)
            return 1;
    report("GetAddressData by name", n, lookups, secondsSince(start));

    const std::string csvOut = tv::os::fromFsPath(base / "out.csv");
    start = Clock::now();
    if (db.ExportCsv(csvOut.c_str(), 1, &count) != AD_OK || count != n)
        return 1;
    report("CSV export", n, n, secondsSince(start));

    const std::string mdbOut = tv::os::fromFsPath(base / "export.mdb");
    start = Clock::now();
    // The export gets the same template the book was made from; count is overwritten again and
    // must come back as n.
    if (db.ExportMdb(mdbOut.c_str(), tpl.c_str(), &count) != AD_OK || count != n)
        return 1;
    report("database export", n, n, secondsSince(start));

    db.Close();
    // Only the folder made by this run is deleted, after the book is closed; a folder given by the
    // user stays with its results.
    if (argc <= 1)
        fs::remove_all(base);
    return 0;
}
