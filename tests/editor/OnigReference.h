#pragma once
// The pattern engine called directly, for comparison with the editor's pattern search. Kept apart:
// its header clashes with the system's regex.h that the test framework includes.

#include <string>
#include <utility>
#include <vector>

// {offset, length} of each match.
using Matches = std::vector<std::pair<int, int>>;

// Every match of a code page 932 pattern in a text: a match is tried at every character start of the
// whole text and the first that matches taken; the next is sought after it (one character on after
// an empty one).
Matches onigReferenceMatches(const std::string& pattern, const std::string& text);
