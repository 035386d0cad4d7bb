#include "editor/VelRegex.h"

#include "editor/SjisText.h"

#include <oniguruma.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

// Backtracking allowed from one start position. Patterns of the
// find, skip and colouring features run over single paragraphs, far below this.
constexpr unsigned long kRetryLimitInMatch = 1'000'000;
// The time after which a search gives up.
constexpr auto kSearchTime = std::chrono::seconds(1);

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
    const auto* str = reinterpret_cast<const OnigUChar*>(text);
    const OnigUChar* end = str + size;
    const OnigUChar* from = str + std::min(static_cast<std::size_t>(start), size);

    // The start positions are tried one at a time, each match running on to the end of the text, so
    // that a search that runs too long is cut off between two of them; the retry limit cuts off
    // backtracking from one start.
    const auto deadline = std::chrono::steady_clock::now() + kSearchTime;
    OnigRegion* region = onig_region_new();
    const char* found = nullptr;
    int r = ONIG_MISMATCH;
    for (const OnigUChar* at = from; r == ONIG_MISMATCH; at += SjisCharLen(reinterpret_cast<const char*>(at))) {
        r = onig_match(m_regex, str, end, at, region, ONIG_OPTION_NONE);
        if (at >= end || std::chrono::steady_clock::now() > deadline)
            break;
    }
    if (r >= 0) {
        found = text + region->beg[0];
        *length = region->end[0] - region->beg[0];
    }
    onig_region_free(region, 1);
    return found;
}
