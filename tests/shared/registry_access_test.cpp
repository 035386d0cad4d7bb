/*
 * Reads and writes values through a registry wrapper: defaults for missing values, round trips
 * under the user key, and refusals under the machine key. SetKey has to come first, as it picks
 * the root and path in which the later calls look up their value names.
 */
#include "shared/RegistryAccess.h"

#include "tests/support/TestEnv.h"

#include <string>

namespace {

class RegistryAccess : public tv::test::TavrelTest {};

TEST_F(RegistryAccess, MissingValuesGiveTheirDefaults)
{
    CRegistryAccess reg;
    reg.SetKey(HKEY_CURRENT_USER, "Software\\QRW\\Tavrel\\Missing");
    // Filled beforehand, so a read that left the old text standing would show.
    std::string s = "old";
    EXPECT_EQ(reg.GetString("Name", s, "dflt"), "dflt");
    EXPECT_EQ(reg.GetString("Name", s), "");
    EXPECT_EQ(reg.GetInt("Name", -3), -3);
    EXPECT_EQ(reg.GetBool("Name", 7), 7);
    EXPECT_EQ(reg.GetValueSize("Name"), 0u);
    char buf[4];
    EXPECT_EQ(reg.GetBinary("Name", nullptr, buf, sizeof buf), 0u);
    EXPECT_FALSE(reg.DeleteValue("Name"));
}

TEST_F(RegistryAccess, WrittenValuesReadBack)
{
    {
        CRegistryAccess reg;
        reg.SetKey(HKEY_CURRENT_USER, "\\Software\\QRW\\Quillo\\Settings");
        EXPECT_TRUE(reg.WriteInt("Count", -2));
        EXPECT_TRUE(reg.WriteValue("Text", REG_SZ, "abc", 4));
        // The literal holds 8 bytes and the compiler adds a zero, which serves as the empty string
        // that ends a REG_MULTI_SZ list: 9 bytes in all.
        const char list[] = "one\0two\0";
        EXPECT_TRUE(reg.WriteValue("History", REG_MULTI_SZ, list, sizeof list));
        EXPECT_TRUE(reg.WriteValue("Wide", REG_BINARY, "12345", 5));
    }
    CRegistryAccess reg;
    // Different letter case, and the backslash at the end instead of the start: both spellings
    // must reach the same key.
    reg.SetKey(HKEY_CURRENT_USER, "software\\qrw\\quillo\\settings\\");
    std::string s;
    EXPECT_EQ(reg.GetInt("count", 0), -2);
    // A stored -2 is reduced to 1, whereas the default 7 in the test above came back unchanged.
    EXPECT_EQ(reg.GetBool("Count", 0), 1);
    EXPECT_EQ(reg.GetInt("Wide", 9), 9); // longer than 4 bytes
    EXPECT_EQ(reg.GetString("Text", s), "abc");
    EXPECT_EQ(reg.GetValueSize("History"), 9u);
    char buf[16];
    DWORD type = 0;
    EXPECT_EQ(reg.GetBinary("History", &type, buf, sizeof buf), 9u);
    EXPECT_EQ(type, REG_MULTI_SZ);
    EXPECT_EQ(std::string(buf, 9), std::string("one\0two\0", 9));
    EXPECT_EQ(reg.GetBinary("History", &type, buf, 4), 0u); // too small
    EXPECT_TRUE(reg.DeleteValue("Text"));
    EXPECT_EQ(reg.GetString("Text", s, "gone"), "gone");
}

TEST_F(RegistryAccess, MachineKeyOpenedForReadingStaysReadOnly)
{
    CRegistryAccess reg;
    reg.SetKey(HKEY_LOCAL_MACHINE, tv::reg::kProductDirectoriesKey);
    std::string s;
    EXPECT_FALSE(reg.GetString("ProductDir", s).empty());
    EXPECT_FALSE(reg.WriteInt("X", 1));
    EXPECT_FALSE(reg.DeleteValue("ProductDir"));

    CRegistryAccess fresh; // not yet open: creating a machine key fails as well
    // Asking for full access does not help, so the refusal does not hang on an earlier opening for
    // reading.
    fresh.SetKey(HKEY_LOCAL_MACHINE, tv::reg::kProductDirectoriesKey, KEY_ALL_ACCESS);
    EXPECT_FALSE(fresh.WriteValue("X", REG_SZ, "x", 2));
}

} // namespace
