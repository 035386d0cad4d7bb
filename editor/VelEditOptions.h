#pragma once
// The option block of one editor control, with its defaults.

#include "platform/os/WinTypes.h"

#include <array>
#include <string>
#include <vector>

namespace tv::edit {

inline constexpr int kColorPairs = 14;

enum ColorPair : int {
    PairText = 0,
    PairCaretLine = 1,
    PairQuoted = 2,
    PairSelection = 3,
    PairFound = 4,
    PairUrl = 5,
    PairMail = 6,
    PairParaEnd = 7,
    PairTab = 8,
    PairWideSpace = 9,
    PairReading = 10,
    PairRangeTip = 11,
    PairRuler = 12,
    PairLineNumbers = 13,
};

struct ImeColor {
    COLORREF background;
    COLORREF text;
    int underline;
};

struct QuickFindSlot {
    std::string text; // code page 932; empty = unused
    int method = 0;   // 0 text with folding, 1 exact text, 2 regular expression
};

struct SkipPattern {
    std::string name;
    std::string start;
    std::string end;
};

// Heading patterns of the reading commands (regular expressions, UTF-8 here; the reader converts
// them to code page 932): a chapter or numbered heading, a line led by a symbol, either.
inline constexpr const char* kHeadingPattern1 = "^[　 "
                                                "\\t\\(<\\[（〔［〈《「『【＜☆-▼]*((第[０-９0-9一二三四五六七八九十]+["
                                                "章節部])|([０-９0-9]+[．－\\.\\-][０-９0-9]*))";
inline constexpr const char* kHeadingPattern2 = "^[　 \\t]*[，-↓!-/:-@\\[-_{-~①-Ⅹ]";
inline constexpr const char* kHeadingPattern3 = "^[　 "
                                                "\\t\\(<\\[（〔［〈《「『【＜☆-▼]*((第[０-９0-9一二三四五六七八九十]+["
                                                "章節部])|([０-９0-9]+[．－\\.\\-][０-９0-9]*)|([，-↓!-/:-@\\[-_{-~]))";

// Quote characters hold at most this many bytes (the field's size less its terminator).
inline constexpr size_t kQuoteCharsMax = 127;

struct CVelEditOptions {
    int colouringMode = 0;
    std::array<int, 5> keywordIndexes{};
    int wrapWidth = 0;
    int tabWidth = 4;
    std::string fontFace = "FixedSys";
    int fontSize = 140;
    int fontBold = 0;
    std::array<COLORREF, kColorPairs> background{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0x800000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                                 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xE0FFE0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    std::array<COLORREF, kColorPairs> textColor{0, 0,        0x008000, 0xFFFFFF, 0, 0xFF0000, 0xFF0000,
                                                0, 0x808080, 0x808080, 0,        0, 0,        0};
    std::array<COLORREF, 5> keywordColors{};
    std::array<ImeColor, 4> imeColors{
        {{0xFFFFFF, 0xFF0000, 1}, {0xFFFF00, 0, 0}, {0xFFFFFF, 0xFF0000, 0}, {0xFF0000, 0xFFFFFF, 0}}};
    int closeImeAfterComposition = 0;
    int showParaEnd = 0;
    int showTab = 0;
    int showWideSpace = 0;
    int showEndMark = 0;
    int showRuler = 0;
    int showLineNumbers = 0;
    int vScrollBar = 1;
    int hScrollBar = 0;
    int countByParagraph = 0;
    int lineSpacing = 0;
    int leftMargin = 8;
    int topMargin = 8;
    std::string quoteChars = ">|＞〉》"; // set to code page 932 by the control
    int colourQuoted = 1;
    int quotedPitchChange = -4;
    int readPastQuotes = 1;
    int readThroughLineEnds = 1;
    int briefUrls = 0;
    int mailReadingOn = 1;
    int spaceEndsChunk = 1;
    int kinsoku = 0;
    std::string kinsokuHead;
    std::string kinsokuTail;
    int undoBudget = 64000;
    int barCaret = 0;
    int doubleStep = 1;
    int pageLines = 20;
    int halfPage = 0;
    int freeCaret = 0;
    int repeatUpDown = 0;
    int repeatLeftRight = 0;
    int spaceTone = 1;
    int blankTone = 1;
    int wrapTones = 0;
    int readLineFromHead = 0;
    int speakPassedOver = 1;
    int readAfterFind = 1;
    int positionAfterFind = 1;
    int stopLikeScreenReader = 0;
    int positionFormat = 0;
    int speakWholePhrase = 0;
    int reserved = 0;
    int shiftSelection = 0;
    int copyClearsSelection = 0;
    int enterMovesDown = 0;
    std::array<QuickFindSlot, 20> quickFind{};
};

// Records handed with the options (the host's layouts).
struct LayoutOption {
    int lineNumbers, ruler, paraEnd, tab, wideSpace, endMark, countByDisplayLine, lineSpacing, leftMargin, topMargin;
};
struct ReadingOption {
    int repeatUpDown, repeatLeftRight, wrapTones, spaceTone, blankTone, readLineFromHead, speakPassedOver,
        readAfterFind, positionAfterFind, stopLikeScreenReader, positionFormat;
};
struct MailReadOption {
    const char* quoteChars; // code page 932, at most 127 bytes are taken
    int colourQuoted, pitchChange, readPastQuotes, readThroughLineEnds, briefUrls;
};

} // namespace tv::edit
