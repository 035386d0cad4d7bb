// Main program's mail-data figures: exporting a box of n mails to a mail text file, importing that
// file through the engine into a user box, and running 50 sorting rules over an inbox of n mails.
//
// Usage: maindata_bench [n] (default 20000). Works in a new folder under /var/tmp.

#include "bench/BenchClock.h"
#include "bench/BenchMail.h"
#include "bench/BenchProfile.h"
#include "engine/core/Account.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "engine/api/Pvqs.h"
#include "main/MailExport.h"
#include "main/MailImport.h"
#include "main/SortRules.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Module.h"
#include "platform/os/Paths.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

using tv::cp::sj;
namespace fs = std::filesystem;

namespace {

// seconds must be above 0, as it is the divisor of the rate.
void report(const char* what, int n, double seconds)
{
    std::printf("%6d mails  %-34s %9.3f s  %10.0f mails/s\n", n, what, seconds, n / seconds);
}

// Fills box 1 with n mails in the form the later steps count on: the exporter reads box 1, and the
// sorting rules look for the sender addresses made here.
void fillStore(const std::string& folder, int n)
{
    CMailDatabase db;
    if (db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0) != 0) {
        std::fprintf(stderr, "store does not open\n");
        std::exit(1);
    }
    BoxRecord box{};
    std::strcpy(box.Name, sj("保存").c_str());
    db.AddBox(box);
    std::string line = sj("本日の会議の内容を以下のとおり共有いたします。ご確認をお願いします。") + "\r\n";
    for (int i = 0; i < n; ++i) {
        CMailData mail;
        mail.Subject = sj("【お知らせ】定例会議の議事録について（第") + std::to_string(i) + sj("回）");
        // The number repeats after 100 mails, giving the senders user0 to user99.
        mail.From = sj("担当者 <user") + std::to_string(i % 100) + "@example.co.jp>";
        mail.To = "team@example.co.jp, lead@example.co.jp";
        // One line is 70 bytes in Shift-JIS with its line end, so the loop stops after 30 lines,
        // at 2,100 bytes.
        while (mail.Body.size() < 2048)
            mail.Body += line;
        mail.Record.BoxID = 1;
        mail.Record.RecvAttr = 2;
        // The day runs from 1 to 28 and so exists in every month: mail 27 gets day 28 and mail 28
        // starts again at 1. Both time fields receive the same value.
        mail.Record.ServerRecvTime =
            mail.Record.SendRecvTime = {2024, 5, 0, uint16_t(1 + i % 28), 9, uint16_t(i % 60), 0, 0};
        // The text block is built from the fields above, so it has to come after them and before
        // the mail is added.
        mail.BuildTextBlock();
        addBuiltMail(db, mail);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // With line buffering, each figure appears as soon as its step ends, also when the output goes
    // to a file. setvbuf() has to come before any other use of the stream.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const fs::path base = fs::path("/var/tmp") / ("tvmaindata-bench-" + std::to_string(::getpid()));
    // Comes before the first call of dataDir(), from which the account's folder is made.
    useBenchProfile(base);
    ::setenv("TAVREL_PRODUCT_DIR", TAVREL_PRODUCT_DIR_PATH, 0);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    CAccount account;
    account.Title = "bench";
    account.FromMail = "me@example.co.jp";
    if (account.CreateFolder(tv::os::fromFsPath(tv::os::dataDir() / "@MBX") + "/") != 0)
        return 1;
    // The path ends with a separator; file names are appended to it directly.
    const std::string folder = account.Folder();
    auto start = Clock::now();
    fillStore(folder, n);
    report("filled (setup)", n, secondsSince(start));

    const std::string file = tv::os::fromFsPath(base / "export.txt");
    start = Clock::now();
    {
        // The block destroys the exporter before the import begins. Its destruction is still
        // within the export time, as the clock is read after the block. A count other than n ends
        // the program, so no rate is printed for a partial export.
        tv::main::CMailTextExporter exporter("", "me@example.co.jp");
        int count = 0, written = 0;
        if (exporter.Load(folder + "MBX.mdb", folder + "MBX.mtx", 1, count) != 0 ||
            exporter.Write(file, written) != 0 || written != n)
            return 1;
    }
    report("export", n, secondsSince(start));

    // The engine is reached only through symbols looked up at run time. All four are checked
    // before the first one is called.
    void* module = tv::os::loadModule("PVQS");
    auto begin = reinterpret_cast<PVQS_BeginFn>(tv::os::moduleSymbol(module, "PVQS_Begin"));
    auto end = reinterpret_cast<PVQS_EndFn>(tv::os::moduleSymbol(module, "PVQS_End"));
    tv::main::EngineCalls engine;
    engine.event = reinterpret_cast<PVQS_EventFn>(tv::os::moduleSymbol(module, "PVQS_Event"));
    engine.mailData = reinterpret_cast<PVQS_MailDataFn>(tv::os::moduleSymbol(module, "PVQS_MailData"));
    if (!begin || !end || !engine.event || !engine.mailData)
        return 1;
    // Every engine call lies between begin() and end(). The account handle fetched next is what
    // the import works with.
    begin();
    const intptr_t handle = engine.event(0, PVQS_EV_GETACCOUNT, 1, 1, 0);
    start = Clock::now();
    std::string text;
    int imported = 0;
    // The time covers reading the file as well as importing it. Box 4 is the target here and again
    // for the sorting rules.
    if (tv::main::readImportFile(file, text) != 0 || tv::main::importMailText(text, engine, handle, 4, imported) != 0 ||
        imported != n)
        return 1;
    report("import (through the engine)", n, secondsSince(start));
    engine.event(0, PVQS_EV_GETACCOUNT, 1, 0, 0);
    // The engine is ended before the same two store files are opened directly below.
    end();

    CMailDatabase db;
    if (db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0) != 0)
        return 1;
    // The rules look for user0@ to user49@, half of the 100 senders; with 20,000 mails that is
    // 10,000 of them. The @ keeps user1 from also matching user10 to user19.
    for (int k = 0; k < 50; ++k) {
        std::string stored;
        tv::main::buildSortRuleText(tv::main::RuleField::From, "user" + std::to_string(k) + "@", stored);
        // The record starts zeroed, so the bytes of Query behind the copied text stay 0.
        SortConditionRecord rule{};
        std::memcpy(rule.Query, stored.data(), stored.size());
        rule.BoxID = 4;
        db.AddSortCondition(rule);
    }
    start = Clock::now();
    std::string reportText;
    const int moved = tv::main::runSortRules(db, reportText);
    const double seconds = secondsSince(start);
    // The rate counts each inbox mail once, however many rules were tried on it.
    std::printf("%6d mails  %-34s %9.3f s  %10.0f inbox mails/s  (%d moved)\n", n, "sorting run, 50 rules", seconds,
                n / seconds, moved);
    // The store is closed before its files are deleted with the folder.
    db.Close();
    fs::remove_all(base);
    return 0;
}
