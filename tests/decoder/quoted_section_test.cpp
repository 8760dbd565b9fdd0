// SPDX-License-Identifier: MIT
// Sections quoted in a reply: the lines after a BEGIN line with a quoting prefix are read
// without it, so a section quoted intact decodes as if sent as it stands, in any input.
#include <gtest/gtest.h>

#include "section_kit.h"
#include "test_support.h"

namespace {

// Every line of text with prefix before it; an empty line gets the prefix without its
// trailing blanks, as mail programs quote one.
std::string quoted(const std::string& text, const std::string& prefix) {
    std::string bare = prefix;
    while (!bare.empty() && (bare.back() == ' ' || bare.back() == '\t')) bare.pop_back();
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        const bool empty = line == "\n" || line == "\r\n";
        out += (empty ? bare : prefix) + line;
        at = end;
    }
    return out;
}

struct Samples {
    std::string bytes = kqtest::randomBytes(600, 11);
    std::vector<std::string> sections = kqdec::encodeSections("REPORT.DOC", bytes, {"-s", "5"});
    std::string empty = kqdec::encodeSections("EMPTY.TXT", "", {})[0];  // its data line is empty
};
const Samples& samples() {
    static const Samples s;
    return s;
}

const std::string reply = "On Monday, Alice wrote:\n";

TEST(QuotedSections, EveryPrefixAndLineEnd) {
    const Samples& s = samples();
    struct Case {
        std::string prefix;
        std::string lineEnd;
    };
    const Case cases[] = {{"> ", "\r\n"}, {"> ", "\n"}, {">> ", "\n"}, {"> > ", "\n"}, {"| ", "\n"}, {">", "\n"}, {"\t> ", "\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.prefix + "\" " + (c.lineEnd == "\n" ? "LF" : "CR LF"));
        kqtest::ScratchDir dir;
        std::string mail = reply;
        for (const std::string& section : {s.sections[1], s.sections[0], s.sections[2]}) {
            mail += quoted(kqdec::withLineEnds(section, c.lineEnd), c.prefix) + "\nSome words between.\n";
        }
        mail += quoted(kqdec::withLineEnds(s.empty, c.lineEnd), c.prefix);
        kqtest::writeFile(dir / "reply.txt", mail);
        const kqtest::RunResult result = kqdec::decode(dir.path(), {"-q", "reply.txt"});
        EXPECT_EQ(result.exitCode, 0) << result.out;
        EXPECT_EQ(result.out, "File: EMPTY.TXT      - OK\nFile: REPORT.DOC     - OK\n");
        EXPECT_EQ(kqtest::readFile(dir / "REPORT.DOC"), s.bytes);
        EXPECT_EQ(kqtest::readFile(dir / "EMPTY.TXT"), "");
    }
}

TEST(QuotedSections, ReadAsTheyStandWhereOnlyTheBeginLineIsQuoted) {
    const Samples& s = samples();
    kqtest::ScratchDir dir;
    // A forwarded message whose first line carries the prefix, the rest not.
    kqtest::writeFile(dir / "fwd.txt", "> " + s.sections[0] + s.sections[1] + s.sections[2]);
    const kqtest::RunResult result = kqdec::decode(dir.path(), {"-q", "fwd.txt"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(kqtest::readFile(dir / "REPORT.DOC"), s.bytes);
}

TEST(QuotedSections, DamageAndOtherQuotingStillShow) {
    const Samples& s = samples();
    kqtest::ScratchDir dir;
    // Section 2 damaged inside its quote; section 3 quoted twice over (a reply to a reply)
    // and then cut where its quoting changes.
    const std::string third = quoted(kqdec::withLineEnds(s.sections[2], "\n"), "> ");
    const std::string cut = third.substr(0, third.find('\n', third.find('\n') + 1) + 1) + "plain line\n" +
                            third.substr(third.find('\n', third.find('\n') + 1) + 1);
    kqtest::writeFile(dir / "reply.txt", quoted(kqdec::withLineEnds(s.sections[0], "\n"), "> ") +
                                             quoted(kqdec::withDataDamaged(kqdec::withLineEnds(s.sections[1], "\n")), "> ") +
                                             cut);
    const kqtest::RunResult result = kqdec::decode(dir.path(), {"-q", "reply.txt"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "REPORT.DOC [2/3]: CRC check failed\nREPORT.DOC [3/3]: An I/O error occured\n"
                          "File: REPORT.DOC     - CRC error\n- missing sections   : None\n- corrupted sections : #2-3\n");
}

}  // namespace

namespace {

TEST(QuotedSections, DeeperThanSixteenLevelsTheSectionIsReadAsItStandsAndSaysSo) {
    const std::string& section = samples().sections[0];
    struct Case {
        std::size_t depth;
        bool unquoted;
    };
    for (const Case c : {Case{16, true}, Case{17, false}, Case{100, false}}) {
        kqtest::ScratchDir dir;
        kqtest::writeFile(dir / "reply.txt", reply + quoted(section, std::string(c.depth, '>') + " "));
        const kqtest::RunResult result = kqdec::decode(dir.path(), {"-q", "reply.txt"});
        const std::string line = dir / "reply.txt" + ": a section quoted deeper than 16 levels, read as it stands\n";
        EXPECT_EQ(result.out.find(line) != std::string::npos, !c.unquoted) << c.depth << "\n" << result.out;
        EXPECT_EQ(result.out.find("Done!") != std::string::npos || result.out.find("- missing") != std::string::npos, c.unquoted)
            << c.depth << "\n" << result.out;
    }
}

}  // namespace
