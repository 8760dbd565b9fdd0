// SPDX-License-Identifier: MIT
// Long names, end to end: files sent with kqencode -l come back under their own names, also
// quoted in a reply; files of one 8.3 name with different long names stay apart; name lines
// that are damaged or carry an unsafe name fall back to the 8.3 name with one line that says
// why, and nothing is written outside the working directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "kq/detail/long_name.h"
#include "section_kit.h"
#include "test_support.h"

namespace kqdec {
namespace {

const std::string name255 = std::string(251, 'n') + ".bin";

// The names of a new user's files, and names with blanks, several dots, UTF-8, a leading "-"
// and 255 bytes.
const std::vector<std::string>& longNames() {
    static const std::vector<std::string> names = {
        "notes.tar.gz",
        "Quarterly.Report.2025.Q4.pdf",
        "My Holiday Photos.zip",
        "Pr\xc3\xbc" "fbericht \xe2\x82\xac \xf0\x9f\x93\x84.pdf",
        "-rf",
        "data.2024.csv",
        "data.2025.csv",
        "  blanks  before and after",
        "several...dots..in.one.name",
        "a*b?[c].txt",  // no 8.3 rule holds for a long name
        name255,
    };
    return names;
}

struct Sent {
    std::string name;
    std::string bytes;
    std::vector<std::string> sections;
};

// Each name's file, in several sections but for one, encoded with -l.
const std::vector<Sent>& sent() {
    static const std::vector<Sent> all = [] {
        std::vector<Sent> out;
        unsigned seed = 40;
        for (const std::string& name : longNames()) {
            const std::string bytes = kqtest::randomBytes(name == "-rf" ? 40 : 1200, seed);
            out.push_back({name, bytes, encodeSections(name, bytes, {"-l", "-s", "7"})});
            ++seed;
        }
        return out;
    }();
    return all;
}

// Every line of text with prefix before it (an empty line with the prefix's trailing blanks
// taken off, as mail programs quote one).
std::string quoted(const std::string& text, const std::string& prefix) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        out += prefix + text.substr(at, end - at);
        at = end;
    }
    return out;
}

// The text from the BEGIN line on.
std::string fromBegin(const std::string& section) { return section.substr(section.find(kq::beginMarker())); }

// The scratch tree: the input and the rebuilt files in work/, a file beside it that no run
// may touch.
struct Tree : WorkTree {
    Tree() {
        kqtest::writeFile(root + "/x", "outside, to stay as it is\n");
    }
};

TEST(LongNames, FilesComeBackUnderTheirOwnNames) {
    for (const bool inReply : {false, true}) {
        SCOPED_TRACE(inReply ? "quoted in a reply" : "as sent");
        Tree tree;
        // Every section of every file in one text, in an order no file was sent in.
        std::vector<std::string> all;
        for (const Sent& s : sent()) all.insert(all.end(), s.sections.begin(), s.sections.end());
        std::reverse(all.begin(), all.end());
        std::rotate(all.begin(), all.begin() + 5, all.end());
        std::string text = "Some words before.\n";
        for (const std::string& section : all) {
            text += inReply ? quoted(withLineEnds(section, "\n"), "> ") : section;
            text += inReply ? ">\n" : "\r\n";
        }
        kqtest::writeFile(tree.work + "/mail.txt", text);

        const kqtest::RunResult result = decode(tree.work, {"-q", "mail.txt"});
        EXPECT_EQ(result.exitCode, 0) << result.out;
        std::vector<std::string> expected = {"mail.txt"};
        for (const Sent& s : sent()) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(kqtest::readFile(tree.work + "/" + s.name), s.bytes);
            EXPECT_NE(result.out.find(reportOk(s.name)), std::string::npos) << result.out;
            expected.push_back(s.name);
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kqtest::listDir(tree.work), expected) << "two files of DATA.202 are two files";
        EXPECT_EQ(kqtest::readFile(tree.root + "/x"), "outside, to stay as it is\n");
    }
}

