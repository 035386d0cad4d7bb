#pragma once
// The product, data and documents folders, and the data files seeded from the product folder.

#include <filesystem>
#include <initializer_list>
#include <string_view>

namespace tv::os {

// HKEY_LOCAL_MACHINE Software\QRW\Tavrel\Directories ProductDir, else installDir().
std::filesystem::path productDir();

// HKEY_CURRENT_USER Software\QRW\Tavrel\Settings DataPath; when missing or empty,
// $XDG_DATA_HOME/TavRel, which is then written back to DataPath. The folder is created user-only
// when missing. Empty when no folder can be had.
std::filesystem::path dataDir();

// The user's documents folder; empty when there is none.
std::filesystem::path documentsDir();

// Copies each named file from the product folder into the data folder when it is missing there,
// never overwriting (also not a file another process creates meanwhile). Copies are user-only.
// Returns how many files were copied.
int seedDataFiles(std::initializer_list<std::string_view> names);

} // namespace tv::os
