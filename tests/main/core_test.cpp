// The main program's window-free parts: file and registry trees, its settings, the single-instance
// hand-over and the accounts pane's entries read from the engine.

#include "engine/core/ProfileFile.h"
#include "main/AboutDlg.h"
#include "main/ActCommands.h"
#include "main/ActCtlView.h"
#include "main/ActItems.h"
#include "main/AppSettings.h"
#include "main/Engine.h"
#include "main/FileTree.h"
#include "main/PmxCtrlView.h"
#include "main/SingleInstance.h"
#include "platform/codepage/CodePage.h"
#include "platform/os/Paths.h"
#include "platform/registry/Registry.h"
#include "tests/engine/PvqsFixture.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QFile>

#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace tv::main;
using namespace tv::reg;
using tv::cp::sj;
using tv::test::readFile;
using tv::test::writeFile;

namespace {

class MainCoreTest : public tv::test::TavrelTest {
protected:
    // Turns a file system path into the string form that the tested functions take.
    std::string path(const fs::path& p) const { return tv::os::fromFsPath(p); }
};

TEST(PathPartsTest, FolderParentAndLastComponent)
{
    // "表" is 0x95 0x5C: its trail byte is no separator.
    const std::string hyo = sj("表");
    struct Case {
        // Folder and parent differ only when the path ends in a separator: "C:\Data\Mail\" has the
        // folder "C:\Data\Mail" but the parent "C:\Data". Without one, both drop the last
        // component, and a bare name has neither.
        std::string path, folder, parent, last;
    } cases[] = {
        {"C:\\Data\\Mail\\", "C:\\Data\\Mail", "C:\\Data", "Mail"},
        {"/home/u/data/file.txt", "/home/u/data", "/home/u/data", "file.txt"},
        {"/d/" + hyo + "/x", "/d/" + hyo, "/d/" + hyo, "x"},
        {"/d/" + hyo, "/d", "/d", hyo},
        {"plain", "", "", "plain"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitFolderPath(c.path), c.folder) << c.path;
        EXPECT_EQ(GetParentFolder(c.path), c.parent) << c.path;
        EXPECT_EQ(GetLastPathComponent(c.path), c.last) << c.path;
    }
}

// Copy callback that notes each call as "phase:name" in the vector passed as context. Returning 0
// refuses the entry, 1 lets it be copied.
int recordAndSkip(const CopyItem* item, void* context)
{
    auto* seen = static_cast<std::vector<std::string>*>(context);
    seen->push_back(std::to_string(item->phase) + ":" + GetLastPathComponent(item->source));
    return GetLastPathComponent(item->source) == "skip.txt" ? 0 : 1;
}

TEST_F(MainCoreTest, CopyFolderTreeSkipsWhatTheCallbackRefusesAndSeesEveryEntryTwice)
{
    const fs::path src = root() / "src", dst = root() / "dst";
    writeFile(src / "a.txt", "alpha");
    writeFile(src / "skip.txt", "no");
    // The length is given because the data starts with a NUL byte, where a plain C string would
    // end.
    writeFile(src / "sub" / "b.bin", std::string("\0\1\2", 3));
    fs::create_directories(src / "empty");
    std::vector<std::string> seen;
    // Still 1 although skip.txt is left out: an entry refused by the callback is no failure of the
    // copy.
    EXPECT_EQ(CopyFolderTree(path(src) + "/", path(dst) + "/", recordAndSkip, &seen), 1);
    EXPECT_EQ(readFile(dst / "a.txt"), "alpha");
    EXPECT_EQ(readFile(dst / "sub" / "b.bin"), std::string("\0\1\2", 3));
    EXPECT_TRUE(fs::is_directory(dst / "empty"));
    EXPECT_FALSE(fs::exists(dst / "skip.txt"));
    // Compared without regard to order, as a directory listing has no fixed one. The refused file
    // is nevertheless reported in both phases.
    EXPECT_THAT(seen, ::testing::IsSupersetOf({"1:skip.txt", "0:skip.txt", "1:b.bin", "0:b.bin", "0:sub"}));
    // Five entries (a.txt, skip.txt, sub, b.bin, empty), each seen in two phases, make 10.
    EXPECT_EQ(seen.size(), 10u);

    // A file that cannot be copied ends the copy with 0.
    fs::permissions(src / "a.txt", fs::perms::none);
    // Root can read the file whatever its mode, so the failure can be provoked only if opening it
    // really fails.
    if (!std::ifstream(src / "a.txt")) { // not when running as root
        EXPECT_EQ(CopyFolderTree(path(src) + "/", path(root() / "dst2") + "/", nullptr, nullptr), 0);
    }
    fs::permissions(src / "a.txt", fs::perms::owner_all);
}

TEST_F(MainCoreTest, CopyFileKeepsTimesAndRefusesToOverwriteWhenAsked)
{
    const fs::path src = root() / "empty.txt", dst = root() / "copy.txt";
    // An empty source is the edge case: the target must come into being although there are no
    // bytes to copy.
    writeFile(src, "");
    // Two days back, so the target's time can match only if it was carried over and not set by the
    // copying itself.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(src, old);
    EXPECT_TRUE(CopyFileMapped(path(src), path(dst), false, 0, false));
    EXPECT_TRUE(fs::exists(dst));
    EXPECT_EQ(fs::file_size(dst), 0u);
    EXPECT_EQ(fs::last_write_time(dst), old);

    writeFile(dst, "keep");
    // The third argument forbids overwriting: with true an existing target is refused and keeps
    // its content, while the first copy passed false.
    EXPECT_FALSE(CopyFileMapped(path(src), path(dst), true, 0, false));
    EXPECT_EQ(readFile(dst), "keep");
    // Source and target are the same file, which is refused even though overwriting is allowed.
    EXPECT_FALSE(CopyFileMapped(path(src), path(src), false, 0, false));
    EXPECT_FALSE(CopyFileMapped(path(root() / "missing"), path(dst), false, 0, false));
}

TEST_F(MainCoreTest, TreeSizeCountsBeyondFourGigabytes)
{
    const fs::path big = root() / "tree" / "big.bin";
    writeFile(big, "");
    // Sizes 2^32 + 10 and 5 add up to 2^32 + 15; a sum kept in 32 bits would come out as 15. Being
    // sparse, the file takes up hardly any disk space.
    fs::resize_file(big, (uint64_t(1) << 32) + 10); // sparse
    writeFile(root() / "tree" / "sub" / "small.txt", "12345");
    uint64_t total = 0, count = 0;
    EXPECT_EQ(GetFolderTreeSize(path(root() / "tree"), total, count), (uint64_t(1) << 32) + 15);
    // Only the two files are counted, not the folder "sub".
    EXPECT_EQ(count, 2u);
}

TEST_F(MainCoreTest, WriteAppendMakePathRenameAndDelete)
{
    const std::string file = path(root() / "a" / "b" / "c.txt");
    // Creates the folders above the last component only; c.txt stays free to be written as a file
    // in the next step.
    EXPECT_TRUE(MakePath(file));
    EXPECT_TRUE(fs::is_directory(root() / "a" / "b"));
    EXPECT_TRUE(WriteWholeFile("one", 3, file));
    EXPECT_TRUE(AppendToFile("two", 3, file));
    EXPECT_EQ(readFile(root() / "a" / "b" / "c.txt"), "onetwo");
    fs::permissions(root() / "a" / "b" / "c.txt", fs::perms::owner_read);
    EXPECT_TRUE(WriteWholeFile("new", 3, file)); // made writable first
    EXPECT_EQ(readFile(root() / "a" / "b" / "c.txt"), "new");
    // The new name is relative to the file's own folder, so d.txt appears beside the old name. A
    // name that leads out of the folder, as below, is refused.
    EXPECT_TRUE(RenameInPlace(file, "d.txt"));
    EXPECT_TRUE(FileExists(path(root() / "a" / "b" / "d.txt")));
    EXPECT_FALSE(RenameInPlace(path(root() / "a" / "b" / "d.txt"), "../escape.txt"));

    // Into the trash, then for good.
    writeFile(root() / "a" / "b" / "e.txt", "e");
    // The last argument selects the trash. The contents of the folder end up in Trash/files below
    // the user's data folder, which is the freedesktop layout.
    DeleteFolderTree(path(root() / "a" / "b"), false, true);
    EXPECT_FALSE(fs::exists(root() / "a" / "b" / "e.txt"));
    EXPECT_TRUE(fs::is_directory(root() / "a" / "b")); // no trailing separator: the folder stays
    EXPECT_TRUE(fs::exists(dataHome() / "Trash" / "files" / "e.txt"));
    // With the trailing separator the folder itself is deleted along with everything in it.
    DeleteFolderTree(path(root() / "a") + "/", false, false);
    EXPECT_FALSE(fs::exists(root() / "a"));
}

// Creates or opens the key and writes one value; an empty name means the key's default value. The
// length excludes a terminating NUL, and data may contain NUL bytes. A failed assertion leaves
// only this helper, not the calling test.
void setValue(const std::string& key, const char* name, const std::string& data, DWORD type = REG_SZ)
{
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key.c_str(), KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
    RegSetValueEx(h, name, type, data.data(), DWORD(data.size()));
    RegCloseKey(h);
}

// Probes by opening the key for reading and gives the handle back at once.
bool keyExists(const std::string& key)
{
    HKEY h = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &h) != ERROR_SUCCESS)
        return false;
    RegCloseKey(h);
    return true;
}

