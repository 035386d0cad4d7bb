#pragma once
// Paths between the system's code page 932 path strings (which may use backslashes) and the file
// system (UTF-8, slashes), and the folders of the running installation.

#include <filesystem>
#include <string>
#include <string_view>

namespace tv::os {

// A code page 932 path as a file-system path: UTF-8, every backslash separator (not a trail byte of
// a double-byte character) turned into '/'.
std::filesystem::path toFsPath(std::string_view cp932);
// A file-system path as a code page 932 string; characters code page 932 cannot hold become '?'.
std::string fromFsPath(const std::filesystem::path& path);

// True for a path usable without a base folder (the Linux form of "carries a drive letter").
bool isAbsolutePath(std::string_view cp932);

// The folder of the running program file (/proc/self/exe).
std::filesystem::path programDir();
// Where the product is installed: TAVREL_PRODUCT_DIR when set, else the running program's folder.
std::filesystem::path installDir();

// A UTF-8 path as one argument of a desktop entry's Exec key: in double quotes with \ before " ` $
// and \, then \ and % doubled (the value's own escapes; a % is no field code).
std::string desktopExecArg(const std::string& utf8Path);

} // namespace tv::os
