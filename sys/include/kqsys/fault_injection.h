// SPDX-License-Identifier: MIT
// Test hooks: make opening a chosen input fail, since tests may run as root (where no
// permission bit makes a file unreadable), make writing a chosen file fail at a chosen byte,
// as a full disk would, make the console a terminal through a pipe, and make the clock that
// paces the percentages virtual. The shipped programs have none: these answer "no fault", "ask
// isatty" and "the real clock" unless the program links sys/hooks/test_hooks.cpp (the test
// suite's builds of the programs), which reads them from the environment.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

// True when opening path for reading is to fail as an unreadable file would (with the test
// hooks: the environment variable KQ_TEST_UNREADABLE names the last component of path).
[[nodiscard]] bool injectedReadFailure(const std::string& path);

// The byte at which writing the file name (the name it gets in its directory) fails as on a
// full disk: a write reaching beyond it puts the bytes before it and fails with "No space
// left on device"; -1 for no such fault (with the test hooks: the environment variable
// KQ_TEST_WRITE_FAILURE holds "NAME@OFFSET").
[[nodiscard]] std::int64_t injectedWriteLimit(const std::string& name);

// Whether the console is to count as a terminal: 1 or 0 in place of isatty (with the test
// hooks: the environment variable KQ_TEST_TERMINAL is "1" or "0"), -1 to ask isatty.
[[nodiscard]] int injectedTerminal();

// The step of the virtual clock (see ticks.h), 0 for the real clock (with the test hooks: the
// environment variable KQ_TICK_STEP holds a positive number).
[[nodiscard]] std::uint64_t injectedTickStep();

// What the test hooks install before main; all null in the shipped programs.
struct FaultHooks {
    bool (*readFailure)(const std::string& path) = nullptr;
    std::int64_t (*writeLimit)(const std::string& name) = nullptr;
    int (*terminal)() = nullptr;
    std::uint64_t (*tickStep)() = nullptr;
};
void installFaultHooks(FaultHooks hooks);

}  // namespace sys
