#pragma once
// Code page 932 text helpers of the engine: the safe cut lives in the code page layer.

#include "platform/codepage/SjisCut.h"

#include <string>

// The text after the first openMark up to the first closeMark after it (closeMark 0: the open mark);
// empty when the text is empty, openMark is 0 or a mark is missing. Marks are single-byte characters
// found only at character starts.
std::string& ExtractBetween(std::string& out, const std::string& text, char openMark, char closeMark = 0);
