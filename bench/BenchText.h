#pragma once
// A generated Shift-JIS text for the editor benchmarks: lines of 10-140 bytes mixing kana, kanji
// (with 0x5C trail bytes), half-width kana, ASCII words and tabs; CR LF line ends; now and then an
// empty line.

#include "platform/codepage/CodePage.h"

#include <random>
#include <string>
#include <vector>

inline std::string generateBenchText(size_t bytes)
{
    const std::vector<std::string> words = {
        tv::cp::sj("表示"),
        tv::cp::sj("ソフト"),
        tv::cp::sj("日本語の文章"),
        tv::cp::sj("です。"),
        tv::cp::sj("「引用」"),
        tv::cp::sj("ｶﾀｶﾅ"),
        tv::cp::sj("、"),
        tv::cp::sj("メール"),
        "mail",
        "Subject:",
        "http://example.jp/",
        "12345",
        "\t",
        " ",
        tv::cp::sj("　"),
        tv::cp::sj("能力"),
    };
    std::mt19937 rng(932);
    std::string text;
    text.reserve(bytes + 256);
    while (text.size() < bytes) {
        const size_t lineLength = 10 + rng() % 130;
        if (rng() % 20 == 0) {
            text += "\r\n";
            continue;
        }
        const size_t start = text.size();
        while (text.size() - start < lineLength)
            text += words[rng() % words.size()];
        text += "\r\n";
    }
    return text;
}
