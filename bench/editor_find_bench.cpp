// Editor figures on the offscreen platform over a generated Shift-JIS text of mail lines: find of
// every match through the whole text and replace-all for a table of literals (exact and folded) and
// patterns (MB/s of the whole text, min/median/max of several runs); find-all and replace-all in one
// long line of 1, 4 and 50 MB; read-all chunking with the recording speech double (chunks per
// second), and printing 1 MB to a PDF file (pages per second).
//
//   editor_find_bench            the table on 10 and 50 MB
//   editor_find_bench 25         the table on another size in MB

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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dlfcn.h>

namespace {

using namespace tv::edit;
using namespace tv::ui;

// Answers every replace question with "replace all".
class ReplaceAllView : public CVelEditView {
public:
    // Other codes get 0. The view itself answers the question, so a replace request runs through
    // without anyone at the keyboard.
    intptr_t OnEditorNotify(int code, intptr_t) override { return code == kNotifyReplaceAsk ? kReplaceAll : 0; }
};

// Exact and Folded go through the same text search and differ only in its exact flag; Pattern uses
// the separate pattern calls.
enum class Method { Exact, Folded, Pattern };

// Every match from the start to the end: the number of matches.
long findAll(CVelEditor& ed, const std::string& needle, Method method)
{
    long found = 0;
    VelParaPos pos{1, 0}, s, e;
    bool skip = false;
    // skip is false only for the first search, so a match right at the start of the text is
    // counted.
    while (method == Method::Pattern ? ed.FindPattern(pos, needle, true, skip, &s, &e)
                                     : ed.FindText(pos, needle, true, skip, method == Method::Exact, &s, &e)) {
        ++found;
        // The search resumes at the start of the match just found, not behind it. The loop depends
        // on skip to keep that same match from being returned again.
        pos = s;
        skip = true;
    }
    return found;
}

// Replaces through the editor's window messages instead of calling the editor directly. The result
// of the message is what findFigures() prints as the number of replacements.
intptr_t replaceAll(ReplaceAllView& view, const std::string& needle, Method method)
{
    // The request has no field for a start position, so the caret is put at the start of the text
    // first.
    view.Editor()->MoveCaretTo({1, 0});
    const std::string with = "#";
    // The record only points to the two strings and is itself a local variable. That works because
    // SendMessage() returns after the request was handled.
    VelReplaceRequest req{needle.c_str(), with.c_str(), method == Method::Exact ? 1 : 0, 0};
    return SendMessage(&view, method == Method::Pattern ? WM_VELEDIT_REPLACEPATTERN : WM_VELEDIT_REPLACE, 0,
                       reinterpret_cast<LPARAM>(&req));
}

struct Spread {
    double min, median, max;
};

// Takes a copy, so the caller's order is kept. There must be at least one value. The median is the
// element at size / 2: the third of five runs, the second of three.
Spread spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// find of every match, `runs` times, and one replace-all, over the text.
void findFigures(ReplaceAllView& view, const std::string& text, const char* label, const std::string& needle,
                 Method method, int runs)
{
    CVelEditor& ed = *view.Editor();
    // The replace-all of the previous row changed the text, so each row loads it afresh, outside
    // the timed part.
    ed.SetText(text);
    const double mb = static_cast<double>(text.size()) / (1024 * 1024);
    long found = 0;
    std::vector<double> rates;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        // Each run overwrites the count, so the printed number of matches is that of the last run.
        found = findAll(ed, needle, method);
        rates.push_back(mb / secondsSince(t));
    }
    const Spread f = spread(rates);
    // Replacing is timed once only, since a second pass would meet a text that is already changed.
    const auto t = Clock::now();
    const intptr_t replaced = replaceAll(view, needle, method);
    const double replaceSeconds = secondsSince(t);
    std::printf("%-30s %9ld matches  find MB/s %7.1f %7.1f %7.1f  replace-all %9ld in %7.3f s (%6.1f MB/s)\n", label,
                found, f.min, f.median, f.max, static_cast<long>(replaced), replaceSeconds, mb / replaceSeconds);
    std::fflush(stdout);
}

// The bench text as one line: its line ends made spaces.
std::string oneLine(size_t bytes)
{
    // Each CR LF pair becomes one space, so the result is a byte shorter per line end: "ab\r\ncd"
    // goes from 6 bytes to 5. A lone CR or LF is kept. Going byte by byte is correct for
    // Shift-JIS, because neither value occurs as the second byte of a character.
    std::string text = generateBenchText(bytes);
    std::string line;
    // The line can only get shorter than the text, so this one allocation is enough.
    line.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            line += ' ';
            ++i;
        } else {
            line += text[i];
        }
    }
    return line;
}

