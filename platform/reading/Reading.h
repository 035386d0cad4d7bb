#pragma once
// Readings of Japanese text from MeCab with the IPA dictionary (Debian mecab-ipadic-utf8), for the
// IME bridge and the speech module.
//
// MeCab reads words in their context ("今日は" is きょうは, "行った" いった) and knows the common
// family and given names. A word the dictionary does not know keeps its written form. One analyser
// serves the process; calls are serialised because an analyser must not parse two texts at once.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tv::reading {

// The longest text that gets a reading, in UTF-16 units without the NUL.
inline constexpr int kMaxReadingChars = 500;

// True when the dictionary can be opened (opens it once for the process).
bool readingAvailable();

// One word of a parsed text (UTF-8): the blanks before it, the word as written, its reading in
// katakana (empty when the dictionary has none) and whether it is one of the product's own words (the
// user dictionary "reading/tavrel.dic" of the product folder: fixed texts Tavrel speaks and its name,
// read as a Japanese reader says them).
struct Word {
    std::string_view blank;
    std::string_view surface;
    std::string_view reading;
    bool productWord = false;
};

// Parses a UTF-8 text and hands each word to onWord in order (the views live for the call only).
// False when the dictionary cannot be opened or the analyser fails; nothing is handed over then.
bool forEachWord(std::string_view utf8, const std::function<void(const Word&)>& onWord);

// The reading of a code page 932 text as code page 932 katakana (the analyser's form); nullopt when
// the dictionary cannot be opened, the text is longer than kMaxReadingChars or the analyser fails.
std::optional<std::string> katakanaReading(std::string_view cp932);

} // namespace tv::reading
