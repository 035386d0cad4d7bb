/*
 * Tests a registry that is kept in text files and called through Win32-style functions. The user
 * root is read from and written to one store file, while the machine root combines the product
 * folder's hklm.reg with values from the installation and refuses changes. The fixture's helpers
 * create keys, set raw bytes and read them back, and the tests close the handles they open.
 * Several tests write the store file directly or touch it between steps, so that what is checked
 * has passed through the parser. Others cover name rules, deletion, concurrent writers and damaged
 * input.
 */
#include "platform/codepage/CodePage.h"
#include "platform/registry/Registry.h"
#include "tests/platform/StoreTestUtil.h"
#include "tests/support/TestEnv.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

using namespace tv::reg;
using tv::cp::sj;
namespace fs = std::filesystem;

namespace {

// Runs each test against its own user store below the temporary root. The helpers report values as
// raw bytes, so terminators are part of each comparison.
class Registry : public tv::test::TavrelTest {
protected:
    // Opens the key if it exists and otherwise makes it, with missing parents. The caller closes
    // the handle, which stays null if the call fails.
    HKEY create(const std::string& path, HKEY root = HKEY_CURRENT_USER)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(root, path.c_str(), KEY_ALL_ACCESS, &key), ERROR_SUCCESS) << path;
        return key;
    }

    // Asks twice: the first call has no buffer and yields type and size, the second fills a string
    // of that size. A missing value gives a marker text instead of a test failure.
    static std::string query(HKEY key, const char* name, DWORD* type = nullptr)
    {
        DWORD size = 0;
        if (RegQueryValueEx(key, name, type, nullptr, &size) != ERROR_SUCCESS)
            return "<missing>";
        std::string data(size, '\0');
        EXPECT_EQ(RegQueryValueEx(key, name, nullptr, data.data(), &size), ERROR_SUCCESS);
        return data;
    }

    // Passes the exact byte count and adds no terminator, so text that should end in a NUL must
    // carry it in data.
    static LSTATUS set(HKEY key, const char* name, DWORD type, const std::string& data)
    {
        return RegSetValueEx(key, name, type, data.data(), static_cast<DWORD>(data.size()));
    }

    static std::vector<std::string> subkeys(HKEY key)
    {
        std::vector<std::string> names;
        std::string name;
        // The index runs from 0 until the call stops succeeding, so no count is needed beforehand.
        for (DWORD i = 0; RegEnumKey(key, i, &name) == ERROR_SUCCESS; ++i)
            names.push_back(name);
        return names;
    }
};

// The four bytes of the number as they lie in memory, which is how REG_DWORD data is passed.
std::string dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

TEST_F(Registry, KeyAndValueNamesIgnoreAsciiCaseOnly)
{
    HKEY key = create("Software\\QRW\\TavRel\\Settings");
    ASSERT_EQ(set(key, "DataPath", REG_SZ, std::string("/d\0", 3)), ERROR_SUCCESS);
    RegCloseKey(key);

    // The second path also ends in a backslash, which must not be taken for an empty last name.
    for (const char* path : {"Software\\QRW\\Tavrel\\Settings", "SOFTWARE\\qrw\\TAVREL\\settings\\"}) {
        HKEY k = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &k), ERROR_SUCCESS) << path;
        EXPECT_EQ(query(k, "DATAPATH"), std::string("/d\0", 3));
        RegCloseKey(k);
    }

    // "ア" is 83 41 and "ャ" is 83 61: a trail byte that looks like a letter is not folded. "ソ"
    // (83 5C) carries a backslash byte that does not separate key names.
    HKEY parent = create("Software\\QRW\\Names");
    for (const char* name : {"ア", "ャ", "ソフト"}) {
        HKEY k = create("Software\\QRW\\Names\\" + sj(name));
        RegCloseKey(k);
    }
    // The order is by bytes, not by creation: the second bytes are 41, 5C and 61. Three separate
    // keys also prove that 41 and 61 were not folded together, and that "ソ" was not split.
    EXPECT_EQ(subkeys(parent), (std::vector<std::string>{sj("ア"), sj("ソフト"), sj("ャ")}));
    // A name ending in a lone lead byte would swallow a separator after it.
    HKEY bad = nullptr;
    EXPECT_EQ(RegCreateKeyEx(parent, "Bad\x83", KEY_ALL_ACCESS, &bad), ERROR_INVALID_PARAMETER);
    RegCloseKey(parent);

    // The name keeps the case it was created with.
    HKEY qrw = create("software\\qrw");
    EXPECT_EQ(subkeys(qrw), (std::vector<std::string>{"Names", "TavRel"}));
    RegCloseKey(qrw);
}

