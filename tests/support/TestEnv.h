#pragma once
// Test isolation: every test gets its own configuration, data and runtime folders, so the
// registry store, the data folder and the INI files never touch the user's own, and its speech goes
// to the recording double (tests/support/SpeechLog.h), reset for it. The environment is put back
// as it was after each test, so the tests of one program also pass run in one process.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace tv::test {

class TavrelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The temporary root of this test; config/, data/ and runtime/ lie below it.
    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path configHome() const { return m_root / "config"; }
    std::filesystem::path dataHome() const { return m_root / "data"; }

private:
    std::filesystem::path m_root;
    std::map<std::string, std::string> m_environment;
};

// The product folder the build produced (programs, modules, seed files).
std::filesystem::path productDir();

// Sets the keyboard-operation mode shared by all dialogs (HKCU WindowOperation).
void setWindowOperation(unsigned value);

// Reads a whole file as bytes; empty when missing.
std::string readFile(const std::filesystem::path& path);
// Writes bytes to a file, creating its folder.
void writeFile(const std::filesystem::path& path, std::string_view bytes);

} // namespace tv::test
