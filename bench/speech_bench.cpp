// Speech costs: the reading pass of the speech module (a 200-character mail-list row, a 64 KB body
// chunk), and the mail list control's bulk delete spoken through a private speech-dispatcher with
// espeak-ng against the same run with the recording double (mllist_view_bench run both ways, side
// by side).
//
// Spoken waits (a result and the wait after it, three times, as a receive run speaks) through the
// product's speech module: against a speech server that hangs after its first text, side by side
// with no speech server at all.
//
// Usage: speech_bench [mails] (default 5,000 for the list runs).

#include "bench/BenchClock.h"
#include "platform/codepage/CodePage.h"
#include "platform/speech/SpeechReading.h"
#include "shared/SpeechApi.h"
#include "tests/support/HangingSpeechServer.h"
#include "tests/support/SpeechServers.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <thread>
#include <vector>
#include <string>

namespace {

namespace fs = std::filesystem;

// Appends whole copies of unit only, so the result stays at or under the byte limit and no
// multi-byte character is cut. The 60-byte ASCII sentence used below gives 1,092 copies, 65,520
// bytes, for a limit of 65,536. The unit must not be empty, since the loop ends only when s grows
// past the limit.
std::string repeatTo(const std::string& unit, size_t bytes)
{
    std::string s;
    while (s.size() + unit.size() <= bytes)
        s += unit;
    return s;
}

void readingPass()
{
    // A row as the list speaks it: state, subject, sender, date; 200 characters.
    const std::string row = "未開封 Re: 【重要】12月20日(金)14時からの打ち合わせ資料について(第2版) 東京本社 "
                            "差出人 株式会社山田商事 営業部 山田太郎 <yamada@example.co.jp> "
                            "受信日時 24年 12月 18日 9時 30分 添付あり 先日の会議で決まった件につ"
                            "いて、関係者の皆様へ御連絡いたします。ご確認のほどよろしくお願い申し上げます。"
                            "なお、次回の定例会議は来年一月十日に本社大会議室で開催する予定です。";
    const std::string body =
        repeatTo("山田様\n先日の会議について、資料を添付いたしました。ご確認のほどよろしくお願いいたします。"
                 "来週の打ち合わせは12月20日(金)14時からを予定しております。株式会社テスト 営業部 ①②㈱\n",
                 64 * 1024);

    // Timed apart from the loops, so that the one-time cost of the first call does not raise their
    // averages.
    auto start = Clock::now();
    tv::speech::sayableText("辞書");
    std::printf("%-44s %10.2f ms\n", "first use (opens the dictionary)", msSince(start));

    constexpr int kRows = 2000;
    start = Clock::now();
    // Sums the output sizes over the loop; divided by the number of rounds it gives the bytes out
    // per call.
    size_t out = 0;
    for (int i = 0; i < kRows; ++i)
        out += tv::speech::sayableText(row).size();
    std::printf("%-44s %10.3f ms each (%d characters, %zu bytes in, %zu out)\n", "reading pass, mail-list row",
                msSince(start) / kRows, int(QString::fromStdString(row).size()), row.size(), out / kRows);

    constexpr int kBodies = 20;
    start = Clock::now();
    out = 0;
    for (int i = 0; i < kBodies; ++i)
        out += tv::speech::sayableText(body).size();
    std::printf("%-44s %10.3f ms each (%zu bytes in, %zu out)\n", "reading pass, 64 KB body chunk",
                msSince(start) / kBodies, body.size(), out / kBodies);

    // The comparison case: about as many bytes as the Japanese body, but nothing in it to look up
    // as kanji. Only its time is printed, although out goes on growing.
    const std::string plain = repeatTo("Hello, this is plain ASCII text with no kanji at all. 12345\n", 64 * 1024);
    start = Clock::now();
    for (int i = 0; i < kBodies; ++i)
        out += tv::speech::sayableText(plain).size();
    std::printf("%-44s %10.3f ms each\n", "reading pass, 64 KB without kanji", msSince(start) / kBodies);
}

// Runs mllist_view_bench with the environment given; its figures by line name.
std::map<std::string, double> listRun(const fs::path& bench, int mails, const std::string& env)
{
    // popen hands this string to the shell, so env must start with a command; the callers pass the
    // env utility with its options and assignments. The stderr of the child is dropped to keep its
    // messages out of the report.
    const std::string command = env + " " + bench.string() + " " + std::to_string(mails) + " 2>/dev/null";
    std::map<std::string, double> figures;
    FILE* pipe = ::popen(command.c_str(), "r");
    // An empty map is enough to report the failure: the caller prints "missing" for names it
    // cannot find.
    if (!pipe)
        return figures;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text = line;
        // A figure line holds the name in the first 44 bytes, then the number, then " ms". With "
        // ms" at offset 54, bytes 44 to 53 are the number. Lines without the unit, or with it
        // inside the name column, are passed over.
        const size_t ms = text.find(" ms");
        if (ms == std::string::npos || ms < 44)
            continue;
        std::string name = text.substr(0, 44);
        // Strips the padding of the name column so that the map keys equal the plain names looked
        // up later. For a blank column find_last_not_of gives npos, and npos + 1 wraps to 0, which
        // leaves an empty name.
        name.erase(name.find_last_not_of(' ') + 1);
        figures[name] = std::atof(text.substr(44, ms - 44).c_str());
    }
    ::pclose(pipe);
    return figures;
}

