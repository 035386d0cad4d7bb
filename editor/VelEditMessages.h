#pragma once
// The records that hosts hand to the editor control with its messages 1422-1525 (native layouts:
// pointers are pointer-sized) and the option records of WM_VELEDIT_SETOPTION that carry pointers.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tv::edit {

// Stands in for the framework's archive over a file: the file's path (UTF-8) and the direction.
struct VelArchive {
    std::string path;
    bool storing = false;
};

// lParam of the load and save messages (1425-1429).
struct VelArchiveBlock {
    int16_t codeType = 0; // in: the requested code type (100 automatic); out after loading: the found one
    int16_t lineEnd = 0;  // out after loading, in for saving
    int16_t endMark = 0;  // out after loading, in for saving
    int16_t bom = 0;      // out after loading, in for saving
    VelArchive* archive = nullptr;
    int32_t result = 0;    // 0, 100 wrong direction or read-only target, 101 read, 102 write, 200 memory
    int32_t line = 0;      // extended messages: caret line in (load) / out (save)
    int32_t column = 0;    // extended messages: caret column
    int32_t markCount = 0; // extended messages: marks in (load), capacity in and count out (save)
    int32_t* marks = nullptr;
};

// WM_VELEDIT_GETCURSOR and notification 112.
struct VelCursorStatus {
    int32_t line, column, lineCount, wrapWidth, character;
};

// WM_VELEDIT_GETDOCINFO.
struct VelDocInfo {
    int32_t format; // code type (low half), line-end style (high half)
    int32_t flags;  // end mark (low half), byte-order mark (high half)
    char path[260]; // UTF-8 path of the last load or save
    int32_t total;  // bytes as saved
    int32_t lines;  // display lines
    int32_t paragraphs;
    int32_t doubles; // double-byte characters other than the full-width space
    int32_t wideSpaces;
    int32_t spaces;
    int32_t tabs;
    int32_t singles; // other single bytes
};

// WM_VELEDIT_REPLACE / WM_VELEDIT_REPLACEPATTERN.
struct VelReplaceRequest {
    const char* find;
    const char* replacement;
    int32_t exact;      // text search only
    intptr_t hostValue; // handed back with every notification 115
};

// WM_VELEDIT_SEARCHTEXT.
struct VelSearchRequest {
    const char* text;
    int32_t method;      // 0 folded text, 1 exact text, 2 regular expression
    const char* match;   // out: into the paragraph's text
    int32_t matchLength; // out
    int32_t start;       // -1 from the caret, 0 from the start, 1 after the previous match
};

// WM_VELEDIT_GETMARKLIST.
struct VelMarkList {
    int32_t line, column;
    int32_t count; // in: capacity; out: stored
    int32_t* numbers;
};

// WM_VELEDIT_ENUMMARKS.
struct VelMarkEnum {
    int32_t line;
    const char* text;
    int32_t length;
};

// WM_VELEDIT_ENUMNEXT.
struct VelLineEnum {
    const char* text;
    int32_t length;
};

// Option 2030: twenty of these.
struct VelQuickFindEntry {
    const char* text;
    int32_t method;
};

// Option 2031: the skip-reading set (the host keeps it alive while it is set).
struct VelSkipEntry {
    const char* title;
    const char* start;
    const char* end; // null or empty: only the matching paragraph is skipped
};
struct VelSkipSet {
    int32_t count;
    const VelSkipEntry* entries;
};

// The host's print record (lParam of WM_VELEDIT_PRINTDLG and WM_VELEDIT_PRINTSETUP); no pointers,
// fixed offsets.
struct VelHostPrintRecord {
    char title[260];
    char printer[64];       // empty: the default printer
    int16_t dialogWords[3]; // -1: the dialog's default
    int16_t pad;
    char face[32];       // code page 932
    int32_t size;        // tenths of a point
    int32_t fontSetting; // 1 bold
    int32_t switches[5]; // see VelPrintSwitch
    int32_t margins[4];  // left, top, right, bottom in per mille of the page
};
static_assert(sizeof(VelHostPrintRecord) == 408);
static_assert(offsetof(VelHostPrintRecord, face) == 332);
static_assert(offsetof(VelHostPrintRecord, switches) == 372);

// The five print switches, in their order in the records.
enum VelPrintSwitch : int {
    kPrintTitleHeader = 0, // the title at the head of every page
    kPrintLineNumbers = 1, // paragraph numbers before each paragraph's first line
    kPrintDateHeader = 2,  // the date at the right of the header
    kPrintPageNumbers = 3, // "- n -" at the foot of every page
    kPrintWrap = 4,        // long lines wrap at the page width (else they are cut)
};

// Notifications (wParam of WM_VELEDIT_NOTIFY) beyond those of the control.
inline constexpr int kNotifyReplaceAsk = 115;
inline constexpr int kNotifyReplaceCount = 116;

// READERCTL codes.
inline constexpr int kReaderEnd = 1000;
inline constexpr int kReaderImeBack = 1001;
inline constexpr int kReaderImeAside = 1002;

// Answers to notification 115.
inline constexpr int kReplaceStop = 0;
inline constexpr int kReplaceThis = 10;
inline constexpr int kReplaceSkip = 20;
inline constexpr int kReplaceAll = 30;

} // namespace tv::edit
