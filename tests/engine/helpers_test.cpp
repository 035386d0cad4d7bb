// The engine's small helpers: INI and registry accessors, path helpers, the spoken notifier.

#include "engine/core/EngineMessage.h"
#include "engine/core/PathHelpers.h"
#include "engine/core/ProfileFile.h"
#include "engine/core/RegValueReader.h"
#include "engine/core/SjisText.h"
#include "engine/ui/CompactDlg.h"
#include "engine/ui/SendDlg.h"
#include "engine/ui/SpokenNotifier.h"
#include "platform/codepage/CodePage.h"
#include "platform/ui/MessageBoxStyles.h"
#include "shared/MessageDlg.h"
#include "shared/SpeechApi.h"
#include "tests/support/ModalTest.h"
#include "tests/support/SpeechLog.h"
#include "tests/support/SpeechTest.h"
#include "tests/support/TestEnv.h"

#include <QApplication>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;
using tv::cp::sj;
using tv::test::readFile;
using tv::test::SpeechEvent;
using tv::test::SpeechLog;
using tv::test::writeFile;

namespace {

// Fixture on top of SpeechTest, because the notifier tests read back from SpeechLog what was
// spoken. path() gives the string form of a name below root().
class HelpersTest : public tv::test::SpeechTest {
protected:
    std::string path(const char* name) const { return (root() / name).string(); }
};

TEST_F(HelpersTest, ProfileFileIntegersAndTexts)
{
    CProfileFile file(path("a.ini"));
    int value = 7;
    // Without a section a read counts as a missing value, returning 0, but a write reports an
    // error of its own.
    EXPECT_EQ(file.ReadInt("Any", &value), 0); // no section yet
    EXPECT_EQ(file.WriteInt("Any", 1), kValueNothingToWorkOn);
    file.SetSection("S");
    // The extremes and a negative number must survive being written as text. ReadInt returns the
    // number of bytes it filled, 4, and not the value.
    for (int n : {123456, -100, 0, INT32_MAX, INT32_MIN}) {
        ASSERT_EQ(file.WriteInt("N", n), 0);
        EXPECT_EQ(file.ReadInt("N", &value), 4);
        EXPECT_EQ(value, n);
    }
    // Set to a known value first, so that a read which finds nothing can be seen to leave the
    // variable alone.
    value = 7;
    EXPECT_EQ(file.ReadInt("Missing", &value), 0);
    EXPECT_EQ(value, 7);
    ASSERT_EQ(file.WriteString("Word", "abc"), 0);
    EXPECT_EQ(file.ReadInt("Word", &value), 0); // not a number: taken as missing
    EXPECT_EQ(value, 7);

    // Narrow integers are written unsigned and read back by their low bytes.
    uint16_t wide = 0xFFFF;
    // 0xFFFF must appear as 65535 and not as -1. Read into one byte it gives 0xFF.
    ASSERT_EQ(file.WriteValue("W", &wide, 2, kValueInt), 0);
    EXPECT_NE(readFile(root() / "a.ini").find("W=65535"), std::string::npos);
    uint8_t low = 0;
    EXPECT_EQ(file.ReadValue("W", &low, 1, kValueInt), 1);
    EXPECT_EQ(low, 0xFF);
    // Three bytes is no integer width. Reading answers 0, as for a missing value, while writing
    // answers -1, as it does for the unknown kind 9.
    EXPECT_EQ(file.ReadValue("W", &low, 3, kValueInt), 0);
    EXPECT_EQ(file.WriteValue("W", &wide, 3, kValueInt), -1);
    EXPECT_EQ(file.WriteValue("W", "x", 1, 9), -1);

    std::string text = "kept";
    // The limit and the result both count text bytes without a terminator: "abc" with a limit of 2
    // gives "ab" and 2.
    EXPECT_EQ(file.ReadString("Word", text, 2), 2);
    EXPECT_EQ(text, "ab");
    ASSERT_EQ(file.WriteString("Kanji", sj("ab漢")), 0);
    // The stored text has four bytes. A limit of 3 would end inside the kanji, so two are
    // returned.
    EXPECT_EQ(file.ReadString("Kanji", text, 3), 2); // never half a character
    EXPECT_EQ(text, "ab");
    ASSERT_EQ(file.WriteString("Word", ""), 0); // removes the key
    EXPECT_EQ(readFile(root() / "a.ini").find("Word"), std::string::npos);
    // A missing key returns 0 and leaves the caller's default in place, for the string form and
    // the buffer form alike.
    text = "kept";
    EXPECT_EQ(file.ReadString("Word", text, 10), 0);
    EXPECT_EQ(text, "kept");
    char buffer[8] = "kept";
    EXPECT_EQ(file.ReadString("Word", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "kept");
}

TEST_F(HelpersTest, RegistryValues)
{
    CRegValueReader machine(tv::reg::HKEY_LOCAL_MACHINE);
    // Starts at a value that success does not give, so the 0 checked below must have been written
    // by Open.
    long error = -7;
    ASSERT_NE(machine.Open(tv::reg::kProductDirectoriesKey, &error, tv::reg::KEY_ALL_ACCESS), nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_NE(machine.WriteString("ProductDir", "/elsewhere"), 0); // opened read-only
    // A reader holds one key at a time. A second Open is refused until Close, and the first key
    // stays open, which is why the first Close below succeeds and the second has nothing to work
    // on.
    EXPECT_EQ(machine.Open("Software", &error, tv::reg::KEY_READ), nullptr);
    EXPECT_EQ(error, kValueKeyAlreadyOpen);
    EXPECT_EQ(machine.Close(), 0);
    EXPECT_EQ(machine.Close(), kValueNothingToWorkOn);

    CRegValueReader user(tv::reg::HKEY_CURRENT_USER);
    long disposition = 0;
    ASSERT_NE(user.Create(tv::reg::kProductSettingsKey, &disposition, tv::reg::KEY_ALL_ACCESS), nullptr);
    // In the Windows registry 1 means the key was newly created, so it must not exist before this
    // test.
    EXPECT_EQ(disposition, 1);
    const std::string dataPath = sj("/home/利用者/@TavRel/");
    EXPECT_EQ(user.WriteString("DataPath", dataPath), 0);
    std::string out;
    // The count includes the terminating NUL, unlike ReadString of the profile file, where "ab"
    // gives 2.
    EXPECT_EQ(user.ReadString("DataPath", out, 260), int(dataPath.size() + 1));
    EXPECT_EQ(out, dataPath);

    // A text stored without its NUL reads back whole and terminated.
    char raw[4] = {'a', 'b', 'c', 'X'};
    ASSERT_EQ(user.WriteValue("Raw", raw, 3, kValueBytes), 0);
    char buffer[8];
    // Filled with Z so that the terminator can only come from ReadValue. The returned 3 does not
    // count it.
    std::memset(buffer, 'Z', sizeof buffer);
    EXPECT_EQ(user.ReadValue("Raw", buffer, sizeof buffer, kValueText), 3);
    EXPECT_STREQ(buffer, "abc");

    uint32_t number = 0x12345678;
    ASSERT_EQ(user.WriteValue("N", &number, 4, kValueInt), 0);
    uint16_t half = 0;
    // A four-byte value read into two bytes gives the low half: 0x12345678 becomes 0x5678.
    EXPECT_EQ(user.ReadValue("N", &half, 2, kValueInt), 2);
    EXPECT_EQ(half, 0x5678);
}

TEST_F(HelpersTest, PathParts)
{
    const std::string path = sj("/data/表/mail.box.acd"); // 表 ends in the byte of '\'
    // The extension starts at the last dot, so the name keeps "mail.box". A path without a drive
    // gives an empty drive, and an unknown part number such as 7 gives an empty text.
    struct Case {
        int part;
        std::string expected;
    } cases[] = {
        {kPathDrive, ""},
        {kPathFolder, sj("/data/表/")},
        {kPathDriveFolder, sj("/data/表/")},
        {kPathName, "mail.box"},
        {kPathNameExt, "mail.box.acd"},
        {kPathExt, ".acd"},
        {7, ""},
    };
    std::string out;
    for (const Case& c : cases)
        EXPECT_EQ(SplitPathPart(out, path, c.part), c.expected) << c.part;
    // Searching bytewise for a backslash would find one inside this character and return nothing.
    EXPECT_EQ(SplitPathPart(out, sj("表"), kPathNameExt), sj("表"));
    // The dot belongs to the folder, so the name has no extension.
    EXPECT_EQ(SplitPathPart(out, "dir.x/name", kPathExt), "");
    EXPECT_EQ(SplitPathPart(out, "C:\\box\\a.txt", kPathNameExt), "a.txt");
    EXPECT_EQ(SplitPathPart(out, "", kPathFolder), "");
}

TEST_F(HelpersTest, ExtractBetweenMarks)
{
    // A close mark of 0 means that the open mark also ends the text, as with quotes. An open mark
    // of 0, or a close mark that is not found, gives an empty result.
    struct Case {
        std::string text;
        char open, close;
        std::string expected;
    } cases[] = {
        {"Name <a@b.jp> x", '<', '>', "a@b.jp"},
        {"Name <a@b.jp", '<', '>', ""},
        {"\"quoted\" rest", '"', 0, "quoted"},
        {"", '<', '>', ""},
        {"<x>", 0, '>', ""},
        {sj("表\\in\\"), '\\', 0, "in"}, // the trail byte of 表 is no mark
    };
    std::string out;
    for (const Case& c : cases)
        EXPECT_EQ(ExtractBetween(out, c.text, c.open, c.close), c.expected) << c.text;
}

TEST_F(HelpersTest, SenderAddressAndName)
{
    // The result tells whether anything besides the address was found. The name keeps its blanks,
    // as in the first case, and an address without its closing mark is not taken: the whole text
    // then counts as the name.
    struct Case {
        std::string from, address, name;
        bool named;
    };
    const Case cases[] = {
        {sj("山田 太郎 <taro@example.jp>"), "taro@example.jp", sj("山田 太郎 "), true},
        {sj("山田<taro@example.jp>"), "taro@example.jp", sj("山田"), true},
        {"taro@example.jp", "taro@example.jp", "", false},
        {"<a@x.jp> A <a@x.jp>", "a@x.jp", " A ", true}, // every occurrence goes
        {"Name <broken", "", "Name <broken", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        // Filled beforehand, so an empty result proves that the output was overwritten.
        std::string address = "old", name = "old";
        EXPECT_EQ(SplitSender(c.from, address, name), c.named);
        EXPECT_EQ(address, c.address);
        EXPECT_EQ(name, c.name);
    }
}

TEST_F(HelpersTest, FolderTrees)
{
    const fs::path base = root() / "base";
    fs::create_directories(base);
    std::string deep = (base / "a" / "b" / "c").string();
    EXPECT_EQ(CreateFolderTree(deep), 0);
    EXPECT_TRUE(fs::is_directory(base / "a" / "b" / "c"));
    // New folders are open to their owner alone, with no rights for group or others.
    EXPECT_EQ(fs::status(base / "a").permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(CreateFolderTree(deep + "/"), 0); // existing levels are fine
    EXPECT_EQ(CreateFolderTree(""), -1);

    writeFile(base / "file", "x");
    // A plain file stands where a folder is needed. The system's error code comes back and nothing
    // is made below it.
    EXPECT_EQ(CreateFolderTree((base / "file" / "sub" / "more").string()), ENOTDIR);
    EXPECT_FALSE(fs::exists(base / "file" / "sub"));

    // Deleting a tree removes a link inside it, never what the link points at.
    const fs::path outside = root() / "outside";
    fs::create_directories(outside);
    writeFile(outside / "keep", "keep");
    // The link leads out of the tree to a folder with a file in it; following it while deleting
    // would take that file too.
    fs::create_directory_symlink(outside, base / "a" / "link");
    EXPECT_EQ(DeleteFolderTree((base / "a").string() + "/", false), 0);
    EXPECT_FALSE(fs::exists(base / "a"));
    EXPECT_EQ(readFile(outside / "keep"), "keep");
    // The tree is gone by now, and deleting it again reports that instead of success.
    EXPECT_EQ(DeleteFolderTree((base / "a").string(), false), ENOENT);
    EXPECT_EQ(DeleteFolderTree("", false), -1);
}

TEST_F(HelpersTest, NotifierRespectsTheNotificationSetting)
{
    CSpokenNotifier notifier;
    // With setting 28 at 0 an unforced Speak still returns 0, so the return value does not show
    // whether anything was said. kSpeakForced overrides the setting.
    SpeechSetStatus(kSpeechSetting, 28, 0);
    EXPECT_EQ(notifier.Speak(sj("受信開始"), kSpeakStopFirst | kSpeakWaitAfter), 0);
    EXPECT_TRUE(SpeechLog::texts().empty());

    SpeechLog::clear();
    notifier.Speak(sj("受信開始"), kSpeakForced);
    // The notifier is given Shift-JIS, but the log holds the text as UTF-8, so the expected text
    // is a plain literal.
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"受信開始"});
    const auto text = SpeechLog::events(SpeechEvent::Kind::Text);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].a, 4);
    EXPECT_EQ(text[0].b, 1);
    // Setting 13 is 1 around the utterance and put back afterwards.
    const auto sets = SpeechLog::events(SpeechEvent::Kind::SetStatus);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].b, 13);
    EXPECT_EQ(sets[0].c, 1);
    EXPECT_EQ(sets[1].b, 13);
    EXPECT_EQ(sets[1].c, 0);
}

