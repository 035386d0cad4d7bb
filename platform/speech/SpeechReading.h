#pragma once
// The reading pass of the speech module: text as the synthesizer can say it. A synthesizer without a
// Japanese dictionary (espeak-ng reads every kanji as "Chinese letter") gets words written with kanji
// as their readings from MeCab, in context (今日は → きょうは, 行った → いった). Kana, digits, Latin
// letters and punctuation pass unchanged; a word the dictionary does not know keeps its characters;
// the module's pause marks (U+F8F2, U+F8F3) stay where they are and no word spans one.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::speech {

// The reading pass over a UTF-8 text; the text itself when it holds nothing to convert or the
// dictionary cannot be opened.
std::string sayableText(std::string_view utf8);

// A lone kanji spelt out by the character guide: by the reading it is recognised by (kanjidic), else
// through the reading pass; the text itself when it is no lone kanji.
std::string sayableCharacter(std::string_view utf8);

// True for a character written with kanji: the CJK ideographs and 々, 〆, 〇.
bool isKanji(char32_t c);

// Whether the reading pass runs, as the settings file asks (KanjiReadings in section Speech of
// PmxCont.ini in the data folder: "on" or 1, "off" or 0, anything else or nothing: automatic).
enum class ReadingPass { Automatic, On, Off };

ReadingPass readingPassSetting();

// The automatic choice from what speech-dispatcher says: the output module it uses for Japanese and
// the languages of that module's voices (asked only when the module's name does not decide). On for
// espeak and espeak-ng (they read no kanji) and for a module without a Japanese voice; off for a
// synthesizer with a Japanese voice of its own.
bool readingPassWanted(ReadingPass setting, std::string_view outputModule,
                       const std::function<std::vector<std::string>()>& voiceLanguages);

} // namespace tv::speech
