// The encoder's small rules in isolation: number tokens (-s values and definition numbers),
// section file names, and the section count.
#include <gtest/gtest.h>

#include "encoder/number_text.h"
#include "encoder/section_writer.h"
#include "encoder/start_up.h"

namespace {

TEST(NumberText, SignedDecimalOrDollarHexadecimal) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    const std::optional<std::int32_t> none;
    const Case cases[] = {
        {"0", 0},
        {"5", 5},
        {"+5", 5},
        {"-5", -5},
        {"007", 7},
        {"$1f", 31},
        {"$1F", 31},
        {"+$10", 16},
        {"-$10", -16},
        {"$0000000000000001", 1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"$7FFFFFFF", 2147483647},
        {"-$80000000", -2147483647 - 1},
        {"2147483648", none},
        {"-2147483649", none},
        {"$80000000", none},
        {"99999999999999999999", none},
        {"", none},
        {"+", none},
        {"-", none},
        {"$", none},
        {"+-1", none},
        {"--1", none},
        {"$-1", none},
        {"12x", none},
        {" 5", none},
        {"5 ", none},
        {"0x10", none},
        {"$g", none},
        {"1e3", none},
    };
    for (const Case& c : cases) EXPECT_EQ(enc::parseSigned32(c.text), c.value) << '"' << c.text << '"';
}

TEST(SectionFileName, ExtensionChosenByTheCount) {
    struct Case {
        unsigned n, count;
        const char* name;
    };
    const Case cases[] = {
        {1, 1, "REPORT.KQE"},  {1, 2, "REPORT.KQ1"},  {2, 2, "REPORT.KQ2"},  {9, 9, "REPORT.KQ9"},
        {1, 10, "REPORT.K01"}, {10, 10, "REPORT.K10"}, {5, 12, "REPORT.K05"}, {99, 99, "REPORT.K99"},
        {1, 100, "REPORT.001"}, {42, 150, "REPORT.042"}, {150, 150, "REPORT.150"}, {999, 999, "REPORT.999"},
    };
    for (const Case& c : cases) EXPECT_EQ(enc::sectionFileName("REPORT", c.n, c.count), c.name) << c.n << "/" << c.count;
    EXPECT_EQ(enc::sectionFileName("_", 3, 3), "_.KQ3");
}

TEST(SectionCount, GroupsLinesAndSections) {
    const kq::Mode defaultMode{3, 4, 64};
    struct Case {
        std::int64_t size;
        kq::Mode mode;
        std::int32_t linesPerSection;
        std::int64_t sections;
    };
    const Case cases[] = {
        {600, defaultMode, 5, 3},   // 200 groups, 19 a line, 11 lines
        {600, defaultMode, 2147483647, 1},
        {600, defaultMode, 11, 1},
        {600, defaultMode, 10, 2},
        {0, defaultMode, 5, 1},     // an empty source still has its one section
        {0, defaultMode, 2147483647, 1},
        {1, defaultMode, 1, 1},
        {57, defaultMode, 1, 1},
        {58, defaultMode, 1, 2},
        {57 * 1000 + 1, defaultMode, 1, 1001},
        {57LL * 65537, defaultMode, 1, 65537},
        {2147483647, defaultMode, 1, 37675152},
        {600, {1, 79, 2}, 1, 600},  // one group a line
        {64, {32, 43, 62}, 1, 2},
        {39, {1, 2, 16}, 1, 1},
        {40, {1, 2, 16}, 1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enc::sectionsFor(c.size, c.mode, c.linesPerSection), c.sections)
            << c.size << " bytes, N " << c.mode.groupBytes << " K " << c.mode.groupLetters << ", -s " << c.linesPerSection;
    }
}

}  // namespace
