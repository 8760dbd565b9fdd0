// SPDX-License-Identifier: MIT
// kqencode -l: name lines with the source's own name (or the -n name) before every BEGIN
// line, counted in the sizes -b cuts by; a name the decoder would not use is refused at
// start-up with one line, exit status 1 and nothing written.
#include <gtest/gtest.h>

#include "encoder_e2e.h"
#include "kq/long_name.h"
#include "kq/section_text.h"

namespace {

using enctest::EncoderSetup;

const std::string kCfg = "default\n3 4 64 AZaz09++--\n";

// The name lines before the BEGIN line of a section file.
std::string nameLinesOf(const std::string& text) { return text.substr(0, text.find(kq::beginMarker())); }

TEST(LongNameOption, NameLinesCarryTheSourcesNameOrTheGivenOne) {
    EncoderSetup setup(kCfg);
    const std::string bytes = kqtest::randomBytes(3000, 5);
    ::mkdir(setup.inWork("dir").c_str(), 0755);
    kqtest::writeFile(setup.inWork("dir/Caf\xc3\xa9 menu.2025.txt"), bytes);

    kqtest::RunResult result = setup.run({"-l", "-s", "10", "dir/Caf\xc3\xa9 menu.2025.txt"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(kqtest::listDir(setup.work()),
              (std::vector<std::string>{"CAF___ME.KQ1", "CAF___ME.KQ2", "CAF___ME.KQ3", "CAF___ME.KQ4", "CAF___ME.KQ5",
                                        "CAF___ME.KQ6", "dir"}));
    for (const char* name : {"CAF___ME.KQ1", "CAF___ME.KQ6"}) {
        EXPECT_EQ(nameLinesOf(kqtest::readFile(setup.inWork(name))), kq::nameLines("Caf\xc3\xa9 menu.2025.txt")) << name;
    }

    // -n gives the name, also for standard input.
    kqtest::RunOptions piped;
    piped.stdinPiped = true;
    piped.stdinText = bytes;
    result = setup.run({"-l", "-n", "Report for 2025.pdf", "-d", "dir", "-"}, piped);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(nameLinesOf(kqtest::readFile(setup.inWork("dir/REPORT_F.KQE"))), kq::nameLines("Report for 2025.pdf"));
}

// -b counts the name lines: every file within the size, and the cut as tight as without them.
TEST(LongNameOption, SectionSizesCountTheNameLines) {
    EncoderSetup setup(kCfg);
    const std::string name = std::string(240, 'v') + " file.bin";  // name lines of about 330 bytes
    kqtest::writeFile(setup.inWork(name), kqtest::randomBytes(20000, 6));
    const std::int64_t limit = 2000;
    const kqtest::RunResult result = setup.run({"-l", "-b", std::to_string(limit), name});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    std::int64_t largest = 0;
    std::size_t sections = 0;
    for (const std::string& file : kqtest::listDir(setup.work())) {
        if (file == name) continue;
        const std::string text = kqtest::readFile(setup.inWork(file));
        EXPECT_EQ(nameLinesOf(text), kq::nameLines(name)) << file;
        largest = std::max<std::int64_t>(largest, static_cast<std::int64_t>(text.size()));
        ++sections;
    }
    EXPECT_GT(sections, 1u);
    EXPECT_LE(largest, limit);
    EXPECT_GT(largest + 78, limit) << "one data line more would have fitted";

    // Too small for the name lines and one data line: the run is refused with the size it needs.
    const kqtest::RunResult tooSmall = setup.run({"-l", "-b", "500", name});
    EXPECT_EQ(tooSmall.exitCode, 2);
    EXPECT_NE(tooSmall.out.find("Section size too small (500 bytes): sections of one data line take "), std::string::npos)
        << tooSmall.out;
}

TEST(LongNameOption, NamesTheDecoderWouldNotUseAreRefused) {
    struct Case {
        std::string title;
        std::vector<std::string> args;
        std::string line;
    };
    const Case cases[] = {
        {"a path as -n", {"-l", "-n", "../x", "src"}, "Unable to use the long name \"../x\": the name holds a \"/\""},
        {"an option as -n", {"-l", "-n", "-rf", "src"}, "Unable to use the long name \"-rf\": the name begins with \"-\""},
        {"a source named like an option", {"-l", "--", "-rf"}, "Unable to use the long name \"-rf\": the name begins with \"-\""},
        {"a control character", {"-l", "bell\a"}, "Unable to use the long name \"bell?\": the name holds a control character"},
        {"invalid UTF-8", {"-l", "caf\xe9"}, "Unable to use the long name \"caf\xe9\": the name is not valid UTF-8"},
        {"a name of 256 bytes", {"-l", "-n", std::string(256, 'n'), "src"},
         "Unable to use the long name \"" + std::string(256, 'n') + "\": the name is longer than 255 bytes"},
        {"..", {"-l", "-n", "..", "src"}, "Unable to use the long name \"..\": the name is \".\" or \"..\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EncoderSetup setup(kCfg);
        for (const char* source : {"src", "-rf", "bell\a", "caf\xe9"}) kqtest::writeFile(setup.inWork(source), "abc");
        const kqtest::RunResult result = setup.run(c.args);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(enctest::afterBanner(result.out), c.line + "\n");
        EXPECT_EQ(kqtest::listDir(setup.work()).size(), 4u) << "nothing written";
    }
}

}  // namespace
