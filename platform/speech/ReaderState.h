#pragma once
// What a running Tavrel process tells the screen reader about its own speech: whether the focused
// control speaks for itself (derived from the focused object at every focus change: a list or edit
// view, a speaking control, a run window or a dialog's speaking choice; never a menu, an ordinary
// dialog or a message box) and whether Tavrel's own voice reaches the speech server. The screen
// reader's Tavrel script reads it from a file per process and leaves the presentation of focus and
// text to Tavrel while Tavrel speaks for the focused control itself.
//
// The file is "$XDG_RUNTIME_DIR/tavrel-screenreader/<pid>" (the folder is private to the user), one line
// "focus=<0|1> voice=<0|1> start=<ticks>", replaced atomically on every change and removed at exit.
// start is the process's start time (field 22 of /proc/<pid>/stat): a file left by a killed process
// is ignored by the script once its pid is gone or taken by a later process, and removed by the next
// Tavrel process that publishes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace tv::speech {

struct ReaderState {
    bool focusSpeaks = false;
    bool ownVoice = false;
    uint64_t processStart = 0;

    // Tavrel speaks the focused control's events itself: its voice is heard and the control speaks.
    bool speaksForItself() const { return ownVoice && focusSpeaks; }
    bool operator==(const ReaderState&) const = default;
};

std::string formatReaderState(const ReaderState& state);
// The state of a line written by formatReaderState; empty for anything else.
std::optional<ReaderState> parseReaderState(std::string_view line);

// The start time of the process (clock ticks after boot, /proc/<pid>/stat); empty when it is gone.
std::optional<uint64_t> processStartTime(pid_t pid);

// The state file of the process (the runtime folder from XDG_RUNTIME_DIR); empty without one.
std::filesystem::path readerStateFile(pid_t pid);

// Writes the state of this process with its start time; false when it cannot. Never follows a link
// at the file's name. The first call of a process removes the files of processes that are gone.
bool publishReaderState(ReaderState state);
// Removes this process's state file.
void withdrawReaderState();
// Removes the state files whose process is gone or is a later one with the same pid.
void removeStaleReaderStates();

// Orca's user script folder: "$XDG_DATA_HOME/orca/orca-scripts" ("~/.local/share/..." by default);
// empty when neither variable gives an absolute path.
std::filesystem::path orcaUserScriptFolder();

struct ScriptInstall {
    int written = 0; // scripts added or updated
    int blocked = 0; // scripts of ours not in place: a file of the user's or a link in the way, or not writable
};
// Copies the screen reader scripts ("*.py") of the product's folder into Orca's user script folder:
// a missing script is added; one that carries an older version line of ours is replaced; ours at the
// same or a newer version (edited by the user or not) is kept; anything else at a script's name
// counts as blocked, as does every script when the folder cannot be made. Never follows a link at a
// target name.
ScriptInstall installReaderScripts(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace tv::speech
