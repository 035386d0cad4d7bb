// Editor widget figures for a generated 10 MB Shift-JIS text of mixed Japanese and ASCII, on the
// offscreen platform: loading and wrapping it, against `iconv -f CP932 -t UTF-8` over the same
// file; showing the first screen; typing one character at the start, middle and end (insert,
// re-wrap and repaint of the changed lines); Page Down through the whole text; peak memory.
//
//   editctl_bench            10 MB
//   editctl_bench 25         another size in MB

#include "bench/BenchClock.h"
#include "bench/BenchText.h"
#include "editor/VelEditView.h"

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// The best of three runs of iconv over the file, output discarded.
double iconvMs(const std::string& path)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"iconv", "-f", "CP932", "-t", "UTF-8", path.c_str(), nullptr};
        pid_t pid = 0;
        const auto t = Clock::now();
        if (posix_spawnp(&pid, "iconv", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0)
            return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        best = std::min(best, msSince(t));
        posix_spawn_file_actions_destroy(&actions);
    }
    return best;
}

void processAll()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 10;
    const auto dir = std::filesystem::temp_directory_path() / ("tv-editctl-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "text.txt").string();
    {
        const std::string text = generateBenchText(static_cast<size_t>(megabytes) << 20);
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    const double iconv = iconvMs(path);

    CVelEditView view;
    view.resize(800, 600);
    view.show();
    view.setFocus();
    processAll();
    CVelEditCtrl& ctrl = view.Ctrl();
    ctrl.SetSpeech(0);
    // as the mail viewer sends it: wrap at the window width, tab width 1, Japanese line breaking
    const std::string head = tv::cp::sj("（、。，．・？！゛゜ヽヾゝゞ々ー）〕］｝〉》」』】!),.:;?]}｡｣､･ｰﾞﾟ）");
    const std::string tail = tv::cp::sj("（（〔［｛〈《「『【([{｢）");
    ctrl.SetWrap(0, 1, 1, head.c_str(), tail.c_str());

    // load and wrap, best of three; then the first screen
    double load = 1e9;
    for (int i = 0; i < 3; ++i) {
        const auto t = Clock::now();
        ctrl.LoadFile(path, 0);
        load = std::min(load, msSince(t));
    }
    auto t = Clock::now();
    view.viewport()->repaint();
    const double firstScreen = msSince(t);

    // one typed character at the start, middle and end
    const int paras = ctrl.Doc().Paras()->Count();
    const VelParaPos places[] = {{1, 0}, {paras / 2, 3}, {paras, 0}};
    const char* names[] = {"start", "middle", "end"};
    double typed[3] = {};
    for (int i = 0; i < 3; ++i) {
        ctrl.MoveCaretTo(places[i]);
        ctrl.ExecuteCommand(tv::edit::VECMD_LEFT); // brings the caret into view
        processAll();
        double best = 1e9;
        for (int k = 0; k < 5; ++k) {
            t = Clock::now();
            QTest::keyClick(view.windowHandle(), Qt::Key_X);
            processAll();
            best = std::min(best, msSince(t));
        }
        typed[i] = best;
    }

    // Page Down through the whole text
    ctrl.ExecuteCommand(tv::edit::VECMD_TEXTTOP);
    processAll();
    int pages = 0;
    double slowest = 0;
    const auto all = Clock::now();
    while (ctrl.Caret().Line() < ctrl.Doc().Lines()->Count()) {
        t = Clock::now();
        QTest::keyClick(view.windowHandle(), Qt::Key_PageDown);
        processAll();
        slowest = std::max(slowest, msSince(t));
        ++pages;
    }
    const double pageAll = msSince(all);

    std::printf("%d MB, %d paragraphs, %d display lines at %d columns\n", megabytes, paras, ctrl.Doc().Lines()->Count(),
                ctrl.Doc().Lines()->WrapWidth());
    std::printf("load and wrap        %8.1f ms   iconv -f CP932 -t UTF-8 %8.1f ms   ratio %.2f\n", load, iconv,
                iconv > 0 ? load / iconv : 0.0);
    std::printf("first screen         %8.1f ms\n", firstScreen);
    for (int i = 0; i < 3; ++i)
        std::printf("type one char, %-6s %7.2f ms\n", names[i], typed[i]);
    std::printf("Page Down x %-6d    %8.1f ms total, %.2f ms per key, slowest %.2f ms\n", pages, pageAll,
                pages > 0 ? pageAll / pages : 0.0, slowest);
    std::printf("peak memory          %8ld KB\n", peakKb());
    std::filesystem::remove_all(dir);
    return 0;
}
