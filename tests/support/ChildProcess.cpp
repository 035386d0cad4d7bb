/*
 * Runs named functions in fresh copies of the test program. Static registrations fill a map; a
 * start forks and executes the same binary with the name as an option, and the test main hands its
 * arguments to runChildIfAsked, which finds the function and runs it in place of the tests.
 */
#include "tests/support/ChildProcess.h"

#include <map>
#include <string>
#include <string_view>

#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace tv::test {

namespace {

constexpr std::string_view kChildOption = "--tavrel-child=";

// Registrations run during static initialisation, whose order across source files is not fixed; a
// local static exists from its first use.
std::map<std::string, ChildMain>& children()
{
    static std::map<std::string, ChildMain> registered;
    return registered;
}

} // namespace

ChildRegistration::ChildRegistration(const char* name, ChildMain main) { children()[name] = main; }

pid_t startChild(const char* name)
{
    const std::string option = std::string(kChildOption) + name;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/proc/self/exe", "tavrel-test-child", option.c_str(), nullptr);
        ::_exit(127);
    }
    return pid;
}

bool childKilledAt(const char* name, const char* point)
{
    ::setenv("TAVREL_KILL_AT", point, 1);
    // The child copies the environment at the fork, so the variable can be removed from the parent
    // straight away.
    const pid_t child = startChild(name);
    ::unsetenv("TAVREL_KILL_AT");
    int status = 0;
    // A child that exits normally or dies of another signal gives false.
    return child != -1 && ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

bool runChildIfAsked(int argc, char** argv, int* code)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (!arg.starts_with(kChildOption))
            continue;
        // An unknown name gives 127, the same code as a failed exec.
        const auto it = children().find(std::string(arg.substr(kChildOption.size())));
        *code = it == children().end() ? 127 : it->second();
        return true;
    }
    return false;
}

} // namespace tv::test
