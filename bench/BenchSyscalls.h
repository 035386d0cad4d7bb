#pragma once
// Sync calls and file creations of the benchmark's own process during one phase, counted by strace
// attached to it (all its threads). Without strace the counts stay unknown (-1).

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

class SyscallCount {
public:
    explicit SyscallCount(const std::filesystem::path& log) : m_log(log)
    {
        const std::string pid = std::to_string(::getpid());
        m_tracer = ::fork();
        if (m_tracer == 0) {
            ::execlp("strace", "strace", "-f", "-qq", "-e",
                     "trace=fsync,fdatasync,sync_file_range,syncfs,openat,rename", "-o", log.c_str(), "-p", pid.c_str(),
                     nullptr);
            ::_exit(127);
        }
        // strace writes its first lines once attached; a short wait lets it take every thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // Stops counting; syncs and creations then hold the counts.
    void stop()
    {
        if (m_tracer <= 0)
            return;
        ::kill(m_tracer, SIGINT);
        int status = 0;
        ::waitpid(m_tracer, &status, 0);
        m_tracer = -1;
        std::ifstream in(m_log);
        if (!in)
            return; // no strace
        syncs = creations = 0;
        for (std::string line; std::getline(in, line);) {
            if (line.find("sync") != std::string::npos && line.find(" = 0") != std::string::npos)
                ++syncs;
            else if (line.find("openat(") != std::string::npos && line.find("O_CREAT") != std::string::npos &&
                     line.find(" = -1") == std::string::npos)
                ++creations;
        }
    }

    ~SyscallCount() { stop(); }

    long syncs = -1;
    long creations = -1;

private:
    std::filesystem::path m_log;
    pid_t m_tracer = -1;
};
