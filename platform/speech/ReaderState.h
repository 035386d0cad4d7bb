#pragma once
// What a running Tavrel process tells the screen reader about its own speech: the mode-flag word set
// by its views (list views set 0x80000 while they have the focus, runs set -1, dialogs that speak their
// question set their own value), whether an edit view has registered its speech-command callback, and
// whether Tavrel's own voice reaches the speech server. The screen reader's Tavrel script reads it
// from a file per process and leaves the presentation of focus and text to Tavrel while Tavrel speaks
// for the focused view itself.
//
// The file is "$XDG_RUNTIME_DIR/tavrel-screenreader/<pid>" (the folder is private to the user), one line
// "flags=<int> command=<0|1> focus=<0|1> voice=<0|1>", replaced atomically on every change and removed at exit.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace tv::speech {

struct ReaderState {
    intptr_t modeFlags = 0;
    bool commandCallback = false;
    bool focusSpeaks = false;
    bool ownVoice = false;

    // Tavrel speaks the focused view's events itself: its voice is heard and a view or dialog that
    // speaks for itself has the focus.
    bool speaksForItself() const { return ownVoice && (modeFlags != 0 || commandCallback || focusSpeaks); }
    bool operator==(const ReaderState&) const = default;
};

std::string formatReaderState(const ReaderState& state);
// The state of a line written by formatReaderState; empty for anything else.
std::optional<ReaderState> parseReaderState(std::string_view line);

// The state file of the process (the runtime folder from XDG_RUNTIME_DIR); empty without one.
std::filesystem::path readerStateFile(pid_t pid);

// Writes the state of this process; false when it cannot. Never follows a link at the file's name.
bool publishReaderState(const ReaderState& state);
// Removes this process's state file.
void withdrawReaderState();

// Orca's user script folder: "$XDG_DATA_HOME/orca/orca-scripts" ("~/.local/share/..." by default);
// empty when neither variable gives an absolute path.
std::filesystem::path orcaUserScriptFolder();
// Copies the screen reader scripts ("*.py") of the product's folder into Orca's user script folder:
// a missing script is added; one that carries an older version line of ours is replaced; anything
// else (a user's own script, or ours edited by the user at the same version) is kept. Returns the
// number of scripts written; never follows a link at a target name.
int installReaderScripts(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace tv::speech