void listWithServer(const char* argv0, int mails)
{
    // Absent packages skip the list runs with a message; main still ends with 0.
    if (const std::string missing = tv::test::SpeechServers::missingPackages(); !missing.empty()) {
        std::printf("list runs skipped: not installed: %s\n", missing.c_str());
        return;
    }
    const fs::path dir = fs::absolute(argv0).parent_path();
    const fs::path bench = dir / "mllist_view_bench";
    // When spokenWaits has run before, as in main, this reads the directory that it put into the
    // environment, not the one the program was started with.
    const char* product = std::getenv("TAVREL_PRODUCT_DIR");
    const std::string productEnv = product ? std::string("TAVREL_PRODUCT_DIR=") + product : "";
    const char* doubleModule = std::getenv("TAVREL_SPEECH_DOUBLE");
    const fs::path doublePath =
        doubleModule ? fs::path(doubleModule) : dir.parent_path() / "tests/support/speechdouble/vxsprec.so";
    // Stays in scope until the function ends, because the child runs below connect to the
    // addresses it gives out.
    tv::test::SpeechServers servers({.logLevel = 3});
    if (!servers.error().empty()) {
        std::printf("list runs skipped: %s\n", servers.error().c_str());
        return;
    }
    const std::string withDouble = productEnv + " TAVREL_SPEECH_MODULE=" + doublePath.string();
    // The -u option removes an inherited module override, so this run cannot pick up the recording
    // double. It has to stand before the assignments, because env takes the first NAME=value as
    // the end of its options. The two server addresses replace those that spokenWaits left in the
    // environment.
    const std::string withServer = "-u TAVREL_SPEECH_MODULE " + productEnv +
                                   " SPEECHD_ADDRESS=" + servers.speechAddress() +
                                   " PULSE_SERVER=" + servers.pulseServer();

    std::printf("\nthe list control, box of %d mails: recording double | speech-dispatcher (espeak-ng)\n", mails);
    std::map<std::string, double> a, b;
    // The two variants alternate within each round, so a slow drift of the machine affects both.
    // Each round adds half its figure: 100 ms and 120 ms become 50 + 60 = 110 ms.
    for (int round = 0; round < 2; ++round) {
        const auto d = listRun(bench, mails, "env " + withDouble);
        const auto s = listRun(bench, mails, "env " + withServer);
        for (const auto& [k, v] : d)
            a[k] += v / 2;
        for (const auto& [k, v] : s)
            b[k] += v / 2;
    }
    // These must match the trimmed name column of the child's output exactly, or the line is
    // reported as missing.
    for (const char* name : {"focus row by row (title, preview, speech)", "delete 1,000 selected mails",
                             "delete 1,000 selected mails, keys pressed"}) {
        // Checked with count first, since operator[] would insert a zero for an absent name and
        // the ratio below would divide by it.
        if (!a.count(name) || !b.count(name)) {
            std::printf("%-48s missing\n", name);
            continue;
        }
        std::printf("%-48s %10.2f ms | %10.2f ms  %5.2fx\n", name, a[name], b[name], b[name] / a[name]);
    }
}

