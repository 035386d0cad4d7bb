#pragma once
// The system's message templates: texts with "%s" and "%d" markers filled with values.

#include <initializer_list>
#include <string>
#include <string_view>

namespace tv::cp {

// The pattern with its "%s" and "%d" markers replaced, left to right, by the values in order (numbers
// given as their text). An inserted value is never scanned again, so a value holding "%s" stays as it
// is; markers beyond the values stay, values beyond the markers are left out. Works on code page 932
// and UTF-8 alike: '%' is never a trail byte.
std::string fillTemplate(std::string_view pattern, std::initializer_list<std::string_view> values);

} // namespace tv::cp
