// Editor text model figures: load, wrap at 76 columns and save a generated Shift-JIS text of mixed
// Japanese and ASCII, then 10,000 edits and their undo. Each size runs in its own process so that
// the peak memory (ru_maxrss) belongs to that size alone.
//
//   editor_bench            1, 5 and 10 MB
//   editor_bench 25         one size in MB

#include "bench/BenchClock.h"
#include "editor/VelEditDoc.h"
#include "editor/VelRegex.h"
#include "editor/VelUndoMgr.h"
#include "platform/codepage/CodePage.h"
#include "bench/BenchText.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Lets the undo manager run without a window. Doc() gives it the document and PlaceCaret() records
// the position it asks for; painting, sound and scrolling do nothing. KeyDownPending() and
// Selecting() answer false, so the code that asks sees neither waiting keys nor a selection.
class BenchHost : public VelUndoHost {
public:
    // Only a reference is kept, so the document must outlive the host.
    explicit BenchHost(CVelEditDoc& doc) : doc_(doc) {}
    CVelEditDoc& Doc() override { return doc_; }
    void Beep() override {}
    void Speak(const std::string&) override {}
    bool KeyDownPending() override { return false; }
    void Notify(int) override {}
    bool Selecting() override { return false; }
    void EndSelection() override {}
    void SetRedraw(bool) override {}
    void PlaceCaret(const VelDisplayPos& pos, bool) override { caret = pos; }
    void RepaintFrom(const VelDisplayPos&, bool) override {}
    void UpdateCaretAndScroll() override {}
    void RederiveCaret() override {}
    VelDisplayPos caret;

private:
    CVelEditDoc& doc_;
};

