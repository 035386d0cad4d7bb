#pragma once
// Dial-up for tests: a fake /sys/class/net and fake pppd, pon and poff scripts below a test's root;
// pon and poff write "on" and "off" lines to a call log, poff takes ppp0 down.

#include "platform/ras/Ras.h"
#include "tests/support/TestEnv.h"

#include <filesystem>
#include <string>

class FakeDialup {
public:
    explicit FakeDialup(const std::filesystem::path& root) : m_root(root)
    {
        std::filesystem::create_directories(net());
        paths.sysClassNet = net().string();
        paths.pppd = script("pppd", "exit 0");
        paths.pon = script("pon", "echo on >> '" + log() + "'"); // never comes up
        paths.poff = script("poff", "rm -rf '" + (net() / "ppp0").string() + "'; echo off >> '" + log() + "'");
        apply();
    }

    std::filesystem::path net() const { return m_root / "net"; }
    std::string log() const { return (m_root / "calls.log").string(); }
    std::string calls() const { return tv::test::readFile(log()); }
    // A script of the body; its path.
    std::string script(const std::string& name, const std::string& body)
    {
        const std::filesystem::path path = m_root / "bin" / name;
        tv::test::writeFile(path, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
    void connectionUp(const char* name = "ppp0") { tv::test::writeFile(net() / name / "flags", "0x1091\n"); }
    void apply() { tv::ras::setPaths(paths); }

    tv::ras::Paths paths;

private:
    std::filesystem::path m_root;
};
