// SPDX-License-Identifier: MIT
// Long names: every name comes back from its name lines, the lines stay within 79 characters
// and never split an escape, a damaged or incomplete run of lines is never taken for a name,
// and only names the name rules allow are used.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "kq/crc32.h"
#include "kq/detail/long_name.h"

namespace {

using kq::LongNameStatus;
using kq::NameFault;

class LongName : public ::testing::Test {
protected:

};

// The lines of a text, each without its CR LF; every line must have one.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) lines.push_back(text.substr(at, end - at));
    EXPECT_EQ(at, text.size()) << "text after the last CR LF";
    return lines;
}

std::vector<std::string> linesOf(std::string_view name) { return splitLines(kq::nameLines(name)); }

kq::LongName read(const std::vector<std::string>& lines) {
    std::vector<std::string_view> views(lines.begin(), lines.end());
    return kq::readNameLines(views);
}

std::string piece(const std::string& line) {
    return line.substr(line.find(' ', line.find(' ', kq::nameLinePrefix.size()) + 1) + 1);
}

// The piece holds whole "%XX" escapes only.
bool wholeEscapes(const std::string& text) {
    const std::string_view hex = "0123456789ABCDEF";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        if (text.size() - i < 3 || hex.find(text[i + 1]) == hex.npos || hex.find(text[i + 2]) == hex.npos) return false;
        i += 2;
    }
    return true;
}

std::string repeat(std::string_view unit, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += unit;
    return text.substr(0, bytes);
}

TEST_F(LongName, LinesAsTheyAreWritten) {
    EXPECT_EQ(kq::nameLines("notes.tar.gz"), "KQencode NAME 1/1 70F959A9 notes.tar.gz\r\n");
    EXPECT_EQ(kq::nameLines("My Holiday Photos.zip"), "KQencode NAME 1/1 321317CC My%20Holiday%20Photos.zip\r\n");
    EXPECT_EQ(kq::nameLines("Quarterly Report for the Board of Directors.pdf"),
              "KQencode NAME 1/2 F41C9245 Quarterly%20Report%20for%20the%20Board%20of%20Direct\r\n"
              "KQencode NAME 2/2 F41C9245 ors.pdf\r\n");
    EXPECT_EQ(kq::nameLines(std::string("a/\x01\xff", 4)), "KQencode NAME 1/1 A5D6906B a%2F%01%FF\r\n")
        << "every byte but the plain ones escaped, upper-case hexadecimal";
}

TEST_F(LongName, NamesComeBackFromTheirLines) {
    const std::string names[] = {
        "notes.tar.gz",
        "Quarterly.Report.2025.Q4.pdf",
        "My Holiday Photos.zip",
        "Pr\xc3\xbc" "fbericht \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x84.pdf",  // two-, three- and four-byte UTF-8
        "bashrc.d",
        "data.2024.csv",
        "data.2025.csv",
        "a  name with   blanks .txt",
        "several...dots..in.it...x",
        "+plus_and-dash.x",
        repeat("x", 251) + ".txt",                // 255 bytes, few escapes
        repeat("\xc3\xa9", 255 - 1) + "e",          // 255 bytes, all but one escaped: 17 lines
        repeat(" ", 254) + "x",                    // 254 escapes
    };
    for (const std::string& name : names) {
        const std::vector<std::string> lines = linesOf(name);
        ASSERT_FALSE(lines.empty());
        std::string joined;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            EXPECT_LE(line.size(), kq::longestNameLine) << line;
            EXPECT_TRUE(line.starts_with(std::string(kq::nameLinePrefix) + std::to_string(i + 1) + "/" + std::to_string(lines.size()) + " "))
                << line;
            EXPECT_TRUE(wholeEscapes(piece(line))) << line;
            joined += piece(line);
        }
        const kq::LongName result = read(lines);
        EXPECT_EQ(result.status, LongNameStatus::ok) << name << ": " << kq::longNameReason(result);
        EXPECT_EQ(result.name, name);
        EXPECT_EQ(joined.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-+%"), std::string::npos);
    }
}

