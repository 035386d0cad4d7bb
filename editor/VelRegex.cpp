#include "editor/VelRegex.h"

#include "editor/SjisText.h"

#include <oniguruma.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <time.h>

namespace {

// Backtracking allowed from one start position, and in one search of a short text. Patterns of the
// find, skip and colouring features run over single paragraphs, far below these.
constexpr unsigned long kRetryLimitInMatch = 1'000'000;
constexpr unsigned long kRetryLimitInShortSearch = 1'000'000;
// Texts up to this size are searched with the pattern alone: the retry limits bound such a search to
// well under a second, and the mark that looks at the clock costs a third of the speed.
constexpr int kShortText = 512;
// The time after which a search gives up, in milliseconds.
constexpr long long kSearchMs = 1000;

// The coarse monotonic clock in milliseconds: a few nanoseconds to read, a few milliseconds fine.
long long coarseMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Called by the engine at every start position it tries (the mark put before each pattern): ends
// the search once its time is up.
int checkDeadline(OnigCalloutArgs*, void* deadline)
{
    return coarseMs() > *static_cast<long long*>(deadline) ? ONIG_ABORT : ONIG_CALLOUT_SUCCESS;
}

OnigRegex compile(const std::string& pattern)
{
    const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
    OnigRegex compiled = nullptr;
    OnigErrorInfo error;
    if (onig_new(&compiled, p, p + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_SJIS, ONIG_SYNTAX_PERL, &error) !=
        ONIG_NORMAL)
        return nullptr;
    return compiled;
}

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
    if (m_timed != nullptr)
        onig_free(m_timed);
    if (m_region != nullptr)
        onig_region_free(m_region, 1);
    if (m_param != nullptr)
        onig_free_match_param(m_param);
    if (m_shortParam != nullptr)
        onig_free_match_param(m_shortParam);
}

int CVelRegex::Compile(const char* pattern)
{
    if (pattern == nullptr || !BindRegexLibrary())
        return 0;
    if (m_regex != nullptr && m_pattern == pattern)
        return 1;
    if (*pattern == '\0')
        return 0;
    // Perl syntax: ^ and $ stand for the start and end of the searched text (one paragraph), "[[]"
    // and "{" outside a repeat are plain characters. Longer texts are searched with the pattern
    // behind a mark that calls checkDeadline at each start position, so that a search that runs too
    // long is cut off (none when the pattern's end swallows the group's close, as an open \Q does:
    // the pattern alone and its retry limits then).
    OnigRegex compiled = compile(pattern);
    if (compiled == nullptr)
        return 0;
    if (m_regex != nullptr)
        onig_free(m_regex);
    if (m_timed != nullptr)
        onig_free(m_timed);
    m_regex = compiled;
    m_timed = compile(std::string("(?{})(?:") + pattern + ")");
    m_pattern = pattern;
    return 1;
}

const char* CVelRegex::Match(const char* text, int* length, int start)
{
    if (text == nullptr)
        return nullptr;
    return Match(text, static_cast<int>(std::strlen(text)), length, start);
}

const char* CVelRegex::Match(const char* text, int size, int* length, int start)
{
    if (text == nullptr || size <= 0 || m_regex == nullptr)
        return nullptr;
    if (start < 0 || start > size)
        return nullptr;
    // The end mark after the last paragraph counts as the end of the text.
    if (text[size - 1] == kLineEndEof)
        --size;
    if (m_region == nullptr && (m_region = onig_region_new()) == nullptr)
        return nullptr;
    if (m_param == nullptr) {
        if ((m_param = onig_new_match_param()) == nullptr || (m_shortParam = onig_new_match_param()) == nullptr)
            return nullptr;
        onig_initialize_match_param(m_param);
        onig_set_progress_callout_of_match_param(m_param, checkDeadline);
        onig_set_callout_user_data_of_match_param(m_param, &m_deadline);
        onig_initialize_match_param(m_shortParam);
        onig_set_retry_limit_in_search_of_match_param(m_shortParam, kRetryLimitInShortSearch);
    }
    // One search over every start position to the end of the text, so that a match runs as far as
    // it reaches; a search that passes a retry limit or its time ends with an error: no match.
    const bool timed = size > kShortText && m_timed != nullptr;
    m_deadline = coarseMs() + kSearchMs;
    const auto* str = reinterpret_cast<const OnigUChar*>(text);
    const OnigUChar* end = str + size;
    const OnigUChar* at = str + std::min(start, size);
    if (onig_search_with_param(timed ? m_timed : m_regex, str, end, at, end, m_region, ONIG_OPTION_NONE,
                               timed ? m_param : m_shortParam) < 0)
        return nullptr;
    // A lead byte that ends the text is a character of its own: a match never takes the byte after it.
    const int stop = std::min(m_region->end[0], size);
    *length = stop - m_region->beg[0];
    return text + m_region->beg[0];
}
