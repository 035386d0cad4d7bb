#pragma once
// Whole folders and whole registry keys: test, write and append files, delete (optionally to the
// trash), copy a folder tree file by file with a callback that may skip entries and sees each copy,
// measure a tree, split and rename paths, create missing folders, and copy, compare and delete
// registry trees. Paths are code page 932 strings; '\' and '/' both separate (a '\' that is the trail
// byte of a double-byte character does not). Sizes are 64-bit. No function shows a message.

#include "platform/registry/Registry.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace tv::main {

// One entry of a folder copy, handed to the callback before (phase 1) and after (phase 0) its copy.
struct CopyItem {
    int phase = 1;
    int isFile = 0;
    std::string source;      // source folder + entry name
    std::string destination; // destination folder + entry name
    uint32_t attributes = 0; // permission bits of the source entry
    int64_t accessTime = 0;  // seconds since the epoch
    int64_t writeTime = 0;
    uint64_t size = 0;
};
// Phase 1: 1 copies the entry, anything else skips it. Phase 0: the result is ignored.
using CopyCallback = int (*)(const CopyItem* item, void* context);

// True when the path names an existing file or folder.
bool FileExists(const std::string& path);
// Replaces the file with the bytes (made writable first); true when every byte was written.
bool WriteWholeFile(const void* data, uint64_t length, const std::string& path);
// Appends the bytes (the file is created user-only when missing); true when every byte was written.
bool AppendToFile(const void* data, uint64_t length, const std::string& path);
// Deletes every path of the list (files or whole folders), or moves them to the user's trash; true
// when all went.
bool ShellDeleteFiles(const std::vector<std::string>& paths, bool toRecycleBin);
// Positions of the separators of a path ('\\' and '/', never a trail byte), in order.
std::vector<size_t> SeparatorPositions(std::string_view path);
// The folder part: everything before the last separator; a path ending in one is all folder; empty
// without a separator.
std::string SplitFolderPath(const std::string& path);
// Deletes the files below the folder (subfolders recursively) and, when the path ends with a
// separator, the folder itself. stopOnFailure ends the walk at the first file that stays.
void DeleteFolderTree(const std::string& folder, bool stopOnFailure, bool toRecycleBin);
// Copies the source folder's tree into the destination folder (both ending with a separator), depth
// first; 1 when everything was copied or skipped, 0 at the first failed copy (what was copied stays).
// Links are copied as what they name (a linked folder as a folder); a folder met again below itself
// through a link is left out, and dangling links are skipped.
int CopyFolderTree(const std::string& source, const std::string& destination, CopyCallback callback, void* context);
// Walks the folder's tree depth first as CopyFolderTree does (links followed, loops left out) and calls
// visit with each entry's path relative to the folder and the status of what it names, a folder
// before its entries; a folder for which visit answers false is not entered. False when the folder
// or one below it cannot be read.
bool WalkFolderTree(const std::filesystem::path& folder,
                    const std::function<bool(const std::filesystem::path& relative, const struct stat& st)>& visit);
// Adds the sizes of every file of the tree (as WalkFolderTree sees it) to total and their number to
// count; returns total.
uint64_t GetFolderTreeSize(const std::string& folder, uint64_t& total, uint64_t& count);
// The path without one trailing separator, cut before its last separator; empty when none is left.
std::string GetParentFolder(const std::string& path);
// The last component without leading and trailing separators.
std::string GetLastPathComponent(const std::string& path);
// Renames the file or folder within its parent folder; true on success.
bool RenameInPlace(const std::string& path, const std::string& newName);
// Copies the regular file open at fd into the destination (replaced; a link there is refused) in
// pieces of bounded size. attributes 0 takes the source's; unless keepNoTimes the destination gets the
// source's access and write times.
bool CopyOpenFile(int fd, const std::string& destination, uint32_t attributes, bool keepNoTimes);
// Copies one file as CopyOpenFile does. noOverwrite refuses an existing destination. False for equal
// paths and for anything but a regular file (a link to one is followed).
bool CopyFileMapped(const std::string& source, const std::string& destination, bool noOverwrite, uint32_t attributes,
                    bool keepNoTimes);
// Creates each missing folder of the path's folder part; false at the first that cannot be made.
bool MakePath(const std::string& path);

// Copies root\key as a child of destRoot\destParent under its own last name. A key without values
// is not created itself; its subkeys are. ok becomes false at any failure; returns ok.
bool CopyRegistryTree(tv::reg::HKEY root, const std::string& key, tv::reg::HKEY destRoot, const std::string& destParent,
                      bool& ok);
// The same walk comparing: equal becomes false when a value of the source is missing at the other
// side or differs in its bytes. Returns equal.
bool CompareRegistryTree(tv::reg::HKEY root, const std::string& key, tv::reg::HKEY otherRoot,
                         const std::string& otherParent, bool& equal);
// Deletes the key with all its subkeys: 0, or the error of opening it.
long DeleteRegistryTree(tv::reg::HKEY root, const std::string& key);

} // namespace tv::main
