/*
 * Gives each test a fresh folder tree and points the home and XDG variables at it. SetUp() saves
 * the whole environment first, and TearDown() restores it by comparing that copy with the current
 * state. The free functions are small helpers for files and for one registry value.
 */
#include "tests/support/TestEnv.h"

#include "platform/registry/Registry.h"
#include "tests/support/SpeechLog.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace tv::test {

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> environment()
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const size_t eq = entry.find('=');
        // Splits at the first '=', so "A=b=c" gives the name "A" and the value "b=c".
        if (eq != std::string_view::npos)
            vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    return vars;
}

void restoreEnvironment(const std::map<std::string, std::string>& saved)
{
    // Works on a copy, because unsetenv and setenv change the array that environ points to.
    // Variables added since the snapshot are removed first, then changed or removed ones are set
    // again.
    const std::map<std::string, std::string> now = environment();
    for (const auto& [name, value] : now) {
        if (!saved.contains(name))
            ::unsetenv(name.c_str());
    }
    for (const auto& [name, value] : saved) {
        if (const auto it = now.find(name); it == now.end() || it->second != value)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
}

} // namespace

void TavrelTest::SetUp()
{
    // Must come before the first setenv below, or the test's own values would be restored later.
    m_environment = environment();
    SpeechLog::reset();
    std::string tmpl = (fs::temp_directory_path() / "tavrel-test-XXXXXX").string();
    // mkdtemp writes the final name into tmpl. On failure ASSERT leaves SetUp() with m_root still
    // empty, which TearDown() checks for.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    m_root = tmpl;
    for (const char* sub : {"config", "data", "runtime"})
        fs::create_directories(m_root / sub);
    fs::permissions(m_root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (m_root / "runtime").c_str(), 1);
    ::setenv("HOME", m_root.c_str(), 1);
    // Speech goes to the recording double, never to a speech server.
    ::setenv("TAVREL_SPEECH_MODULE", TAVREL_SPEECH_DOUBLE, 1);
}

void TavrelTest::TearDown()
{
    std::error_code ec;
    // A failed test keeps its folder, so its files can be examined.
    if (!m_root.empty() && !::testing::Test::HasFailure())
        fs::remove_all(m_root, ec);
    restoreEnvironment(m_environment);
}

fs::path productDir()
{
    // Gives an empty path when the variable is not set.
    const char* dir = std::getenv("TAVREL_PRODUCT_DIR");
    return dir ? fs::path(dir) : fs::path();
}

void setWindowOperation(unsigned value)
{
    using namespace tv::reg;
    HKEY key = nullptr;
    // A failed ASSERT returns from this helper only; the calling test goes on unless it checks for
    // the failure.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, tv::reg::kGlobalSettingsKey, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    const DWORD v = value;
    RegSetValueEx(key, "WindowOperation", REG_DWORD, &v, sizeof v);
    RegCloseKey(key);
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, std::string_view bytes)
{
    // A bare file name has no parent, so there is no folder to create.
    if (path.has_parent_path())
        fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace tv::test
