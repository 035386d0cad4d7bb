// `cmake --install` of this build into a temporary prefix: the product folder, the machine registry,
// the desktop entries, the MIME type and the icons; the installed main program starts from there.

#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using tv::test::readFile;

namespace {

struct Exit {
    bool exited = false;
    int code = -1;
    int signal = 0;
};

Exit toExit(int status)
{
    Exit e;
    if (WIFEXITED(status)) {
        e.exited = true;
        e.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
    }
    return e;
}

// Starts a program with the environment given (argument lists, no shell); 0 when it cannot start.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env)
{
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, args[0].c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
}

// Runs a program to its end with the test's own environment; its output goes to log.
Exit run(const std::vector<std::string>& args, const fs::path& log)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return {};
    int status = 0;
    waitpid(pid, &status, 0);
    return toExit(status);
}

// The environment of a program started as a user would: no product folder from the build.
std::vector<std::string> userEnvironment(const fs::path& root)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (!v.starts_with("TAVREL_PRODUCT_DIR=") && !v.starts_with("XDG_") && !v.starts_with("QT_QPA_PLATFORM="))
            env.push_back(v);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    env.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root / "runtime").string());
    return env;
}

class InstallTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        prefix = root() / "prefix with space";
        product = prefix / TAVREL_INSTALL_DIR;
        const Exit e =
            run({TAVREL_CMAKE, "--install", TAVREL_BUILD_DIR, "--prefix", prefix.string()}, root() / "install.log");
        ASSERT_TRUE(e.exited && e.code == 0) << readFile(root() / "install.log");
    }

    fs::path prefix, product;
};

TEST_F(InstallTest, LaysOutTheProductFolderAndTheDesktopIntegration)
{
    for (const char* file : {"libtvplatform.so", "libtvplatformcore.so", "PVQS.so", "TVIMECTL.so", "QrwInst.so",
                             "vxspusr.so", "zoruusr.so", "hklm.reg"})
        EXPECT_TRUE(fs::is_regular_file(product / file)) << file;
    EXPECT_TRUE(fs::is_directory(product / "manual"));
    for (const char* manual : {"タヴレル 使い方.txt", "タヴレル キー一覧.txt"}) // Tavrel's own manuals
        EXPECT_TRUE(fs::is_regular_file(product / "manual" / manual)) << manual;
    // Every program of the build is installed with its link in bin/; the test doubles are not.
    for (const auto& entry : fs::directory_iterator(tv::test::productDir())) {
        const fs::path name = entry.path().filename();
        EXPECT_TRUE(fs::exists(product / name)) << name;
        if (entry.is_regular_file() && entry.path().extension().empty() && access(entry.path().c_str(), X_OK) == 0) {
            EXPECT_EQ(fs::canonical(prefix / "bin" / name), fs::canonical(product / name)) << name;
        }
    }
    EXPECT_FALSE(fs::exists(product / "vxsprec.so"));

    // The machine registry names the installed folder.
    const std::string reg = readFile(product / "hklm.reg");
    EXPECT_NE(reg.find("\"ProductDir\"=sz:\"" + product.string() + "\"\n"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\"ProductFile\"=sz:\"tavrel\"\n"), std::string::npos) << reg;
    EXPECT_NE(reg.find("\"Manual\"=sz:\"" + (product / "manual").string() + "\"\n"), std::string::npos) << reg;

    // Desktop entries that validate and start the installed programs (the path quoted: it has a blank).
    const struct {
        const char* entry;
        const char* exec;
    } entries[] = {{"tavrel", "Exec=\"{}/tavrel\"\n"}, {"tvmailwt", "Exec=\"{}/tvmailwt\" %u\n"}};
    for (const auto& e : entries) {
        const fs::path file = prefix / "share/applications" / (std::string(e.entry) + ".desktop");
        const Exit v = run({TAVREL_DESKTOP_VALIDATE, file.string()}, root() / "validate.log");
        EXPECT_TRUE(v.exited && v.code == 0) << readFile(root() / "validate.log");
        std::string exec = e.exec;
        exec.replace(exec.find("{}"), 2, product.string());
        EXPECT_NE(readFile(file).find(exec), std::string::npos) << readFile(file);
        EXPECT_TRUE(
            fs::is_regular_file(prefix / "share/icons/hicolor/scalable/apps" / (std::string(e.entry) + ".svg")));
    }
    EXPECT_NE(readFile(prefix / "share/applications/tvmailwt.desktop")
                  .find("MimeType=application/x-txm;x-scheme-handler/mailto;\n"),
              std::string::npos);
    EXPECT_NE(readFile(prefix / "share/mime/packages/tavrel-txm.xml").find("<glob pattern=\"*.txm\"/>"),
              std::string::npos);
}

TEST_F(InstallTest, MainProgramStartsFromTheInstalledFolder)
{
    const fs::path program = prefix / "bin/tavrel";
    if (!fs::exists(program))
        GTEST_SKIP() << "the main program tavrel is not built yet: only the layout is checked";

    const std::vector<std::string> env = userEnvironment(root());
    const pid_t pid = spawn({program.string()}, env);
    ASSERT_NE(pid, 0);
    // Up for a while, with the platform library of the installed folder.
    int status = 0;
    bool running = true;
    for (int i = 0; i < 30 && running; ++i) {
        usleep(100 * 1000);
        running = waitpid(pid, &status, WNOHANG) == 0;
    }
    ASSERT_TRUE(running) << "tavrel ended at start";
    const std::string maps = readFile("/proc/" + std::to_string(pid) + "/maps");
    for (const char* library : {"libtvplatform.so", "libtvplatformcore.so"}) {
        EXPECT_NE(maps.find((product / library).string()), std::string::npos) << library;
        EXPECT_EQ(maps.find((tv::test::productDir() / library).string()), std::string::npos) << library;
    }

    // Asked to quit, it ends by itself within ten seconds.
    kill(pid, SIGTERM);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        usleep(100 * 1000);
        ended = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "tavrel did not quit";
    }
    const Exit e = toExit(status);
    EXPECT_TRUE((e.exited && e.code == 0) || e.signal == SIGTERM) << "exit " << e.code << " signal " << e.signal;
}

} // namespace
