#pragma once
// Whether a file can be attached: a regular file (never a folder, FIFO or device, judged without
// opening it), not empty, and within the engine's attachment limit.

#include <cstdint>
#include <string>

namespace tv {

// true with the size when the file (a code page 932 path) can be attached; else false with the
// refusal the user hears (code page 932).
bool checkAttachment(const std::string& path, std::uint64_t& size, std::string& refusal);

} // namespace tv
