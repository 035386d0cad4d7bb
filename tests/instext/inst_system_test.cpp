/*
 * Exercises installer helpers in two ways: by direct calls into tv::inst, and through symbols
 * looked up by name in the loaded QrwInst module. Inputs are laid out as real files below root()
 * and configHome(); then the return code, the output buffer and the state of the disk are
 * compared. A module has to stay loaded while pointers taken from it are called, so unloading
 * follows the last call. Return codes differ in sense: 0 is success for DesktopShortCutkey and
 * GetDocumentFolder, but means nothing found for findSetupMedium.
 */
#include "instext/InstSystem.h"

#include "platform/codepage/CodePage.h"
#include "platform/os/Module.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using tv::cp::sj;
using tv::test::readFile;
using tv::test::writeFile;

extern char** environ;

namespace {

class InstSystemTest : public tv::test::TavrelTest {};

TEST_F(InstSystemTest, DirBackSkipCutsTheLastComponent)
{
    const struct {
        std::string in, out;
    } cases[] = {
        {"C:\\A\\B\\", "C:\\A"},
        {"C:\\A\\B", "C:\\A"},
        {"C:\\A", "C:"},
        {"C:", "C:"},
        {"C:\\", "C:"},
        {"/opt/app/", "/opt"},
        {"/opt/app", "/opt"},
        {"app", "app"},
        {sj("C:\\表\\x"), sj("C:\\表")}, // 表 ends in the byte 0x5C, which is no separator
    };
    for (const auto& c : cases) {
        char path[64];
        std::strcpy(path, c.in.c_str());
        tv::inst::dirBackSkip(path);
        EXPECT_EQ(std::string(path), c.out) << c.in;
    }
}

TEST_F(InstSystemTest, ExportsOfTheModule)
{
    void* module = tv::os::loadModule("QrwInst.dll");
    ASSERT_NE(module, nullptr);
    for (const char* name :
         {"GetCtrlKeyState", "DirBackSkip", "FdiskInstCheck", "InstDestFolder", "PCHostCheck", "GetDocumentFolder",
          "DesktopShortCutkey", "PCHostAsk", "ZoruSettings", "InstApplicationSelect", "VoxspellRunCheck", "VoxspellEnd",
          "ZoruRunCheck", "ZoruEnd", "zephod_ver1_chk"})
        EXPECT_NE(tv::os::moduleSymbol(module, name), nullptr) << name;
    auto pcHost = reinterpret_cast<int (*)()>(tv::os::moduleSymbol(module, "PCHostCheck"));
    EXPECT_EQ(pcHost(), 2);

    // The documents folder is the XDG one.
    const fs::path docs = root() / "Dokumente";
    // The folder has to exist for the lookup to succeed: once it is removed below, the same
    // configuration gives -1.
    fs::create_directories(docs);
    writeFile(configHome() / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + docs.string() + "\"\n");
    auto documents = reinterpret_cast<int (*)(char*)>(tv::os::moduleSymbol(module, "GetDocumentFolder"));
    char out[tv::inst::kPathBuffer];
    EXPECT_EQ(documents(out), 0);
    EXPECT_EQ(std::string(out), docs.string());
    fs::remove(docs);
    EXPECT_EQ(documents(out), -1);
    tv::os::unloadModule(module);
}

TEST_F(InstSystemTest, SetupMediaAreReadNeverRun)
{
    const fs::path withSetup = root() / "cdrom";
    const fs::path marker = root() / "ran";
    writeFile(withSetup / "SETUP.EXE", "#!/bin/sh\ntouch " + marker.string() + "\n");
    // The script has to be executable, or a missing marker would prove nothing about whether it
    // was run.
    fs::permissions(withSetup / "SETUP.EXE", fs::perms::owner_all);
    const fs::path stick = root() / "stick";
    writeFile(stick / "INST.TXT", "D:\\APP\r\nsecond line\r\n");
    char out[tv::inst::kPathBuffer] = {};
    // The first medium has no INST.TXT and is passed over; the second supplies its first line,
    // without the CR LF.
    EXPECT_EQ(tv::inst::findSetupMedium({withSetup, stick}, out), 2);
    EXPECT_EQ(std::string(out), "D:\\APP");
    EXPECT_FALSE(fs::exists(marker));

    // A path with a leading slash and a bare drive are accepted, and the line end may be missing.
    // A relative path, a digit as drive, a drive followed by a relative path and 300 slashes give
    // 0 and an empty buffer.
    const struct {
        std::string text;
        int result;
        std::string out;
    } cases[] = {
        {"/opt/app\n", 2, "/opt/app"}, {"E:", 2, "E:"},      {"APP\r\n", 0, ""},
        {"1:\\APP\r\n", 0, ""},        {"D:APP\r\n", 0, ""}, {std::string(300, '/'), 0, ""},
    };
    for (const auto& c : cases) {
        writeFile(stick / "INST.TXT", c.text);
        // Clearing keeps the previous round's path from showing up in a case that expects an empty
        // buffer.
        std::memset(out, 0, sizeof out);
        EXPECT_EQ(tv::inst::findSetupMedium({stick}, out), c.result) << c.text;
        EXPECT_EQ(std::string(out), c.out) << c.text;
    }
    EXPECT_EQ(tv::inst::findSetupMedium({withSetup}, out), 0);
}

TEST_F(InstSystemTest, DesktopLauncherValidatesAndHasNoHotKey)
{
    const fs::path desktop = root() / "Schreibtisch";
    fs::create_directories(desktop);
    writeFile(configHome() / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + desktop.string() + "\"\n");
    const std::string target = (root() / "bin dir/tavrel").string();
    void* module = tv::os::loadModule("QrwInst");
    ASSERT_NE(module, nullptr);
    auto shortcut =
        reinterpret_cast<int (*)(int, const char*, const char*)>(tv::os::moduleSymbol(module, "DesktopShortCutkey"));
    EXPECT_EQ(shortcut(1, target.c_str(), "..\\..\\Tavrel.lnk"), 0); // only the base name counts
    tv::os::unloadModule(module);
    const fs::path file = desktop / "Tavrel.desktop";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_NE(readFile(file).find("Exec=\"" + target + "\"\n"), std::string::npos);
    const std::string cmd = std::string(TAVREL_DESKTOP_VALIDATE) + " '" + file.string() + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);

