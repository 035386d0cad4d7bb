// The compose tool with the real compose module over the real engine: a mail text file with "AUTO:"
// and no attachment is queued without the window's questions, the temporary body file is gone and a
// running main program hears of it; with an attachment the window opens and nothing is stored.

#include "mailwt/MailWtApp.h"
#include "pmx/PmxFrame.h"
#include "pmx/PmxHost.h"
#include "tests/engine/PvqsFixture.h"
#include "tests/support/SpeechLog.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <thread>

namespace fs = std::filesystem;
using tv::test::SpeechLog;
using tv::test::writeFile;

namespace {

// A main program's local socket: takes one line, answers "ok".
class FakeMainProgram {
public:
    explicit FakeMainProgram(const fs::path& folder)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = (folder / "tavrel.socket").string();
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        listening =
            m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(m_fd, 1) == 0;
        m_thread = std::thread([this] {
            std::string text;
            const int c = ::accept(m_fd, nullptr, nullptr);
            char ch = 0;
            while (c >= 0 && ::read(c, &ch, 1) == 1 && ch != '\n')
                text += ch;
            if (c >= 0) {
                (void)::write(c, "ok\n", 3);
                ::close(c);
            }
            m_line.set_value(text);
        });
    }
    ~FakeMainProgram()
    {
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    // The line received, or "(none)" after the time limit.
    std::string line()
    {
        auto f = m_line.get_future();
        return f.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? f.get() : "(none)";
    }

    bool listening = false;

private:
    int m_fd = -1;
    std::thread m_thread;
    std::promise<std::string> m_line;
};

class MailWtComposeTest : public PvqsTest {
protected:
    void SetUp() override
    {
        PvqsTest::SetUp();
        if (HasFatalFailure())
            return;
        makeAccount("Home", "Me", "me@example.jp");
        ASSERT_EQ(begin(), 0);
        account = ev(0, PVQS_EV_GETACCOUNT, 1, 1);
        ASSERT_NE(account, 0);
        // A question or box the run does not expect fails the test instead of waiting.
        QTimer::singleShot(20000, qApp, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "unexpected modal window " << modal->metaObject()->className();
                modal->close();
            }
        });
    }

    // Mails of the outbox with their send attributes.
    std::vector<int> outbox()
    {
        std::vector<int> attrs;
        const intptr_t set = ev(account, PVQS_EV_OPENMAILSET, 1, 2);
        const int n = int(ev(set, PVQS_EV_MAILCOUNT));
        for (int i = 1; i <= n; ++i) {
            const intptr_t mail = ev(set, PVQS_EV_GETMAIL, i, 1);
            if (CMailData* data = m_mailData(mail))
                attrs.push_back(data->Record.SendAttr);
            ev(mail, PVQS_EV_FREEMAIL);
        }
        ev(set, PVQS_EV_CLOSEMAILSET);
        return attrs;
    }

    bool noTemporaryFile() const
    {
        for (const auto& e : fs::recursive_directory_iterator(root() / "runtime"))
            if (e.path().filename().string().starts_with("TvMailWt-"))
                return false;
        return true;
    }

    intptr_t account = 0;
};

TEST_F(MailWtComposeTest, AutoMailTextFileIsQueuedOnceAndTheMainProgramHears)
{
    writeFile(root() / "auto.txm", "TO:ito@example.jp\r\nSUB:Report\r\nAUTO:\r\n\r\nThe numbers.\r\n");
    FakeMainProgram main(root() / "runtime");
    ASSERT_TRUE(main.listening);
    CServicePmxWinApp app;
    EXPECT_EQ(app.InitInstance({(root() / "auto.txm").string()}), 0);
    EXPECT_EQ(outbox(), std::vector<int>{2}); // queued, to be sent with the next send run
    EXPECT_TRUE(noTemporaryFile());
    EXPECT_EQ(main.line(), "mailsaved 1");
    const auto texts = SpeechLog::texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "送信ボックスに保存しました"), texts.end());
    EXPECT_EQ(texts.back(), "作成 終わり");
}

TEST_F(MailWtComposeTest, MailTextFileWithAttachmentOpensTheWindow)
{
    writeFile(root() / "a.txt", "aaa");
    writeFile(root() / "files.txm", "TO:ito@example.jp\r\nSUB:Report\r\nFILE:" + (root() / "a.txt").string() +
                                        "\r\nAUTO:\r\nThe numbers.\r\n");
    bool open = false;
    std::vector<int> storedMeanwhile{-1};
    CServicePmxWinApp app;
    app.onHandedOver = [&](CPmxFrame* control, QWidget*) {
        open = control->isVisible();
        storedMeanwhile = outbox();
        QTimer::singleShot(0, control, [control] { tv::pmx::closeControl(tv::os::loadedModule("TvMlWrit"), control); });
    };
    EXPECT_EQ(app.InitInstance({(root() / "files.txm").string()}), 0);
    EXPECT_TRUE(open);
    EXPECT_TRUE(storedMeanwhile.empty());
    EXPECT_TRUE(outbox().empty());
    EXPECT_TRUE(noTemporaryFile());
}

} // namespace
