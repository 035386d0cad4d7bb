#pragma once
// The compose window's spoken summaries (code page 932 texts).

#include "mlwrite/core/ComposeFields.h"

#include <string>

namespace tv {

// The header: "宛先 … CC … BCC … 題名 … " (rows without addresses left out; with namesOnly each
// address item is said by its name, or its address when it has none); "宛先や題名には 何も入力され
// ていません" when neither an address nor a subject is there.
std::string headerSummary(const ComposeFields& fields, bool namesOnly);

// The compose mode ("新規 ", "返信 ", "転送 ", "再編集 "), the subject, the body's size in bytes and its
// characters ("本文なし " below two bytes; the count of characters from two on).
std::string composeInfoSummary(int composeMode, const std::string& subject, const std::string& body);

} // namespace tv
