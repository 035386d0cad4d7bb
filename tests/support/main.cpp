// Test main: a QApplication on the offscreen platform exists for the whole run, as widgets and the
// event loop need one; tests without widgets do not notice it. Asked for a child (ChildProcess.h),
// the program runs that instead of its tests.
#include "tests/support/ChildProcess.h"
#include "platform/ui/AppSetup.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::string runtime = "/tmp/tavrel-runtime-" + std::to_string(::getuid());
        ::mkdir(runtime.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    tv::ui::prepareApplication();
    if (int code = 0; tv::test::runChildIfAsked(argc, argv, &code))
        return code;
    return RUN_ALL_TESTS();
}
