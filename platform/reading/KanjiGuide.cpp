/*
 * Builds a table from kanji to one hiragana reading out of the dictionary file and answers lookups
 * from it. The first lookup makes guides read the file, convert each entry line to UTF-32 and let
 * guideOf choose the reading; later lookups only search the finished table. A file that cannot be
 * read leaves the table empty for the rest of the process, so lookups then give an empty string.
 */
#include "platform/reading/KanjiGuide.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/RegularFile.h"

#include <QString>

#include <mutex>
#include <string_view>
#include <unordered_map>

namespace tv::reading {

namespace {

// kanjidic (EUC-JP): one kanji per line, its codes, then its on readings in katakana and kun readings
// in hiragana ('.' before okurigana, '-' for a prefix or suffix form); name readings follow "T1"/"T2".
constexpr const char* kKanjidic = "/usr/share/edict/kanjidic";
constexpr std::uint64_t kMaxDictionaryBytes = 8 << 20;

bool isKatakanaWord(std::u32string_view s)
{
    for (const char32_t c : s)
        if (c < U'ァ' || c > U'ヺ')
            return false;
    return !s.empty();
}

// The marks '.' and '-' lie outside the range, so a token such as い.く fails and only kun readings
// that are whole words pass.
bool isHiraganaWord(std::u32string_view s)
{
    for (const char32_t c : s)
        if ((c < U'ぁ' || c > U'ゖ') && c != U'ー')
            return false;
    return !s.empty();
}

// Katakana sit 0x60 above their hiragana: ヤ U+30E4 becomes や U+3084. ヴ, ヵ and ヶ stay as they are.
std::u32string hiragana(std::u32string s)
{
    for (char32_t& c : s)
        if (c >= U'ァ' && c <= U'ヶ' && c != U'ヴ' && c != U'ヵ' && c != U'ヶ')
            c -= 0x60;
    return s;
}

// The guide reading of one dictionary line, as the header describes.
std::u32string guideOf(const std::u32string& line, char32_t& kanji)
{
    std::u32string first, on, wholeKun;
    bool lowGrade = false;
    size_t at = 0;
    const auto next = [&](std::u32string& token) {
        while (at < line.size() && line[at] == U' ')
            ++at;
        const size_t start = at;
        while (at < line.size() && line[at] != U' ')
            ++at;
        token = line.substr(start, at - start);
        return !token.empty();
    };
    if (!next(first) || first.size() != 1)
        return {};
    kanji = first[0];
    for (std::u32string token; next(token);) {
        if (token == U"T1" || token == U"T2")
            break; // name readings
        // The whole token is compared, so G10 does not count as G1.
        if (token == U"G1" || token == U"G2")
            lowGrade = true;
        else if (on.empty() && isKatakanaWord(token))
            on = token;
        else if (wholeKun.empty() && isHiraganaWord(token))
            wholeKun = token;
    }
    // With G2, コウ and い.く the kun token was refused, so the result is こう; with G1, サン and やま it is
    // やま.
    if (lowGrade && !wholeKun.empty())
        return wholeKun;
    // A kanji without an on reading falls back to its whole-word kun reading whatever its grade;
    // with neither, the result is empty and guides leaves the kanji out.
    return !on.empty() ? hiragana(on) : wholeKun;
}

const std::unordered_map<char32_t, std::string>& guides()
{
    static std::once_flag once;
    static std::unordered_map<char32_t, std::string> table;
    std::call_once(once, [] {
        std::string bytes;
        if (tv::os::readRegularFile(kKanjidic, kMaxDictionaryBytes, bytes) != tv::os::FileCheck::Ok)
            return;
        for (size_t start = 0; start < bytes.size();) {
            size_t end = bytes.find('\n', start);
            if (end == std::string::npos)
                end = bytes.size();
            const std::string_view line(bytes.data() + start, end - start);
            start = end + 1;
            if (line.empty() || line[0] == '#')
                continue;
            // UTF-32 makes a kanji one element, which the size test in guideOf depends on.
            const std::u32string text =
                QString::fromStdString(tv::cp::toUtf8(tv::cp::eucToCp932(line))).toStdU32String();
            char32_t kanji = 0;
            const std::u32string guide = guideOf(text, kanji);
            // emplace keeps the first entry when a kanji occurs twice.
            if (!guide.empty())
                table.emplace(kanji, QString::fromStdU32String(guide).toStdString());
        }
    });
    return table;
}

} // namespace

std::string kanjiGuideReading(char32_t kanji)
{
    const auto& table = guides();
    const auto found = table.find(kanji);
    return found == table.end() ? std::string() : found->second;
}

} // namespace tv::reading
