// Quoting figures: the body a reply or a forward hands to the compose window, quoted and re-wrapped
// at 72 bytes, for bodies of 1 MiB and 8 MiB (generated Shift-JIS lines of 10-140 bytes, some of them
// already quoted), and one 8 MiB body without line ends. Prints the time and MB/s of each; a linear
// quoting keeps MB/s level across the sizes.
//
//   quote_bench            1 MiB, 8 MiB
//   quote_bench 32         also another size in MiB

#include "bench/BenchClock.h"
#include "bench/BenchText.h"
#include "mllist/core/ComposeText.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Every fifth line of the text gets one or two quote marks, as a reply to a reply has them.
std::string quotedText(size_t bytes)
{
    const std::string text = generateBenchText(bytes);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t line = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        if (line % 5 == 0)
            out += line % 10 == 0 ? "> > " : "> ";
        out.append(text, start, end - start);
        start = end;
        ++line;
    }
    return out;
}

void figures(const char* label, const std::string& body)
{
    std::string out;
    const auto start = Clock::now();
    tv::quoteBody(out, body, 72);
    const double seconds = secondsSince(start);
    const double mb = double(body.size()) / (1024 * 1024);
    std::printf("%-28s %6.1f MiB  %8.1f ms  %7.1f MB/s  (%zu bytes out)\n", label, mb, seconds * 1000, mb / seconds,
                out.size());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<size_t> sizes{1, 8};
    if (argc > 1)
        sizes.push_back(size_t(std::max(1, std::atoi(argv[1]))));
    for (const size_t mib : sizes)
        figures(("quoted lines, " + std::to_string(mib) + " MiB").c_str(), quotedText(mib << 20));
    std::string oneLine = generateBenchText(8 << 20);
    for (char& c : oneLine)
        if (c == '\r' || c == '\n')
            c = ' ';
    figures("one line, 8 MiB", oneLine);
    return 0;
}