TEST_F(HelpersTest, NotifierStopsTheReaderOnlyWhenAsked)
{
    CSpokenNotifier notifier;
    // Makes the reader appear busy for a minute, so there is speech to interrupt.
    SpeechLog::simulateSpeaking(60000);
    notifier.Speak("a", kSpeakStopFirst);
    EXPECT_EQ(SpeechLog::stops(), 1);
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"a"});

    SpeechLog::clear();
    // Without the stop flag the text is still sent, but nothing is interrupted for it.
    notifier.Speak("b", 0);
    EXPECT_EQ(SpeechLog::stops(), 0);
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"b"});
}

TEST_F(HelpersTest, CompactionSpeaksThroughTheEngineNotifier)
{
    ConnectEngineNotifier();
    // Setting a new hook returns the old one. This hands the test the hook that
    // ConnectEngineNotifier installed and takes it out of use in the same step.
    CompactSpeech installed = SetCompactSpeech({});
    ASSERT_TRUE(installed.speak);
    SpeechSetStatus(kSpeechSetting, 28, 0);
    SpeechLog::clear();
    installed.speak(sj("最適化"), kSpeakStopFirst); // not forced: notifications are off
    installed.speak(sj("完了"), kSpeakForced);
    EXPECT_EQ(SpeechLog::texts(), std::vector<std::string>{"完了"});
}