// The source's last component is added below the target: "Src\mailto" copied to "Software\CLASSES"
// becomes "Software\CLASSES\mailto". The comparison pairs the two trees in the same way.
TEST_F(MainCoreTest, RegistryTreesCopyCompareAndDelete)
{
    setValue("Src\\mailto", "", "URL:MailTo");
    setValue("Src\\mailto\\shell\\open\\command", "", "tavrel %1");
    setValue("Src\\mailto\\DefaultIcon", "bin", std::string("\0\1", 2), REG_BINARY);
    // The flag is passed by reference through the calls, so it is set to true again before each
    // new copy or comparison.
    bool ok = true;
    EXPECT_TRUE(CopyRegistryTree(HKEY_CURRENT_USER, "Src\\mailto", HKEY_CURRENT_USER, "Software\\CLASSES", ok));
    bool equal = true;
    EXPECT_TRUE(CompareRegistryTree(HKEY_CURRENT_USER, "Src\\mailto", HKEY_CURRENT_USER, "Software\\CLASSES", equal));
    EXPECT_TRUE(keyExists("Software\\CLASSES\\mailto\\shell\\open\\command"));
    EXPECT_FALSE(keyExists("Software\\CLASSES\\mailto\\shell\\open\\command\\x"));

    // A single differing value three levels down must be enough to make the trees unequal.
    setValue("Software\\CLASSES\\mailto\\shell\\open\\command", "", "other %1");
    equal = true;
    EXPECT_FALSE(CompareRegistryTree(HKEY_CURRENT_USER, "Src\\mailto", HKEY_CURRENT_USER, "Software\\CLASSES", equal));
    ok = true;
    EXPECT_FALSE(CopyRegistryTree(HKEY_CURRENT_USER, "Src\\missing", HKEY_CURRENT_USER, "Software", ok));

    EXPECT_EQ(DeleteRegistryTree(HKEY_CURRENT_USER, "Software\\CLASSES\\mailto"), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists("Software\\CLASSES\\mailto"));
    // The key is gone by now, so deleting it again has to report an error.
    EXPECT_NE(DeleteRegistryTree(HKEY_CURRENT_USER, "Software\\CLASSES\\mailto"), ERROR_SUCCESS);
}

