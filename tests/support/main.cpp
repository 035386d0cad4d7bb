// Test main: a QApplication on the offscreen platform exists for the whole run, as widgets and the
// event loop need one; tests without widgets do not notice it. Without a runtime folder, the run makes
// its own (tests run at once never share one) and removes it at the end. Asked for a child
// (ChildProcess.h), the program runs that instead of its tests.
#include "tests/support/ChildProcess.h"
#include "platform/ui/AppSetup.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

int run(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    tv::ui::prepareApplication();
    if (int code = 0; tv::test::runChildIfAsked(argc, argv, &code))
        return code;
    return RUN_ALL_TESTS();
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::string runtime;
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        runtime = "/tmp/tavrel-runtime-XXXXXX";
        if (!::mkdtemp(runtime.data())) { // made 0700
            std::perror("tests: no runtime folder");
            return 1;
        }
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    const int code = run(argc, argv);
    if (!runtime.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(runtime, ignored);
    }
    return code;
}
