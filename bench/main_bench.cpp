// Main program figures: start-up until the main window is shown and "TavRel" was spoken, with an
// empty profile and with 5 accounts of 20,000 mails each (median of several runs), and the accounts
// pane's refresh (the counts after a receive) with those stores.
//
// Usage: main_bench [folder] [runs]. The folder (default: a new one under /var/tmp) holds the
// profile; speech goes to the recording double, the mail list pane is empty.

#include "bench/BenchClock.h"
#include "bench/BenchMail.h"
#include "bench/BenchProfile.h"
#include "engine/core/Account.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "main/ActCtlView.h"
#include "main/MainFrame.h"
#include "main/TavrelApp.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "shared/SpeechApi.h"
#include "tests/support/SpeechLog.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tv::cp::sj;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void emptyFolder(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        fs::remove_all(entry.path(), ec);
}

// One start: until the frame is shown and "TavRel" was spoken. The program is ended afterwards.
double startOnce()
{
    tv::test::SpeechLog::clear();
    const auto begin = Clock::now();
    CTAVRELApp app;
    if (app.InitInstance({}) != CTAVRELApp::Start::Running) {
        std::printf("the program did not start\n");
        std::exit(1);
    }
    const auto texts = tv::test::SpeechLog::texts();
    const bool spoken = std::find(texts.begin(), texts.end(), "TavRel") != texts.end();
    const double ms = msSince(begin);
    if (!spoken || !app.MainFrame()->isVisible()) {
        std::printf("the window was not shown or \"TavRel\" not spoken\n");
        std::exit(1);
    }
    app.MainFrame()->close();
    app.ExitInstance();
    return ms;
}

// A store of n received mails, a quarter unread.
void fillStore(const std::string& folder, int n)
{
    CMailDatabase db;
    if (db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 0) != 0) {
        std::printf("cannot open the store in %s\n", folder.c_str());
        std::exit(1);
    }
    for (int i = 0; i < n; ++i) {
        CMailData mail;
        mail.Subject = sj("定例会議の議事録（第") + std::to_string(i) + sj("回）");
        mail.From = "taro@example.co.jp";
        mail.MessageID = "<" + std::to_string(i) + ".bench@example.co.jp>";
        mail.Body = sj("本日の会議の内容を共有いたします。\r\n");
        mail.Record.BoxID = 1;
        mail.Record.RecvAttr = i % 4 == 0 ? 2 : 1;
        mail.Record.SendRecvTime = {2026, 12, 4, 17, 10, 30, 0, 0};
        if (mail.BuildTextBlock() != 0)
            std::exit(1);
        if (addBuiltMail(db, mail) != 0) {
            std::printf("cannot add mail %d\n", i);
            std::exit(1);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path base =
        argc > 1 ? fs::path(argv[1]) : fs::path("/var/tmp") / ("tavrel-main-bench-" + std::to_string(::getpid()));
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    useBenchProfile(base);
    ::setenv("TAVREL_SPEECH_MODULE", TAVREL_SPEECH_DOUBLE, 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TAVREL_PRODUCT_DIR", TAVREL_PRODUCT_DIR_PATH, 0);
    QApplication application(argc, argv);
    LoadSpeechApi();

    // Empty profile: every run starts from empty folders.
    std::vector<double> empty;
    for (int r = 0; r < runs; ++r) {
        emptyFolder(base / "config");
        emptyFolder(base / "data");
        empty.push_back(startOnce());
    }
    std::printf("start-up, empty profile:               first %8.1f ms  median of %d %8.1f ms\n", empty.front(), runs,
                median(empty));

    // Five accounts of 20,000 mails: one store is filled and copied to the others.
    constexpr int kAccounts = 5, kMails = 20000;
    const std::string mailStore = tv::os::fromFsPath(base / "data" / "TavRel" / "@MBX") + "/";
    const auto fillBegin = Clock::now();
    std::string first;
    for (int a = 0; a < kAccounts; ++a) {
        CAccount account;
        account.Title = "account" + std::to_string(a + 1);
        if (account.CreateFolder(mailStore) != 0) {
            std::printf("cannot create an account\n");
            return 1;
        }
        if (a == 0) {
            first = account.Folder();
            fillStore(first, kMails);
        } else {
            for (const char* file : {"MBX.mdb", "MBX.mtx"})
                fs::copy_file(tv::os::toFsPath(first + file), tv::os::toFsPath(account.Folder() + file),
                              fs::copy_options::overwrite_existing);
        }
    }
    std::printf("(stores of %d x %d mails made in %.1f s)\n", kAccounts, kMails, msSince(fillBegin) / 1000);
    std::vector<double> full;
    for (int r = 0; r < runs; ++r)
        full.push_back(startOnce());
    std::printf("start-up, %d accounts x %d mails:   first %8.1f ms  median of %d %8.1f ms\n", kAccounts, kMails,
                full.front(), runs, median(full));

    // The pane's refresh after a receive: every box count read again.
    CTAVRELApp app;
    app.InitInstance({});
    std::vector<double> refresh;
    for (int r = 0; r < runs; ++r) {
        const auto begin = Clock::now();
        app.MainFrame()->AccountsPane()->Refresh();
        refresh.push_back(msSince(begin));
    }
    std::printf("accounts pane refresh (%d mails):       median of %d %8.1f ms\n", kMails, runs, median(refresh));
    app.MainFrame()->close();
    app.ExitInstance();
    FreeSpeechApi();
    if (argc <= 1)
        fs::remove_all(base);
    return 0;
}