// Names of escapes and plain bytes in every phase, at every length up to 300 bytes and past
// 9 and 99 lines: each line within 79 characters, no escape cut, each piece as long as the
// line allows (the next escape or byte would not have fitted), and the name back.
TEST_F(LongName, CutsFillLinesAndNeverSplitAnEscape) {
    const std::string units[] = {" ", "a", "a ", "ab ", "abc  ", "\xc3\xa9x"};
    std::vector<std::string> names;
    for (const std::string& unit : units) {
        for (std::size_t length = 1; length <= 300; ++length) names.push_back(repeat(unit, length));
    }
    names.push_back(repeat(" ", 6000));  // 120 lines: n of three digits
    names.push_back(repeat("a", 9 * 52 + 1));
    for (const std::string& name : names) {
        const std::vector<std::string> lines = linesOf(name);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            ASSERT_LE(line.size(), kq::longestNameLine) << line;
            ASSERT_TRUE(wholeEscapes(piece(line))) << line;
            if (i + 1 < lines.size()) {
                const std::string next = piece(lines[i + 1]);
                const std::size_t token = next.front() == '%' ? 3 : 1;
                ASSERT_GT(line.size() + token, kq::longestNameLine) << "line " << i + 1 << " could hold more: " << line;
            }
        }
        // Cut UTF-8 sequences make some of them unsafe, and the longest are too long; the
        // check covers the bytes past the 256 kept.
        const kq::LongName result = read(lines);
        const NameFault fault = kq::nameFault(name, kq::NameField::nameLines);
        ASSERT_EQ(result.status, fault == NameFault::none ? LongNameStatus::ok : LongNameStatus::unsafe);
        ASSERT_EQ(result.fault, fault);
        ASSERT_EQ(result.name, fault == NameFault::tooLong ? "" : name);
    }
}

// One name of three lines, damaged in each way a channel can damage it.
TEST_F(LongName, DamagedLinesAreNotTaken) {
    const std::string name = "Quarterly Report for the Board of Directors and the Staff, final \xc3\xa9" "dition.pdf";
    const std::vector<std::string> good = linesOf(name);
    ASSERT_EQ(good.size(), 3u);
    ASSERT_EQ(read(good).status, LongNameStatus::ok);
    auto with = [&](std::size_t line, const std::string& text) {
        std::vector<std::string> lines = good;
        lines[line] = text;
        return lines;
    };
    const std::string crc = good[0].substr(kq::nameLinePrefix.size() + 4, 8);
    auto replaced = [&](std::size_t line, std::string_view from, std::string_view to) {
        std::string text = good[line];
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return with(line, text.replace(at, from.size(), to));
    };
    std::string badCrc = crc;
    badCrc[7] = badCrc[7] == '0' ? '1' : '0';
    std::vector<std::string> allBadCrc = good;
    for (std::string& line : allBadCrc) line.replace(line.find(crc), 8, badCrc);

    struct Case {
        std::string what;
        std::vector<std::string> lines;
        LongNameStatus status;
    };
    const Case cases[] = {
        {"a letter of the name changed", replaced(0, "Quarterly", "Quarterlz"), LongNameStatus::checkFailed},
        {"an escape changed", replaced(0, "%20", "%21"), LongNameStatus::checkFailed},
        {"a bad c on every line", allBadCrc, LongNameStatus::checkFailed},
        {"line 1 missing", {good[1], good[2]}, LongNameStatus::lineMissing},
        {"line 2 missing", {good[0], good[2]}, LongNameStatus::lineMissing},
        {"line 3 missing", {good[0], good[1]}, LongNameStatus::lineMissing},
        {"lines 1 and 2 swapped", {good[1], good[0], good[2]}, LongNameStatus::outOfOrder},
        {"lines 2 and 3 swapped", {good[0], good[2], good[1]}, LongNameStatus::outOfOrder},
        {"line 2 repeated", {good[0], good[1], good[1], good[2]}, LongNameStatus::outOfOrder},
        {"another c on one line", replaced(1, crc, badCrc), LongNameStatus::linesDisagree},
        {"another n on one line", replaced(2, "3/3", "3/4"), LongNameStatus::linesDisagree},
        {"an escape cut at the end", with(2, good[2] + "%2"), LongNameStatus::malformedLine},
        {"a lone %", with(2, good[2] + "%"), LongNameStatus::malformedLine},
        {"lower-case hexadecimal", replaced(0, "%20", "%2a"), LongNameStatus::malformedLine},
        {"an escape that is no hexadecimal", replaced(0, "%20", "%G0"), LongNameStatus::malformedLine},
        {"an escaped plain byte", replaced(0, "Quarterly", "%51uarterly"), LongNameStatus::malformedLine},
        {"a blank not escaped", replaced(0, "%20", " "), LongNameStatus::malformedLine},
        {"a slash not escaped", replaced(0, "%20", "/"), LongNameStatus::malformedLine},
        {"lower-case c", replaced(0, crc, std::string(8, 'a')), LongNameStatus::malformedLine},
        {"c of 7 digits", replaced(0, crc + " ", crc.substr(1) + " "), LongNameStatus::malformedLine},
        {"a leading zero", replaced(0, "1/3", "01/3"), LongNameStatus::malformedLine},
        {"number 0", replaced(0, "1/3", "0/3"), LongNameStatus::malformedLine},
        {"a number above n", replaced(2, "3/3", "4/3"), LongNameStatus::malformedLine},
        {"a number of 10 digits", replaced(2, "3/3", "3/1000000000"), LongNameStatus::malformedLine},
        {"two blanks before c", replaced(0, "1/3 ", "1/3  "), LongNameStatus::malformedLine},
        {"no blank before the piece", replaced(0, crc + " ", crc), LongNameStatus::malformedLine},
        {"a malformed line beside a missing one", {good[0], good[2] + "%"}, LongNameStatus::malformedLine},
    };
    for (const Case& c : cases) {
        const kq::LongName result = read(c.lines);
        EXPECT_EQ(result.status, c.status) << c.what << ": " << kq::longNameReason(result);
        EXPECT_TRUE(result.name.empty()) << c.what;
        EXPECT_FALSE(kq::longNameReason(result).empty()) << c.what;
    }

    // Any one character of any line changed: never a name. Only a change inside the prefix of
    // the last line makes it another line, after which no name lines stand (none).
    for (std::size_t line = 0; line < good.size(); ++line) {
        for (std::size_t at = 0; at < good[line].size(); ++at) {
            for (const char to : {'%', ' ', '0', 'A', 'z'}) {
                if (good[line][at] == to) continue;
                std::string damaged = good[line];
                damaged[at] = to;
                const kq::LongName result = read(with(line, damaged));
                ASSERT_NE(result.status, LongNameStatus::ok) << damaged;
                const bool lastPrefix = line + 1 == good.size() && at < kq::nameLinePrefix.size();
                ASSERT_EQ(result.status == LongNameStatus::none, lastPrefix) << damaged;
            }
        }
    }
}

