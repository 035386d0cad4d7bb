#include "editor/VelRegex.h"

#include "editor/SjisText.h"

#include <oniguruma.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace {

// Backtracking allowed from one start position. Patterns of the find, skip and colouring features
// run over single paragraphs, far below this.
constexpr unsigned long kRetryLimitInMatch = 1'000'000;
// The time after which a search gives up, and the bytes of start positions searched between two
// looks at the clock.
constexpr auto kSearchTime = std::chrono::seconds(1);
constexpr std::ptrdiff_t kStartsPerLook = 1024;

bool setUp()
{
    OnigEncoding encodings[] = {ONIG_ENCODING_SJIS};
    if (onig_initialize(encodings, 1) != ONIG_NORMAL)
        return false;
    onig_set_retry_limit_in_match(kRetryLimitInMatch);
    return true;
}

} // namespace

int BindRegexLibrary()
{
    static std::once_flag once;
    static bool usable = false;
    std::call_once(once, [] { usable = setUp(); });
    return usable ? 1 : 0;
}

CVelRegex::CVelRegex() = default;

CVelRegex::~CVelRegex()
{
    if (m_regex != nullptr)
        onig_free(m_regex);
    if (m_region != nullptr)
        onig_region_free(m_region, 1);
}

int CVelRegex::Compile(const char* pattern)
{
    if (pattern == nullptr || !BindRegexLibrary())
        return 0;
    if (m_regex != nullptr && m_pattern == pattern)
        return 1;
    const std::size_t length = std::strlen(pattern);
    if (length == 0)
        return 0;
    // Perl syntax: ^ and $ stand for the start and end of the searched text (one paragraph), "[[]"
    // and "{" outside a repeat are plain characters.
    const auto* p = reinterpret_cast<const OnigUChar*>(pattern);
    OnigRegex compiled = nullptr;
    OnigErrorInfo error;
    if (onig_new(&compiled, p, p + length, ONIG_OPTION_NONE, ONIG_ENCODING_SJIS, ONIG_SYNTAX_PERL, &error) !=
        ONIG_NORMAL)
        return 0;
    if (m_regex != nullptr)
        onig_free(m_regex);
    m_regex = compiled;
    m_pattern = pattern;
    return 1;
}

const char* CVelRegex::Match(const char* text, int* length, int start)
{
    if (text == nullptr || *text == '\0' || m_regex == nullptr)
        return nullptr;
    std::size_t size = std::strlen(text);
    if (start < 0 || static_cast<std::size_t>(start) > size)
        return nullptr;
    // The end mark after the last paragraph counts as the end of the text.
    if (text[size - 1] == kLineEndEof)
        --size;
    if (m_region == nullptr && (m_region = onig_region_new()) == nullptr)
        return nullptr;
    const auto* str = reinterpret_cast<const OnigUChar*>(text);
    const OnigUChar* end = str + size;
    const OnigUChar* at = str + std::min(static_cast<std::size_t>(start), size);
    // The start positions are searched a stretch at a time, so that a search that runs too long is
    // cut off between two stretches; the retry limit cuts off backtracking from one start. A search
    // that passes a limit ends with an error: no match.
    const auto deadline = std::chrono::steady_clock::now() + kSearchTime;
    for (;;) {
        const OnigUChar* stop = at;
        while (stop < end && stop - at < kStartsPerLook)
            stop += SjisCharLen(reinterpret_cast<const char*>(stop));
        stop = std::min(stop, end);
        const int r = onig_search(m_regex, str, end, at, stop, m_region, ONIG_OPTION_NONE);
        if (r >= 0)
            break;
        if (r != ONIG_MISMATCH || stop >= end || std::chrono::steady_clock::now() > deadline)
            return nullptr;
        at = stop;
    }
    // A lead byte that ends the text is a character of its own: a match never takes the byte after it.
    const int stop = std::min(m_region->end[0], static_cast<int>(size));
    *length = stop - m_region->beg[0];
    return text + m_region->beg[0];
}
