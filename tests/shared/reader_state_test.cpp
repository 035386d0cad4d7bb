// What a Tavrel process tells the screen reader's script: the state line, its file (with the process's
// start time, stale files removed), and the scripts copied into the screen reader's user folder without ever replacing a user's own file.

#include "platform/speech/ReaderState.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tv::speech::ReaderState;

namespace {

// A file that cannot be opened gives an empty string, so a caller can poll a path that may not
// exist yet.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces earlier contents and needs an existing folder. The stream is a temporary, so the file
// is closed when the statement ends.
void writeText(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

} // namespace

TEST(ReaderStateTest, LinesRoundTripAndAnythingElseIsRefused)
{
    // The last start time does not fit in 32 bits, so a narrower integer anywhere on the way would
    // show.
    for (const ReaderState state :
         {ReaderState{}, ReaderState{true, false, 17}, ReaderState{false, true, 123456789012ULL}}) {
        const std::string line = tv::speech::formatReaderState(state);
        EXPECT_EQ(tv::speech::parseReaderState(line), state) << line;
    }
    // The format is strict: three fields in fixed order, flags of 0 or 1, an unsigned start time
    // and nothing after it. Each line here breaks at least one of these rules.
    for (const char* bad :
         {"", "focus=1", "focus=x voice=0 start=1", "focus=2 voice=1 start=1", "focus=1 voice=1 start=1 more=1",
          "voice=1 focus=1 start=1", "focus=1 voice=1 start=-1", "flags=524288 command=0 focus=1 voice=1"})
        EXPECT_FALSE(tv::speech::parseReaderState(bad).has_value()) << bad;

    // Tavrel speaks for the focused control only while its own voice is heard.
    EXPECT_TRUE((ReaderState{true, true}).speaksForItself());
    EXPECT_FALSE((ReaderState{false, true}).speaksForItself());
    EXPECT_FALSE((ReaderState{true, false}).speaksForItself());
}

TEST(ReaderStateTest, ProcessStartTimeSurvivesAnyProgramNameAndIsEmptyOnceTheProcessIsGone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A program name holding ") " and digits, as /proc/<pid>/stat shows it between parentheses.
    const fs::path odd = fs::path(dir.path().toStdString()) / "x) 1 2 (y";
    // A copy of sleep gives a process that carries the odd name and lives long enough to be looked
    // at.
    fs::copy_file("/bin/sleep", odd);
    fs::permissions(odd, fs::perms::owner_all);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into the test program. _exit is used if execl fails because exit
    // would run the parent's exit handlers and flush its copied buffers a second time.
    if (child == 0) {
        ::execl(odd.c_str(), odd.c_str(), "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::optional<uint64_t> start;
    // Waits up to 200 times 10 ms, about two seconds. Until execl has run, the child still bears
    // the test program's name and would not exercise the parsing. A prefix is compared because the
    // kernel ends comm with a newline.
    for (int i = 0; i < 200; ++i) { // until the child runs the program
        if (readFile("/proc/" + std::to_string(child) + "/comm").starts_with("x) 1"))
            break;
        ::usleep(10000);
    }
    start = tv::speech::processStartTime(child);
    const std::optional<uint64_t> own = tv::speech::processStartTime(::getpid());
    ASSERT_TRUE(start.has_value());
    ASSERT_TRUE(own.has_value());
    // A child cannot start before its parent. Equality is allowed because the kernel counts start
    // times in clock ticks, and both may fall within one.
    EXPECT_GE(*start, *own);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Holds only after waitpid: a killed child that has not been reaped is a zombie and keeps its
    // /proc entry, start time included.
    EXPECT_FALSE(tv::speech::processStartTime(child).has_value());
}

TEST(ReaderStateTest, PublishedPrivatelyWithTheStartTimeNeverThroughALinkStaleFilesRemoved)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Copied into a string at once, because setenv may invalidate the pointer that getenv
    // returned.
    const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toStdString().c_str(), 1);
    const fs::path folder = fs::path(runtime.path().toStdString()) / "tavrel-screenreader";
    const uint64_t ownStart = tv::speech::processStartTime(::getpid()).value();
    const uint64_t parentStart = tv::speech::processStartTime(::getppid()).value();

    // Left behind: a killed process (its pid now free), one whose pid a later process took, a live
    // one, and a file that is no state file.
    const pid_t gone = ::fork();
    // The child exits at once and is reaped, which leaves a pid that was real but no longer has a
    // process.
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    fs::create_directories(folder);
    // Closed to other users before anything is published; the mode check below shows that
    // publishing keeps it at 0700.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    // Writes a state file in another process's name, with whatever start time the case needs.
    auto stale = [&](pid_t pid, uint64_t start) {
        writeText(folder / std::to_string(pid), tv::speech::formatReaderState({true, true, start}));
    };
    stale(gone, 1);
    // The parent is alive, but a start time one higher than its own marks the file as some other
    // process's. Pid and start time must both match.
    stale(::getppid(), parentStart + 1);
    // The name is not a pid, so the clean-up must pass over it.
    writeText(folder / "notes", "kept");

    const fs::path file = tv::speech::readerStateFile(::getpid());
    ASSERT_EQ(file, folder / std::to_string(::getpid()));
    // Publishing clears the folder as well: both stale files go in this call, with no separate
    // call to removeStaleReaderStates.
    ASSERT_TRUE(tv::speech::publishReaderState({true, true}));
    // The caller gave no start time; publishReaderState put in that of its own process.
    EXPECT_EQ(readFile(file), "focus=1 voice=1 start=" + std::to_string(ownStart) + "\n");
    EXPECT_FALSE(fs::exists(folder / std::to_string(gone)));
    EXPECT_FALSE(fs::exists(folder / std::to_string(::getppid()))) << "a later process with the same pid";
    EXPECT_TRUE(fs::exists(folder / "notes"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Same pid as before, now with the true start time, so the start time alone decides that this
    // file stays.
    stale(::getppid(), parentStart);
    tv::speech::removeStaleReaderStates();
    EXPECT_TRUE(fs::exists(folder / std::to_string(::getppid()))) << "a live process keeps its file";

    // A link planted at the file's name is replaced, never written through.
    const fs::path victim = fs::path(runtime.path().toStdString()) / "victim";
    writeText(victim, "mine");
    // create_symlink fails on a name already in use, so the published file has to go first.
    fs::remove(file);
    fs::create_symlink(victim, file);
    EXPECT_TRUE(tv::speech::publishReaderState({false, true}));
    EXPECT_EQ(readFile(victim), "mine");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(readFile(file), "focus=0 voice=1 start=" + std::to_string(ownStart) + "\n");

    tv::speech::withdrawReaderState();
    EXPECT_FALSE(fs::exists(file));
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

TEST(ReaderStateTest, ScriptsAreAddedAndUpdatedButAUsersFileIsKept)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const fs::path from = fs::path(root.path().toStdString()) / "product-orca";
    const fs::path to = fs::path(root.path().toStdString()) / "orca" / "orca-scripts";
    fs::create_directories(from);
    // The first line decides what happens to a file already there. A marked file with a lower
    // version is replaced, one with the same version stays even if edited, and one without the
    // marker counts as the user's.
    const std::string v2 = "# Tavrel screen reader script, version 2\nnew\n";
    for (const char* name : {"Tavrel.py", "TvMailWt.py", "docpicker.py", "Other.py"})
        writeText(from / name, v2);
    writeText(from / "notes.txt", "not a script");
    fs::create_directories(to);
    writeText(to / "TvMailWt.py", "# Tavrel screen reader script, version 1\nold\n"); // ours, older
    writeText(to / "docpicker.py", "# my own script\n");                              // the user's
    writeText(to / "Other.py", "# Tavrel screen reader script, version 2\nedited\n"); // ours, edited
    const fs::path outside = fs::path(root.path().toStdString()) / "outside.py";
    writeText(outside, "# Tavrel screen reader script, version 1\n");
    // What the link points to looks like an older copy of ours, which would be replaced. That it
    // is a link is therefore what must stop the installer.
    fs::create_symlink(outside, to / "Linked.py");
    writeText(from / "Linked.py", v2);

    // Five scripts are offered. Tavrel.py is new and TvMailWt.py older, so written is 2;
    // docpicker.py and Linked.py make blocked 2. Other.py is current and counts in neither.
    const tv::speech::ScriptInstall first = tv::speech::installReaderScripts(from, to);
    EXPECT_EQ(first.written, 2);
    EXPECT_EQ(first.blocked, 2) << "the user's own file and the link stand in the way";
    EXPECT_EQ(readFile(to / "Tavrel.py"), v2) << "added";
    EXPECT_EQ(readFile(to / "TvMailWt.py"), v2) << "an older copy of ours is replaced";
    EXPECT_EQ(readFile(to / "docpicker.py"), "# my own script\n");
    EXPECT_EQ(readFile(to / "Other.py"), "# Tavrel screen reader script, version 2\nedited\n");
    EXPECT_EQ(readFile(outside), "# Tavrel screen reader script, version 1\n") << "a link is never followed";
    // The source folder has no such file, so the installer makes it itself; it marks the folder as
    // a Python package and is not part of the written count.
    EXPECT_TRUE(fs::exists(to / "__init__.py"));
    EXPECT_FALSE(fs::exists(to / "notes.txt"));
    const tv::speech::ScriptInstall second = tv::speech::installReaderScripts(from, to);
    EXPECT_EQ(second.written, 0) << "nothing new the second time";
    // Blocked files are counted again on each run, unlike written ones, which drop to 0.
    EXPECT_EQ(second.blocked, 2);

    // The user's folder may be a link to a folder elsewhere; a folder that cannot be made blocks all.
    const fs::path elsewhere = fs::path(root.path().toStdString()) / "dotfiles";
    const fs::path linkedData = fs::path(root.path().toStdString()) / "linked";
    fs::create_directories(elsewhere / "orca-scripts");
    fs::create_directories(linkedData / "orca");
    // Here the folder itself is the link, and it is followed, in contrast to a link at a script's
    // own name.
    fs::create_directory_symlink(elsewhere / "orca-scripts", linkedData / "orca" / "orca-scripts");
    const tv::speech::ScriptInstall linked =
        tv::speech::installReaderScripts(from, linkedData / "orca" / "orca-scripts");
    // The folder behind the link starts empty, so nothing stands in the way of the five scripts.
    EXPECT_EQ(linked.written, 5);
    EXPECT_EQ(linked.blocked, 0);
    EXPECT_EQ(readFile(elsewhere / "orca-scripts" / "Tavrel.py"), v2);
    // No folder can be made below a plain file. The call still returns normally and reports all
    // five scripts as blocked.
    writeText(fs::path(root.path().toStdString()) / "plain", "a file where a folder belongs");
    EXPECT_EQ(tv::speech::installReaderScripts(from, fs::path(root.path().toStdString()) / "plain" / "orca").blocked,
              5);
}
