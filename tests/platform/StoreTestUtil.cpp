/*
 * Spawns all writers as separate processes before the first wait so that they overlap, and swaps a
 * file for its copy by rename.
 */
#include "tests/platform/StoreTestUtil.h"

#include "tests/support/TestEnv.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tv::test {

bool runWritersInParallel(const std::vector<std::vector<std::string>>& argLists)
{
    std::vector<pid_t> pids;
    // Copied by value, as argv needs writable pointers into strings that live until the spawn.
    for (auto args : argLists) {
        std::string program = STORE_WRITER;
        std::vector<char*> argv{program.data()};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid;
        if (::posix_spawn(&pid, STORE_WRITER, nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        pids.push_back(pid);
    }
    bool ok = true;
    for (const pid_t pid : pids) {
        int status = 0;
        // waitpid stands before ok in the chain, so the remaining children are still reaped after
        // one fails.
        ok = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    return ok;
}

void touchAsNew(const std::filesystem::path& file)
{
    const auto copy = std::filesystem::path(file).concat(".copy");
    writeFile(copy, readFile(file));
    std::filesystem::rename(copy, file);
}

} // namespace tv::test
