// SPDX-License-Identifier: MIT
// Sections whose lines a mail program wrapped: the column is told from the lines' lengths,
// never for a section as the encoder writes it, and a wrapped section that fails says why.
#include <gtest/gtest.h>

#include "kq/detail/wrapped_lines.h"
#include "section_kit.h"
#include "test_support.h"

namespace {

// The lines of text cut at column, the rest of each on a line of its own.
std::string wrapAt(const std::string& text, std::size_t column) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const bool cr = !line.empty() && line.back() == '\r';
        if (cr) line.pop_back();
        while (line.size() > column) {
            out += line.substr(0, column) + (cr ? "\r\n" : "\n");
            line.erase(0, column);
        }
        out += line + (cr ? "\r\n" : "\n");
    }
    return out;
}

std::string afterBeginLine(const std::string& section) { return section.substr(section.find('\n') + 1); }

TEST(WrappedLines, TheColumnIsToldOnlyWhereEveryLineIsCutThere) {
    const std::string section = kqdec::encodeSections("NOTES.TXT", std::string(3000, 'n'), {})[0];
    const std::string two = kqdec::encodeSections("TWO.TXT", std::string(100, 'o'), {})[0];
    const std::string one = kqdec::encodeSections("ONE.TXT", std::string(40, 'o'), {})[0];
    struct Case {
        const char* what;
        std::string lines;
        std::size_t column;
    };
    const Case cases[] = {
        {"as the encoder writes it", afterBeginLine(section), 0},
        {"wrapped at 72", afterBeginLine(wrapAt(section, 72)), 72},
        {"wrapped at 60, LF line ends", afterBeginLine(kqdec::withLineEnds(wrapAt(section, 60), "\n")), 60},
        {"two data lines, wrapped at 72", afterBeginLine(wrapAt(two, 72)), 72},
        {"the BEGIN line's LF first", std::string(1, '\n').append(afterBeginLine(wrapAt(two, 72))), 72},
        // Only the header line is long enough to be cut: told from a header line and a short
        // data line as written only by their lengths, so not told.
        {"one short data line, wrapped at 72", afterBeginLine(wrapAt(one, 72)), 0},
        {"one short data line as written", afterBeginLine(one), 0},
        {"lines of one length with no rest", std::string(5, 'x') + "\n" + std::string(5, 'x') + "\n", 0},
        {"a whole line between cut ones", "aaaa\nb\naaaa\nbb\ncc\naaaa\nb\n", 0},
        {"cut wider than 80", std::string(90, 'a') + "\nb\n" + std::string(90, 'a') + "\nb\n", 0},
        {"nothing", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(kq::wrappedColumn(c.lines), c.column) << c.what;
}

TEST(WrappedLines, AWrappedSectionThatFailsSaysSo) {
    const std::string section = kqdec::encodeSections("NOTES.TXT", std::string(3000, 'n'), {})[0];
    kqtest::ScratchDir dir;
    kqtest::writeFile(dir / "wrapped.txt", "Subject: the notes\n\n" + wrapAt(section, 72));
    kqtest::writeFile(dir / "whole.txt", "Subject: the notes\n\n" + section);
    const std::string hint = "The section's lines look wrapped at 72 characters: ask for it again as an attachment\n";
    const kqtest::RunResult wrapped = kqdec::decode(dir.path(), {"-q", "wrapped.txt"});
    EXPECT_NE(wrapped.out.find(hint), std::string::npos) << wrapped.out;
    EXPECT_EQ(wrapped.exitCode, 1);
    const kqtest::RunResult whole = kqdec::decode(dir.path(), {"-q", "whole.txt"});
    EXPECT_EQ(whole.out.find("wrapped"), std::string::npos) << whole.out;
}

}  // namespace
