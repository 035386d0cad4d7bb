#include "platform/speech/SpeechReading.h"

#include "platform/reading/KanjiGuide.h"
#include "platform/reading/Reading.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "platform/profile/Profile.h"

#include <QString>

#include <algorithm>

namespace tv::speech {
namespace {

// The longest piece handed to the analyser at once; a longer text is cut between words.
constexpr size_t kPieceBytes = 4096;

// Pause marks of the module: the characters code page 932 gives for the bytes 0xFE and 0xFF.
constexpr char32_t kPauseMark = 0xF8F2;
constexpr char32_t kTextEndMark = 0xF8F3;

// Decodes the UTF-8 character at `at` (a malformed byte counts as one character of its own).
char32_t decodeAt(std::string_view s, size_t at, size_t& length)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(at);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    if (at + n > s.size())
        n = 1;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t i = 1; i < n; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            length = 1;
            return b;
        }
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    length = n;
    return c;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Circled and parenthesised numbers and letters, Roman numerals, ㈱, ㍉, №, ℡ and their kin: the
// synthesizer has no name for them; their compatibility form (1, (株), ミリ, No) it can say.
bool isCompatibilitySymbol(char32_t c)
{
    return (c >= 0x2460 && c <= 0x24FF) || (c >= 0x2160 && c <= 0x217F) || (c >= 0x3200 && c <= 0x33FF) ||
           c == 0x2116 || c == 0x2121;
}

bool needsPass(char32_t c) { return isKanji(c) || isCompatibilitySymbol(c); }

bool holdsKanji(std::string_view s)
{
    for (size_t at = 0, n = 0; at < s.size(); at += n) {
        if (isKanji(decodeAt(s, at, n)))
            return true;
    }
    return false;
}

bool endsWithDigit(std::string_view s)
{
    if (!s.empty() && s.back() >= '0' && s.back() <= '9')
        return true;
    // Full-width digits: U+FF10-U+FF19 (EF BC 90-99).
    return s.size() >= 3 && s.substr(s.size() - 3, 2) == "\xEF\xBC" && static_cast<unsigned char>(s.back()) >= 0x90 &&
           static_cast<unsigned char>(s.back()) <= 0x99;
}

// The katakana of a reading as hiragana (ヴ, ヵ, ヶ and the long vowel mark stay).
void appendHiragana(std::string& out, std::string_view katakana)
{
    for (size_t at = 0, n = 0; at < katakana.size(); at += n) {
        char32_t c = decodeAt(katakana, at, n);
        if (c >= 0x30A1 && c <= 0x30F3)
            c -= 0x60;
        appendUtf8(out, c);
    }
}

// True when the text holds the product's name in Latin letters, which the product's words read.
bool holdsProductName(std::string_view text)
{
    constexpr std::string_view name = "tavrel";
    if (text.size() < name.size())
        return false;
    for (size_t at = 0; at + name.size() <= text.size(); ++at) {
        size_t i = 0;
        while (i < name.size() && (text[at + i] | 0x20) == name[i])
            ++i;
        if (i == name.size())
            return true;
    }
    return false;
}

// One piece without pause marks: symbols in their compatibility form, then the analyser's words.
void convertPiece(std::string_view piece, std::string& out)
{
    std::string text;
    text.reserve(piece.size());
    bool kanji = false;
    for (size_t at = 0, n = 0; at < piece.size(); at += n) {
        const char32_t c = decodeAt(piece, at, n);
        if (isCompatibilitySymbol(c)) {
            const char32_t one[] = {c};
            text += QString::fromUcs4(one, 1).normalized(QString::NormalizationForm_KC).toStdString();
            kanji = kanji || holdsKanji(text); // ㈱ gives (株)
        } else {
            text.append(piece.substr(at, n));
            kanji = kanji || isKanji(c);
        }
    }
    if (!kanji && !holdsProductName(text)) {
        out += text;
        return;
    }
    std::string converted;
    converted.reserve(text.size() + text.size() / 2);
    const bool parsed = tv::reading::forEachWord(text, [&](const tv::reading::Word& w) {
        converted.append(w.blank);
        // The dictionary reads 月 after a number as the moon.
        if (w.blank.empty() && w.surface == "月" && endsWithDigit(converted))
            converted.append("がつ");
        else if (!w.reading.empty() && (w.productWord || holdsKanji(w.surface)))
            appendHiragana(converted, w.reading);
        else
            converted.append(w.surface);
    });
    out += parsed ? converted : text;
}

// Where a piece of at most kPieceBytes ends: after the last line break or sentence mark before the
// limit, else before the last character that is no kanji, else at a character boundary.
size_t pieceEnd(std::string_view s, size_t from)
{
    const size_t limit = from + kPieceBytes;
    if (limit >= s.size())
        return s.size();
    size_t breakAt = 0, plainAt = 0, last = from;
    for (size_t at = from, n = 0; at < limit; at += n) {
        const char32_t c = decodeAt(s, at, n);
        if (at + n > limit)
            break;
        last = at + n;
        if (c == '\n' || c == 0x3002 /* 。 */ || c == 0x3001 /* 、 */ || c == ' ' || c == 0x3000)
            breakAt = at + n;
        else if (!isKanji(c))
            plainAt = at;
    }
    if (breakAt > from)
        return breakAt;
    if (plainAt > from)
        return plainAt;
    return last > from ? last : s.size();
}

void convertRun(std::string_view run, std::string& out)
{
    for (size_t from = 0; from < run.size();) {
        const size_t end = pieceEnd(run, from);
        convertPiece(run.substr(from, end - from), out);
        from = end;
    }
}

} // namespace