// The reader fed line by line, as a finder meets the lines: another line starts it afresh, and
// only the lines directly before the BEGIN line count.
TEST_F(LongName, OnlyTheLinesDirectlyBeforeTheBeginLineCount) {
    const std::vector<std::string> notes = linesOf("notes.tar.gz");
    const std::vector<std::string> report = linesOf("Quarterly Report for the Board of Directors.pdf");
    kq::NameLineReader reader;
    EXPECT_EQ(kq::finishNameLines(reader).status, LongNameStatus::none);
    kq::feedNameLine(reader, "From: someone@example.org");
    EXPECT_EQ(kq::finishNameLines(reader).status, LongNameStatus::none);

    kq::feedNameLine(reader, report[0]);  // broken off by another line: forgotten
    kq::feedNameLine(reader, "");
    for (const std::string& line : notes) kq::feedNameLine(reader, line);
    kq::LongName result = kq::finishNameLines(reader);
    EXPECT_EQ(result.status, LongNameStatus::ok);
    EXPECT_EQ(result.name, "notes.tar.gz");

    kq::feedNameLine(reader, "text between the name lines and the BEGIN line");
    EXPECT_EQ(kq::finishNameLines(reader).status, LongNameStatus::none);

    for (const std::string& line : notes) kq::feedNameLine(reader, line);  // another name's lines run on
    for (const std::string& line : report) kq::feedNameLine(reader, line);
    EXPECT_EQ(kq::finishNameLines(reader).status, LongNameStatus::linesDisagree);
    kq::resetNameLines(reader);
    for (const std::string& line : report) kq::feedNameLine(reader, line);
    result = kq::finishNameLines(reader);
    EXPECT_EQ(result.status, LongNameStatus::ok);
    EXPECT_EQ(result.name, "Quarterly Report for the Board of Directors.pdf");
    EXPECT_TRUE(kq::isNameLine(report[1]));
    EXPECT_FALSE(kq::isNameLine("KQencode NAME"));
}

// A name past 256 bytes is checked over all its bytes, though the reader keeps only 256.
TEST_F(LongName, LongNamesAreCheckedWhole) {
    const std::string name = repeat("long name ", 2000);
    std::vector<std::string> lines = linesOf(name);
    kq::LongName result = read(lines);
    EXPECT_EQ(result.status, LongNameStatus::unsafe);
    EXPECT_EQ(result.fault, NameFault::tooLong);
    EXPECT_TRUE(result.name.empty());
    std::string& line = lines[lines.size() / 2];  // a byte far past the 256 kept
    line[line.find('o', kq::nameLinePrefix.size() + 16)] = 'u';
    EXPECT_EQ(read(lines).status, LongNameStatus::checkFailed);
}

