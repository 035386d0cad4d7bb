/*
 * Shares out indexes through one atomic counter, so a slow item holds up only the thread that took
 * it.
 */
#include "platform/os/Parallel.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace tv::os {

void forEachIndex(size_t count, const std::function<void(size_t)>& work, size_t threads)
{
    std::atomic<size_t> next{0};
    auto take = [&] {
        for (size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::thread> helpers;
    try {
        // Starts at 1 because the caller works too: 8 threads for 3 items start 2 helpers.
        for (size_t t = 1; t < std::min(threads, count); ++t)
            helpers.emplace_back(take);
    } catch (const std::system_error&) {
        // Fewer helpers: the calling thread does what is left.
    }
    take();
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace tv::os
