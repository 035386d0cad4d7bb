/*
 * Compiles the pattern with Oniguruma as Shift_JIS in Perl syntax, then walks the text with
 * matches anchored at one byte offset at a time, collecting offsets and lengths in bytes.
 */
#include "tests/editor/OnigReference.h"

#include "editor/SjisText.h"

#include <oniguruma.h>

#include <algorithm>

Matches onigReferenceMatches(const std::string& pattern, const std::string& text)
{
    Matches out;
    OnigRegex reg = nullptr;
    OnigErrorInfo error;
    const auto* p = reinterpret_cast<const OnigUChar*>(pattern.c_str());
    if (onig_new(&reg, p, p + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_SJIS, ONIG_SYNTAX_PERL, &error) !=
        ONIG_NORMAL)
        return {{-1, -1}}; // differs from any result of a compiled pattern
    OnigRegion* region = onig_region_new();
    const auto* str = reinterpret_cast<const OnigUChar*>(text.c_str());
    const auto* end = str + text.size();
    // The end offset is tried too, since an empty match can sit there: "a*" on "b" gives {0, 0}
    // and {1, 0}.
    for (int at = 0; at <= static_cast<int>(text.size());) {
        if (onig_match(reg, str, end, str + at, region, ONIG_OPTION_NONE) >= 0) {
            out.emplace_back(at, region->end[0] - at);
            at += std::max(region->end[0] - at, 1);
            continue;
        }
        if (at == static_cast<int>(text.size()))
            break;
        at += SjisCharLen(text.c_str() + at);
    }
    onig_region_free(region, 1);
    onig_free(reg);
    return out;
}