// The one set of name rules, for the name lines and for the 8.3 field: each case with what
// either field makes of it (the 8.3 field takes bytes that are no UTF-8 as an old code page,
// and its form holds no blank and no wildcard).
TEST_F(LongName, TheNameRules) {
    struct Case {
        std::string name;
        NameFault inNameLines;
        NameFault inShortField;
    };
    const Case cases[] = {
        {"notes.tar.gz", NameFault::none, NameFault::none},
        {"a-", NameFault::none, NameFault::none},
        {"-rf", NameFault::none, NameFault::none},  // a leading "-" is the user's to quote
        {"-", NameFault::none, NameFault::none},
        {"My Photos.zip", NameFault::none, NameFault::shortFormChar},
        {"a*b?[c]", NameFault::none, NameFault::shortFormChar},
        {"\xc2\xa0nbsp \xef\xbf\xbd \xf4\x8f\xbf\xbf", NameFault::none, NameFault::shortFormChar},  // U+00A0, U+FFFD, U+10FFFF
        {repeat("n", 255), NameFault::none, NameFault::none},
        {"", NameFault::empty, NameFault::empty},
        {".", NameFault::dotName, NameFault::dotName},
        {"..", NameFault::dotName, NameFault::dotName},
        {".bashrc", NameFault::leadingDot, NameFault::leadingDot},
        {".PROFILE", NameFault::leadingDot, NameFault::leadingDot},
        {"...", NameFault::leadingDot, NameFault::leadingDot},
        {repeat("n", 256), NameFault::tooLong, NameFault::none},
        {"../x", NameFault::leadingDot, NameFault::leadingDot},
        {"a/b", NameFault::slash, NameFault::slash},
        {"/", NameFault::slash, NameFault::slash},
        {"a\\b", NameFault::backslash, NameFault::backslash},
        {"C:X", NameFault::colon, NameFault::colon},
        {"tab\there", NameFault::controlByte, NameFault::controlByte},
        {"line\r\nend", NameFault::controlByte, NameFault::controlByte},
        {std::string("nul\0byte", 8), NameFault::controlByte, NameFault::controlByte},
        {"del\x7f", NameFault::controlByte, NameFault::controlByte},
        {"esc\x1b[2J", NameFault::controlByte, NameFault::controlByte},
        {"\xff", NameFault::invalidUtf8, NameFault::none},
        {"CAF\xc9.TXT", NameFault::invalidUtf8, NameFault::none},  // Latin-1, not UTF-8
        {"cut\xc3", NameFault::invalidUtf8, NameFault::none},      // a sequence cut short
        {"\xc3\xa9\xa9", NameFault::invalidUtf8, NameFault::none},  // a stray continuation byte
        {"\xc0\xaf", NameFault::invalidUtf8, NameFault::none},     // overlong "/"
        {"\xe0\x80\xaf", NameFault::invalidUtf8, NameFault::c1Control},  // overlong, three bytes
        {"\xed\xa0\x80", NameFault::invalidUtf8, NameFault::c1Control},  // a surrogate
        {"\xf4\x90\x80\x80", NameFault::invalidUtf8, NameFault::c1Control},  // above U+10FFFF
        {"CSI\x9b" "2J", NameFault::invalidUtf8, NameFault::c1Control},  // the byte that starts a control sequence
        {"next\xc2\x85line", NameFault::c1Control, NameFault::c1Control},  // U+0085
        {"\xc2\x80", NameFault::c1Control, NameFault::c1Control},
        {"\xc2\x9f", NameFault::c1Control, NameFault::c1Control},
        {"invoice\xe2\x80\xaetxt.exe", NameFault::hiddenCharacter, NameFault::hiddenCharacter},  // U+202E
        {"a\xe2\x80\x8b" "b", NameFault::hiddenCharacter, NameFault::hiddenCharacter},  // U+200B
        {"a\xe2\x80\x8f", NameFault::hiddenCharacter, NameFault::hiddenCharacter},      // U+200F
        {"a\xe2\x80\xaa", NameFault::hiddenCharacter, NameFault::hiddenCharacter},      // U+202A
        {"a\xe2\x81\xa0", NameFault::hiddenCharacter, NameFault::hiddenCharacter},      // U+2060
        {"a\xe2\x81\xa9", NameFault::hiddenCharacter, NameFault::hiddenCharacter},      // U+2069
        {"\xef\xbb\xbf" "a", NameFault::hiddenCharacter, NameFault::hiddenCharacter},   // U+FEFF
        {"a\xe2\x80\xa8" "b", NameFault::hiddenCharacter, NameFault::hiddenCharacter},  // U+2028
        {"a\xe2\x80\xa9" "b", NameFault::hiddenCharacter, NameFault::hiddenCharacter},  // U+2029
        {"a\xe2\x80\xaa\x01/", NameFault::slash, NameFault::slash},  // the first fault in the rules' order
        {"   ", NameFault::blanksOnly, NameFault::shortFormChar},
        {"\xc2\xa0\xe3\x80\x80", NameFault::blanksOnly, NameFault::blanksOnly},  // U+00A0, U+3000
        {"report ", NameFault::endsWithBlank, NameFault::shortFormChar},
        {"report\xc2\xa0", NameFault::endsWithBlank, NameFault::endsWithBlank},
        {"report.", NameFault::endsWithDot, NameFault::endsWithDot},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kq::nameFault(c.name, kq::NameField::nameLines), c.inNameLines) << c.name;
        EXPECT_EQ(kq::nameFault(c.name, kq::NameField::shortField), c.inShortField) << c.name;
        EXPECT_EQ(kq::nameFaultText(c.inNameLines).empty(), c.inNameLines == NameFault::none) << c.name;
        // Through the name lines: written whatever the bytes, and refused on reading.
        const kq::LongName result = read(linesOf(c.name));
        EXPECT_EQ(result.status, c.inNameLines == NameFault::none ? LongNameStatus::ok : LongNameStatus::unsafe) << c.name;
        EXPECT_EQ(result.fault, c.inNameLines) << c.name;
        EXPECT_EQ(result.name, c.inNameLines == NameFault::tooLong ? "" : c.name) << c.name;
        EXPECT_EQ(kq::longNameReason(result), kq::nameFaultText(c.inNameLines)) << c.name;
    }
}

}  // namespace