// With -l every section file is its section without -l after name lines of at most 79
// characters: a reader that does not know them reads the same section.
TEST(LongNames, SectionsAreTheSameFromTheBeginLineOn) {
    for (const Sent& s : sent()) {
        SCOPED_TRACE(s.name);
        const std::vector<std::string> plain = encodeSections(s.name, s.bytes, {"--short-names", "-s", "7"});
        ASSERT_EQ(plain.size(), s.sections.size());
        for (std::size_t i = 0; i < plain.size(); ++i) {
            const std::string& withName = s.sections[i];
            EXPECT_EQ(fromBegin(withName), plain[i]);
            const std::string lead = withName.substr(0, withName.size() - plain[i].size());
            EXPECT_EQ(lead, kq::nameLines(s.name));
            for (std::size_t at = 0, end; (end = lead.find("\r\n", at)) != std::string::npos; at = end + 2) {
                EXPECT_LE(end - at, kq::longestNameLine) << lead.substr(at, end - at);
            }
        }
    }
}

// A one-section file whose name lines hold hand-made name lines before its BEGIN line.
std::string withNameLines(const std::string& lines, const std::string& section) { return lines + fromBegin(section); }

struct Fallback {
    std::string title;
    std::string lines;   // the name lines before the BEGIN line
    std::string reason;  // what the console says
    bool damaged;        // damaged lines: the section counts as one with a damaged header
};

TEST(LongNames, DamagedLinesAndUnsafeNamesFallBackToTheShortName) {
    const std::string bytes = "the bytes of the file\n";
    const std::string section = encodeSections("SAFE.TXT", bytes, {})[0];
    std::string changed = kq::nameLines("Quarterly Report.pdf");
    changed[changed.find("Report")] = 'r';
    std::string twoLines = kq::nameLines(std::string(60, 'q') + ".pdf");
    ASSERT_EQ(std::count(twoLines.begin(), twoLines.end(), '\n'), 2);
    const std::string secondOnly = twoLines.substr(twoLines.find('\n') + 1);
    const Fallback cases[] = {
        {"one character changed", changed, "the name lines fail their check", true},
        {"one line of two missing", secondOnly, "a name line is missing", true},
        {"a line cut short", twoLines.substr(0, twoLines.size() - 12) + "\r\n", "the name lines fail their check", true},
        {"a path", kq::nameLines("a/x"), "the name holds a \"/\"", false},
        {"a hidden file", kq::nameLines(".bashrc"), "the name begins with \".\"", false},
        {"a character that reorders text", kq::nameLines("invoice\xe2\x80\xaetxt.exe"),
         "the name holds a character that reorders or hides text", false},
        {"a trailing dot", kq::nameLines("notes."), "the name ends with \".\"", false},
        {"a backslash", kq::nameLines("..\\x"), "the name begins with \".\"", false},
        {"a backslash inside", kq::nameLines("a\\x"), "the name holds a \"\\\"", false},
        {"a colon", kq::nameLines("c:x"), "the name holds a \":\"", false},
        {"a C1 character", kq::nameLines("a\xc2\x9b" "2J"), "the name holds a C1 control character", false},
        {"a line separator", kq::nameLines("a\xe2\x80\xa8" "b"), "the name holds a character that reorders or hides text", false},
        {"blanks only", kq::nameLines("   "), "the name is blanks only", false},
        {"a trailing blank", kq::nameLines("notes.txt "), "the name ends with a blank", false},
        {"a control character", kq::nameLines("bell\a.txt"), "the name holds a control character", false},
        {"invalid UTF-8 written by hand", "KQencode NAME 1/1 " + [] {
             char check[9];
             std::snprintf(check, sizeof check, "%08X", crcOf("x\xff.txt"));
             return std::string(check);
         }() + " x%FF.txt\r\n",
         "the name is not valid UTF-8", false},
        {"a name of 256 bytes", kq::nameLines(std::string(256, 'a')), "the name is longer than 255 bytes", false},
    };
    for (const Fallback& c : cases) {
        SCOPED_TRACE(c.title);
        Tree tree;
        kqtest::writeFile(tree.work + "/in.txt", withNameLines(c.lines, section));
        std::map<std::string, std::string> before = snapshotTree(tree.root);
        before.erase("work");  // its time changes with the file made in it

        kqtest::RunResult result = decode(tree.work, {"in.txt"});
        // The header display shows the 8.3 name alone, then the line that says why.
        EXPECT_EQ(afterBanner(result.out), shown({.name = "SAFE.TXT", .size = 22}) + "Name lines ignored: " + c.reason + "\n" +
                                               done + (c.damaged ? reportCrcError("SAFE.TXT") : reportOk("SAFE.TXT")));
        // A damaged header cannot prove a file of one section.
        EXPECT_EQ(result.exitCode, c.damaged ? 1 : 0);
        EXPECT_EQ(kqtest::readFile(tree.work + "/SAFE.TXT"), bytes);
        std::map<std::string, std::string> after = snapshotTree(tree.root);
        after.erase("work/SAFE.TXT");
        after.erase("work");
        EXPECT_EQ(after, before) << "only SAFE.TXT was written";

        ::unlink((tree.work + "/SAFE.TXT").c_str());
        result = decode(tree.work, {"-q", "in.txt"});
        EXPECT_NE(result.out.find("SAFE.TXT [1/1]: Name lines ignored: " + c.reason + "\n"), std::string::npos) << result.out;
    }
}