// Runs the stages in a fixed order on one document: load, wrap, save, search, typed edits,
// scattered edits. Both edit stages undo their work before saving, because their result is
// compared with the size of the input file.
void runSize(int megabytes)
{
    const std::string head = tv::cp::sj("（、。，．・？！゛゜ヽヾゝゞ々ー）〕］｝〉》」』】!),.:;?]}｡｣､･ｰﾞﾟ）");
    const std::string tail = tv::cp::sj("（（〔［｛〈《「『【([{｢）");
    // The process id in the name gives each forked child a folder of its own.
    const auto dir = std::filesystem::temp_directory_path() / ("tv-editor-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "in.txt").string();
    const std::string out = (dir / "out.txt").string();
    {
        // The generated text lives only inside this block, so it is freed before the load. A shift
        // by 20 turns megabytes into bytes: 5 becomes 5,242,880.
        const std::string text = generateBenchText(static_cast<size_t>(megabytes) << 20);
        std::ofstream(in, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // A peak never falls again, so the final figure also includes what the generator needed. This
    // value is printed beside it for comparison.
    const long baseKb = peakKb();

    VelWrapSettings wrap;
    wrap.wrapWidth = 76;
    wrap.tabWidth = 8;
    CVelEditDoc doc(0, &wrap);
    doc.Create();
    int code = 0, style = 0, endMark = 0, bom = 0;
    auto t = Clock::now();
    if (doc.Load(in, code, &style, &endMark, &bom, 0, 0, nullptr) != 0) {
        std::fprintf(stderr, "load failed\n");
        std::exit(1);
    }
    const double loadMs = msSince(t);

    t = Clock::now();
    // The two character sets arrive after the load, so the whole text is wrapped again with them.
    // head and tail live until the function returns, which keeps the pointers passed here valid
    // for as long as doc exists.
    doc.Lines()->SetWrapParams(8, 1, head.c_str(), tail.c_str());
    doc.Lines()->RebuildAll();
    const double wrapMs = msSince(t);

    t = Clock::now();
    const int saved = doc.Save(out, 0, 0, 0, 0, nullptr, nullptr);
    const double saveMs = msSince(t);
    // A round trip counts as good when Save returned 0 and both files have the same size.
    const bool same = saved == 0 && std::filesystem::file_size(in) == std::filesystem::file_size(out);

    // A regular-expression search through every paragraph, counting the matches.
    BindRegexLibrary();
    CVelRegex regex;
    regex.Compile(tv::cp::sj("表示[^。]*ソフト|http://[a-z.]+/").c_str());
    long matches = 0;
    t = Clock::now();
    // Each paragraph is searched separately, so no match can run across a paragraph end.
    for (CVelParaNode* p = doc.Paras()->Head(); p != nullptr; p = p->next) {
        int length = 0;
        // The next search starts behind the match: one at offset 10 with length 6 continues at 16.
        // An empty match at 10 continues at 11, since adding its length of 0 would find it again
        // without end.
        for (const char* m = regex.Match(p->text.Text(), &length, 0); m != nullptr;
             m = regex.Match(p->text.Text(), &length, static_cast<int>(m - p->text.Text()) + (length > 0 ? length : 1)))
            ++matches;
    }
    const double regexMs = msSince(t);

    // 10,000 edits typed in the middle of the text: characters with a line end every 40, recorded
    // for undo, then all undone.
    BenchHost host(doc);
    CVelUndoMgr undo(&host, kUndoActionBlock, kUndoEntryBlock, 64000, 1);
    VelParaPos at{doc.Paras()->Count() / 2, 0};
    const std::string chars[] = {"a", tv::cp::sj("あ"), "\r\n", tv::cp::sj("表")};
    t = Clock::now();
    for (int i = 0; i < 10000; ++i) {
        // Every 40th turn inserts a line end, 250 in all; the others rotate by i % 3. Turns 0, 1
        // and 2 give あ, a and 表, and turn 39 gives the line end although 39 % 3 is 0, because that
        // test comes first.
        const std::string& s = chars[i % 40 == 39 ? 2 : i % 3 == 0 ? 1 : i % 3 == 1 ? 0 : 3];
        // The previous insert may have re-wrapped the lines, so the display position and line
        // record are worked out anew from the paragraph position on each turn.
        const VelDisplayPos dp = doc.DisplayPosOf(at);
        VelLineRecord rec;
        doc.LineRecordOf(dp, rec);
        VelEditResult r;
        doc.InsertAt(rec, dp.column, s.data(), static_cast<int>(s.size()), &r);
        auto action = undo.CreateAction(kUndoInsert, 0);
        const VelParaPos end = doc.ParaPosOf(r.end);
        // The range includes its last character, while r.end lies behind the inserted text; hence
        // the step back with LastCharBefore().
        static_cast<CVelUndoInsert*>(action.get())->SetRange(doc.ParaPosOf(r.start), doc.LastCharBefore(end));
        undo.AddAction(std::move(action), nullptr);
        // Continuing at the end of the insert makes the edits one run, as typing does.
        at = end;
    }
    const double editMs = msSince(t);
    t = Clock::now();
    int undone = 0;
    // undone counts successful Undo() calls, not characters. The loop also stops if Undo() fails
    // while CanUndo() is still true.
    while (undo.CanUndo() && undo.Undo())
        ++undone;
    const double undoMs = msSince(t);
    // Save() stands first in the condition, so the size read for the output file is that of the
    // text after the undo.
    const bool restored = doc.Save(out, 0, 0, 0, 0, nullptr, nullptr) == 0 &&
                          std::filesystem::file_size(in) == std::filesystem::file_size(out);

    // 10,000 single-character inserts at random places all over the text, then undone.
    std::mt19937 rng(76);
    t = Clock::now();
    for (int i = 0; i < 10000; ++i) {
        VelLineRecord rec;
        doc.GetLine(1 + static_cast<int>(rng() % static_cast<unsigned>(doc.Lines()->Count())), rec);
        VelEditResult r;
        doc.InsertAt(rec, 0, "x", 1, &r);
        auto action = undo.CreateAction(kUndoInsert, 0);
        const VelParaPos start = doc.ParaPosOf(r.start);
        // A single character was inserted, so the first and last positions of the range are the
        // same.
        static_cast<CVelUndoInsert*>(action.get())->SetRange(start, start);
        undo.AddAction(std::move(action), nullptr);
    }
    const double scatterMs = msSince(t);
    t = Clock::now();
    while (undo.CanUndo() && undo.Undo()) {}
    const double scatterUndoMs = msSince(t);
    const bool scatterRestored = doc.Save(out, 0, 0, 0, 0, nullptr, nullptr) == 0 &&
                                 std::filesystem::file_size(in) == std::filesystem::file_size(out);

    std::printf("%4d MB  %7d paras %7d lines | load %6.1f ms | wrap 76 kinsoku %6.1f ms | save %6.1f ms | "
                "regex %6.1f ms (%ld matches) | 10k typed %5.1f ms, undo %5d %5.1f ms | "
                "10k scattered %7.1f ms, undo %7.1f ms | peak %6ld KB (generator alone %ld KB) | %s\n",
                megabytes, doc.Paras()->Count(), doc.Lines()->Count(), loadMs, wrapMs, saveMs, regexMs, matches, editMs,
                undone, undoMs, scatterMs, scatterUndoMs, peakKb(), baseKb,
                same && restored && scatterRestored ? "round trips ok" : "ROUND TRIP FAILED");
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        runSize(std::atoi(argv[1]));
        return 0;
    }
    for (int mb : {1, 5, 10}) {
        // Output still in the buffer would be copied into the child by fork() and printed twice.
        std::fflush(stdout);
        const pid_t child = ::fork();
        if (child == 0) {
            runSize(mb);
            // _exit() does not flush stdio, so without this call the child's figures could be
            // lost.
            std::fflush(stdout);
            ::_exit(0);
        }
        // Waiting here runs the sizes one after another, so they do not compete for processor and
        // memory.
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    return 0;
}