// The look-back from a BEGIN line: the run of name lines that ends at it, in any line ends and
// under the BEGIN line's quoting prefix; a line that is not a name line, or that lacks the
// prefix, ends the run, and a first line that may have begun before the text is not read.
TEST_F(LongName, NameLinesBeforeTheBeginLine) {
    const std::string name = "Quarterly Report for the Board of Directors.pdf";
    const std::string lines = kq::nameLines(name);  // two lines, CR LF
    const auto withEnds = [&](const std::string& end) {
        std::string text;
        for (const std::string& line : splitLines(lines)) text += line + end;
        return text;
    };
    const auto quoted = [&](const std::string& prefix) {
        std::string text;
        for (const std::string& line : splitLines(lines)) text += prefix + line + "\n";
        return text;
    };
    const std::string other = linesOf("notes.tar.gz")[0];
    struct Case {
        std::string title;
        std::string before;
        std::string prefix;
        bool startsLine;
        LongNameStatus status;
    };
    const Case cases[] = {
        {"CR LF", lines, "", true, LongNameStatus::ok},
        {"LF", withEnds("\n"), "", true, LongNameStatus::ok},
        {"CR alone", withEnds("\r"), "", true, LongNameStatus::ok},
        {"after other text", "Hello,\r\nthe file:\r\n" + lines, "", false, LongNameStatus::ok},
        {"quoted", "> text\n" + quoted("> "), "> ", false, LongNameStatus::ok},
        {"quoted twice over", quoted(">> "), ">> ", true, LongNameStatus::ok},
        {"an empty line before the BEGIN line", lines + "\r\n", "", true, LongNameStatus::none},
        {"text after the last name line", lines + "P.S.\r\n", "", true, LongNameStatus::none},
        {"lines of another prefix", quoted("> "), ">> ", true, LongNameStatus::none},
        {"unquoted lines before a quoted BEGIN line", withEnds("\n"), "> ", true, LongNameStatus::none},
        {"the first line may have begun before", lines, "", false, LongNameStatus::lineMissing},
        {"another name's line before the first", other + "\r\n" + lines, "", true, LongNameStatus::linesDisagree},
        {"no line end before the BEGIN line", lines.substr(0, lines.size() - 2), "", true, LongNameStatus::none},
        {"nothing before", "", "", true, LongNameStatus::none},
        {"an empty first line", "\n" + lines, "", false, LongNameStatus::ok},
        {"an empty line first, then the name lines", "\r\n" + lines, "", true, LongNameStatus::ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const kq::LongName result = kq::nameLinesBefore(c.before, c.prefix, c.startsLine);
        EXPECT_EQ(result.status, c.status);
        if (c.status == LongNameStatus::ok) {
            EXPECT_EQ(result.name, name);
        }
    }
}
