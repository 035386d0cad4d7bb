#pragma once
// The manual list of the help menu: the text manuals of the manual folder and opening one read-only.

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace tv::main {

struct ManualFile {
    std::string name;     // without its extension (code page 932)
    std::string fileName; // as it is on disk
};

// HKEY_CURRENT_USER Software\QRW\Tavrel\Directories value "Manual"; empty when unset.
std::string manualFolder();
// The folder's "*.txt" files in any letter case, by their names in byte order.
std::vector<ManualFile> listManuals(const std::string& folder);
// The text editor that opens manuals: "ProductDir" of Software\QRW\Quillo\Directories under
// HKEY_LOCAL_MACHINE, else under HKEY_CURRENT_USER, joined with "ProductFile" of the same key;
// empty unless both are set.
std::string manualEditorProgram();
// Manuals larger than this are not opened.
inline constexpr std::uint64_t kMaxManualBytes = 1 << 20;

// Opens the manual read-only: the editor started with (program, "/endesc", "/ro", path), never through
// a shell; without the editor, Tavrel's own speaking text window titled with the manual's name (code
// page 932), which reads it aloud. False when it could not be opened (a missing, unreadable or too
// large file, an editor that does not start).
bool openManual(QWidget* parent, const std::string& path, const std::string& name);

} // namespace tv::main
