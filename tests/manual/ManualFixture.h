#pragma once
// Manual viewer tests: a product folder of their own (its hklm.reg is the machine registry).

#include "platform/codepage/CodePage.h"
#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"

#include <QString>

#include <cstdlib>
#include <ostream>
#include <string>

// Readable failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace tv::test {

class ManualTest : public TavrelTest {
protected:
    void SetUp() override
    {
        TavrelTest::SetUp();
        const char* old = std::getenv("TAVREL_PRODUCT_DIR");
        m_oldProduct = old ? old : "";
        ::setenv("TAVREL_PRODUCT_DIR", product().c_str(), 1);
    }
    void TearDown() override
    {
        ::setenv("TAVREL_PRODUCT_DIR", m_oldProduct.c_str(), 1);
        TavrelTest::TearDown();
    }

    std::filesystem::path product() const { return root() / "product"; }
    // The product folder of the build, which the test replaced by its own.
    std::filesystem::path builtProduct() const { return m_oldProduct; }
    void setMachineFile(const std::string& text) { writeFile(product() / "hklm.reg", text); }

    // A REG_SZ value (with its NUL) under HKEY_CURRENT_USER.
    static void setUserString(const char* key, const char* name, const std::string& utf8)
    {
        using namespace tv::reg;
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
        const std::string bytes = tv::cp::fromUtf8(utf8);
        RegSetValueEx(k, name, REG_SZ, bytes.c_str(), DWORD(bytes.size() + 1));
        RegCloseKey(k);
    }

    static QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

private:
    std::string m_oldProduct;
};

} // namespace tv::test
