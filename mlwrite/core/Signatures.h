#pragma once
// The five signatures of "MlSyomei.ini": section "Syomei<n>", key "Lines" with the number of lines and
// keys "Line1" … "Line<N>" with each line between double quotes (code page 932).

#include <string>

namespace tv {

inline constexpr int kSignatureCount = 5;

// Signature n (1-5): each line (one pair of surrounding quotes removed when present) followed by
// "\r\n"; empty for a missing file, section or a number out of range. false when the file cannot be
// read or n is out of range.
bool readSignature(const std::string& file, int n, std::string& out);
// Writes text as signature n: lines cut at "\r\n" or "\n", a line break at the very end adds no empty
// line. The file is made when missing. false when it cannot be written or n is out of range.
bool writeSignature(const std::string& file, int n, const std::string& text);

} // namespace tv
