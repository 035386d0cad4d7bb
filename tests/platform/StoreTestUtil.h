#pragma once
// Helpers of the store tests: run the store_writer helper in parallel processes, and make the
// registry read its store file afresh.

#include <filesystem>
#include <string>
#include <vector>

namespace tv::test {

// Starts one store_writer per argument list at once and waits for all; true when all exit 0.
bool runWritersInParallel(const std::vector<std::vector<std::string>>& argLists);

// Replaces the file by a copy of itself (a new inode), so that cached readers parse it again.
void touchAsNew(const std::filesystem::path& file);

} // namespace tv::test