TEST_F(Registry, ValuesOfEveryTypeSurviveTheStoreFile)
{
    // Covers all 256 byte values, including NUL, quotes and line breaks, so any byte the file
    // format fails to escape would show up.
    std::string allBytes;
    for (int i = 0; i < 256; ++i)
        allBytes += static_cast<char>(i);
    struct Case {
        const char* name;
        DWORD type;
        std::string data;
    };
    // The store must return type and bytes exactly as given, without repairing them: text without
    // a NUL stays so, a REG_DWORD may hold two bytes, and an unknown type number is kept. The
    // empty name is the key's default value.
    const std::vector<Case> cases = {
        {"Text", REG_SZ, sj("受信箱 \"100%\"\r\nソ\\") + std::string(1, '\0')},
        {"NoNul", REG_SZ, "no terminator"},
        {"Empty", REG_SZ, std::string(1, '\0')},
        {"Number", REG_DWORD, dword(0xFFFFFFFE)},
        {"Short", REG_DWORD, "\x01\x02"},
        {"Bytes", REG_BINARY, allBytes},
        {"Nothing", REG_BINARY, ""},
        {"List", REG_MULTI_SZ, sj("一つ") + std::string(1, '\0') + "two" + std::string(2, '\0')},
        {"", REG_SZ, std::string("default\0", 8)},
        {"Odd type", 0x12345, "x"},
    };
    HKEY key = create("Software\\QRW\\Types");
    for (const auto& c : cases)
        ASSERT_EQ(set(key, c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
    RegCloseKey(key);

    const fs::path store = userStorePath();
    // The values should now come from the file and not from memory, so the file is touched between
    // closing the key and opening it again.
    tv::test::touchAsNew(store);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\QRW\\Types", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const auto& c : cases) {
        DWORD type = 0;
        EXPECT_EQ(query(key, c.name, &type), c.data) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    // A null name reaches the same default value as the empty name in the table.
    EXPECT_EQ(query(key, nullptr), std::string("default\0", 8));

    // Win32 buffer rules: a buffer too small reports the size needed.
    char small[3];
    // On input the size is the room in the buffer, here 3. On return it is the 256 bytes needed,
    // so a caller can allocate and try again.
    DWORD size = sizeof small;
    EXPECT_EQ(RegQueryValueEx(key, "Bytes", nullptr, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(RegSetValueEx(key, "Text", REG_SZ, "x", 2), ERROR_ACCESS_DENIED); // opened for reading
    RegCloseKey(key);
    EXPECT_EQ(RegQueryValueEx(key, "Text", nullptr, nullptr, &size), ERROR_INVALID_HANDLE); // closed
}

TEST_F(Registry, StoreIsUserOnly)
{
    HKEY key = create("Software\\QRW");
    RegCloseKey(key);
    struct stat st {};
    ASSERT_EQ(::stat(userStorePath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(userStorePath().parent_path().c_str(), &st), 0);
    // The folder needs the execute bit so that its owner can enter it, and gives other users
    // nothing.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Registry, DeleteTreeTakesTheKeyAndItsDescendantsOnly)
{
    // "S\AB" begins with the same text as "S\A" but is its sibling, so a plain prefix match would
    // delete too much. The last path opens a key that already exists as a parent.
    for (const char* path : {"S\\A\\B\\C", "S\\A\\D", "S\\AB", "S\\A"}) {
        HKEY k = create(path);
        set(k, "v", REG_DWORD, dword(1));
        RegCloseKey(k);
    }
    HKEY s = create("s");
    EXPECT_EQ(RegDeleteTree(s, "a"), ERROR_SUCCESS);
    EXPECT_EQ(subkeys(s), std::vector<std::string>{"AB"});
    // Deleting a named sub key that is gone is an error, not a silent success.
    EXPECT_EQ(RegDeleteTree(s, "a"), ERROR_FILE_NOT_FOUND);

    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "S\\A\\B", 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);

    // Without a sub key: the key's values and subkeys go, the key stays.
    set(s, "w", REG_DWORD, dword(2));
    EXPECT_EQ(RegDeleteTree(s, nullptr), ERROR_SUCCESS);
    std::string name;
    EXPECT_EQ(RegEnumValue(s, 0, &name), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(subkeys(s).empty());
    RegCloseKey(s);
    // Opening the key afresh proves that it is still stored, which the old handle alone would not
    // show.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "S", 0, KEY_READ, &s), ERROR_SUCCESS);
    RegCloseKey(s);
}

TEST_F(Registry, EnumeratesAndDeletesValues)
{
    HKEY key = create("E");
    set(key, "One", REG_DWORD, dword(1));
    set(key, "Two", REG_SZ, std::string("2\0", 2));
    EXPECT_EQ(RegDeleteValue(key, "ONE"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(key, "one"), ERROR_FILE_NOT_FOUND);
    std::string name, data;
    DWORD type = 0;
    // After the deletion the remaining value moves up to index 0. Code that deletes while
    // enumerating must allow for this shift.
    ASSERT_EQ(RegEnumValue(key, 0, &name, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(name, "Two");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, std::string("2\0", 2));
    EXPECT_EQ(RegEnumValue(key, 1, &name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

// Redirects the product folder to an empty place under the test root, so that each test can supply
// its own hklm.reg.
class MachineRegistry : public Registry {
protected:
    void SetUp() override
    {
        Registry::SetUp();
        // The old text is copied into a string before setenv runs, since the pointer from getenv
        // may not survive the change. A separate flag tells an unset variable from an empty one.
        const char* old = std::getenv("TAVREL_PRODUCT_DIR");
        m_hadProduct = old != nullptr;
        m_oldProduct = old ? old : "";
        m_product = root() / "product";
        ::setenv("TAVREL_PRODUCT_DIR", m_product.c_str(), 1);
    }
    void TearDown() override
    {
        // A variable that was not set before is removed again instead of being left empty, so
        // later tests in the process see the environment they started with.
        if (m_hadProduct)
            ::setenv("TAVREL_PRODUCT_DIR", m_oldProduct.c_str(), 1);
        else
            ::unsetenv("TAVREL_PRODUCT_DIR");
        Registry::TearDown();
    }

    fs::path m_product;
    bool m_hadProduct = false;
    std::string m_oldProduct;
};

TEST_F(MachineRegistry, ShippedFileAndInstallationAreReadOnly)
{
    // The at sign stands for the default value. The file gives a ProductDir that differs from the
    // folder in use, to show which of the two wins.
    tv::test::writeFile(m_product / "hklm.reg",
                        "[Software\\QRW\\Tavrel\\Directories]\n\"ProductDir\"=sz:\"/elsewhere\"\n"
                        "[Software\\Clients\\Mail\\Tavrel]\n@=sz:\"Tavrel\"\n");
    HKEY key = nullptr;
    // Asking for full access to a machine key succeeds, and the refusal comes with the change
    // itself. Callers must therefore check the result of each write.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\QRW\\TavRel\\Directories", 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    const std::string product = tv::cp::fromUtf8(m_product.string());
    // The actual installation folder replaces the "/elsewhere" of the file.
    EXPECT_EQ(query(key, "ProductDir"), product + '\0');
    // ProductFile and Manual are not in the file: they are added from the installation, the
    // manual's path being built on the product folder.
    EXPECT_EQ(query(key, "ProductFile"), std::string("tavrel\0", 7));
    EXPECT_EQ(query(key, "Manual"), product + "/manual" + '\0');
    EXPECT_EQ(RegSetValueEx(key, "ProductDir", REG_SZ, "x", 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValue(key, "ProductDir"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTree(key, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "software\\clients\\mail\\tavrel", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(query(key, ""), std::string("Tavrel\0", 7));
    RegCloseKey(key);

    DWORD disposition = 0;
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\New", KEY_ALL_ACCESS, &key, &disposition),
              ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(userStorePath())); // nothing leaked into the user's store
}

TEST_F(Registry, TwoWriterProcessesLoseNothing)
{
    constexpr int count = 150;
    ASSERT_TRUE(
        tv::test::runWritersInParallel({{"reg", "a", std::to_string(count)}, {"reg", "b", std::to_string(count)}}));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\QRW\\Test", 0, KEY_READ, &key), ERROR_SUCCESS);
    // Each process has its own prefix, so the expected names are a0 to a149 and b0 to b149. If one
    // process saved over the other's change, a query would return the missing marker.
    for (const char* prefix : {"a", "b"})
        for (DWORD i = 0; i < count; ++i)
            EXPECT_EQ(query(key, (prefix + std::to_string(i)).c_str()), dword(i)) << prefix << i;
    RegCloseKey(key);
}

TEST_F(Registry, DamagedStoreFileReadsWhatParses)
{
    // Each bad line breaks one rule: a value before any key line, an unclosed quote, a letter that
    // is no hex digit, a trailing comma, nine digits in a dword, a cut-off escape, and no name.
    // The bad key line must also take G with it, or that value would land in Good.
    std::string damaged = "\"Orphan\"=dword:00000001\n"
                          "[Good]\r\n"
                          "\"A\"=dword:0000000a\r\n"
                          "\"B\"=sz:\"unterminated\n"
                          "\"C\"=hex(3):0g,11\n"
                          "\"D\"=hex(3):01,\n"
                          "\"E\"=dword:123456789\n"
                          "\"F\"=sz:\"%4\"\n"
                          "=sz:\"no name\"\n"
                          "[Broken\\%zz]\n"
                          "\"G\"=dword:00000002\n"
                          "[Good\\Sub]\n"
                          "\"H\"=hex(3):01,02\n";
    // The length is given because the junk begins with a NUL, at which a plain literal would end.
    damaged += std::string("\0\xff\xfe[\n\"Z", 7); // binary junk and a cut-off last line
    tv::test::writeFile(userStorePath(), damaged);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Good", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    std::string name;
    std::vector<std::string> names;
    for (DWORD i = 0; RegEnumValue(key, i, &name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    // One value survives out of Good's seven lines, so a bad line costs itself and not the rest of
    // its section.
    EXPECT_EQ(names, std::vector<std::string>{"A"});
    // The digits are hexadecimal: 0000000a is 10.
    EXPECT_EQ(query(key, "A"), dword(10));
    EXPECT_EQ(subkeys(key), std::vector<std::string>{"Sub"});

    // A write replaces the damaged file by a clean one that keeps what was readable.
    EXPECT_EQ(set(key, "New", REG_DWORD, dword(3)), ERROR_SUCCESS);
    RegCloseKey(key);
    tv::test::touchAsNew(userStorePath());
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Good\\Sub", 0, KEY_READ, &sub), ERROR_SUCCESS);
    EXPECT_EQ(query(sub, "H"), "\x01\x02");
    RegCloseKey(sub);
    // The junk byte is gone, so the file was written anew from the parsed keys and not patched.
    EXPECT_EQ(tv::test::readFile(userStorePath()).find('\xff'), std::string::npos);
}

TEST_F(Registry, KeyLinesWithAStrayEscapedSeparatorAreSkipped)
{
    // An escaped backslash is a name byte only as the trail byte of a double-byte character.
    const std::string katakanaSo = "\x83%5C";
    // In the first three lines the escape would decode to a bare separator: alone, at the end and
    // at the start of a name. In the fourth it follows 83 and completes one character, so that key
    // is valid.
    tv::test::writeFile(userStorePath(), "[%5C]\n\"A\"=dword:00000001\n"
                                         "[Good%5C]\n\"B\"=dword:00000002\n"
                                         "[%5CGood]\n\"C\"=dword:00000003\n"
                                         "[" +
                                             katakanaSo + "]\n\"D\"=dword:00000004\n");
    HKEY root = nullptr;
    // A null sub key opens the root itself, whose values and keys can then be listed.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, nullptr, 0, KEY_ALL_ACCESS, &root), ERROR_SUCCESS);
    EXPECT_EQ(subkeys(root), std::vector<std::string>{"\x83\\"});
    // A write keeps the damaged lines out of the root key.
    EXPECT_EQ(set(root, "New", REG_DWORD, dword(5)), ERROR_SUCCESS);
    tv::test::touchAsNew(userStorePath());
    std::string name;
    std::vector<std::string> names;
    for (DWORD i = 0; RegEnumValue(root, i, &name) == ERROR_SUCCESS; ++i)
        names.push_back(name);
    // A, B and C would appear here if values under a skipped key line fell through to the root.
    EXPECT_EQ(names, std::vector<std::string>{"New"});
    RegCloseKey(root);
}

TEST_F(Registry, MangledStoreFilesNeverCrashTheReader)
{
    HKEY key = create("Software\\QRW\\" + sj("ソフト"));
    set(key, "Text", REG_SZ, sj("値 %\"") + std::string(1, '\0'));
    set(key, "Number", REG_DWORD, dword(7));
    set(key, "Bytes", REG_BINARY, "\x00\x01\x02");
    set(key, "List", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
    RegCloseKey(key);
    // The undamaged text is the starting point of each round, so damage does not build up from one
    // round to the next.
    const std::string good = tv::test::readFile(userStorePath());

    // The fixed seed gives the same damage in each run, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(1234);
    for (int round = 0; round < 300; ++round) {
        std::string bad = good;
        // Each round makes one to four changes: a byte is overwritten, up to eight bytes are
        // removed, or the text is cut off at the chosen place.
        for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
            const size_t at = rng() % bad.size();
            switch (rng() % 3) {
            case 0:
                bad[at] = static_cast<char>(rng());
                break;
            case 1:
                bad.erase(at, 1 + rng() % 8);
                break;
            default:
                bad.resize(at);
                break;
            }
            // The next change takes a remainder by the size, which must not be zero. Cutting at
            // position 0 can empty the text, so the changes stop here.
            if (bad.empty())
                break;
        }
        tv::test::writeFile(userStorePath(), bad);
        tv::test::touchAsNew(userStorePath());
        // Walk whatever parsed.
        std::function<void(HKEY)> walk = [&](HKEY k) {
            std::string name, data;
            // The contents don't matter after random damage: the loop makes the reader deliver
            // each value and must come to an end.
            for (DWORD i = 0; RegEnumValue(k, i, &name, nullptr, &data) == ERROR_SUCCESS; ++i) {}
            for (DWORD i = 0; RegEnumKey(k, i, &name) == ERROR_SUCCESS; ++i) {
                HKEY sub = nullptr;
                // A name that was enumerated must also open, however odd it is. Otherwise the
                // parser has let in a name that the path rules reject.
                ASSERT_EQ(RegOpenKeyEx(k, name.c_str(), 0, KEY_READ, &sub), ERROR_SUCCESS) << round;
                walk(sub);
                RegCloseKey(sub);
            }
        };
        // The walk starts at the predefined root, which needs neither opening nor closing.
        walk(HKEY_CURRENT_USER);
    }
}

} // namespace
