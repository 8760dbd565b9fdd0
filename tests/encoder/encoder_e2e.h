// SPDX-License-Identifier: MIT
// End-to-end set-up for kqencode: a copy of the built program with a definitions file of the
// test's own in <scratch>/bin, run in <scratch>/work, and the banner check of its output.
#pragma once

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

namespace enctest {

inline std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}


inline const std::string usage = "Usage: kqencode [-s lines/section] [-c mode] <source file>\n";

// How the runs name the file: as the programs do by default (name lines where the source's
// name is not its 8.3 name), or by the 8.3 name alone (--short-names), the section text of
// the format as the model writes it.
enum class Names { carried, shortOnly };

class EncoderSetup {
public:
    explicit EncoderSetup(const std::string& definitions, Names names = Names::carried) : names_(names) {
        ::mkdir(bin().c_str(), 0755);
        ::mkdir(work().c_str(), 0755);
        exe_ = kqtest::installEncoder(bin(), definitions);
        real_ = realPath(dir_.path());
    }
    [[nodiscard]] std::string bin() const { return dir_ / "bin"; }
    [[nodiscard]] std::string work() const { return dir_ / "work"; }
    [[nodiscard]] std::string inWork(const std::string& name) const { return work() + "/" + name; }
    // The paths as the program shows them (the scratch directory may lie behind a link).
    [[nodiscard]] std::string shownCfg() const { return real_ + "/bin/KQENCODE.CFG"; }
    [[nodiscard]] std::string shownWork() const { return real_ + "/work"; }
    [[nodiscard]] const std::string& exe() const { return exe_; }

    [[nodiscard]] kqtest::RunResult run(const std::vector<std::string>& arguments, kqtest::RunOptions options = {}) const {
        if (options.workDir.empty()) options.workDir = work();
        if (options.timeoutSeconds == 60) options.timeoutSeconds = 30;
        if (names_ == Names::carried) return kqtest::runProgram(exe_, arguments, options);
        std::vector<std::string> withShortNames{"--short-names"};
        withShortNames.insert(withShortNames.end(), arguments.begin(), arguments.end());
        return kqtest::runProgram(exe_, withShortNames, options);
    }

private:
    Names names_;
    kqtest::ScratchDir dir_;
    std::string exe_;
    std::string real_;
};

// Checks the banner (an empty line, "KQencode  Version 2.0.0", two blanks and the project's
// credit with its year, an empty line) and returns what follows it.
inline std::string afterBanner(const std::string& out) {
    const std::string head = "\nKQencode  Version 2.0.0  ";
    if (out.compare(0, head.size(), head) != 0) {
        ADD_FAILURE() << "no banner at the start of: " << testing::PrintToString(out.substr(0, 80));
        return out;
    }
    const std::size_t end = out.find("\n\n", head.size());
    if (end == std::string::npos) {
        ADD_FAILURE() << "the banner line is not followed by an empty line";
        return out;
    }
    const std::string credit = out.substr(head.size(), end - head.size());
    EXPECT_EQ(credit.find_first_of("\r\n\b"), std::string::npos) << "banner credit " << credit;
    EXPECT_NE(credit.find("KQencode"), std::string::npos) << "banner credit " << credit;
    EXPECT_NE(credit.find("20"), std::string::npos) << "banner credit " << credit;
    return out.substr(end + 2);
}

// Replaces every "$NAME" in text.
inline std::string expand(std::string text, const std::string& name, const std::string& value) {
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
        std::string joined = text.substr(0, at);
        joined.append(value);
        joined.append(text.substr(at + name.size()));
        text = std::move(joined);
    }
    return text;
}

}  // namespace enctest