TEST(VersionTextTest, BetaOnlyWhenTheFourthPartIsOne)
{
    // The second part is written with two digits, so {1, 5, 0, 1} gives "1.05" and, because of the
    // last 1, "Beta". A fourth part of 2 adds nothing.
    struct Case {
        tv::os::FileVersion version;
        const char* line;
        const char* spoken; // before the separator and "確認"
    } cases[] = {
        {{1, 31, 0, 0}, "Tavrel Version 1.31", "Tavrel バージョン 1.31"},
        {{1, 5, 0, 1}, "Tavrel Version 1.05 Beta", "Tavrel バージョン 1.05 ベータ"},
        {{0, 0, 0, 2}, "Tavrel Version 0.00", "Tavrel バージョン 0.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionLine(c.version), c.line);
        // The separator byte is joined on by hand, as 0xFE cannot occur in the UTF-8 text that
        // sj() converts.
        EXPECT_EQ(SpokenVersion(c.version), sj(c.spoken) + "\xFE" + sj("確認"));
    }
}

// Writes each entry as "id:text/number of subentries", so a separator line shows up as "0:/0".
// Subentries are counted but not listed.
std::vector<std::string> menuTexts(const std::vector<tv::ui::MenuItem>& items)
{
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(std::to_string(item.id) + ":" + tv::cp::toUtf8(item.text) + "/" +
                      std::to_string(item.items.size()));
    return out;
}

TEST(ContextMenuTest, EntriesOfferTheirOwnCommands)
{
    const std::vector<std::string> two = {"taro", ""};
    // Boxes 1 and 3 offer only the creation of a new box, while box 4, the first one the user can
    // add, can also be renamed and deleted. The unread list has no menu.
    struct Case {
        int data;
        std::vector<std::string> menu;
    } cases[] = {
        {kItemNewMail, {"8448:実行(&N)/0"}},
        {kItemSendReceive, {"8449:実行(&A)/0"}},
        {kItemUnread, {}},
        {kItemAccount,
         {"0:メールアドレスの切替(&S)/2", "0:/0", "8466:使用中のメールアドレスを編集(&E)/0",
          "8468:使用中のメールアドレスを削除(&D)/0"}},
        {kItemBoxBase + 1, {"8486:新規ボックス作成(&N)/0"}},
        {kItemBoxBase + 3, {"8486:新規ボックス作成(&N)/0"}},
        {kItemBoxBase + 4,
         {"8485:ボックス名変更(&E)/0", "8487:ボックス削除(&D)/0", "0:/0", "8486:新規ボックス作成(&N)/0"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(menuTexts(CActCtlView::ContextMenuTable(c.data, two)), c.menu) << c.data;
    const auto account = CActCtlView::ContextMenuTable(kItemAccount, two);
    // Accounts to switch to are numbered from 8080 in list order, and an empty title is shown as
    // "No Title".
    EXPECT_EQ(menuTexts(account[0].items), (std::vector<std::string>{"8080:taro/0", "8081:No Title/0"}));
    const auto many = CActCtlView::ContextMenuTable(kItemAccount, std::vector<std::string>(120, "x"));
    // The submenu stops at 99 entries however many accounts there are: 8080 + 98 = 8178 is the
    // last id.
    EXPECT_EQ(many[0].items.size(), 99u);
    EXPECT_EQ(many[0].items.back().id, 8178u);
}

TEST_F(MainCoreTest, PlugInModulesAreNamedByAbsolutePathInTheProductFolder)
{
    const fs::path product = fs::path(tv::test::productDir()).lexically_normal();
    const char* names[] = {"TvMlList.so", "TvMlWrit.so", "TvAdList.so", "TvShList.so"};
    ::setenv("TAVREL_MAILLIST_MODULE", "TvMlList.so", 1); // a bare name is not taken
    // Kinds count from 1 and the table from 0, hence names[kind - 1].
    for (int kind = 1; kind <= 4; ++kind) {
        const fs::path file = PmxModuleFile(static_cast<PmxCtrlKind>(kind));
        EXPECT_TRUE(file.is_absolute()) << file;
        // Paths are compared as text, so both sides are normalised first; a "." or ".." in one of
        // them would otherwise count as a difference.
        EXPECT_EQ(file.parent_path().lexically_normal(), product);
        EXPECT_EQ(file.filename(), names[kind - 1]);
    }
    ::unsetenv("TAVREL_MAILLIST_MODULE");
}

// Settings.
class SettingsTest : public MainCoreTest {
protected:
    std::string ini() { return readFile(dataHome() / "TavRel" / "TAVREL.INI"); }
    // Changes one key of the settings file through the profile class, as a user's edit would,
    // ready for the next Load().
    void setIni(const char* key, const std::string& value)
    {
        CProfileFile file(tv::os::fromFsPath(dataHome() / "TavRel" / "TAVREL.INI"));
        file.SetSection("AppData");
        file.WriteString(key, value);
    }
};

TEST_F(SettingsTest, FirstLoadWritesTheDefaultsAndSaveKeepsThePlacement)
{
    CAppSettings s;
    s.Load();
    // The data path carries its trailing separator.
    EXPECT_EQ(s.dataPath, tv::os::fromFsPath(dataHome() / "TavRel") + "/");
    EXPECT_THAT(ini(), ::testing::HasSubstr("DspColorNo=2"));
    EXPECT_THAT(ini(), ::testing::HasSubstr(sj("DspColor2=(0,0,0),(255,255,255),白黒反転")));
    ASSERT_EQ(s.schemes.size(), 3u);
    EXPECT_EQ(s.schemes[1].name, sj("白黒"));
    // The default is index 2, the last of the three schemes.
    EXPECT_EQ(s.schemeNo, 2);
    EXPECT_TRUE(s.placement.isZero());

    // Eleven four-byte numbers, 44 bytes in all, with that size as the first field. All values are
    // set so that the comparison after loading covers the whole structure.
    s.placement = {44, 2, 3, 1, 2, 3, 4, 10, 20, 810, 620};
    s.splitPos = 1234;
    // While the split is automatic, Save() leaves the position out, so 1234 must not appear in the
    // file.
    s.autoSplit = 1;
    s.zoomRate = 5;
    s.Save();
    // The line break in front is needed, because "AutoSplitPos=" also ends in "SplitPos=" and
    // would match without it.
    EXPECT_THAT(ini(), ::testing::Not(::testing::HasSubstr("\nSplitPos=")));

    CAppSettings back;
    back.Load();
    EXPECT_EQ(std::memcmp(&back.placement, &s.placement, 44), 0);
    EXPECT_EQ(back.zoomRate, 5);
    // With the automatic split off, the same position is written, and the third load finds it.
    back.autoSplit = 0;
    back.splitPos = 1234;
    back.Save();
    CAppSettings third;
    third.Load();
    EXPECT_EQ(third.splitPos, 1234);
    EXPECT_EQ(third.autoSplit, 0);
}

TEST_F(SettingsTest, OutOfRangeValuesAreClamped)
{
    CAppSettings first;
    // The first load creates the settings file with its defaults; the cases then alter one key at
    // a time.
    first.Load();
    struct Case {
        const char* key;
        std::string value;
        // A pointer to member lets one loop check different fields.
        int CAppSettings::*field;
        int expected;
    } cases[] = {
        {"ZoomRate", "9", &CAppSettings::zoomRate, 0},   {"ZoomRate", "-1", &CAppSettings::zoomRate, 0},
        {"ZoomRate", "7", &CAppSettings::zoomRate, 7},   {"AutoSplitPos", "5", &CAppSettings::autoSplit, 1},
        {"DspColorNo", "7", &CAppSettings::schemeNo, 2},
    };
    for (const Case& c : cases) {
        setIni(c.key, c.value);
        CAppSettings s;
        s.Load();
        EXPECT_EQ(s.*(c.field), c.expected) << c.key << "=" << c.value;
        // Blanks the key so that this case's value does not affect the next one.
        setIni(c.key, "");
    }
    setIni("DspColorCount", "0");
    CAppSettings none;
    none.Load();
    EXPECT_TRUE(none.schemes.empty());
    EXPECT_EQ(none.schemeNo, 0);
    // An absurd count is treated like none at all; no list of that size is built.
    setIni("DspColorCount", "2000000000");
    CAppSettings huge;
    huge.Load();
    EXPECT_TRUE(huge.schemes.empty());

    setIni("DspColorCount", "3");
    // Entry 0 is fixed: whatever the file says, it keeps its built-in name. Entry 1 is taken from
    // the file, background colour first, then text colour.
    setIni("DspColor0", "(1,2,3),(4,5,6),Mine");
    // The name ends at the first space, so "Mine and more" is loaded as "Mine".
    setIni("DspColor1", "(1,2,3),(4,5,6),Mine and more");
    // A sound file that does not exist is dropped, leaving the path empty.
    setIni("WavPathNotify", "/nowhere/new.wav");
    CAppSettings edited;
    edited.Load();
    EXPECT_EQ(edited.schemes[0].name, sj("Windows標準"));
    EXPECT_EQ(edited.schemes[1].name, "Mine");
    EXPECT_EQ(edited.schemes[1].bkgd, RGB(1, 2, 3));
    EXPECT_EQ(edited.schemes[1].text, RGB(4, 5, 6));
    EXPECT_EQ(edited.wavPathNotify, "");
}

TEST_F(SettingsTest, PlacementAndDataFolderComeFromTheSettingsOrElseTheDefaults)
{
    const std::string home = path(dataHome() / "TavRel") + "/";
    const std::string mine = path(dataHome() / "Mine"), installed = path(dataHome() / "Installed");
    for (const char* folder : {"Mine", "Installed", "TavRel"}) // with their settings file: no reset
        writeFile(dataHome() / folder / "TAVREL.INI", "[AppData]\n");
    const WindowPlacement a{44, 0, 1, 1, 2, 3, 4, 10, 20, 810, 620}, b{44, 0, 1, 5, 6, 7, 8, 30, 40, 530, 440};
    // Lays the structure out as bytes and then cuts or pads it to the wanted size, which produces
    // values one byte too short or too long.
    auto bytes = [](const WindowPlacement& p, size_t size) {
        std::string data(reinterpret_cast<const char*>(&p), sizeof p);
        data.resize(size, '\0');
        return data;
    };
    // A placement counts only at its exact size. If the user's is one byte short, the user's data
    // path is passed over too and both come from the installed defaults; an installed one that is
    // too long is dropped while its path still counts.
    struct Case {
        size_t settingsSize; // of the user's WindowPos; 0: none
        size_t defaultSize;  // of the installed WindowPos
        std::string defaultPath;
        const WindowPlacement* placement; // null: none taken
        std::string dataPath;
    };
    const Case cases[] = {
        {sizeof a, sizeof b, installed, &a, mine + "/"},
        {sizeof a - 1, sizeof b, installed, &b, installed + "/"}, // a short value is not the user's
        {0, sizeof b + 1, installed, nullptr, installed + "/"},
        {0, sizeof b, std::string(261, 'x'), &b, home}, // a path longer than 260 bytes is not taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataPath);
        // Both keys are cleared, since an earlier case has filled them. The results are not
        // checked, because the keys may not exist yet.
        DeleteRegistryTree(HKEY_CURRENT_USER, kSettingsKey);
        DeleteRegistryTree(HKEY_CURRENT_USER, kDefaultsKey);
        if (c.settingsSize) {
            setValue(kSettingsKey, "WindowPos", bytes(a, c.settingsSize), REG_BINARY);
            setValue(kSettingsKey, "DataPath", mine);
        }
        setValue(kDefaultsKey, "WindowPos", bytes(b, c.defaultSize), REG_BINARY);
        setValue(kDefaultsKey, "DataPath", c.defaultPath);
        CAppSettings s;
        s.Load();
        if (c.placement)
            EXPECT_EQ(std::memcmp(&s.placement, c.placement, sizeof a), 0);
        else
            EXPECT_TRUE(s.placement.isZero());
        EXPECT_EQ(s.dataPath, c.dataPath);
    }
}

TEST_F(SettingsTest, ResetForgetsPlacementAndBarStateAndProductFoldersAreCopied)
{
    // Stores a bar state first, so that its absence after Reset() proves a deletion.
    setValue(kCtrlBarStateKey, "Qt", "state", REG_BINARY);
    CAppSettings s;
    s.Load();
    // One nonzero field is enough for the placement not to count as zero.
    s.placement.length = 44;
    s.zoomRate = 4;
    s.schemeNo = 1;
    s.Reset();
    EXPECT_TRUE(s.placement.isZero());
    EXPECT_EQ(s.zoomRate, 0);
    EXPECT_EQ(s.schemeNo, 2);
    EXPECT_FALSE(keyExists(kCtrlBarKey));
    EXPECT_TRUE(keyExists(kDirectoriesKey)); // the user's copy of the product folders

    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kDirectoriesKey, 0, KEY_READ, &h), ERROR_SUCCESS);
    // Filled with zeros and larger than the expected path, so the value read ends as a C string
    // even if it is stored without a terminator.
    char dir[300] = {};
    DWORD size = sizeof dir;
    EXPECT_EQ(RegQueryValueEx(h, "ProductDir", nullptr, dir, &size), ERROR_SUCCESS);
    RegCloseKey(h);
    EXPECT_EQ(fs::path(tv::os::toFsPath(dir)).lexically_normal(), fs::path(tv::test::productDir()).lexically_normal());
}

// Single instance.
TEST_F(MainCoreTest, ASecondStartHandsOverAndAnUnansweredLockIsReported)
{
    const QString folder = QString::fromStdString((root() / "runtime").string());
    SingleInstance first(folder);
    ASSERT_EQ(first.acquire(), SingleInstance::Result::First);
    std::vector<QByteArray> lines;
    // Runs while this thread processes events, so `lines` is touched by this thread only.
    first.setHandler([&](const QByteArray& line) { lines.push_back(line); });

    // Written by the other thread; the enum is kept as an int, with -1 until a result is there.
    std::atomic<int> second{-1};
    // The second start gets its own thread because it depends on the first instance reacting,
    // which happens only while this thread keeps its event loop going.
    std::thread other([&] {
        SingleInstance again(folder);
        second = static_cast<int>(again.acquire());
        SingleInstance sender(folder);
        sender.send("mailsaved 3");
    });
    // Two lines are expected: "activate", which acquire() hands over by itself, and then the one
    // sent explicitly.
    while (lines.size() < 2)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Joined before `second` is read, so the result is final.
    other.join();
    EXPECT_EQ(second, static_cast<int>(SingleInstance::Result::HandedOver));
    EXPECT_EQ(lines, (std::vector<QByteArray>{"activate", "mailsaved 3"}));

    // The lock held, nobody listening.
    SingleInstance lockOnly(QString::fromStdString((root() / "lockonly").string()));
    ASSERT_EQ(lockOnly.acquire(), SingleInstance::Result::First);
    // Removing the socket file leaves the lock in place: the next start finds the lock taken but
    // nobody to hand over to.
    QFile::remove(lockOnly.socketPath());
    SingleInstance late(QString::fromStdString((root() / "lockonly").string()));
    EXPECT_EQ(late.acquire(), SingleInstance::Result::Unreachable);

    // A regular file where a folder is needed makes the subfolder impossible to create, so no lock
    // can be taken at all.
    writeFile(root() / "notafolder", "x");
    SingleInstance nowhere(QString::fromStdString((root() / "notafolder" / "sub").string()));
    EXPECT_EQ(nowhere.acquire(), SingleInstance::Result::Failed);
}

// The accounts pane's entries.
class ActItemsTest : public PvqsTest {};

std::vector<std::string> texts(const std::vector<ActItem>& items)
{
    std::vector<std::string> out;
    for (const ActItem& item : items)
        out.push_back(tv::cp::toUtf8(item.text));
    return out;
}

TEST_F(ActItemsTest, EntriesCarryTheCountsAndTheAccountOnlyWithSeveralAccounts)
{
    const std::string folder = makeAccount("taro");
    // Five mails for the inbox, the first two with state 2, which the entries count as unread: "5
    // 未読 2".
    for (int i = 0; i < 5; ++i)
        addMail(folder, 1, "s" + std::to_string(i), i < 2 ? 2 : 1);
    ASSERT_EQ(begin(), 0);
    ASSERT_TRUE(LoadEngine());
    const intptr_t account = Pvqs(0, PVQS_EV_GETACCOUNT, 0, 0);
    ASSERT_NE(account, 0);
    // With one account there is no account entry, and the list starts with send and receive. Boxes
    // with nothing unread show the total alone.
    EXPECT_EQ(texts(BuildActItems(account)),
              (std::vector<std::string>{"送受信", "新規メール作成", "未開封メール一覧\n 2 ", "受信ボックス\n 5 未読 2 ",
                                        "送信ボックス\n 0 ", "送信済みボックス\n 0 "}));
    EXPECT_TRUE(BuildActItems(0).empty());
    // The engine session is ended before the second account is made and begun again after it; the
    // old account handle is not used any more.
    end();

    makeAccount("jiro");
    ASSERT_EQ(begin(), 0);
    const intptr_t again = Pvqs(0, PVQS_EV_GETACCOUNT, 1, 0);
    const auto items = BuildActItems(again);
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0].data, kItemAccount);
    EXPECT_EQ(items[0].text, sj("メールアドレス") + "\n " + AccountTitle(again) + " ");
    EXPECT_FALSE(AccountTitle(again).empty());
    // The account entry moves the others down by one, so index 4 is now the inbox, box 1. Entries
    // that are no box give -1 or 0.
    EXPECT_EQ(ActItemBox(items[4].data), 1);
    EXPECT_EQ(ActItemBox(kItemUnread), -1);
    EXPECT_EQ(ActItemBox(kItemSendReceive), 0);
}

