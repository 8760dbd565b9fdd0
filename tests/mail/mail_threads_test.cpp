// SPDX-License-Identifier: MIT
// kqdecode -j: the messages of a mailbox read on 8 threads give the console, the rebuilt files
// and the exit status of one thread, byte for byte, on mailboxes with sections in every kind
// of part (made by make_mail_fixtures.py and make_mailboxes.py), each alone and all in one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "section_kit.h"
#include "test_support.h"

namespace {

using kqtest::ScratchDir;

struct Decoded {
    kqtest::RunResult result;
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
};

// The console of a pipe (a terminal's percentages come when the clock says), and, under
// ThreadSanitizer, the suppressions for the mail libraries, which are not built for it.
std::map<std::string, std::string> environment() {
    const char* options = std::getenv("TSAN_OPTIONS");
    return {{"KQ_TEST_TERMINAL", "0"},
            {"TSAN_OPTIONS", std::string(options != nullptr ? options : "") + " suppressions=" KQ_TSAN_SUPPRESSIONS}};
}

Decoded decodeWith(const std::string& threads, const std::string& input) {
    ScratchDir work;
    Decoded run;
    std::filesystem::create_directory(work / "out");
    run.result = kqdec::decode(work.path(), {"-j", threads, "-d", "out", input}, environment());
    for (const auto& entry : std::filesystem::directory_iterator(work / "out")) {
        run.files.emplace_back(entry.path().filename().string(), kqtest::readFile(entry.path().string()));
    }
    std::sort(run.files.begin(), run.files.end());
    return run;
}

TEST(MailThreads, EightThreadsSayAndWriteWhatOneDoes) {
    ScratchDir dir;
    kqtest::RunOptions options;
    options.workDir = dir.path();
    ASSERT_EQ(kqtest::runProgram(KQ_PYTHON, {KQ_MAIL_FIXTURE_SCRIPT, kqtest::encoderPath(), dir.path()}, options).exitCode, 0);
    ASSERT_EQ(kqtest::runProgram(KQ_PYTHON, {KQ_MAILBOX_SCRIPT, kqtest::encoderPath(), dir.path()}, options).exitCode, 0);
    std::vector<std::string> inputs;
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().extension() != ".mbox") continue;
        inputs.push_back(entry.path().string());
        all += kqtest::readFile(entry.path().string());
    }
    ASSERT_GE(inputs.size(), 9u);
    kqtest::writeFile(dir / "all.mbox", all);
    inputs.push_back(dir / "all.mbox");
    for (const std::string& input : inputs) {
        SCOPED_TRACE(input);
        const Decoded one = decodeWith("1", input);
        const Decoded eight = decodeWith("8", input);
        EXPECT_EQ(one.result.exitCode, eight.result.exitCode);
        EXPECT_EQ(one.result.out, eight.result.out);
        EXPECT_TRUE(one.files == eight.files) << "the rebuilt files differ";
        if (!input.ends_with("passed.mbox")) {
            EXPECT_NE(one.result.out.find("File: "), std::string::npos) << one.result.out;
        }
    }
}

}  // namespace
