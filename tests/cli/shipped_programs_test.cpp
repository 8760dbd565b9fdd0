// SPDX-License-Identifier: MIT
// The shipped programs have no test hooks and no bench switches: with every such variable set
// they write what they write without them, while the test suite's builds of the same programs
// obey the hooks (so that the variables below are the ones the hooks read).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "test_support.h"

namespace {

struct Case {
    std::string title;
    std::string shipped;  // program paths
    std::string tested;
    std::vector<std::string> args;
    std::string written;  // the file the run writes
    std::map<std::string, std::string> env;
};

// Not one of the variables' names is in the shipped programs (KQ_KERNELS included, whose road
// no output shows).
TEST(ShippedPrograms, HoldNoNameOfAHookOrSwitch) {
    for (const std::string& program : {kqtest::shippedEncoderPath(), kqtest::shippedDecoderPath()}) {
        const std::string bytes = kqtest::readFile(program);
        for (const char* name : {"KQ_TEST_WRITE_FAILURE", "KQ_TEST_UNREADABLE", "KQ_TEST_TERMINAL", "KQ_TICK_STEP",
                                 "KQ_WRITE_BEHIND", "KQ_WRITE_PIECE_KIB", "KQ_KERNELS"}) {
            EXPECT_EQ(bytes.find(name), std::string::npos) << program << " holds " << name;
        }
    }
}

TEST(ShippedPrograms, IgnoreTheTestHooksAndBenchSwitches) {
    const kqtest::ScratchDir dir;
    // Large enough for several pieces of 64 KiB and a writer thread.
    const std::string data = kqtest::randomBytes(700000, 5);
    kqtest::writeFile(dir / "data.bin", data);
    kqtest::RunOptions plain;
    plain.workDir = dir.path();
    const kqtest::RunResult made = kqtest::runProgram(kqtest::encoderPath(), {"--short-names", "data.bin"}, plain);
    ASSERT_EQ(made.exitCode, 0) << made.out;
    const std::string section = kqtest::readFile(dir / "DATA.KQE");
    kqtest::writeFile(dir / "input.txt", section);
    const std::map<std::string, std::string> switches = {{"KQ_WRITE_BEHIND", "0"}, {"KQ_WRITE_PIECE_KIB", "64"}};

    const Case cases[] = {
        {"kqencode, a full disk", kqtest::shippedEncoderPath(), kqtest::encoderPath(), {"--short-names", "data.bin"}, "DATA.KQE",
         {{"KQ_TEST_WRITE_FAILURE", "DATA.KQE@100"}}},
        {"kqencode, an unreadable source", kqtest::shippedEncoderPath(), kqtest::encoderPath(), {"--short-names", "data.bin"},
         "DATA.KQE", {{"KQ_TEST_UNREADABLE", "data.bin"}}},
        {"kqdecode, a full disk", kqtest::shippedDecoderPath(), kqtest::decoderPath(), {"-q", "input.txt"}, "DATA.BIN",
         {{"KQ_TEST_WRITE_FAILURE", "DATA.BIN@100"}}},
        {"kqdecode, an unreadable input", kqtest::shippedDecoderPath(), kqtest::decoderPath(), {"-q", "input.txt"}, "DATA.BIN",
         {{"KQ_TEST_UNREADABLE", "input.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string expected = c.written == "DATA.KQE" ? section : data;
        kqtest::RunOptions options = plain;
        options.env = c.env;
        options.env.insert(switches.begin(), switches.end());
        (void)std::remove((dir / c.written).c_str());
        const kqtest::RunResult shipped = kqtest::runProgram(c.shipped, c.args, options);
        EXPECT_EQ(shipped.exitCode, 0) << shipped.out;
        ASSERT_TRUE(kqtest::fileExists(dir / c.written));
        EXPECT_TRUE(kqtest::readFile(dir / c.written) == expected) << "the shipped program wrote other bytes";

        (void)std::remove((dir / c.written).c_str());
        const kqtest::RunResult tested = kqtest::runProgram(c.tested, c.args, options);
        EXPECT_EQ(tested.exitCode, 1) << "the test build did not obey the hook: " << tested.out;
    }

    // A console made a terminal through the pipe, with a virtual clock: percentages, redrawn
    // after a CR, in the test build alone.
    for (const auto& [shipped, tested, args] :
         {std::tuple{kqtest::shippedEncoderPath(), kqtest::encoderPath(), std::vector<std::string>{"--short-names", "data.bin"}},
          std::tuple{kqtest::shippedDecoderPath(), kqtest::decoderPath(), std::vector<std::string>{"input.txt"}}}) {
        SCOPED_TRACE(shipped);
        kqtest::RunOptions options = plain;
        options.env = {{"KQ_TEST_TERMINAL", "1"}, {"KQ_TICK_STEP", "1"}};
        (void)std::remove((dir / "DATA.KQE").c_str());
        (void)std::remove((dir / "DATA.BIN").c_str());
        const kqtest::RunResult shippedRun = kqtest::runProgram(shipped, args, options);
        EXPECT_EQ(shippedRun.out.find('\r'), std::string::npos) << shippedRun.out;
        (void)std::remove((dir / "DATA.KQE").c_str());
        (void)std::remove((dir / "DATA.BIN").c_str());
        const kqtest::RunResult testedRun = kqtest::runProgram(tested, args, options);
        EXPECT_NE(testedRun.out.find('\r'), std::string::npos) << testedRun.out;
    }
}

}  // namespace
