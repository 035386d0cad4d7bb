#pragma once
// The installer's system services in their Linux forms, window-free: paths, setup media, the
// documents folder, desktop launchers, running speech programs and the user's autostart entries.
// Paths are code page 932 strings in callers' buffers of kPathBuffer bytes.

#include "platform/os/Paths.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tv::inst {

// The callers' path buffers: 259 bytes of text and the NUL.
inline constexpr int kPathBuffer = 260;

// Cuts the last component off a path in place ("/a/b/" and "/a/b" become "/a"; "C:\A\B" becomes
// "C:\A"). Backslash and slash both separate; a trail byte is never taken for a backslash.
void dirBackSkip(char* path);

// The first line of a setup medium's INST.TXT (at most its first 260 bytes) into out: a drive form
// ("D:" or "D:\APP") or an absolute path. 2 when usable, 0 otherwise.
int readInstTxt(const std::filesystem::path& file, char* out);

// Looks at each medium root in order: a root with INST.TXT gives readInstTxt's result. A setup
// program found on a medium is never started. 0 when no medium has INST.TXT.
int findSetupMedium(const std::vector<std::filesystem::path>& roots, char* out);

// Mount points of removable media (USB sticks, optical discs, memory cards), in mount order.
std::vector<std::filesystem::path> removableMediaRoots();
// True when the path (or its nearest existing parent) lies on a removable medium.
bool onRemovableMedia(const std::filesystem::path& path);

// The XDG documents folder into out: 0, or -1 when it is missing or does not fit.
int documentFolder(char* out);

// The user's desktop folder (XDG), empty when none.
std::filesystem::path desktopFolder();

// A program path as one argument of a desktop entry's Exec key (quoted and escaped).
using tv::os::desktopExecArg;

// Writes a launcher for target into the folder under the link's base name with the extension
// ".desktop" (kind 1 and 2; other kinds make nothing). 0 created, 1 not created.
int writeDesktopLauncher(int kind, const char* target, const char* linkName, const std::filesystem::path& folder);

// True when a process of this user or another runs a program of that name (argv[0]'s base name).
bool programRunning(std::string_view name);

// Run checks: the speech server (speech-dispatcher) and a screen reader (Orca).
int speechServerRunCheck();
int screenReaderRunCheck();

// Removes from the autostart folder the entries whose Exec program is the given program (its base
// name compared in lower case, with or without ".exe"), and only those. Returns how many went.
int removeAutostartEntries(const std::filesystem::path& folder, std::string_view program);

} // namespace tv::inst
