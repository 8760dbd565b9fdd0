// SPDX-License-Identifier: MIT
// Decoder runs compared with their console bytes (see scenario.h).
#include "scenario.h"

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace kqdec {

std::string withDir(std::string text, const std::string& dir) {
    const std::string_view placeholder = "<DIR>";
    // The search resumes behind the inserted path, so a dir that itself contained "<DIR>" would
    // not be expanded again and the loop ends.
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + dir.size())) {
        std::string joined = text.substr(0, at);
        joined.append(dir).append(text.substr(at + placeholder.size()));
        text = std::move(joined);
    }
    return text;
}

std::string visible(const std::string& bytes) {
    static const char* const hex = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative; the unsigned code keeps the range
        // test and the index into hex right.
        const auto code = static_cast<unsigned char>(c);
        if (c == '\r') {
            out.append("\\r");
        } else if (c == '\n') {
            // The escape is followed by a real line break, so the failure message keeps the line
            // layout of the output.
            out.append("\\n\n");
        } else if (c == '\b') {
            out.append("\\b");
        } else if (code < 32 || code >= 127) {
            // High digit first, then the low one: byte 0x1b becomes \x1b.
            out.append("\\x").push_back(hex[code >> 4]);
            out.push_back(hex[code & 15]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string testNameOf(std::string_view title) {
    std::string name;
    bool wordStart = true;
    for (const char c : title) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter) {
            wordStart = true;
            continue;
        }
        // Only lower-case letters at a word start change; "2 of 3 sections" gives 2Of3Sections.
        name.push_back(wordStart && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
        wordStart = false;
    }
    return name;
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << '"' << scenario.title << '"'; }

void runScenario(const Scenario& scenario) {
    SCOPED_TRACE(scenario.title);
    kqtest::ScratchDir scratch;
    char resolved[PATH_MAX];
    // Links in the scratch path are resolved before "<DIR>" is filled in; if that fails, the path
    // is used as given.
    const std::string dir = ::realpath(scratch.path().c_str(), resolved) != nullptr ? std::string(resolved) : scratch.path();
    // mkdir makes one level only, so a parent must be listed before its child. A failure ends the
    // scenario here.
    for (const std::string& d : scenario.dirs) ASSERT_EQ(::mkdir((dir + "/" + d).c_str(), 0755), 0) << d;
    for (const auto& [name, bytes] : scenario.files) kqtest::writeFile(dir + "/" + name, bytes);
    std::vector<std::string> args;
    for (const std::string& a : scenario.args) args.push_back(withDir(a, dir));
    const kqtest::RunResult run = decode(dir, args, scenario.env, scenario.fileSizeLimit);
    EXPECT_FALSE(run.timedOut);
    if (scenario.exitCode >= 0) {
        EXPECT_EQ(run.exitCode, scenario.exitCode);
    }
    const std::string expected = withDir(scenario.expected, dir);
    const std::string got = afterBanner(run.out);
    EXPECT_EQ(got, expected) << "got:\n" << visible(got) << "\nexpected:\n" << visible(expected);
    // Runs even when the comparisons above failed, and while scratch still exists.
    if (scenario.check) scenario.check(dir);
}

}  // namespace kqdec