// Needs TAVREL_SPEECH_MODULE to name a module that exports VXRecCount and VXRecClear. Without the
// variable a note is printed; if the module or a function cannot be found, the figure is left out.
void readingFigures(ReplaceAllView& view, const std::string& text)
{
    if (std::getenv("TAVREL_SPEECH_MODULE") == nullptr) {
        std::printf("read-all chunking           (no speech double: TAVREL_SPEECH_MODULE unset)\n");
        return;
    }
    // For a module that is already loaded, dlopen() returns the same instance, so its counter is
    // shared with the speech calls made elsewhere in the process.
    void* dbl = ::dlopen(std::getenv("TAVREL_SPEECH_MODULE"), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    auto count = dbl != nullptr ? reinterpret_cast<int (*)()>(::dlsym(dbl, "VXRecCount")) : nullptr;
    auto clear = dbl != nullptr ? reinterpret_cast<void (*)()>(::dlsym(dbl, "VXRecClear")) : nullptr;
    if (count == nullptr || clear == nullptr)
        return;
    CVelEditor& ed = *view.Editor();
    ed.SetText(text);
    ed.MoveCaretTo({1, 0});
    // Cleared after the text was set and the caret moved, so anything spoken by those steps is not
    // counted as a chunk.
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
    // The record starts zeroed, so fields not set below are 0.
    VelPrintJobRecord job{};
    std::strcpy(job.title, "bench");
    const std::string face = tv::cp::sj("ＭＳ ゴシック");
    std::strcpy(job.face, face.c_str());
    job.size = 105;
    job.tabWidth = 4;
    const int32_t switches[5] = {1, 0, 0, 1, 1};
    std::memcpy(job.switches, switches, sizeof switches);
    const tv::print::PageSize page = tv::print::pageSize("");
    // Margins are a share of the page. On an A4 page of 595 by 842 points, 67/1000 of the height
    // and 95/1000 of the width both come to about 56 points. The multiplication must come first,
    // since 67 / 1000 alone is 0 in whole numbers.
    job.margins[0] = page.height * 67 / 1000; // top, bottom, left, right in points
    job.margins[1] = page.height * 67 / 1000;
    job.margins[2] = page.width * 95 / 1000;
    job.margins[3] = page.width * 95 / 1000;
    job.copies = 1;
    const auto t = Clock::now();
    // The clock covers the whole job, layout included, but not setting the text, which is done
    // above.
    const int pages = PrintJob(job, &view);
    const double seconds = secondsSince(t);
    tv::print::setPdfOutput("");
    std::printf("print 1 MB to PDF          %8d pages in %7.3f s (%8.1f pages/s)\n", pages, seconds, pages / seconds);
    std::filesystem::remove(pdf);
}

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which is when Qt chooses its platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    LoadSpeechApi();
    ReplaceAllView view;
    view.resize(800, 600);
    view.show();
    // Speech stays off during the find and replace figures and is turned on again only for the
    // reading figure.
    view.Editor()->SetSpeech(0);
    const std::string kana = tv::cp::sj("[ァ-ヶー]+");
    // Needles are converted to Shift-JIS to match the text, while labels stay as written for the
    // console. The folded kana row searches with hiragana, although its label shows katakana.
    const struct {
        const char* label;
        std::string needle;
        Method method;
    } table[] = {
        {"literal \"mail\"", "mail", Method::Exact},
        {"literal kanji", tv::cp::sj("能力"), Method::Exact},
        {"folded literal \"MAIL\"", "MAIL", Method::Folded},
        {"folded literal \"メール\"", tv::cp::sj("めーる"), Method::Folded},
        {"pattern [0-9]+", "[0-9]+", Method::Pattern},
        {"pattern [ァ-ヶー]+", kana, Method::Pattern},
        {"pattern [^\\x00-\\x7f]{8}", "[^\\x00-\\x7f]{8}", Method::Pattern},
        {"pattern 表示[^。]*ソフト|http", tv::cp::sj("表示[^。]*ソフト|http://[a-z.]+/"), Method::Pattern},
    };
    // An argument replaces both default sizes, but only for this table; the long-line sizes below
    // are fixed.
    std::vector<size_t> sizes;
    if (argc > 1)
        sizes.push_back(static_cast<size_t>(std::atoi(argv[1])));
    else
        sizes = {10, 50};
    for (size_t mb : sizes) {
        std::printf("%zu MB of mail text (find of every match: 5 runs)\n", mb);
        const std::string text = generateBenchText(mb * 1024 * 1024);
        for (const auto& row : table)
            findFigures(view, text, row.label, row.needle, row.method, 5);
    }
    for (size_t mb : {1, 4, 50}) {
        std::printf("one line of %zu MB (find of every match: 3 runs)\n", mb);
        // The line is somewhat shorter than the size printed, because its line ends shrank. The
        // rates are still right, as findFigures() takes the real length.
        const std::string line = oneLine(mb * 1024 * 1024);
        findFigures(view, line, "literal \"mail\"", "mail", Method::Exact, 3);
        findFigures(view, line, "folded literal \"MAIL\"", "MAIL", Method::Folded, 3);
    }
    const std::string oneMb = generateBenchText(1024 * 1024);
    view.Editor()->SetSpeech(1);
    readingFigures(view, oneMb);
    printFigures(view, oneMb);
    FreeSpeechApi();
    return 0;
}
