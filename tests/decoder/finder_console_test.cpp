// SPDX-License-Identifier: MIT
// kqdecode's driver and section finder end to end: which inputs are scanned, which markers are
// found and how their headers are read and shown, exact console bytes. Sections come from the
// built encoder; damaged or unusual ones are edited by hand with their header check worked out
// again where the case needs an intact header.
#include <gtest/gtest.h>

#include "decoder/options.h"
#include "kq/detail/section_text.h"
#include "scenario.h"

namespace kqdec {
namespace {

using kqtest::readFile;

// The sections most cases use, encoded once.
struct Samples {
    // The sizes 100 and 600 return in noteShown() and reportShown(), so a change here needs the
    // same change there.
    std::string noteBytes = kqtest::randomBytes(100, 11);
    std::string note;  // NOTE.TXT, one section, default mode
    std::string reportBytes = kqtest::randomBytes(600, 12);
    std::vector<std::string> report;  // REPORT.DOC, -s 5: sections of 285, 285 and 30 bytes
    std::string longName;             // ABCDEFGH.TXT, one section
    std::string a, b, c;              // A.BIN, B.BIN, C.BIN, one section each

    Samples() {
        // 100 bytes fit in one section, so element 0 is the whole encoding.
        note = encodeSections("NOTE.TXT", noteBytes, {})[0];
        report = encodeSections("REPORT.DOC", reportBytes, {"-s", "5"});
        // Given in lower case and stored in upper case. The name has 12 characters, the longest
        // that is shown without being cut.
        longName = encodeSections("abcdefgh.txt", kqtest::randomBytes(50, 13), {"--short-names"})[0];
        // Contents of 5, 6 and 7 bytes, so that the lines shown for the three files differ in size
        // as well as in name.
        a = encodeSections("A.BIN", "alpha", {})[0];
        b = encodeSections("B.BIN", "bravo!", {})[0];
        c = encodeSections("C.BIN", "charlie", {})[0];
    }
};

const Samples& samples() {
    // Encoded at the first call and then shared. The cases copy the texts before changing them, so
    // one case cannot disturb another.
    static const Samples s;
    return s;
}

std::string noteShown() { return shown({"NOTE.TXT", 1, 1, 100}); }
// What a good single section prints: its line, the end of its decoding, and the report after the
// last input.
std::string noteDecoded() { return noteShown() + done + reportOk("NOTE.TXT"); }
std::string reportShown(unsigned n) {
    // Indexed by n - 1, so n must be 1, 2 or 3. The sizes add up to the 600 bytes of the file: 285
    // + 285 + 30.
    static const std::uint32_t sizes[] = {285, 285, 30};
    return shown({"REPORT.DOC", n, 3, sizes[n - 1], "2.0.0"});
}
std::string foreignLine(const std::string& what) { return "KQencoded data detected in an unknown format: " + what + "\n"; }

// The note's section with one header character changed (the check not worked out again: a
// foreign header is never checked).
std::string noteWithHeaderChar(std::size_t at, char c) {
    // The position counts from 0 within the header line and must lie inside it, since nothing
    // checks it here.
    Section s = parseSection(samples().note);
    s.header[at] = c;
    return s.text();
}

std::function<void(const std::string&)> rebuilt(const std::string& name, const std::string& bytes) {
    // Name and bytes are captured by value, because the check runs long after the function that
    // built the scenario has returned.
    return [name, bytes](const std::string& dir) {
        ASSERT_TRUE(kqtest::fileExists(dir + "/" + name)) << name;
        EXPECT_EQ(readFile(dir + "/" + name), bytes) << name;
    };
}

// The entries give title, input files, directories to make, arguments, expected console text after
// the banner, environment, a number left at -1 here, and a check of the directory afterwards.
// Trailing parts are left out where a case does not need them.
std::vector<Scenario> driverAndFinderScenarios() {
    const Samples& s = samples();
    std::vector<Scenario> cases;

    // A section file lies in the directory, yet without arguments it must be neither picked up nor
    // changed.
    cases.push_back({"no arguments", {{"NOTE.KQE", s.note}}, {}, {}, "No encoded files given\n" + dec::usageLine() + "\n",
                     {}, -1, [](const std::string& dir) { EXPECT_EQ(kqtest::listDir(dir), std::vector<std::string>{"NOTE.KQE"}); }});
    // The file is there in lower case while the argument is in upper case. A comparison that
    // ignored case would find it and decode it.
    cases.push_back({"arguments that match nothing (names are case-sensitive)", {{"note.kqe", s.note}}, {},
                     {"*.none", "missing.txt", "NOTE.KQE", "sub/*"}, "No matching files found\n"});
    // The pattern also takes in an empty file, which has to pass as an input without data and not
    // as an error.
    cases.push_back({"files without any marker", {{"mail.txt", mailText(300, 7)}, {"empty.txt", ""}}, {}, {"*"},
                     "No KQencoded data found\n"});

    // Foreign formats: the line, no "No KQencoded data found", an empty report.
    cases.push_back({"only marker: format version 300", {{"in.txt", noteWithHeaderChar(2, '3')}}, {}, {"in.txt"},
                     foreignLine("3.0.0 by TN")});
    {
        // Characters 0 and 1 are the author letters shown after "by". Changing them alone must be
        // enough to make the format unknown.
        Section f = parseSection(s.note);
        f.header[0] = 'X';
        f.header[1] = 'Y';
        cases.push_back({"only marker: another format author", {{"in.txt", f.text()}}, {}, {"in.txt"}, foreignLine("1.0.0 by XY")});
    }
    // Version and author are the known ones here, so the kind at position 10 is the sole reason
    // for the refusal.
    cases.push_back({"only marker: another kind", {{"in.txt", noteWithHeaderChar(10, 'G')}}, {}, {"in.txt"},
                     foreignLine("1.0.0 by TN")});
    // The kind is compared as written: a small f is not the kind F.
    cases.push_back({"only marker: lower-case kind", {{"in.txt", noteWithHeaderChar(10, 'f')}}, {}, {"in.txt"},
                     foreignLine("1.0.0 by TN")});
    // An unknown section must not end the scan. The good one behind it is decoded and reported as
    // if it stood alone.
    cases.push_back({"a foreign section followed by a good one", {{"in.txt", noteWithHeaderChar(2, '3') + "\r\n" + s.note}}, {},
                     {"in.txt"}, foreignLine("3.0.0 by TN") + noteDecoded(), {}, -1, rebuilt("NOTE.TXT", s.noteBytes)});
    {
        // The next BEGIN line is read as a header: "KQ" falls on the author and "enc" on the
        // version, which gives "e.n.c by KQ". The real section still decodes, so the search must
        // resume right behind the first marker and not behind the characters taken as its header.
        std::string twoMarkers = kq::beginMarker() + "X.TXT]\r\n" + s.note;
        cases.push_back({"a marker whose header line is the next BEGIN line", {{"in.txt", twoMarkers}}, {}, {"in.txt"},
                         foreignLine("e.n.c by KQ") + noteDecoded()});
    }

    // Where markers stand.
    cases.push_back({"a marker after a quoting prefix", {{"in.txt", mailText(20, 3) + "> " + s.note}}, {}, {"in.txt"}, noteDecoded(),
                     {}, -1, rebuilt("NOTE.TXT", s.noteBytes)});
    // Text before the marker on its line and text after the section are both passed over.
    cases.push_back({"a marker in the middle of a line", {{"in.txt", "Subject: here it is: " + s.note + "-- \r\nKim\r\n"}}, {},
                     {"in.txt"}, noteDecoded()});

    // Names.
    cases.push_back({"a name of 12 characters", {{"in.txt", s.longName}}, {}, {"in.txt"},
                     shown({"ABCDEFGH.TXT", 1, 1, 50}) + done + "File: ABCDEFGH.TXT   - OK\n"});
    {
        Section uncut = parseSection(s.longName);  // the check over the first 12 characters
        // 15 characters, so no bracket comes within the first 13 and the name is cut to
        // ABCDEFGH.TXT. That is the name the existing check was made for, so no header warning is
        // expected.
        uncut.name = "ABCDEFGH.TXT.GZ";
        cases.push_back({"a name without \"]\" in its 13 characters: the first 12", {{"in.txt", uncut.text()}}, {}, {"in.txt"},
                         shown({"ABCDEFGH.TXT", 1, 1, 50}) + done + "File: ABCDEFGH.TXT   - OK\n"});
    }
    {
        Section lower = parseSection(s.note);
        // The check has to be taken over the letters as they stand in the input, and only then may
        // the name be turned to upper case for display and for the file.
        lower.name = "note.txt";
        lower.recheck();
        cases.push_back({"a lower-case name, the header check over it as written", {{"in.txt", lower.text()}}, {}, {"in.txt"},
                         noteDecoded(), {}, -1, [&s](const std::string& dir) {
                             // Capital letters sort before small ones in byte order, so NOTE.TXT
                             // comes first.
                             EXPECT_EQ(kqtest::listDir(dir), (std::vector<std::string>{"NOTE.TXT", "in.txt"}));
                             EXPECT_EQ(readFile(dir + "/NOTE.TXT"), s.noteBytes);
                         }});
        Section stale = parseSection(s.note);
        // No new check is made, so the warning must appear. The data is decoded all the same and
        // comes out whole, but the report counts the file as damaged.
        stale.name = "Note.txt";
        cases.push_back({"a mixed-case name under the upper-case name's check: the check fails", {{"in.txt", stale.text()}}, {},
                         {"in.txt"}, noteShown() + headerWarning + done + reportCrcError("NOTE.TXT"), {}, -1,
                         rebuilt("NOTE.TXT", s.noteBytes)});
    }

    // The header line.
    for (const char* gap : {"\r\n", "\n", " \t \r\n\r\n  "}) {
        Section moved = parseSection(s.note);
        // Line ends, spaces, tabs and empty lines between the header and the mode block must all
        // be passed over.
        moved.gap = gap;
        cases.push_back({"the mode block moved to the next line: \"" + visible(gap) + "\"", {{"in.txt", moved.text()}}, {}, {"in.txt"},
                         noteDecoded(), {}, -1, rebuilt("NOTE.TXT", s.noteBytes)});
    }
    {
        Section shortF = parseSection(s.note);  // kind F: char 35 passes over 4 characters, the last skip over 2
        // A skip letter counts from "A": E is 4 and covers "wxyz", C is 2 and covers "12".
        shortF.header = shortF.header.substr(0, 35) + "E" + "wxyz" + "C" + "12";
        shortF.recheck();
        cases.push_back({"kind F with skip letters E and C", {{"in.txt", shortF.text()}}, {}, {"in.txt"}, noteDecoded(), {}, -1,
                         rebuilt("NOTE.TXT", s.noteBytes)});
        Section longF = parseSection(s.note);  // kind F: char 35 "z" passes over 57 characters
        // The code of z is 122, and 122 - 65 = 57. The 25 characters kept from the old header and
        // 32 fillers make up those 57, and the closing A passes over none.
        longF.header = longF.header.substr(0, 35) + "z" + longF.header.substr(36, 25) + std::string(32, '#') + "A";
        longF.recheck();
        cases.push_back({"kind F with skip letter z", {{"in.txt", longF.text()}}, {}, {"in.txt"}, noteDecoded(), {}, -1,
                         rebuilt("NOTE.TXT", s.noteBytes)});
        Section wideS = parseSection(s.report[1]);
        // C passes over "ab" and B over "c". Only the middle section is changed, and its
        // neighbours show that the decoder finds its place again afterwards.
        wideS.header = wideS.header.substr(0, 60) + "C" + "ab" + "B" + "c";
        wideS.recheck();
        cases.push_back({"kind S with skip letters C and B", {{"in.txt", s.report[0] + wideS.text() + s.report[2]}}, {}, {"in.txt"},
                         reportShown(1) + done + reportShown(2) + done + reportShown(3) + done + reportOk("REPORT.DOC"), {}, -1,
                         rebuilt("REPORT.DOC", s.reportBytes)});
    }

    // Short inputs.
    cases.push_back({"inputs shorter than 16 bytes", {{"a.txt", "KQencode BEGIN "}, {"b.txt", "K"}}, {}, {"a.txt", "b.txt"},
                     "No KQencoded data found\n"});
    // No header character can be read, so each one shown counts as code 0 and appears as a
    // question mark.
    cases.push_back({"an input that ends right after a marker", {{"in.txt", "Hello\r\n" + kq::beginMarker()}}, {}, {"in.txt"},
                     foreignLine("?.?.? by ??")});
    cases.push_back({"an input that ends inside the BEGIN line", {{"in.txt", kq::beginMarker() + "NOTE.TXT] [1/1]"}}, {}, {"in.txt"},
                     foreignLine("?.?.? by ??")});
    // Chars 1 to 34 are one read: when it fails, all of them read as code 0.
    cases.push_back({"an input that ends inside the first 35 header characters",
                     {{"in.txt", s.note.substr(0, s.note.find("\r\n") + 2 + 5)}}, {}, {"in.txt"}, foreignLine("?.?.? by T?")});
    {
        // Start of the header line: the characters after the first line end of the section.
        const std::size_t header = s.report[0].find("\r\n") + 2;
        // 50 characters reach past the first 35, so version and author are known, but the skip
        // letter at 60 is missing. Code 0 lies below "A", so the format counts as foreign.
        cases.push_back({"an input that ends inside the kind S part (the skip letters read as code 0)",
                         {{"in.txt", s.report[0].substr(0, header + 50)}}, {}, {"in.txt"}, foreignLine("2.0.0 by TN")});
        cases.push_back({"an input that ends inside what kind F's skip letter passes over",
                         {{"in.txt", s.note.substr(0, s.note.find("\r\n") + 2 + 45)}}, {}, {"in.txt"}, foreignLine("1.0.0 by TN")});
        // The header is complete here, so the format is known and no foreign line is due. A marker
        // was found, so the line about no data found is not due either.
        cases.push_back({"an input that ends inside the mode block: false, no line",
                         {{"in.txt", s.report[0].substr(0, header + 62 + 7)}}, {}, {"in.txt"}, ""});
    }

    // Skip letters below "A": a foreign format, the search goes on after that marker.
    {
        Section backF = parseSection(s.note);
        // The code of @ is 64, one below "A", so the count is -1. The header check is made good
        // again, which leaves the count as the only reason to refuse.
        backF.header[35] = '@';
        backF.recheck();
        cases.push_back({"kind F with the skip letter @ (a count of -1), then a good copy", {{"in.txt", backF.text() + s.note}}, {},
                         {"in.txt"}, foreignLine("1.0.0 by TN") + noteDecoded()});
        Section backS = parseSection(s.report[1]);
        // Code 1 gives a count of 1 - 65 = -64. Taken as an unsigned number it would be huge and
        // could swallow the good copy that follows.
        backS.header[61] = '\x01';
        backS.recheck();
        cases.push_back({"kind S with a trailing skip letter of code 1, then a good copy", {{"in.txt", backS.text() + s.report[1]}}, {},
                         {"in.txt"}, foreignLine("2.0.0 by TN") + reportShown(2) + done + reportNoLast("REPORT.DOC", "#1,3", "None")});
    }

    // Which files are scanned.
    cases.push_back({"a pattern with a directory part: inputs from there, the rebuilt file here", {{"in/mail.txt", s.note}}, {"in"},
                     {"in/*.txt"}, noteDecoded(), {}, -1, [&s](const std::string& dir) {
                         // Output goes to the directory the program runs in, not beside the input,
                         // so in/ must still hold the mail alone.
                         EXPECT_EQ(readFile(dir + "/NOTE.TXT"), s.noteBytes);
                         EXPECT_EQ(kqtest::listDir(dir + "/in"), std::vector<std::string>{"mail.txt"});
                     }});
    cases.push_back({"an absolute pattern with \"..\" in its directory part", {{"in/mail.txt", s.note}}, {"in", "other"},
                     {"<DIR>/other/../in/m?il.*"}, noteDecoded(), {}, -1, rebuilt("NOTE.TXT", s.noteBytes)});
    // The files are listed out of order on purpose. Scanning goes A, B, C while the report runs
    // backwards, the file found last coming first.
    cases.push_back({"a pattern matching several files: scanned in name order", {{"c.txt", s.c}, {"a.txt", s.a}, {"b.txt", s.b}}, {},
                     {"*.txt"},
                     shown({"A.BIN", 1, 1, 5}) + done + shown({"B.BIN", 1, 1, 6}) + done + shown({"C.BIN", 1, 1, 7}) + done +
                         reportOk("C.BIN") + reportOk("B.BIN") + reportOk("A.BIN")});
    // Separate arguments are not sorted: C is scanned before A, and the report again turns the
    // order round.
    cases.push_back({"arguments in command-line order", {{"c.txt", s.c}, {"a.txt", s.a}}, {}, {"c.txt", "a.txt"},
                     shown({"C.BIN", 1, 1, 7}) + done + shown({"A.BIN", 1, 1, 5}) + done + reportOk("A.BIN") + reportOk("C.BIN")});
    // Directories a pattern matches are dropped silently, so in the end nothing has matched.
    cases.push_back({"directories are never matched by a pattern", {{"sub.txt/in.txt", s.note}, {"sub/in.txt", s.note}},
                     {"sub.txt", "sub"}, {"*", "*.txt", "s?b"}, "No matching files found\n"});
    // Named outright, a directory gets a line of its own, unlike one met through a pattern. The
    // argument "." is shown as the full path of the scratch directory.
    cases.push_back({"a directory named as an argument is not a regular file",
                     {{"sub.txt/in.txt", s.note}, {"sub/in.txt", s.note}}, {"sub.txt", "sub"}, {"sub.txt", "sub", "."},
                     "Unable to read <DIR>/sub.txt: not a regular file\nUnable to read <DIR>/sub: not a regular file\n"
                     "Unable to read <DIR>: not a regular file\n"});
    // The bracket form is tried as well: it must not become a way to reach a hidden name.
    cases.push_back({"names beginning with \".\" are not matched by \"*\" or \"?\"", {{".note.txt", s.note}}, {},
                     {"*", "?note.txt", "*.txt", "[.]note.txt"}, "No matching files found\n"});
    cases.push_back({"names beginning with \".\" are matched by a pattern beginning with \".\"", {{".note.txt", s.note}}, {}, {".*"},
                     noteDecoded()});
    // The hook makes the test build fail on this name. Permission bits would not do, since root
    // can read a file regardless of them.
    cases.push_back({"an input that cannot be read, then a good one", {{"bad.txt", s.note}, {"good.txt", s.a}}, {}, {"*.txt"},
                     "Unable to read <DIR>/bad.txt: Permission denied\n" + shown({"A.BIN", 1, 1, 5}) + done + reportOk("A.BIN"),
                     {{"KQ_TEST_UNREADABLE", "bad.txt"}}});
    // The message shows the path resolved, without the detour through "..".
    cases.push_back({"the only input cannot be read", {{"in/bad.txt", s.note}}, {"in"}, {"in/../in/bad.txt"},
                     "Unable to read <DIR>/in/bad.txt: Permission denied\nNo KQencoded data found\n", {{"KQ_TEST_UNREADABLE", "bad.txt"}}});
    // ESC [2J clears the screen on many terminals. With the ESC replaced, the rest of the sequence
    // is harmless text and stays visible.
    cases.push_back({"an ESC in the directory of an input that cannot be read is shown as \"?\"", {{"esc\x1b[2J/bad.txt", s.note}},
                     {"esc\x1b[2J"}, {"esc\x1b[2J/bad.txt"},
                     "Unable to read <DIR>/esc?[2J/bad.txt: Permission denied\nNo KQencoded data found\n", {{"KQ_TEST_UNREADABLE", "bad.txt"}}});

    // Console safety: bytes 0-31 and 127-159 taken from an input are shown as "?".
    {
        Section control = parseSection(s.note);
        // Both control characters are shown as question marks, and a file of this name is refused,
        // so the directory must hold the input alone.
        control.name = "A\x01\x1b.TXT";
        control.recheck();
        cases.push_back({"control characters in a name", {{"in.txt", control.text()}}, {}, {"in.txt"},
                         shown({"A??.TXT", 1, 1, 100}) + denied, {}, -1,
                         [](const std::string& dir) { EXPECT_EQ(kqtest::listDir(dir), std::vector<std::string>{"in.txt"}); }});
        Section chars = parseSection(s.note);
        // Seven characters replace seven, so the later positions stay. Characters 3 and 4 end the
        // first version, giving "1.?.?"; the next two are the author, "?["; the last three are the
        // second version, "2.?.0". The literal is split because "\x7f0" would be read as one
        // longer hexadecimal escape.
        chars.header.replace(3, 7, "\a\x9b\x1b[2\x7f" "0");
        chars.recheck();
        Shown expected{"NOTE.TXT", 1, 1, 100, "1.?.?", "2.?.0 by ?["};
        cases.push_back({"control characters in the header characters shown", {{"in.txt", chars.text()}}, {}, {"in.txt"},
                         shown(expected) + done + reportOk("NOTE.TXT")});
        Section foreign = parseSection(s.note);
        // The first two characters become the author, "?]", and the next three the version,
        // "?.?.?". The CR is replaced too, so it cannot send the cursor back over the line.
        foreign.header.replace(0, 5, "\x7f]\x85\r\x9b");
        cases.push_back({"control characters in the foreign-format line", {{"in.txt", foreign.text()}}, {}, {"in.txt"},
                         foreignLine("?.?.? by ?]")});
    }
    return cases;
}

// One test a case: --gtest_filter='*DecoderDriverAndFinderConsole*ArgumentsThatMatchNothing*'
// runs that case alone.
class DecoderDriverAndFinderConsole : public ::testing::TestWithParam<Scenario> {};

TEST_P(DecoderDriverAndFinderConsole, Bytes) { runScenario(GetParam()); }

// The list is built when the tests are registered, so the samples are encoded even if a filter
// then picks one case. Test names come from the titles and must be unique, so two titles may not
// turn into the same name.
INSTANTIATE_TEST_SUITE_P(Case, DecoderDriverAndFinderConsole, ::testing::ValuesIn(driverAndFinderScenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& param) { return kqdec::testNameOf(param.param.title); });

TEST(DecoderDriverAndFinder, NoArgumentsWritesExactlyBannerAndUsage) {
    kqtest::ScratchDir dir;
    const kqtest::RunResult run = decode(dir.path(), {});
    EXPECT_EQ(run.exitCode, 2);
    const std::string tail = "No encoded files given\n" + dec::usageLine() + "\n";
    ASSERT_EQ(afterBanner(run.out), tail);
    // One banner line between two empty lines.
    EXPECT_EQ(run.out.rfind("\nKQdecode  Version 2.0.0  ", 0), 0u);
    // The banner brings three line feeds: the empty line before it, its own and the empty line
    // after it. Anything printed beyond banner and usage raises the count.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3 + std::count(tail.begin(), tail.end(), '\n'));
}

// Line ends: a section saved on a POSIX system (LF alone) or an old Mac (CR alone) is found
// and read exactly as the CR LF text is.
TEST(DecoderDriverAndFinder, LineEndsCrLfLfAndCrReadAlike) {
    const Samples& s = samples();
    // Mail text stands before the first section and between the first two, so its line ends are
    // changed along with those of the sections.
    const std::string crlf = mailText(30, 5) + s.report[0] + mailText(3, 6) + s.report[1] + s.report[2];
    const std::string expected =
        reportShown(1) + done + reportShown(2) + done + reportShown(3) + done + reportOk("REPORT.DOC");
    for (const char* lineEnd : {"\r\n", "\n", "\r"}) {
        runScenario({"line ends \"" + visible(lineEnd) + "\"", {{"mail.txt", withLineEnds(crlf, lineEnd)}}, {}, {"mail.txt"}, expected,
                     {}, -1, rebuilt("REPORT.DOC", s.reportBytes)});
    }
}

// Markers anywhere: a marker that straddles two of the pieces the input is read in is found,
// and so is one that starts inside a failed partial match. Read from its start, the input's
// pieces end at 8192 and 24576 (8 and 16 KiB), 253952 (the first of 256 KiB) and 516096.
TEST(DecoderDriverAndFinder, MarkersAtWindowEdgesAndAfterAnExtraK) {
    const Samples& s = samples();
    std::string filler = mailText(17000, 9);
    // The last offset is 516096. With less filler, substr would return a shorter text and the
    // marker would stand somewhere else.
    ASSERT_GT(filler.size(), 520000u);
    // Around the edge at 8192, a 16-character marker at 8176 ends exactly on it, at 8177 one
    // character falls behind it, at 8191 only the first lies before it, and at 8192 it starts the
    // new piece. The later edges are tried in the same way.
    for (std::size_t offset : {8176u, 8177u, 8184u, 8190u, 8191u, 8192u, 8193u, 24561u, 24575u, 24576u, 253937u, 253951u, 253952u,
                               516080u, 516081u, 516088u, 516095u, 516096u}) {
        for (const bool extraK : {false, true}) {
            std::string text = filler.substr(0, offset);
            // The last character is replaced and not added to, so the marker keeps its offset. In
            // "KKQ" the match begun at the first K fails at the second, which must itself be tried
            // as a start.
            if (extraK) text.back() = 'K';
            text.append(s.note).append(mailText(50, 10));
            // Also proves that the filler holds no marker of its own, which would be found first.
            ASSERT_EQ(text.find(kq::beginMarker()), offset);
            runScenario({"marker at " + std::to_string(offset) + (extraK ? " after an extra K" : ""), {{"in.txt", text}}, {}, {"in.txt"},
                         noteDecoded(), {}, -1, rebuilt("NOTE.TXT", s.noteBytes)});
        }
    }
}

// Bounded memory: a mode block of a million pairs is fed to the header check and the digit
// table as it is read; letterCount (223 letters a pair) is kept in 32 bits.
TEST(DecoderDriverAndFinder, MillionPairModeBlockKeepsMemoryFlat) {
    std::string pairs;
    // One million pairs of two characters each.
    pairs.reserve(2000000);
    // A pair from "!" (33) to 255 spans 255 - 33 + 1 = 223 letters, so a million of them count
    // 223000000. That still fits in 32 bits, and it is the number expected in the section's line.
    for (int i = 0; i < 1000000; ++i) pairs.append("!\xff");
    HandSection big;
    big.name = "BIG.BIN";
    big.kind = 'F';
    big.rangeText = pairs;
    const std::string bigText = handSection(big);
    // The same kind of section without the long mode block, as the measure of what the program
    // needs anyway.
    HandSection small;
    small.name = "SMALL.BIN";
    small.kind = 'F';
    const std::string smallText = handSection(small);

    // The section is shown with its full letter count and only then refused for its mode, so the
    // whole block has to be read first.
    const std::string expected = shown({"BIG.BIN", 1, 1, 0, "1.0.0", "2.0.0 by TN", 4, 3, 223000000}) + invalidMode + reportCrcError("BIG.BIN");
    runScenario({"a mode block of a million pairs", {{"big.txt", bigText}}, {}, {"big.txt"}, expected});

    kqtest::ScratchDir dir;
    kqtest::writeFile(dir / "big.txt", bigText);
    kqtest::writeFile(dir / "small.txt", smallText);
    kqtest::RunOptions quiet;
    quiet.workDir = dir.path();
    // The output is thrown away, as only the memory figures of these two runs are compared.
    quiet.output = kqtest::RunOptions::Output::devNull;
    const long smallRss = kqtest::runProgram(kqtest::decoderPath(), {"small.txt"}, quiet).peakRssKiB;
    const long largeRss = kqtest::runProgram(kqtest::decoderPath(), {"big.txt"}, quiet).peakRssKiB;
    // A peak of 0 would mean that nothing was measured, and the difference below could then pass
    // without proving anything.
    ASSERT_GT(smallRss, 0);
    ASSERT_GT(largeRss, 0);
    // The mode block is 2 MB: holding it would show as at least that much more.
    EXPECT_LT(largeRss - smallRss, 1024) << "peak RSS " << smallRss << " KiB for a small section, " << largeRss
                                         << " KiB for a million pairs";
}

}  // namespace
}  // namespace kqdec
