// Dial-up through pppd, with a fake /sys/class/net and fake pon/poff scripts.
#include "platform/ras/Ras.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using tv::test::readFile;
using tv::test::writeFile;

// Points the dial-up code at scripts and an interface folder under the test root, so no real
// connection is touched. Tests that dial add a pon script and call setPaths again.
class RasTest : public tv::test::TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        net = root() / "net";
        fs::create_directories(net);
        paths.sysClassNet = net.string();
        paths.pppd = script("pppd", "exit 0");
        // The fake poff removes ppp0, as a real hang-up would, and adds a line to the log, so the
        // number of hang-ups can be checked.
        paths.poff = script("poff", "rm -rf '" + (net / "ppp0").string() + "'; echo off >> '" + log() + "'");
        tv::ras::setPaths(paths);
    }

    std::string log() const { return (root() / "calls.log").string(); }

    std::string script(const std::string& name, const std::string& body)
    {
        const fs::path path = root() / "bin" / name;
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        // The scripts are started as programs, so they need the execute permission.
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    void interface(const std::string& name, const char* flags)
    {
        writeFile(net / name / "flags", std::string(flags) + "\n");
    }

    fs::path net;
    tv::ras::Paths paths;
};

TEST_F(RasTest, CountsPppInterfacesThatAreUp)
{
    // This interface has the lowest flag bit set, meaning up, but its name rules it out. Among the
    // ppp ones the bit decides: 0x1090 is down, 0x1091 and 0x11 are up.
    interface("eth0", "0x1003");
    interface("ppp1", "0x1090"); // down
    EXPECT_EQ(tv::ras::activeConnectionCount(), 0);
    interface("ppp0", "0x1091");
    EXPECT_EQ(tv::ras::activeConnectionCount(), 1);
    interface("ppp2", "0x11");
    EXPECT_EQ(tv::ras::activeConnectionCount(), 2);
}

TEST_F(RasTest, WithoutPppdDialUpIsUnavailable)
{
    paths.pppd = (root() / "bin" / "missing").string();
    paths.pon = script("pon", "echo on >> '" + log() + "'");
    tv::ras::setPaths(paths);
    EXPECT_FALSE(tv::ras::isAvailable());
    EXPECT_EQ(tv::ras::dialDefault(1000), tv::ras::kNoConnection);
    EXPECT_FALSE(tv::ras::hangUp());
    // Both fake scripts would write to the log, so an empty one proves that neither was started.
    EXPECT_EQ(readFile(log()), "");
}

TEST_F(RasTest, DialWaitsForTheInterfaceAndHangUpTakesItDown)
{
    // The subshell runs in the background: pon returns at once and the interface appears 0.3
    // seconds later, so dialDefault has to keep looking.
    paths.pon = script("pon", "(sleep 0.3; mkdir -p '" + (net / "ppp0").string() + "'; echo 0x1091 > '" +
                                  (net / "ppp0" / "flags").string() + "') &");
    tv::ras::setPaths(paths);
    ASSERT_TRUE(tv::ras::isAvailable());
    EXPECT_EQ(tv::ras::dialDefault(5000), tv::ras::kDialled);
    EXPECT_EQ(tv::ras::activeConnectionCount(), 1);
    EXPECT_TRUE(tv::ras::hangUp());
    EXPECT_EQ(tv::ras::activeConnectionCount(), 0);
}

TEST_F(RasTest, CancelTimeoutAndFailedPonStopTheAttempt)
{
    paths.pon = script("pon", "exit 0"); // never comes up
    tv::ras::setPaths(paths);
    int polls = 0;
    // The callback is asked repeatedly while waiting and cancels on its third call, well before
    // the ten seconds are up.
    EXPECT_EQ(tv::ras::dialDefault(10000, [&] { return ++polls == 3; }), tv::ras::kCancelled);
    EXPECT_EQ(readFile(log()), "off\n");
    // A timeout must also run poff, or a late connection could stay up unnoticed.
    EXPECT_EQ(tv::ras::dialDefault(200), tv::ras::kFailed);
    EXPECT_EQ(readFile(log()), "off\noff\n");

    // Here pon itself reports the error, unlike above, where it succeeded without an interface
    // appearing.
    paths.pon = script("pon", "exit 1");
    tv::ras::setPaths(paths);
    EXPECT_EQ(tv::ras::dialDefault(1000), tv::ras::kFailed);
}

} // namespace
