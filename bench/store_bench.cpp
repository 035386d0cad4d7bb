// Mail store figures: adding mails of realistic size, counting, reading at a position, finding a mail's
// index, and compacting after half the mails were deleted, for 5,000, 10,000 and 20,000 mails.
//
// Usage: store_bench [folder] [sizes…]. The folder (default: a new one under /var/tmp) should lie on
// the disk the store would use, since every stored mail is synced to it.

#include "bench/BenchClock.h"
#include "bench/BenchMail.h"
#include "engine/core/Box.h"
#include "engine/core/MailData.h"
#include "engine/core/MailDatabase.h"
#include "engine/core/MailSet.h"
#include "engine/ui/CompactDlg.h"
#include "platform/codepage/CodePage.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

using tv::cp::sj;

namespace {

void report(const char* what, int n, int operations, double seconds)
{
    // The count n is only a label; the rates come from operations, which must not be zero. 200
    // operations in 0.5 s give 2,500 us/op and 400 ops/s.
    std::printf("%6d mails  %-28s %9.3f s total  %9.1f us/op  %10.0f ops/s\n", n, what, seconds,
                seconds * 1e6 / operations, operations / seconds);
}

// A mail as received: Japanese subject, addresses, a body of 1-8 KB, sometimes a long To list.
void fillMail(CMailData& mail, int i, std::mt19937& rng)
{
    mail.Subject = sj("【お知らせ】定例会議の議事録について（第") + std::to_string(i) + sj("回）");
    mail.From = sj("山田 太郎 <taro.yamada@example.co.jp>");
    mail.To = "team@example.co.jp";
    // Mails 0, 10, 20 and so on get twelve more recipients.
    if (i % 10 == 0)
        for (int k = 0; k < 12; ++k)
            mail.To += ", member" + std::to_string(k) + "@example.co.jp";
    mail.MessageID = "<" + std::to_string(i) + ".bench@example.co.jp>";
    std::string line = sj("本日の会議の内容を以下のとおり共有いたします。ご確認をお願いします。") + "\r\n";
    // The remainder is 0 to 7,167, so the target is 1,024 to 8,191 bytes. Whole lines are added
    // until it is reached, so a body may exceed it by less than one line.
    size_t size = 1024 + rng() % 7168;
    mail.Body.clear();
    while (mail.Body.size() < size)
        mail.Body += line;
}

void runSize(const std::filesystem::path& base, int n)
{
    std::filesystem::path dir = base / ("store" + std::to_string(n));
    // Clears a store left by an interrupted run, so that the mail counts checked below start from
    // zero.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string folder = dir.string() + "/";
    // Seeded with the size, so a repeated run gets the same mail lengths and then the same
    // positions and ids to look up.
    std::mt19937 rng(n);

    CMailDatabase db;
    if (db.Open(folder + "MBX.mdb", folder + "MBX.mtx", 1) != 0) {
        std::printf("cannot create the store in %s\n", folder.c_str());
        return;
    }
    for (const char* name : {"受信ボックス", "送信ボックス", "送信済みボックス"}) {
        BoxRecord box{};
        std::strcpy(box.Name, sj(name).c_str());
        db.AddBox(box);
    }
    std::vector<int> ids;
    // The timed loop also generates the mails and builds their text, so the "add" figure includes
    // that work.
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        CMailData mail;
        fillMail(mail, i, rng);
        // The same box number that the CMailSet below is opened with.
        mail.Record.BoxID = 1;
        // The unread check below expects every mail stored with this value to count as unread.
        mail.Record.RecvAttr = 2;
        mail.Record.SendRecvTime = {2026, 12, 4, 17, 10, 30, 0, 0};
        mail.BuildTextBlock();
        MailRecord* rec = nullptr;
        if (addBuiltMail(db, mail, &rec) != 0) {
            std::printf("store failed at mail %d\n", i);
            return;
        }
        // Kept by value, because the ids are needed for the searches after the database has been
        // closed.
        ids.push_back(rec->MailID);
    }
    report("add (stored, synced)", n, n, secondsSince(start));
    // The writing side is closed before CMailSet opens the same folder.
    db.Close();

    CBoxSet boxes;
    BoxRecord inboxRow{1, {}};
    boxes.AddTail(inboxRow);
    {
        // The enclosing block ends the life of this set before compaction rewrites the store.
        CMailSet inbox(folder, boxes, 1, 0);
        const int counts = 200;
        start = Clock::now();
        int total = 0;
        for (int k = 0; k < counts; ++k)
            total += inbox.GetMailCount(0);
        report("count", n, counts, secondsSince(start));
        // The sum of all 200 counts is checked, 1,000,000 for 5,000 mails, so a single wrong count
        // shows. The unread check further down sees only the last result.
        if (total != counts * n)
            std::printf("count mismatch\n");

        const int unreadCounts = 20;
        start = Clock::now();
        for (int k = 0; k < unreadCounts; ++k)
            total = inbox.GetMailCount(1);
        report("count unread (query)", n, unreadCounts, secondsSince(start));
        if (total != n)
            std::printf("unread count mismatch\n");

        const int reads = 2000;
        start = Clock::now();
        for (int k = 0; k < reads; ++k) {
            // Positions run from 1 to n, hence the + 1. The unique_ptr frees each mail before the
            // next is read.
            std::unique_ptr<CMailData> mail(inbox.GetMail(int(rng() % unsigned(n)) + 1, true));
            if (!mail || mail->Body.empty())
                std::printf("read failed\n");
        }
        report("read at position (full)", n, reads, secondsSince(start));

        const int finds = 50;
        start = Clock::now();
        for (int k = 0; k < finds; ++k)
            inbox.FindMail(ids[rng() % ids.size()]);
        report("find index", n, finds, secondsSince(start));

        std::vector<int> half;
        // Takes every second position in rising order: for n = 5 these are 2 and 4, which leaves 5
        // - 5 / 2 = 3 mails, the number the compaction figure is divided by.
        for (int p = 2; p <= n; p += 2)
            half.push_back(p);
        start = Clock::now();
        inbox.DeleteMails(int(half.size()), half.data());
        report("delete half", n, int(half.size()), secondsSince(start));
    }

    // The callbacks are stubs: the first answers 0 each time and the second ignores its argument.
    CompactAccount account{folder, [] { return 0; }, [](int) {}};
    CCompactDlg dlg;
    start = Clock::now();
    dlg.Run(account);
    report("compact (remaining mails)", n, n - n / 2, secondsSince(start));
    std::printf("%6d mails  data file after compaction: %.1f MB\n\n", n,
                double(std::filesystem::file_size(folder + "MBX.mtx")) / 1e6);
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char** argv)
{
    // Line buffering shows each figure as soon as it is ready, even when the output goes to a
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Must be set before the QApplication is constructed, which chooses its platform plugin then;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::filesystem::path base = argc > 1 ? argv[1] : "/var/tmp/tavrel-store-bench";
    std::vector<int> sizes;
    // Read after QApplication has taken its own options out of argv. A size should be at least 2,
    // since runSize takes remainders by n and divides by the number of deleted mails.
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {5000, 10000, 20000};
    for (int n : sizes)
        runSize(base, n);
    // Removes base as a whole, including a store directory left by an early return from runSize.
    std::filesystem::remove_all(base);
    return 0;
}
