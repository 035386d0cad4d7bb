#pragma once
// How a lone kanji is said when it is spelt out (the character guide on cursor keys): by a reading a
// Japanese reader recognises it by, from the kanji dictionary Debian ships (kanjidic). A first- or
// second-grade kanji with a reading of its own as a word is said by it (山 やま, 月 つき); any other
// by its first on reading (承 しょう, 提 てい, 行 こう), never by a rare kun reading or one cut
// before its okurigana.

#include <string>

namespace tv::reading {

// The reading in hiragana (UTF-8); empty when the kanji dictionary is missing or lacks the kanji.
std::string kanjiGuideReading(char32_t kanji);

} // namespace tv::reading