// A file of several sections whose section 2 has damaged name lines: that section still
// joins the file of its long name, as one with a damaged header, and the file is proved by
// reading it back.
TEST(LongNames, DamagedLinesJoinTheFileOfTheirShortName) {
    const Sent& s = sent()[5];  // data.2024.csv
    ASSERT_GE(s.sections.size(), 3u);
    std::vector<std::string> sections = s.sections;
    sections[1][sections[1].find("data.2024")] = 'D';
    Tree tree;
    std::string text;
    for (const std::string& section : sections) text += section;
    kqtest::writeFile(tree.work + "/in.txt", text);
    const kqtest::RunResult result = decode(tree.work, {"-q", "in.txt"});
    EXPECT_EQ(result.out, "DATA.202 [2/" + std::to_string(sections.size()) +
                              "]: Name lines ignored: the name lines fail their check\n" + reportOk("data.2024.csv"));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(kqtest::readFile(tree.work + "/data.2024.csv"), s.bytes);
    EXPECT_EQ(kqtest::listDir(tree.work), (std::vector<std::string>{"data.2024.csv", "in.txt"}));

    // Its only section damaged that way, a file of one section cannot be proved.
    Tree one;
    kqtest::writeFile(one.work + "/in.txt", sections[1]);
    const kqtest::RunResult alone = decode(one.work, {"-q", "in.txt"});
    EXPECT_EQ(alone.exitCode, 1);
    EXPECT_NE(alone.out.find("File: DATA.202       - Last section not found"), std::string::npos) << alone.out;
}

// A section without name lines joins the file of its 8.3 name that has a long name when there
// is exactly one; with two, it is rebuilt under its 8.3 name.
TEST(LongNames, SectionsWithoutNameLinesJoinTheOneFileOfTheirShortName) {
    const Sent& first = sent()[5];   // data.2024.csv
    const Sent& second = sent()[6];  // data.2025.csv
    ASSERT_GE(first.sections.size(), 2u);
    std::string text;
    for (std::size_t i = 0; i + 1 < first.sections.size(); ++i) text += first.sections[i];
    text += fromBegin(first.sections.back());  // its name lines lost on the way
    {
        Tree tree;
        kqtest::writeFile(tree.work + "/in.txt", text);
        const kqtest::RunResult result = decode(tree.work, {"-q", "in.txt"});
        EXPECT_EQ(result.out, reportOk("data.2024.csv"));
        EXPECT_EQ(kqtest::readFile(tree.work + "/data.2024.csv"), first.bytes);
    }
    {
        Tree tree;
        std::string both = second.sections[0] + text;
        kqtest::writeFile(tree.work + "/in.txt", both);
        const kqtest::RunResult result = decode(tree.work, {"-q", "in.txt"});
        EXPECT_EQ(result.exitCode, 1);
        const std::string count = std::to_string(first.sections.size());
        ASSERT_EQ(count, "4");
        EXPECT_NE(result.out.find(reportStart("DATA.202") + "CRC error\n- missing sections   : #1-3\n"), std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find(reportNoLast("data.2024.csv", "#" + count, "None")), std::string::npos) << result.out;
        EXPECT_TRUE(kqtest::fileExists(tree.work + "/data.2025.csv"));
    }
}

