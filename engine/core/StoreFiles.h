#pragma once
// File helpers of the mail store. Paths are code page 932 strings inside the engine and are converted
// to the file system's UTF-8 here. A file is replaced through a temporary file, fsync and an atomic
// rename, so a crash leaves either the old or the new file.

#include <string>
#include <string_view>

std::string NativePath(std::string_view cp932Path);

bool StoreFileExists(const std::string& path);
// Copies a file, replacing the target atomically; 0 or the system's error number.
int CopyFileDurable(const std::string& from, const std::string& to);
// Renames atomically, replacing the target, and makes the rename durable; 0 or the system's error number.
int RenameFileDurable(const std::string& from, const std::string& to);
// True when both files can be read and hold the same bytes.
bool SameFileContents(const std::string& a, const std::string& b);
// Makes the folder entry of a new or renamed file durable.
void SyncFolderOf(const std::string& path);
// Deletes the file; true when it is gone afterwards.
bool RemoveStoreFile(const std::string& path);
