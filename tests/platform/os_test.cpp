/*
 * Checks the version numbers, path conversion, module lookup, product and data folders, and the
 * parallel loop against fixed expectations. The path and module tests call plain functions, while
 * the folder tests run in the TavrelTest fixture and its temporary root, since they create files
 * and store a registry value. The data folder ties the parts together: it is taken from the
 * DataPath registry value when one is stored, otherwise from the XDG data home, and seeding then
 * copies product files into it.
 */
#include "platform/os/Version.h"
#include "tests/support/TestEnv.h"

#include <string>

TEST(Version, MatchesTheProjectVersion)
{
    // The expected text comes from the build, so the three numbers must join to it exactly, with
    // no padding or suffix.
    const auto v = tv::os::productVersion();
    EXPECT_EQ(std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch),
              TAVREL_VERSION_STRING);
}

#include "platform/codepage/CodePage.h"
#include "platform/os/Folders.h"
#include "platform/os/Module.h"
#include "platform/os/Paths.h"
#include "platform/registry/Registry.h"

#include <cstdlib>

#include <sys/stat.h>

namespace fs = std::filesystem;
using tv::cp::sj;

namespace {

// Gives the permission bits, or 0 when the path can't be read, so a missing file fails a
// comparison with 0600 or 0700 instead of stopping the test.
unsigned modeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Failures come back as marker texts, so a failed comparison shows whether the key or the value
// was absent.
std::string readSz(tv::reg::HKEY root, const char* subKey, const char* name)
{
    using namespace tv::reg;
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<no key>";
    char buf[512] = {};
    // One byte is held back from the zeroed buffer: a value stored without a terminator, up to 511
    // bytes long, still ends in a NUL when it becomes a string.
    DWORD size = sizeof buf - 1;
    const LSTATUS rc = RegQueryValueEx(key, name, nullptr, buf, &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? std::string(buf) : "<missing>";
}

} // namespace

TEST(Paths, CodePagePathsBecomeFileSystemPaths)
{
    // "ソ" ends in the byte of a backslash, which is no separator.
    EXPECT_EQ(tv::os::toFsPath(sj("C\\ソフト\\a.ini")), fs::path("C/ソフト/a.ini"));
    EXPECT_EQ(tv::os::fromFsPath(fs::path("/x/受信箱")), sj("/x/受信箱"));
    EXPECT_TRUE(tv::os::isAbsolutePath("/etc"));
    EXPECT_FALSE(tv::os::isAbsolutePath("PmxCont.ini"));
}

TEST(Modules, NamesMapToProductFiles)
{
    const fs::path product = tv::os::productDir();
    struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"PVQS.DLL", "PVQS.so"},
        {"pvqs", "PVQS.so"},
        {"TvMlWrit.dll", "TvMlWrit.so"},
        {"TVMLLIST", "TvMlList.so"},
        {"tvadlist.Dll", "TvAdList.so"},
        {"TvShList", "TvShList.so"},
        {"tvimectl.dll", "TVIMECTL.so"},
        {"QRWINST", "QrwInst.so"},
        {"VXSPUSR.DLL", "vxspusr.so"},
        {"zoruusr", "zoruusr.so"},
        {"C:\\Prog\\TvAdList.dll", "TvAdList.so"},
        {"kernel32.dll", ""},
        {"PVQS.DLL.DLL", ""},
        {".dll", ""},
        {"", ""},
    };
    // An empty file name in the table means that modulePath must return an empty path. Case,
    // folder and one ".dll" are ignored, so "PVQS.DLL.DLL" still has an extension after stripping
    // and matches nothing.
    for (const auto& c : cases)
        EXPECT_EQ(tv::os::modulePath(c.name), *c.file ? product / c.file : fs::path()) << c.name;
    EXPECT_EQ(tv::os::loadModule("kernel32.dll"), nullptr);
    EXPECT_EQ(tv::os::moduleSymbol(nullptr, "PVQS_Event"), nullptr);
}

class Folders : public tv::test::TavrelTest {};

TEST_F(Folders, ProductFolderIsTheInstallation)
{
    EXPECT_EQ(tv::os::productDir(), tv::test::productDir());
    EXPECT_TRUE(fs::exists(tv::os::productDir() / "hklm.reg"));
}

