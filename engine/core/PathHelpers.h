#pragma once
// Parts of code page 932 paths, special folders, and creating and deleting folder trees. Paths may
// use '/' or '\' as separator (a '\' that is the trail byte of a double-byte character is not one);
// folders the engine forms end in '/'.

#include <string>

// Parts of SplitPathPart.
enum PathPart : int {
    kPathDrive = 1,       // always empty: the file system has no drives
    kPathFolder = 2,      // the folder with its trailing separator
    kPathDriveFolder = 3, // the same as kPathFolder
    kPathName = 4,        // the file name without its extension
    kPathNameExt = 5,     // the file name with its extension
    kPathExt = 6,         // the extension with its dot
};
// The part of the path; empty for an empty path or another part number.
std::string& SplitPathPart(std::string& out, const std::string& path, int part);

// Special folders of GetSpecialFolderPath (the shell's folder identifiers).
inline constexpr int kFolderDesktop = 0x0000;
inline constexpr int kFolderDocuments = 0x0005;
inline constexpr int kFolderAppData = 0x001A;
inline constexpr int kFolderLocalAppData = 0x001C;
// The special folder with a trailing '/'; empty when there is none.
std::string& GetSpecialFolderPath(std::string& out, int folderId);

// Creates every missing level of the folder path, from the top down, user-only. 0 when the whole path
// exists as folders afterwards, -1 for an empty path, else the error number of the first level that
// could not be created (the rest is not tried).
int CreateFolderTree(const std::string& path);

// Deletes the folder (one trailing separator removed) with everything in it; symbolic links are
// removed, never followed. toRecycleBin moves it to the user's trash instead. 0 on success, -1 for an
// empty path, else an error number.
int DeleteFolderTree(const std::string& path, bool toRecycleBin);
