#pragma once
// Regular expressions over Shift-JIS text. One CVelRegex holds one compiled pattern; matches start
// and end on character boundaries only. The pattern engine is set up once per process and stays.
//
// Pattern syntax: . * + ? [] [^] [a-z] ^ $ | () \ as usual; ranges in brackets compare Shift-JIS
// codes ([☆-▼], [①-Ⅹ]); ^ and $ match at the start and end of the paragraph (a text ending in
// LF or in the end mark 0x1A counts as ending before it). A search that needs too much backtracking
// ends without a match instead of running on.

#include <string>

typedef struct re_pattern_buffer OnigRegexType;
typedef struct re_registers OnigRegion;
typedef struct OnigMatchParamStruct OnigMatchParam;

// Sets up the pattern engine (once per process); returns 1 when it is usable.
int BindRegexLibrary();

class CVelRegex {
public:
    CVelRegex();
    ~CVelRegex();
    CVelRegex(const CVelRegex&) = delete;
    CVelRegex& operator=(const CVelRegex&) = delete;

    // Compiles a NUL-terminated pattern; 1 on success. Recompiling the pattern compiled last costs
    // nothing. An empty or bad pattern gives 0 and keeps the previous pattern.
    int Compile(const char* pattern);

    // The first match at or after byte offset `start` of the NUL-terminated text: a pointer into the
    // text and its length in `length`; null when there is none, the text is empty or nothing was
    // compiled.
    const char* Match(const char* text, int* length, int start);
    // The same over a text of `size` bytes that is NUL-terminated there.
    const char* Match(const char* text, int size, int* length, int start);

private:
    std::string m_pattern;
    OnigRegexType* m_regex = nullptr;       // the pattern alone
    OnigRegexType* m_timed = nullptr;       // behind the clock mark
    OnigRegion* m_region = nullptr;         // the last match, kept between searches
    OnigMatchParam* m_param = nullptr;      // the time limit of a timed search
    OnigMatchParam* m_shortParam = nullptr; // the retry limit of a short text's search
    long long m_deadline = 0;               // of the running search, on the coarse clock in milliseconds
};