bool isKanji(char32_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF) || c == 0x3005 || c == 0x3006 || c == 0x3007;
}

std::string sayableText(std::string_view utf8)
{
    bool any = false;
    for (size_t at = 0, n = 0; at < utf8.size() && !any; at += n)
        any = needsPass(decodeAt(utf8, at, n));
    if (!any && !holdsProductName(utf8))
        return std::string(utf8);

    std::string out;
    out.reserve(utf8.size() + utf8.size() / 2);
    size_t runStart = 0;
    for (size_t at = 0, n = 0; at < utf8.size(); at += n) {
        const char32_t c = decodeAt(utf8, at, n);
        if (c == kPauseMark || c == kTextEndMark) {
            convertRun(utf8.substr(runStart, at - runStart), out);
            out.append(utf8.substr(at, n));
            runStart = at + n;
        }
    }
    convertRun(utf8.substr(runStart), out);
    return out;
}

std::string sayableCharacter(std::string_view utf8)
{
    const std::u32string one = QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toStdU32String();
    if (one.size() != 1 || !isKanji(one[0]))
        return std::string(utf8);
    std::string guide = tv::reading::kanjiGuideReading(one[0]);
    return guide.empty() ? sayableText(utf8) : guide;
}

ReadingPass readingPassSetting()
{
    const std::filesystem::path data = tv::os::dataDir();
    if (data.empty())
        return ReadingPass::Automatic;
    const std::string file = tv::os::fromFsPath(data / "PmxCont.ini");
    char value[16] = {};
    tv::profile::GetPrivateProfileString("Speech", "KanjiReadings", "", value, sizeof value, file.c_str());
    const std::string_view v = value;
    if (v == "1" || v == "on")
        return ReadingPass::On;
    if (v == "0" || v == "off")
        return ReadingPass::Off;
    return ReadingPass::Automatic;
}

bool readingPassWanted(ReadingPass setting, std::string_view outputModule,
                       const std::function<std::vector<std::string>()>& voiceLanguages)
{
    if (setting != ReadingPass::Automatic)
        return setting == ReadingPass::On;
    if (outputModule.find("espeak") != std::string_view::npos)
        return true;
    const std::vector<std::string> languages = voiceLanguages();
    return std::none_of(languages.begin(), languages.end(),
                        [](const std::string& l) { return l == "ja" || l.starts_with("ja-") || l.starts_with("ja_"); });
}

} // namespace tv::speech
