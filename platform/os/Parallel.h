#pragma once
// Work spread over a few threads.

#include <cstddef>
#include <functional>

namespace tv::os {

// Calls work(i) for each i below count, from the calling thread and up to threads - 1 helpers (fewer
// when no more can be started); returns when every call has returned. work must be safe to call
// from several threads at once.
void forEachIndex(size_t count, const std::function<void(size_t)>& work, size_t threads = 8);

} // namespace tv::os
