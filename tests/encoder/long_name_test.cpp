// SPDX-License-Identifier: MIT
// kqencode's name lines: the source's own name (or the -n name) before every BEGIN line where
// it is not the 8.3 name (with -l always, with --short-names never), counted in the sizes -b
// cuts by; a name the decoder would refuse is not carried, in one line.
#include <gtest/gtest.h>

#include "encoder_e2e.h"
#include "kq/detail/long_name.h"
#include "kq/detail/section_text.h"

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

// Name lines are written where the name is not its 8.3 name, by default; -l writes them for
// any name, --short-names for none.
TEST(LongNameOption, NameLinesWhereTheNameIsNotItsShortName) {
    struct Case {
        std::vector<std::string> args;
        std::string section;  // the section file written
        std::string carried;  // the name the lines carry; empty: no name lines
    };
    const Case cases[] = {
        {{"notes.tar.gz"}, "NOTES.KQE", "notes.tar.gz"},
        {{"report.txt"}, "REPORT.KQE", "report.txt"},
        {{"My Photos.zip"}, "MY_PHOTO.KQE", "My Photos.zip"},
        {{"REPORT.TXT"}, "REPORT.KQE", ""},
        {{"-l", "REPORT.TXT"}, "REPORT.KQE", "REPORT.TXT"},
        {{"--short-names", "notes.tar.gz"}, "NOTES.KQE", ""},
        {{"--short-names", "-n", "a b.c", "REPORT.TXT"}, "A_B.KQE", ""},
        {{"-n", "a b.c", "REPORT.TXT"}, "A_B.KQE", "a b.c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EncoderSetup setup(kCfg);
        for (const char* source : {"notes.tar.gz", "report.txt", "My Photos.zip", "REPORT.TXT"}) {
            kqtest::writeFile(setup.inWork(source), "abc");
        }
        const kqtest::RunResult result = setup.run(c.args);
        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_EQ(nameLinesOf(kqtest::readFile(setup.inWork(c.section))), c.carried.empty() ? "" : kq::nameLines(c.carried));
    }
    const kqtest::RunResult both = EncoderSetup(kCfg).run({"-l", "--short-names", "x"});
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.out.find("-l and --short-names cannot be used together\n"), std::string::npos) << both.out;
}

// A name the decoder's rules would refuse is not carried: one line says so and which 8.3 name
// readers rebuild, and the sections are written with that name alone.
TEST(LongNameOption, NamesTheDecoderWouldRefuseAreNotCarried) {
    struct Case {
        std::string title;
        std::vector<std::string> args;
        std::string line;
        std::string section;
    };
    const Case cases[] = {
        {"a hidden file", {".bashrc"}, "Name not carried (the name begins with \".\"): readers rebuild BASHRC", "BASHRC.KQE"},
        {"a path as -n", {"-n", "a/x", "src"}, "Name not carried (the name holds a \"/\"): readers rebuild X", "X.KQE"},
        {"a backslash", {"-n", "a\\x", "src"}, "Name not carried (the name holds a \"\\\"): readers rebuild A_X", "A_X.KQE"},
        {"a colon, with -l", {"-l", "-n", "c:x", "src"}, "Name not carried (the name holds a \":\"): readers rebuild C_X", "C_X.KQE"},
        {"a control character", {"bell\a"}, "Name not carried (the name holds a control character): readers rebuild BELL_", "BELL_.KQE"},
        {"invalid UTF-8", {"caf\xe9"}, "Name not carried (the name is not valid UTF-8): readers rebuild CAF_", "CAF_.KQE"},
        {"a character that reorders text", {"-n", "invoice\xe2\x80\xaetxt.exe", "src"},
         "Name not carried (the name holds a character that reorders or hides text): readers rebuild INVOICE_.EXE", "INVOICE_.KQE"},
        {"a trailing blank", {"-n", "notes ", "src"}, "Name not carried (the name ends with a blank): readers rebuild NOTES_", "NOTES_.KQE"},
        {"a name of 256 bytes", {"-n", std::string(256, 'n'), "src"},
         "Name not carried (the name is longer than 255 bytes): readers rebuild NNNNNNNN", "NNNNNNNN.KQE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EncoderSetup setup(kCfg);
        for (const char* source : {"src", ".bashrc", "bell\a", "caf\xe9"}) kqtest::writeFile(setup.inWork(source), "abc");
        const kqtest::RunResult result = setup.run(c.args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(enctest::afterBanner(result.out), c.line + "\n\rDone!\n");
        EXPECT_EQ(nameLinesOf(kqtest::readFile(setup.inWork(c.section))), "") << "the 8.3 name alone";
    }
}

}  // namespace