// The finder reads the input in pieces: name lines are found wherever a piece ends, before,
// inside or after them, and so is the line end before a BEGIN line that begins a piece.
TEST(LongNames, NameLinesAcrossTheFinderPieces) {
    const std::string name = "Quarterly Report for the Board of Directors.pdf";
    const std::string section = encodeSections(name, "abc", {"-l"})[0];
    Tree tree;
    std::vector<std::string> inputs;
    constexpr std::size_t firstPiece = 8192;
    for (std::size_t filler = firstPiece - 160; filler <= firstPiece + 8; ++filler) {
        inputs.push_back("in" + std::to_string(filler) + ".txt");
        kqtest::writeFile(tree.work + "/" + inputs.back(), std::string(filler - 1, 'x') + "\n" + section);
    }
    const kqtest::RunResult result = decode(tree.work, inputs);
    // Every header display shows the name (a copy without it would join the file all the same).
    std::size_t shownWithName = 0;
    for (std::size_t at = 0; (at = result.out.find("QUARTERL.PDF (" + name + ") [1/1]\n", at)) != std::string::npos; ++at) ++shownWithName;
    EXPECT_EQ(shownWithName, inputs.size());
    // One file: the first copy wrote it, the later ones found it intact and wrote nothing, so it
    // needs no read-back.
    const std::size_t report = result.out.find("File: ");
    ASSERT_NE(report, std::string::npos);
    const std::string line = result.out.substr(report);
    EXPECT_EQ(line, reportStart(name) + "OK\n");
    EXPECT_EQ(result.exitCode, 0);
}

// The console: the long name beside the 8.3 name in the header display, and in the report's
// "File: " line, padded as an 8.3 name when it is as short.
TEST(LongNames, ConsoleShowsTheLongName) {
    Tree tree;
    const std::string shortOne = encodeSections("a b.c", "abc", {"-l"})[0];
    const std::string longOne = encodeSections("My Holiday Photos.zip", "", {"-l"})[0];
    kqtest::writeFile(tree.work + "/in.txt", shortOne + longOne);
    const kqtest::RunResult result = decode(tree.work, {"in.txt"});
    EXPECT_EQ(afterBanner(result.out), shown({.name = "A_B.C (a b.c)", .size = 3}) + done +
                                           shown({.name = "MY_HOLID.ZIP (My Holiday Photos.zip)", .size = 0}) + done +
                                           "File: My Holiday Photos.zip - OK\nFile: a b.c          - OK\n");
}

// The refusals for what stands at a name hold for long names: a link there is not followed.
TEST(LongNames, WriteSafetyHoldsForLongNames) {
    Tree tree;
    const std::string section = encodeSections("notes.tar.gz", "new bytes", {"-l"})[0];
    kqtest::writeFile(tree.work + "/in.txt", section);
    ASSERT_EQ(::symlink("../x", (tree.work + "/notes.tar.gz").c_str()), 0);
    const std::map<std::string, std::string> before = snapshotTree(tree.root);
    const kqtest::RunResult result = decode(tree.work, {"-q", "in.txt"});
    EXPECT_EQ(result.out, "notes.tar.gz [1/1]: Permission denied, section skipped\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(snapshotTree(tree.root), before);
}

}  // namespace
}  // namespace kqdec
