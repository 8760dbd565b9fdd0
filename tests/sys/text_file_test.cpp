// SPDX-License-Identifier: MIT
// Text-file reading for the definitions file: line ends LF, CR LF and CR, Ctrl-Z as the end,
// lines cut at 255 characters, number tokens across lines, and the error status.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "kqsys/text_file.h"
#include "sys_test_util.h"
#include "test_support.h"

namespace {

using kqtest::ScratchDir;

std::vector<std::string> allLines(const std::string& path) {
    sys::TextFile file;
    file.open(path);
    std::vector<std::string> lines;
    while (!file.atEnd()) lines.push_back(file.readRestOfLine());
    file.close();
    EXPECT_FALSE(file.failed());
    return lines;
}

TEST(TextFile, LinesEndAtLfCrLfOrCrAndCtrlZEndsTheFile) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\nb\r\nc\rd", {"a", "b", "c", "d"}},
        {"\n\r\n\r", {"", "", ""}},
        {"a\r\rb", {"a", "", "b"}},          // CR CR is two line ends
        {"a\n\rb", {"a", "", "b"}},          // LF CR too: only LF after CR belongs to the line end
        {"a\nb\x1a" "c\nd\n", {"a", "b"}},   // Ctrl-Z ends the file, even inside a line
        {"\x1a" "a\n", {}},
        {"tab\there \x01\x7f\xff\n", {"tab\there \x01\x7f\xff"}},
        {std::string(300, 'x') + "\nnext", {std::string(255, 'x'), "next"}},
        // CR at the end of one read chunk, LF at the start of the next.
        {std::string(4095, 'y') + "\r\nafter\n", {std::string(255, 'y'), "after"}},
        {std::string(4096, 'y') + "\rafter\r", {std::string(255, 'y'), "after"}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        kqtest::writeFile(dir / "t", c.text);
        EXPECT_EQ(allLines(dir / "t"), c.lines) << "text of " << c.text.size() << " bytes: " << c.text.substr(0, 20);
    }
}

TEST(TextFile, TokensSkipBlanksAcrossLinesThenTheRestOfTheLine) {
    ScratchDir dir;
    kqtest::writeFile(dir / "t", "name\r\n  3\n\t4  \r\n 64 \t AZaz09++-- \r\nnext\n");
    sys::TextFile file;
    file.open(dir / "t");
    EXPECT_EQ(file.readRestOfLine(), "name");
    EXPECT_EQ(file.readToken(), "3");
    EXPECT_EQ(file.readToken(), "4");
    EXPECT_EQ(file.readToken(), "64");
    EXPECT_EQ(file.readRestOfLine(), " \t AZaz09++-- ");
    EXPECT_EQ(file.readRestOfLine(), "next");
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.readToken(), "") << "a token missing at the end of the file is empty";
    file.close();
    EXPECT_FALSE(file.failed());

    kqtest::writeFile(dir / "t", "64AZ\n1 2\x1a" "3");
    file.open(dir / "t");
    EXPECT_EQ(file.readToken(), "64AZ") << "a token runs to the next blank";
    EXPECT_EQ(file.readRestOfLine(), "");
    EXPECT_EQ(file.readToken(), "1");
    EXPECT_EQ(file.readToken(), "2") << "Ctrl-Z ends the token and the file";
    EXPECT_EQ(file.readToken(), "");
    EXPECT_TRUE(file.atEnd());
    file.close();
    EXPECT_FALSE(file.failed());
}

TEST(TextFile, FailedOpenReportsAfterClose) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "dir").c_str(), 0755), 0);
    ASSERT_TRUE(systest::makeFifo(dir / "fifo"));
    for (const char* name : {"missing", "dir", "fifo", "/dev/null"}) {
        sys::TextFile file;
        file.open(name[0] == '/' ? std::string(name) : dir / name);
        EXPECT_TRUE(file.atEnd()) << name;
        EXPECT_EQ(file.readRestOfLine(), "") << name;
        file.close();
        EXPECT_TRUE(file.failed()) << name;
    }
}

}  // namespace
