#pragma once
// Cutting code page 932 text to a byte length without splitting a double-byte character.

#include <cstddef>
#include <string>

// Cuts the NUL-terminated text in place at the last whole character that ends within maxBytes.
void TruncateSjisBuffer(char* text, size_t maxBytes);
// Cuts the string the same way when it is longer than maxBytes.
void TruncateSjisString(std::string& text, size_t maxBytes);

// The text after the first openMark up to the first closeMark after it (closeMark 0: the open mark);
// empty when the text is empty, openMark is 0 or a mark is missing. Marks are single-byte characters
// found only at character starts.
std::string& ExtractBetween(std::string& out, const std::string& text, char openMark, char closeMark = 0);
