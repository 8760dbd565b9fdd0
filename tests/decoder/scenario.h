// SPDX-License-Identifier: MIT
// A decoder run in a scratch directory, set up from files and directories, compared with the
// console bytes it must write (after the banner). "<DIR>" in arguments and in the expected text
// stands for the full path of the working directory.
#pragma once

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "section_kit.h"

namespace kqdec {

struct Scenario {
    std::string title;
    std::vector<std::pair<std::string, std::string>> files;  // paths relative to the working directory
    std::vector<std::string> dirs;                           // made before the files
    std::vector<std::string> args;
    std::string expected;  // console bytes after the banner
    std::map<std::string, std::string> env = {};
    long fileSizeLimit = -1;
    std::function<void(const std::string& dir)> check = {};  // further checks on the directory after the run
    int exitCode = -1;  // the exit status the run must end with; -1: not checked here
};

// Runs one scenario and reports any difference with its title (GoogleTest assertions).
void runScenario(const Scenario& scenario);

// A GoogleTest name made of a case's title: its letters and digits, each word capitalised
// ("a missing middle section" gives AMissingMiddleSection), so that one case can be run
// alone with --gtest_filter. Titles of one table must give different names.
[[nodiscard]] std::string testNameOf(std::string_view title);

// Shows a scenario by its title where GoogleTest prints a parameter.
void PrintTo(const Scenario& scenario, std::ostream* out);

// The text with every "<DIR>" replaced by dir.
[[nodiscard]] std::string withDir(std::string text, const std::string& dir);

// Bytes shown readably (CR, LF, BS and other control bytes escaped), for failure messages.
[[nodiscard]] std::string visible(const std::string& bytes);

}  // namespace kqdec
