// SPDX-License-Identifier: MIT
// The decoder's writes of the rebuilt file: with its writer thread, a write that fails gives
// the console, the file and the exit status of a run without the thread; and
// the room set aside for a file is never more than the input can carry.
#include <map>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "section_kit.h"
#include "test_support.h"

namespace {

struct Outcome {
    std::string console;
    std::string rebuilt;  // the rebuilt file's bytes, or "(none)"
    int exitCode = -1;
};

Outcome decode(const std::string& input, const std::map<std::string, std::string>& env) {
    kqtest::ScratchDir dir;
    kqtest::writeFile(dir / "input.txt", input);
    kqtest::RunOptions options;
    options.workDir = dir.path();
    options.env = env;
    const kqtest::RunResult result = kqtest::runProgram(kqtest::decoderPath(), {"input.txt"}, options);
    Outcome outcome{result.out, "(none)", result.exitCode};
    if (kqtest::fileExists(dir / "SOURCE.BIN")) outcome.rebuilt = kqtest::readFile(dir / "SOURCE.BIN");
    return outcome;
}

TEST(DecoderWriteBehind, AFailureIsTheSameWithAndWithoutTheThread) {
    // 600 000 bytes: pieces of 64 KiB, the last one written when the file is closed; in eleven
    // sections of 55 KB each is one or two pieces, all of them the thread's.
    const std::string bytes = kqtest::randomBytes(600000, 31);
    struct Case {
        std::string title;
        std::string input;
        std::string hook;  // where the disk is full
    };
    std::string many;
    for (const std::string& section : kqdec::encodeSections("SOURCE.BIN", bytes, {"-s", "1000"})) many += section;
    const std::string one = kqdec::encodeSections("SOURCE.BIN", bytes, {})[0];
    const Case cases[] = {
        {"one section, at its last piece", one, "SOURCE.BIN@599999"},
        {"eleven sections, at the last piece of the last", many, "SOURCE.BIN@599999"},
        // The sixth section fails, and every section after it writes beyond the full disk.
        {"eleven sections, inside the sixth", many, "SOURCE.BIN@300000"},
    };
    // On a terminal each section's result is told before the next is decoded; in a pipe a
    // result may wait for its bytes while the next section is decoded.
    for (const Case& c : cases) for (const std::string terminal : {"1", "0"}) {
        SCOPED_TRACE(c.title + (terminal == "1" ? ", on a terminal" : ", in a pipe"));
        const Outcome whole = decode(c.input, {{"KQ_TEST_TERMINAL", terminal}});
        ASSERT_EQ(whole.exitCode, 0) << whole.console;
        ASSERT_TRUE(whole.rebuilt == bytes);
        const std::map<std::string, std::string> fail = {{"KQ_TEST_WRITE_FAILURE", c.hook}, {"KQ_TEST_TERMINAL", terminal}};
        const std::map<std::string, std::string> failAlone = {
            {"KQ_TEST_WRITE_FAILURE", c.hook}, {"KQ_TEST_TERMINAL", terminal}, {"KQ_WRITE_BEHIND", "0"}};
        const Outcome behind = decode(c.input, fail);
        const Outcome alone = decode(c.input, failAlone);
        EXPECT_NE(behind.console.find("An I/O error occured: SOURCE.BIN: No space left on device"), std::string::npos)
            << behind.console;
        EXPECT_EQ(behind.console, alone.console);
        EXPECT_EQ(behind.exitCode, 1);
        EXPECT_EQ(alone.exitCode, 1);
        EXPECT_TRUE(behind.rebuilt == alone.rebuilt) << "the bytes before the failed piece differ";
        EXPECT_TRUE(behind.rebuilt != bytes);
    }
}

// A section that says it is the first of 999, as large as itself: the header's claims prove
// nothing, so the room set aside for the file is bounded by what the rest of the input can
// carry, not the 999 sections' worth (about 300 MB) the header claims.
TEST(DecoderWrites, RoomSetAsideIsBoundedByTheInput) {
    kqdec::HandSection h;
    h.name = "CLAIMS.BIN";
    h.count = 999;
    h.bytes = kqtest::randomBytes(300000, 41);
    kqtest::ScratchDir dir;
    kqtest::writeFile(dir / "input.txt", kqdec::handSection(h));
    kqtest::RunOptions options;
    options.workDir = dir.path();
    const kqtest::RunResult result = kqtest::runProgram(kqtest::decoderPath(), {"input.txt"}, options);
    ASSERT_TRUE(kqtest::fileExists(dir / "CLAIMS.BIN")) << result.out;
    EXPECT_EQ(kqtest::readFile(dir / "CLAIMS.BIN"), h.bytes);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "CLAIMS.BIN").c_str(), &st), 0);
    EXPECT_LT(static_cast<long long>(st.st_blocks) * 512, 4LL << 20) << "blocks set aside beyond what the input carries";
}

}  // namespace
