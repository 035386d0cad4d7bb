#pragma once
// The manual list of the help menu: the text manuals of the manual folder and opening one read-only.

#include <string>
#include <vector>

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
// Opens the manual read-only: the editor started with (program, "/endesc", "/ro", path), never through
// a shell; without the editor, the desktop's handler for the file. True when it was started.
bool openManual(const std::string& path);

} // namespace tv::main
