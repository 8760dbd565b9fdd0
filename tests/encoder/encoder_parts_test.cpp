// SPDX-License-Identifier: MIT
// The encoder's small rules in isolation: number tokens (-s values and definition numbers),
// section file names, the section count and the section files' sizes.
#include <gtest/gtest.h>

#include "section_model.h"
#include "test_support.h"

#include "encoder/number_text.h"
#include "encoder/options.h"
#include "kq/detail/section_plan.h"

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
    for (const Case& c : cases) EXPECT_EQ(kq::sectionFileName("REPORT", c.n, c.count), c.name) << c.n << "/" << c.count;
    EXPECT_EQ(kq::sectionFileName("_", 3, 3), "_.KQ3");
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
        EXPECT_EQ(kq::sectionsFor(c.size, c.mode, c.linesPerSection), c.sections)
            << c.size << " bytes, N " << c.mode.groupBytes << " K " << c.mode.groupLetters << ", -s " << c.linesPerSection;
    }
}

// The sizes start-up works out for the section files (to refuse a run whose files the streams
// cannot hold) are those of the files themselves, as the independent model writes them.
TEST(SectionFileSizes, MatchTheFilesOfTheModel) {
    struct Case {
        std::size_t size;
        model::Mode mode;
        std::int64_t linesPerSection;
        std::string shortName;
    };
    const model::Mode defaultMode{3, 4, "AZaz09++--"};
    const Case cases[] = {
        {0, defaultMode, 5, "EMPTY"},          // the one section without a data line
        {1, defaultMode, 1, "A.B"},
        {57, defaultMode, 1, "LINE.TXT"},      // one full line
        {58, defaultMode, 1, "LINE.TXT"},      // and one group more
        {600, defaultMode, 5, "REPORT.DOC"},   // 5, 5 and 1 lines
        {600, defaultMode, 2147483647, "REPORT.DOC"},
        {5700, defaultMode, 10, "NOTES.TAR"},  // sections that end on a full line
        {57 * 120, defaultMode, 1, "MANY.BIN"},  // 120 sections: three-digit numbers in the BEGIN line
        {1000, {32, 43, "AZaz09"}, 1, "ALNUM.BIN"},
        {300, {1, 2, "09AF"}, 3, "HEX.TXT"},
        {77, {1, 79, "01"}, 7, "WIDE"},          // one group a line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortName + ", " + std::to_string(c.size) + " bytes, -s " + std::to_string(c.linesPerSection));
        const std::string data = kqtest::randomBytes(c.size, 9);
        const std::string base = c.shortName.substr(0, c.shortName.find('.'));
        const auto files = model::encodeRun(c.shortName, base, data, c.mode, c.linesPerSection);
        kq::SectionLayout layout;
        layout.sourceSize = static_cast<std::int64_t>(c.size);
        layout.groupBytes = c.mode.groupBytes;
        layout.groupLetters = c.mode.groupLetters;
        layout.linesPerSection = c.linesPerSection;
        layout.nameLength = static_cast<std::int64_t>(c.shortName.size());
        layout.modeBlockLength = 4 + static_cast<std::int64_t>(c.mode.pairs.size());
        layout.sectionCount = static_cast<std::int64_t>(files.size());
        std::int64_t largest = 0;
        for (std::size_t n = 1; n <= files.size(); ++n) {
            const auto size = static_cast<std::int64_t>(files[n - 1].text.size());
            EXPECT_EQ(kq::sectionFileBytes(layout, static_cast<std::int64_t>(n)), size) << files[n - 1].fileName;
            largest = std::max(largest, size);
        }
        EXPECT_EQ(kq::largestSectionFile(layout), largest);
    }
}

// -b picks the most lines a section whose files all fit: every file of the model's run is
// within the size, and one line more makes one too long (unless the whole file fits).
TEST(SectionFileSizes, LinesForSectionBytesIsTheMostThatFit) {
    kq::SectionPlan plan;
    ASSERT_EQ(kq::makeEncodeMode({3, 4, 64}, "AZaz09++--", plan.mode), kq::ModeFault::none);
    plan.shortName = "REPORT.DOC";
    plan.baseName = "REPORT";
    const model::Mode mode{3, 4, "AZaz09++--"};
    struct Case {
        std::size_t size;
        std::int64_t limit;
    };
    const Case cases[] = {{57 * 40, 1000}, {57 * 40, 300}, {100000, 61440}, {5000, 1u << 20}, {0, 200}, {57 * 12 + 5, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes in sections of at most " + std::to_string(c.limit));
        plan.sourceSize = static_cast<std::int64_t>(c.size);
        const std::int32_t lines = kq::linesForSectionBytes(plan, c.limit);
        ASSERT_GT(lines, 0);
        const auto files = model::encodeRun(plan.shortName, plan.baseName, kqtest::randomBytes(c.size, 3), mode, lines);
        for (const auto& file : files) EXPECT_LE(static_cast<std::int64_t>(file.text.size()), c.limit) << file.fileName;
        if (files.size() > 1) {
            plan.linesPerSection = lines + 1;
            EXPECT_GT(kq::largestSectionFile(kq::sectionLayout(plan)), c.limit);
        }
    }
    plan.sourceSize = 1000;
    EXPECT_EQ(kq::linesForSectionBytes(plan, 150), 0);  // not even one data line fits
}

TEST(ByteSize, NumberWithKOrM) {
    struct Case {
        const char* text;
        std::int64_t value;
    };
    const Case cases[] = {{"60k", 61440}, {"1M", 1048576}, {"500", 500}, {"0", 0},     {"", 0},
                          {"k", 0},       {"1.5M", 0},     {"12K", 0},   {"-5", 0},    {"99999999999999999999", 0},
                          {"4611686018427387904", 4611686018427387904}, {"4611686018427387904k", 0}};
    for (const Case& c : cases) EXPECT_EQ(enc::parseByteSize(c.text), c.value) << '"' << c.text << '"';
}

// The -s that the refusal names is the largest whose section files fit: one line more does not.
TEST(SectionFileSizes, MostLinesThatFitIsTheLimit) {
    kq::SectionLayout layout;
    layout.sourceSize = 2000000000;
    layout.groupBytes = 3;
    layout.groupLetters = 4;
    layout.nameLength = 7;
    layout.modeBlockLength = 14;
    layout.linesPerSection = 2147483647;
    layout.sectionCount = 1;
    const std::int64_t most = kq::mostLinesThatFit(layout, 2147483647);
    layout.sectionCount = 2;  // any run of full sections of that many lines
    layout.linesPerSection = most;
    EXPECT_LE(kq::sectionFileBytes(layout, 1), 2147483647);
    layout.linesPerSection = most + 1;
    EXPECT_GT(kq::sectionFileBytes(layout, 1), 2147483647);
}

}  // namespace
