// SPDX-License-Identifier: MIT
// Helpers of the sys/ tests: sparse files, FIFOs, and running a step in a child process with a
// deadline, so that a step that blocks fails the test instead of hanging it.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace systest {


inline bool makeFifo(const std::string& path) { return ::mkfifo(path.c_str(), 0644) == 0; }

enum class ChildOutcome { passed, failed, blocked };

// Runs step in a forked child; the child exits 0 when step returns true. A child still
// running after the deadline is killed and reported as blocked.
inline ChildOutcome runInChild(const std::function<bool()>& step, int deadlineSeconds = 5) {
    const pid_t pid = ::fork();
    if (pid < 0) return ChildOutcome::failed;
    if (pid == 0) ::_exit(step() ? 0 : 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadlineSeconds);
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return ChildOutcome::blocked;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildOutcome::passed : ChildOutcome::failed;
}

inline const char* outcomeName(ChildOutcome outcome) {
    switch (outcome) {
        case ChildOutcome::passed: return "passed";
        case ChildOutcome::failed: return "failed";
        case ChildOutcome::blocked: return "blocked";
    }
    return "?";
}

}  // namespace systest