    EXPECT_EQ(tv::inst::writeDesktopLauncher(3, target.c_str(), "Other.lnk", desktop), 1);
    EXPECT_EQ(tv::inst::writeDesktopLauncher(1, target.c_str(), "..", desktop), 1);
    EXPECT_EQ(tv::inst::writeDesktopLauncher(2, target.c_str(), "x.lnk", root() / "missing"), 1);
    // One entry means that the refused calls left no file behind beside Tavrel.desktop.
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 1);

    // Two escapings stack up: quoting puts a backslash before $, ", ` and \, then each backslash
    // is doubled for the string value. So $ becomes \\$ and a single backslash becomes four; % is
    // doubled because alone it would start a field code.
    EXPECT_EQ(tv::inst::desktopExecArg("/a b/$x\"q`\\%"), "\"/a b/\\\\$x\\\\\"q\\\\`\\\\\\\\%%\"");
}

// A running program of the given name: a copy of sleep.
pid_t startNamed(const fs::path& folder, const std::string& name)
{
    // The process takes its name from the executed file, so a copy of sleep passes for the named
    // program. It ends by itself after 30 seconds. A failed spawn gives 0, which the caller has to
    // check before using the result as a pid.
    fs::create_directories(folder);
    const fs::path copy = folder / name;
    fs::copy_file("/bin/sleep", copy, fs::copy_options::overwrite_existing);
    std::string path = copy.string(), seconds = "30";
    char* argv[] = {path.data(), seconds.data(), nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) == 0 ? pid : 0;
}

TEST_F(InstSystemTest, SpeechProgramsAreReportedAndNeverEnded)
{
    void* module = tv::os::loadModule("QrwInst");
    ASSERT_NE(module, nullptr);
    using Fn = int (*)();
    auto voxCheck = reinterpret_cast<Fn>(tv::os::moduleSymbol(module, "VoxspellRunCheck"));
    auto voxEnd = reinterpret_cast<Fn>(tv::os::moduleSymbol(module, "VoxspellEnd"));
    auto zoruEnd = reinterpret_cast<Fn>(tv::os::moduleSymbol(module, "ZoruEnd"));

    const pid_t server = startNamed(root() / "bin", "speech-dispatcher");
    const pid_t reader = startNamed(root() / "bin", "orca");
    // Stops on a failed start; a pid of 0 in the kill calls below would signal the test's own
    // process group.
    ASSERT_TRUE(server && reader);
    EXPECT_EQ(voxCheck(), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(voxEnd(), 1);
    EXPECT_EQ(zoruEnd(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)); // no waiting
    // With WNOHANG, 0 means that the child has not ended, whereas an ended child would return its
    // pid.
    EXPECT_EQ(waitpid(server, nullptr, WNOHANG), 0);                              // both still run
    EXPECT_EQ(waitpid(reader, nullptr, WNOHANG), 0);
    kill(server, SIGKILL);
    kill(reader, SIGKILL);
    waitpid(server, nullptr, 0);
    waitpid(reader, nullptr, 0);
    tv::os::unloadModule(module);
}

TEST_F(InstSystemTest, AutostartCleanUpRemovesOnlyTheOldMenuProgram)
{
    const fs::path autostart = configHome() / "autostart";
    // The Exec line decides, not the file name: menu.desktop goes because it starts VOROREZ.EXE,
    // while vororez-notes.desktop stays because its program is vororeznotes.
    writeFile(autostart / "menu.desktop", "[Desktop Entry]\nType=Application\nName=Menu\nExec=\"/x/VOROREZ.EXE\" -q\n");
    writeFile(autostart / "orca.desktop", "[Desktop Entry]\nType=Application\nName=Orca\nExec=orca --replace\n");
    writeFile(autostart / "vororez-notes.desktop", "[Desktop Entry]\nType=Application\nName=N\nExec=vororeznotes\n");
    void* module = tv::os::loadModule("QrwInst");
    ASSERT_NE(module, nullptr);
    auto cleanUp = reinterpret_cast<int (*)()>(tv::os::moduleSymbol(module, "zephod_ver1_chk"));
    EXPECT_EQ(cleanUp(), 1);
    EXPECT_FALSE(fs::exists(autostart / "menu.desktop"));
    EXPECT_TRUE(fs::exists(autostart / "orca.desktop"));
    EXPECT_TRUE(fs::exists(autostart / "vororez-notes.desktop"));
    EXPECT_EQ(cleanUp(), 0);
    tv::os::unloadModule(module);
}

} // namespace
