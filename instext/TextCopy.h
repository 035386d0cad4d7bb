#pragma once
// Code page 932 text into callers' fixed byte buffers.

#include <string>
#include <string_view>

namespace tv::inst {

// Copies text into buffer (size bytes with the NUL), never ending in half a double-byte character; returns the bytes written without
// the NUL. size below 1 writes nothing and returns 0.
int copyText(std::string_view text, char* buffer, int size);

} // namespace tv::inst