TEST_F(Folders, DataFolderDefaultsToXdgAndIsWrittenBack)
{
    // The folder does not have to exist beforehand: the mode check below relies on dataDir()
    // having created it for the owner alone.
    const fs::path expected = dataHome() / "TavRel";
    EXPECT_EQ(tv::os::dataDir(), expected);
    EXPECT_EQ(modeOf(expected), 0700u);
    EXPECT_EQ(readSz(tv::reg::HKEY_CURRENT_USER, tv::reg::kProductSettingsKey, "DataPath"),
              tv::cp::fromUtf8(expected.string()));

    // A stored DataPath wins and its folder is made when missing.
    using namespace tv::reg;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, tv::reg::kProductSettingsKey, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    // Registry text is held in the code page, so the UTF-8 path is converted before it is stored.
    const std::string other = tv::cp::fromUtf8((root() / "メール").string());
    // The size counts the terminating NUL, as REG_SZ data should.
    RegSetValueEx(key, "DataPath", REG_SZ, other.c_str(), static_cast<DWORD>(other.size() + 1));
    RegCloseKey(key);
    // The same process has already asked for the folder once, so this also shows that the first
    // answer is not kept after DataPath changes.
    EXPECT_EQ(tv::os::dataDir(), root() / "メール");
    EXPECT_TRUE(fs::is_directory(root() / "メール"));
}

TEST_F(Folders, SeedingCopiesMissingFilesAndNeverOverwrites)
{
    const fs::path product = root() / "product";
    // The real product folder is read before the variable is redirected, because the last line of
    // the test puts it back.
    const fs::path built = tv::test::productDir();
    ASSERT_FALSE(built.empty());
    ::setenv("TAVREL_PRODUCT_DIR", product.c_str(), 1);
    tv::test::writeFile(product / "PmxCont.ini", "seed ini");
    tv::test::writeFile(product / "MlSyomei.ini", "seed signature");
    const fs::path data = tv::os::dataDir();
    tv::test::writeFile(data / "MlSyomei.ini", "user's own");

    // One copy is expected from three names: PmxCont.ini is missing from the data folder,
    // MlSyomei.ini is already there, and MlAddres.mdb has no source in the product folder, which
    // is no error.
    EXPECT_EQ(tv::os::seedDataFiles({"PmxCont.ini", "MlSyomei.ini", "MlAddres.mdb"}), 1);
    EXPECT_EQ(tv::test::readFile(data / "PmxCont.ini"), "seed ini");
    EXPECT_EQ(modeOf(data / "PmxCont.ini"), 0600u);
    EXPECT_EQ(tv::test::readFile(data / "MlSyomei.ini"), "user's own");
    EXPECT_FALSE(fs::exists(data / "MlAddres.mdb"));
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 2); // no temporaries left

    tv::test::writeFile(data / "PmxCont.ini", "changed by the user");
    EXPECT_EQ(tv::os::seedDataFiles({"PmxCont.ini"}), 0);
    EXPECT_EQ(tv::test::readFile(data / "PmxCont.ini"), "changed by the user");
    ::setenv("TAVREL_PRODUCT_DIR", built.c_str(), 1);
}

#include "platform/os/Parallel.h"

#include <atomic>
#include <vector>

// Every index is worked on exactly once, whether there are more threads than indexes or fewer.
TEST(Parallel, EachIndexOnceWhateverTheThreads)
{
    // The pairs include no work at all, 3 indexes for 8 threads, and 1000 indexes on a single
    // thread.
    for (const size_t count : {size_t(0), size_t(1), size_t(3), size_t(1000)}) {
        for (const size_t threads : {size_t(1), size_t(8)}) {
            // The counters are atomic because a doubled index could be hit by two threads at once.
            // They are read straight after the call, so forEachIndex must not return before its
            // work is finished.
            std::vector<std::atomic<int>> calls(count);
            tv::os::forEachIndex(
                count, [&](size_t i) { ++calls[i]; }, threads);
            for (size_t i = 0; i < count; ++i)
                ASSERT_EQ(calls[i].load(), 1) << count << " " << threads << " " << i;
        }
    }
}
