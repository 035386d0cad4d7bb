// Writing a mail as text to a file: in place or appended, and a failed write keeps the old file.

#include "mllist/core/ListCommands.h"
#include "tests/support/TestEnv.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

namespace {

using tv::test::readFile;
using tv::test::writeFile;

class MailTextFile : public tv::test::TavrelTest {};

const std::vector<std::string> kHeader = {"Subject: a", "From: b"};
const std::string kText = "\r\nSubject: a\r\nFrom: b\r\n\r\n";

// Caps the size of files this process writes; writes beyond fail with EFBIG instead of a signal.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit cap = m_old;
        cap.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

} // namespace

TEST_F(MailTextFile, ReplacesOrAppends)
{
    const auto path = root() / "Ml.txt";
    ASSERT_TRUE(tv::writeMailTextFile(path, kHeader, "one", true)); // a missing file is made
    ASSERT_TRUE(tv::writeMailTextFile(path, kHeader, "two", true));
    const std::string header = tv::mailTextForFile(kHeader, "").first;
    EXPECT_EQ(header.substr(0, kText.size()), kText);
    EXPECT_EQ(readFile(path), header + "one" + header + "two");

    ASSERT_TRUE(tv::writeMailTextFile(path, kHeader, "three", false));
    EXPECT_EQ(readFile(path), header + "three");
}

TEST_F(MailTextFile, AFailedWriteKeepsTheOldFile)
{
    const std::string old(4000, 'x');
    const std::string body(100000, 'y');
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "append" : "replace");
        const auto path = root() / "Ml.txt";
        writeFile(path, old);
        {
            const FileSizeCap cap(8192); // room for part of the new text, never all of it
            EXPECT_FALSE(tv::writeMailTextFile(path, kHeader, body, append));
        }
        EXPECT_EQ(readFile(path), old);

        const auto fresh = root() / "new.txt";
        {
            const FileSizeCap cap(8192);
            EXPECT_FALSE(tv::writeMailTextFile(fresh, kHeader, body, append));
        }
        EXPECT_FALSE(std::filesystem::exists(fresh));
        for (const auto& entry : std::filesystem::directory_iterator(root()))
            EXPECT_TRUE(entry.is_directory() || entry.path() == path) << entry.path(); // no temporary left
    }
}
