// SPDX-License-Identifier: MIT
// The option table: the usage line it builds (broken before 80 columns), the --help lines
// (texts aligned, continuation lines indented) and the lookup of an argument.
#include <gtest/gtest.h>

#include <vector>

#include "kqsys/option_table.h"

namespace {

constexpr sys::OptionRow rows[] = {
    {"-s", "LINES", "lines a section"},
    {"-l", "", "long names,\nover two lines"},
    {"--raw", "", "plain text"},
    {"--help", "", "this text", false},
};

TEST(OptionTable, UsageLineAndHelpLines) {
    EXPECT_EQ(sys::usageText("prog", rows, "<file>"), "Usage: prog [-s LINES] [-l] [--raw] <file>");
    // Broken before the word that would pass column 79, the rest under the first option.
    const std::vector<sys::OptionRow> many(9, sys::OptionRow{"-x", "VALUE", ""});
    EXPECT_EQ(sys::usageText("prog", many, "<file>"),
              "Usage: prog [-x VALUE] [-x VALUE] [-x VALUE] [-x VALUE] [-x VALUE] [-x VALUE]\n"
              "            [-x VALUE] [-x VALUE] [-x VALUE] <file>");
    EXPECT_EQ(sys::optionLines(rows),
              "  -s LINES    lines a section\n"
              "  -l          long names,\n"
              "              over two lines\n"
              "  --raw       plain text\n"
              "  --help      this text\n");
}

TEST(OptionTable, LookupAndValues) {
    struct Case {
        std::string argument;
        std::string_view found;  // the row's name, empty for none
    };
    const Case cases[] = {
        {"-s", "-s"}, {"-s20", "-s"}, {"--raw", "--raw"}, {"-l", "-l"},
        {"-lx", ""},   // an option without a value takes nothing after it
        {"--r", ""},   {"--rawer", ""}, {"-x", ""}, {"--help", "--help"},
    };
    for (const Case& c : cases) {
        const sys::OptionRow* row = sys::findOption(rows, c.argument);
        EXPECT_EQ(row == nullptr ? std::string_view() : row->name, c.found) << c.argument;
    }
    const std::vector<std::string> args = {"-s20", "-s", "-l", "-s"};
    std::size_t i = 0;
    EXPECT_EQ(sys::optionValue(rows[0], args, i), "20");
    i = 1;
    EXPECT_EQ(sys::optionValue(rows[0], args, i), "-l");  // the next argument, whatever it holds
    EXPECT_EQ(i, 2u);
    i = 3;
    EXPECT_EQ(sys::optionValue(rows[0], args, i), std::nullopt);
    EXPECT_EQ(sys::missingValue(rows[0]), "-s needs a value: -s LINES");
    EXPECT_EQ(sys::unknownOption("-\x1b"), "Unknown option: -?");
}

}  // namespace