// Answers the commands' questions as told and records what they did.
struct ScriptedActUi : ActCommandUi {
    // The reply to every question until the test changes it.
    bool answer = true;
    std::vector<std::string> log;
    // Logs caption before text, the reverse of the parameter order, so the expectations can match
    // on the caption as a prefix.
    bool ask(const std::string& text, const std::string& caption) override
    {
        log.push_back("ask:" + tv::cp::toUtf8(caption) + ":" + tv::cp::toUtf8(text));
        return answer;
    }
    void notify(const std::string& text, const std::string&) override
    {
        log.push_back("notify:" + tv::cp::toUtf8(text));
    }
    void say(const std::string& text) override { log.push_back("say:" + tv::cp::toUtf8(text)); }
    void sayResult(const std::string& text) override { log.push_back("result:" + tv::cp::toUtf8(text)); }
    void closeBox() override { log.push_back("closeBox"); }
};

TEST_F(ActItemsTest, AccountAndBoxCommandsAskFirstAndReportWhatChanged)
{
    makeAccount("taro");
    makeAccount("jiro");
    ASSERT_EQ(begin(), 0);
    ASSERT_TRUE(LoadEngine());
    const intptr_t account = Pvqs(0, PVQS_EV_GETACCOUNT, 1, 0);
    ScriptedActUi ui;
    // The answer has to be arranged before the command, which opens the dialog and waits for it.
    answerBoxDialog(sj("仕事"), true);
    ASSERT_TRUE(newBoxCommand(account, ui));
    // Three standard boxes and the new one. The cases below address it as box 4, so the test
    // cannot go on without it.
    ASSERT_EQ(Pvqs(account, PVQS_EV_BOXCOUNT), 4);
    EXPECT_EQ(ui.log, std::vector<std::string>{"result:振り分けボックスを作成しました"});
    ui.log.clear();

    EXPECT_EQ(tv::cp::toUtf8(deleteBoxQuestion(sj("仕事"))),
              "メールボックス 仕事 を削除しようとしています \n\nメールボックスを削除すると このボックス内にある "
              "\n全てのメールも削除されます \n\nメールボックス 仕事 を削除しますか");
    // Without a name the question must drop the name's place as well, not leave a gap in the
    // sentence.
    EXPECT_TRUE(tv::cp::toUtf8(deleteBoxQuestion("")).starts_with("メールボックスを削除しようとしています"));
    const struct {
        const char* name;
        int box;
        bool answer;
        bool changed;
        intptr_t boxesAfter;
        // Lines the command logs: none when it refuses without asking, one for a question answered
        // No, three for question, speech and closing the box.
        size_t logged;
    } cases[] = {
        {"the sent box is never deleted", 3, true, false, 4, 0},
        {"No keeps the box", 4, false, false, 4, 1},
        {"Yes deletes it", 4, true, true, 3, 3},
    };
    // The order matters: No must leave box 4 in place for the Yes case that follows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui.log.clear();
        ui.answer = c.answer;
        EXPECT_EQ(deleteBoxCommand(account, c.box, ui), c.changed);
        EXPECT_EQ(Pvqs(account, PVQS_EV_BOXCOUNT), c.boxesAfter);
        EXPECT_EQ(ui.log.size(), c.logged);
    }
    // The log still holds the last case, the confirmed deletion.
    EXPECT_THAT(ui.log,
                ::testing::ElementsAre(::testing::StartsWith("ask:メールボックス削除:"), "say:削除", "closeBox"));

    ui.log.clear();
    // The answer is still Yes from the last case; optimising asks, closes the open box and leaves
    // the number of boxes as it was.
    EXPECT_TRUE(optimiseCommand(account, ui));
    EXPECT_THAT(ui.log, ::testing::ElementsAre(::testing::StartsWith("ask:最適化:"), "closeBox"));
    EXPECT_EQ(Pvqs(account, PVQS_EV_BOXCOUNT), 3);

    // No must leave both accounts in place, so the deletion after it can be seen as 2 becoming 1.
    ui.answer = false;
    EXPECT_FALSE(deleteAccountCommand(account, ui));
    EXPECT_EQ(Pvqs(0, PVQS_EV_ACCOUNTCOUNT), 2);
    ui.answer = true;
    ui.log.clear();
    EXPECT_TRUE(deleteAccountCommand(account, ui));
    EXPECT_EQ(Pvqs(0, PVQS_EV_ACCOUNTCOUNT), 1);
    EXPECT_THAT(ui.log, ::testing::ElementsAre(::testing::StartsWith("ask:メールアドレス削除:メールアドレス "),
                                               "say:削除", "closeBox"));
    // Account handle 0 stands for no account and is refused even though the scripted answer is
    // Yes.
    EXPECT_FALSE(deleteAccountCommand(0, ui));
    end();
}

} // namespace