// Three results, each spoken and waited after, in seconds.
double threeSpokenWaits()
{
    // Covers the speaking calls as well as the waits, so a call that blocks in SpeakText counts
    // too.
    const auto start = Clock::now();
    for (const char* text : {"受信開始", "2件のメールを受信しました", "メール 終わり"}) {
        SpeakText(tv::cp::sj(text).c_str(), 4, 1);
        WaitWhileSpeaking(10);
    }
    return secondsSince(start);
}

void printRuns(const char* name, std::vector<double> runs)
{
    // Sorts the function's own copy, so the caller's order is kept. The vector must not be empty,
    // because front and back are read. With three runs the median is index 1; an even count would
    // take the upper of the two middle values.
    std::sort(runs.begin(), runs.end());
    std::printf("%-48s min %6.2f s  median %6.2f s  max %6.2f s (%zu runs)\n", name, runs.front(),
                runs[runs.size() / 2], runs.back(), runs.size());
}

void spokenWaits(const char* argv0)
{
    // Goes up from the directory of the binary: /x/bench/speech_bench leads to /x/product. The
    // environment is set before LoadSpeechApi is called and stays changed for the rest of the
    // process.
    const fs::path product = fs::absolute(fs::path(argv0)).parent_path().parent_path() / "product";
    ::setenv("TAVREL_PRODUCT_DIR", product.c_str(), 1);
    ::unsetenv("TAVREL_SPEECH_MODULE");
    // Bit 0 of the result is taken to mean that no module was loaded.
    if (LoadSpeechApi() & 1) {
        std::printf("spoken waits skipped: no speech module in %s\n", product.c_str());
        return;
    }
    constexpr int kRuns = 3;
    std::vector<double> hung, none;
    for (int run = 0; run < kRuns; ++run) {
        // A new server for each run, because the previous one has already used up the single text
        // it takes before hanging. Its socket path is put into the environment again each time.
        tv::test::HangingSpeechServer server(1);
        ::setenv("SPEECHD_ADDRESS", ("unix_socket:" + server.socketPath()).c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + server.socketPath()).c_str(), 1); // counts as a sound server
        SpeakText("ready", 4, 1);
        // Waits until "ready" has been taken, so that the timed texts all meet a server that
        // already hangs. Gives up after 200 x 50 ms, 10 seconds, and measures anyway.
        for (int i = 0; i < 200 && server.textsTaken() < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        hung.push_back(threeSpokenWaits());
        // Long enough for the module to try a connection again, so the next run reaches its own
        // new server. The pause after the last run does the same for the runs without a server.
        std::this_thread::sleep_for(std::chrono::milliseconds(10500)); // the module's retry interval
    }
    ::setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock", 1);
    for (int run = 0; run < kRuns; ++run)
        none.push_back(threeSpokenWaits());
    std::printf("\nthree results spoken and waited after\n");
    printRuns("no speech server", none);
    printRuns("a speech server that hangs after one text", hung);
    FreeSpeechApi();
}

} // namespace

int main(int argc, char** argv)
{
    // Goes first because it times the first use of the dictionary, which must not have been opened
    // by earlier speech.
    readingPass();
    spokenWaits(argv[0]);
    // Comes after spokenWaits, whose environment changes the child processes inherit unless their
    // command line overrides them.
    listWithServer(argv[0], argc > 1 ? std::atoi(argv[1]) : 5000);
    return 0;
}
