#pragma once
// Cutting code page 932 text to a byte length without splitting a double-byte character.

#include <cstddef>
#include <string>

// Cuts the NUL-terminated text in place at the last whole character that ends within maxBytes.
void TruncateSjisBuffer(char* text, size_t maxBytes);
// Cuts the string the same way when it is longer than maxBytes.
void TruncateSjisString(std::string& text, size_t maxBytes);
