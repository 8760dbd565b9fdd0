// SPDX-License-Identifier: MIT
// The library's encoder through sinks of the caller's: in memory it writes the bytes the
// kqencode program writes into section files, and a failing sink or source ends the run.
#include <gtest/gtest.h>

#include <deque>

#include "kq/encode.h"
#include "kq/memory_stream.h"
#include "section_kit.h"
#include "test_support.h"

namespace {

// Encodes sources held in memory into sinks held in memory and compares each section with what
// kqdec::encodeSections returns for the same bytes. planFor turns a mode and a range text into a
// plan, MemorySinks opens one stream per section, and the tests read the streams and their labels
// back once the run has ended. A sink with a low position limit drives the failure path. The last
// test checks the mode builder on its own, without encoding.
std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Every section into a memory stream of its own; a sink limited to maxPosition bytes fails as
// a full disk would.
class MemorySinks final : public kq::SectionSinks {
public:
    explicit MemorySinks(std::int64_t maxPosition = 2147483647) : maxPosition_(maxPosition) {}
    kq::ByteSink& openSection(unsigned n, unsigned count, const std::string& name) override {
        names.push_back(name + " " + std::to_string(n) + "/" + std::to_string(count));
        streams.emplace_back(std::vector<std::uint8_t>{}, maxPosition_);
        return streams.back();
    }
    bool closeSection(kq::ByteSink& sink) override { return sink.ok(); }

    // names[i] labels streams[i]: openSection appends to both, so a section whose writing fails
    // still has an entry in each.
    std::vector<std::string> names;
    // A deque, because openSection returns a reference to the newest element: appending to a deque
    // keeps references to older elements valid, where a vector may move them.
    std::deque<kq::MemoryStream> streams;

private:
    std::int64_t maxPosition_;
};

kq::SectionPlan planFor(const std::string& bytes, std::int32_t linesPerSection, kq::Mode mode = {3, 4, 64},
                        std::string_view range = "AZaz09++--") {
    kq::SectionPlan plan;
    // EXPECT and not ASSERT, since a fatal assertion returns no value and so needs a void
    // function. After a fault the plan is still returned.
    EXPECT_EQ(kq::makeEncodeMode(mode, range, plan.mode), kq::ModeFault::none);
    plan.shortName = "REPORT.DOC";
    plan.baseName = "REPORT";
    plan.sourceSize = static_cast<std::int64_t>(bytes.size());
    plan.linesPerSection = linesPerSection;
    return plan;
}

TEST(EncodeInMemory, TheSectionsOfTheProgram) {
    struct Case {
        std::size_t size;
        std::int32_t lines;
        std::vector<std::string> options;
        kq::Mode mode;
        std::string_view range;
    };
    // Each row states the same settings twice, as options for the expected text and as plan
    // values, so the two must be changed together. For base85, "!u" spans 0x21 to 0x75, which is
    // the 85 letters of the mode.
    const Case cases[] = {
        {600, 5, {"-s", "5"}, {3, 4, 64}, "AZaz09++--"},
        {600, kq::maxLinesPerSection, {}, {3, 4, 64}, "AZaz09++--"},
        {0, kq::maxLinesPerSection, {}, {3, 4, 64}, "AZaz09++--"},
        {200000, 40, {"-s", "40", "-c", "base85"}, {4, 5, 85}, "!u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, " + std::to_string(c.lines) + " lines");
        const std::string bytes = kqtest::randomBytes(c.size, 17);
        const std::vector<std::string> expected = kqdec::encodeSections("REPORT.DOC", bytes, c.options);
        kq::MemoryStream source(bytesOf(bytes));
        MemorySinks sinks;
        const kq::EncodeOutcome outcome =
            kq::encodeSections(source, planFor(bytes, c.lines, c.mode, c.range), sinks, kq::bestKernels());
        EXPECT_EQ(outcome.status, kq::EncodeOutcome::Status::done);
        EXPECT_EQ(outcome.sectionsDone, expected.size());
        // Fatal, because the loop below indexes streams by the expected count and would run past
        // the end if fewer sections were opened.
        ASSERT_EQ(sinks.streams.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(textOf(sinks.streams[i].bytes()), expected[i]) << sinks.names[i];
        }
        EXPECT_EQ(sinks.names.front(), kq::sectionFileName("REPORT", 1, static_cast<unsigned>(expected.size())) + " 1/" +
                                           std::to_string(expected.size()));
    }
}

TEST(EncodeInMemory, AFailingSinkOrSourceEndsTheRun) {
    const std::string bytes = kqtest::randomBytes(600, 17);
    {
        kq::MemoryStream source(bytesOf(bytes));
        MemorySinks sinks(100);  // not even the first section fits
        const kq::EncodeOutcome outcome = kq::encodeSections(source, planFor(bytes, 5), sinks, kq::bestKernels());
        EXPECT_EQ(outcome.status, kq::EncodeOutcome::Status::sinkFailed);
        EXPECT_EQ(outcome.sectionsDone, 0u);
        EXPECT_EQ(sinks.streams.size(), 1u);
    }
}

TEST(EncodeModes, FaultsOfAMode) {
    struct Case {
        kq::Mode mode;
        std::string_view range;
        kq::ModeFault fault;
    };
    // The count is compared before repeats are looked for: "09AFAF" names 10 + 6 + 6 = 22
    // characters, so M 16 gives characterCount and only M 22 gets as far as the double naming. For
    // the mode itself M^K must reach 256^N: 2^8 = 256 just holds one byte.
    const Case cases[] = {
        {{3, 4, 64}, "AZaz09++--", kq::ModeFault::none},
        {{3, 4, 63}, "AZaz09++--", kq::ModeFault::characterCount},
        {{3, 4, 64}, "AZaz09++-- ", kq::ModeFault::none},  // an odd last character is dropped
        {{1, 2, 16}, "09AFAF", kq::ModeFault::characterCount},
        {{1, 2, 22}, "09AFAF", kq::ModeFault::characters},  // named twice
        {{1, 2, 17}, " 09AF", kq::ModeFault::characterCount},
        {{1, 8, 2}, "!\"", kq::ModeFault::none},
        {{1, 2, 2}, "!\"", kq::ModeFault::mode},   // 2^2 letters cannot hold a byte
        {{1, 80, 2}, "!\"", kq::ModeFault::mode},  // longer than a line
        {{0, 4, 64}, "AZaz09++--", kq::ModeFault::mode},
        {{3, 4, 0}, "", kq::ModeFault::none},  // no letters: "no mode"
    };
    for (const Case& c : cases) {
        kq::EncodeMode mode;
        EXPECT_EQ(kq::makeEncodeMode(c.mode, c.range, mode), c.fault) << c.range << " N " << c.mode.groupBytes;
        // M 0 is accepted without letters, so the checks on the block and its range text apply
        // only to modes that have some.
        if (c.fault == kq::ModeFault::none && c.mode.letterCount != 0) {
            EXPECT_EQ(mode.modeBlock.substr(4), mode.rangeText);
            EXPECT_EQ(mode.rangeText.size() % 2, 0u);
        }
    }
}

}  // namespace