// The box shown next: its caption, text and style; it is closed with OK.
struct ShownBox {
    std::string title, text;
    unsigned style = 0;
};
// Has to be called before the box opens, since a modal call does not return until the box is
// closed. It covers one box, so the tests call it again for the next; shown must live until then.
void captureNextBox(ShownBox& shown)
{
    tv::test::onModal<CMessageDlg>([&shown](CMessageDlg& box) {
        // Copied before done(), while the box is still open.
        shown = {box.m_title, box.m_text, box.m_style};
        box.done(tv::ui::IDOK);
    });
}

TEST_F(HelpersTest, EngineWarningsAndNotifierBoxes)
{
    ConnectEngineNotifier();
    ShownBox shown;
    captureNextBox(shown);
    // The warning reaches a message box through the handler that ConnectEngineNotifier set up; the
    // empty handler below takes it out again.
    ShowEngineWarning(sj("メモリ不足です"));
    EXPECT_EQ(shown.title, "Tavrel Data Center");
    EXPECT_EQ(shown.text, sj("メモリ不足です"));
    EXPECT_EQ(shown.style, tv::ui::MB_OK | tv::ui::MB_ICONWARNING);
    SetEngineMessageHandler({});

    CSpokenNotifier notifier;
    notifier.SetTitle(sj("タヴレル"));
    captureNextBox(shown);
    // A null caption falls back to the one from SetTitle; a caption passed in the call wins over
    // it.
    EXPECT_EQ(notifier.MessageBox("a", nullptr, tv::ui::MB_OK), tv::ui::IDOK);
    EXPECT_EQ(shown.title, sj("タヴレル"));
    captureNextBox(shown);
    notifier.MessageBox("b", "Own", tv::ui::MB_OK);
    EXPECT_EQ(shown.title, "Own");
}

} // namespace
