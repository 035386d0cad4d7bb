// What a Tavrel process tells the screen reader's script: the state line, its file, and the scripts
// copied into the screen reader's user folder without ever replacing a user's own file.

#include "platform/speech/ReaderState.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tv::speech::ReaderState;

namespace {

std::string readFile(const fs::path& file)
{
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

} // namespace

TEST(ReaderStateTest, LinesRoundTripAndAnythingElseIsRefused)
{
    for (const ReaderState state : {ReaderState{}, ReaderState{0x80000, false, false, true},
                                    ReaderState{-1, true, true, true}, ReaderState{0x2000008, false, true, false}}) {
        const std::string line = tv::speech::formatReaderState(state);
        EXPECT_EQ(tv::speech::parseReaderState(line), state) << line;
    }
    for (const char* bad : {"", "flags=1", "flags=x command=0 focus=0 voice=0", "flags=1 command=2 focus=0 voice=1",
                            "flags=1 command=0 focus=0 voice=1 more=1", "voice=1 flags=1 command=0 focus=0"})
        EXPECT_FALSE(tv::speech::parseReaderState(bad).has_value()) << bad;

    // Tavrel speaks for the focused view only while its own voice is heard.
    EXPECT_TRUE((ReaderState{0x80000, false, false, true}).speaksForItself());
    EXPECT_TRUE((ReaderState{0, true, false, true}).speaksForItself());
    EXPECT_TRUE((ReaderState{0, false, true, true}).speaksForItself());
    EXPECT_FALSE((ReaderState{0, false, false, true}).speaksForItself());
    EXPECT_FALSE((ReaderState{-1, true, true, false}).speaksForItself());
}

TEST(ReaderStateTest, PublishedPrivatelyPerProcessNeverThroughALinkAndWithdrawn)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const std::string saved = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    ::setenv("XDG_RUNTIME_DIR", runtime.path().toStdString().c_str(), 1);

    const fs::path file = tv::speech::readerStateFile(::getpid());
    ASSERT_EQ(file, fs::path(runtime.path().toStdString()) / "tavrel-screenreader" / std::to_string(::getpid()));
    ASSERT_TRUE(tv::speech::publishReaderState({0x80000, false, true, true}));
    EXPECT_EQ(readFile(file), "flags=524288 command=0 focus=1 voice=1\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted at the file's name is replaced, never written through.
    const fs::path victim = fs::path(runtime.path().toStdString()) / "victim";
    writeText(victim, "mine");
    fs::remove(file);
    fs::create_symlink(victim, file);
    EXPECT_TRUE(tv::speech::publishReaderState({0, false, false, true}));
    EXPECT_EQ(readFile(victim), "mine");
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(readFile(file), "flags=0 command=0 focus=0 voice=1\n");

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
    fs::create_symlink(outside, to / "Linked.py");
    writeText(from / "Linked.py", v2);

    EXPECT_EQ(tv::speech::installReaderScripts(from, to), 2);
    EXPECT_EQ(readFile(to / "Tavrel.py"), v2) << "added";
    EXPECT_EQ(readFile(to / "TvMailWt.py"), v2) << "an older copy of ours is replaced";
    EXPECT_EQ(readFile(to / "docpicker.py"), "# my own script\n");
    EXPECT_EQ(readFile(to / "Other.py"), "# Tavrel screen reader script, version 2\nedited\n");
    EXPECT_EQ(readFile(outside), "# Tavrel screen reader script, version 1\n") << "a link is never followed";
    EXPECT_TRUE(fs::exists(to / "__init__.py"));
    EXPECT_FALSE(fs::exists(to / "notes.txt"));
    EXPECT_EQ(tv::speech::installReaderScripts(from, to), 0) << "nothing new the second time";
}
