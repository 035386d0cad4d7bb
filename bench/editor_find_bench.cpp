// Editor figures on the offscreen platform over a generated Shift-JIS text: find through the whole
// text and replace-all (literal and pattern; matches and replacements per second), read-all
// chunking with the recording speech double (chunks per second), and printing 1 MB to a PDF file
// (pages per second).
//
//   editor_find_bench            10 MB for find and replace
//   editor_find_bench 25         another size in MB

#include "bench/BenchClock.h"
#include "bench/BenchText.h"
#include "editor/VelEditMessages.h"
#include "editor/VelEditPrint.h"
#include "editor/VelEditView.h"
#include "editor/VelEditor.h"
#include "platform/print/Print.h"
#include "platform/ui/Message.h"
#include "shared/SpeechApi.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <dlfcn.h>

namespace {

using namespace tv::edit;
using namespace tv::ui;

// Answers every replace question with "replace all".
class ReplaceAllView : public CVelEditView {
public:
    intptr_t OnEditorNotify(int code, intptr_t) override { return code == kNotifyReplaceAsk ? kReplaceAll : 0; }
};

void findFigures(ReplaceAllView& view, const std::string& text, const char* label, const std::string& needle,
                 bool pattern)
{
    CVelEditor& ed = *view.Editor();
    ed.SetText(text);
    const double mb = static_cast<double>(text.size()) / (1024 * 1024);
    // find: every match from the start to the end
    auto t = Clock::now();
    long found = 0;
    VelParaPos pos{1, 0}, s, e;
    bool skip = false;
    while (pattern ? ed.FindPattern(pos, needle, true, skip, &s, &e)
                   : ed.FindText(pos, needle, true, skip, true, &s, &e)) {
        ++found;
        pos = s;
        skip = true;
    }
    const double findSeconds = secondsSince(t);
    // replace all from the start
    ed.MoveCaretTo({1, 0});
    const std::string with = "#";
    VelReplaceRequest req{needle.c_str(), with.c_str(), 1, 0};
    t = Clock::now();
    const intptr_t replaced =
        SendMessage(&view, pattern ? WM_VELEDIT_REPLACEPATTERN : WM_VELEDIT_REPLACE, 0, reinterpret_cast<LPARAM>(&req));
    const double replaceSeconds = secondsSince(t);
    std::printf(
        "%-26s %8ld matches  find %7.3f s (%8.0f matches/s, %6.1f MB/s)  replace-all %ld in %7.3f s (%8.0f/s)\n", label,
        found, findSeconds, found / findSeconds, mb / findSeconds, static_cast<long>(replaced), replaceSeconds,
        static_cast<double>(replaced) / replaceSeconds);
}

void readingFigures(ReplaceAllView& view, const std::string& text)
{
    if (std::getenv("TAVREL_SPEECH_MODULE") == nullptr) {
        std::printf("read-all chunking           (no speech double: TAVREL_SPEECH_MODULE unset)\n");
        return;
    }
    void* dbl = ::dlopen(std::getenv("TAVREL_SPEECH_MODULE"), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    auto count = dbl != nullptr ? reinterpret_cast<int (*)()>(::dlsym(dbl, "VXRecCount")) : nullptr;
    auto clear = dbl != nullptr ? reinterpret_cast<void (*)()>(::dlsym(dbl, "VXRecClear")) : nullptr;
    if (count == nullptr || clear == nullptr)
        return;
    CVelEditor& ed = *view.Editor();
    ed.SetText(text);
    ed.MoveCaretTo({1, 0});
    clear();
    const auto t = Clock::now();
    SendMessage(&view, WM_VELEDIT_READALL);
    const double seconds = secondsSince(t);
    const int chunks = count();
    std::printf("read-all chunking          %8d chunks of %.1f MB in %7.3f s (%8.0f chunks/s)\n", chunks,
                static_cast<double>(text.size()) / (1024 * 1024), seconds, chunks / seconds);
}

void printFigures(ReplaceAllView& view, const std::string& text)
{
    const auto pdf = std::filesystem::temp_directory_path() / "tavrel-print-bench.pdf";
    tv::print::setPdfOutput(pdf.string());
    view.Editor()->SetText(text);
    VelPrintJobRecord job{};
    std::strcpy(job.title, "bench");
    const std::string face = tv::cp::sj("ＭＳ ゴシック");
    std::strcpy(job.face, face.c_str());
    job.size = 105;
    job.tabWidth = 4;
    const int32_t switches[5] = {1, 0, 0, 1, 1};
    std::memcpy(job.switches, switches, sizeof switches);
    const tv::print::PageSize page = tv::print::pageSize("");
    job.margins[0] = page.height * 67 / 1000; // top, bottom, left, right in points
    job.margins[1] = page.height * 67 / 1000;
    job.margins[2] = page.width * 95 / 1000;
    job.margins[3] = page.width * 95 / 1000;
    job.copies = 1;
    const auto t = Clock::now();
    const int pages = PrintJob(job, &view);
    const double seconds = secondsSince(t);
    tv::print::setPdfOutput("");
    std::printf("print 1 MB to PDF          %8d pages in %7.3f s (%8.1f pages/s)\n", pages, seconds, pages / seconds);
    std::filesystem::remove(pdf);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const size_t mb = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 10;
    LoadSpeechApi();
    ReplaceAllView view;
    view.resize(800, 600);
    view.show();
    view.Editor()->SetSpeech(0);
    const std::string text = generateBenchText(mb * 1024 * 1024);
    findFigures(view, text, "literal \"mail\"", "mail", false);
    findFigures(view, text, "pattern \"[0-9]+\"", "[0-9]+", true);
    findFigures(view, text, "literal kanji", tv::cp::sj("能力"), false);
    const std::string oneMb = generateBenchText(1024 * 1024);
    view.Editor()->SetSpeech(1);
    readingFigures(view, oneMb);
    printFigures(view, oneMb);
    FreeSpeechApi();
    return 0;
}
