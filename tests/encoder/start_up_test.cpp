// SPDX-License-Identifier: MIT
// kqencode's start-up and its definitions file, end to end: every usage error and message, the
// order of the tests, and the outcome (the section files) of the runs that start.
#include <gtest/gtest.h>

#include "encoder/mode_file.h"
#include "encoder_e2e.h"

namespace {

using enctest::EncoderSetup;

// A marker, not file content: the test loop compares a case's cfg with it and deletes the
// installed file. The leading \x01 keeps it apart from the real definitions texts in the table,
// and from the empty string, which would mean an empty file.
const std::string kNoCfg = "\x01no definitions file";
const std::string kCfg = "default\n3 4 64 AZaz09++--\nhex\n1 2 16 09AF\n";
// The complete output of a successful run after the banner when no percentage is printed. The exit
// code is also chosen by comparing with this text, so a case expecting success has to use exactly
// this constant.
const std::string kDone = "\rDone!\n";
const std::string kUsage = enctest::usage;
// A usage error: what was wrong, then the usage line.
std::string usageFor(const std::string& reason) { return reason + "\n" + kUsage; }
// Constants at namespace scope are initialized in the order they stand in the file, and this one
// calls usageFor, which reads kUsage. It therefore has to stay below kUsage.
const std::string noSource = usageFor("No source file given");
// The value is quoted exactly as given, so "5 " keeps its trailing blank and an empty value shows
// as two adjacent quotes. The same text serves for malformed numbers and for those out of range,
// such as 0 or 2147483648.
std::string badLines(const std::string& value) {
    return usageFor("-s takes a number of lines from 1 to 2147483647, not \"" + value + "\"");
}

std::string line(const std::string& text) { return text + "\n"; }
// The system's text for ENOENT, appended after the path. kNotRegular below is used where something
// exists at the path but is, for example, a directory or a FIFO.
const std::string kNoFile = ": No such file or directory";
const std::string kNotRegular = ": not a regular file";
// $CFG stays in the text as a placeholder, because the real path is known only once a setup
// exists. The test that runs the program expands it just before comparing.
std::string noDefinition(const std::string& name) { return line("No definition for \"" + name + "\" found in $CFG"); }
std::string lineError(int n, const std::string& what) { return line("Error in $CFG, line #" + std::to_string(n) + ": " + what); }
// The count is tested first, then the characters, then the mode, and a definition with several
// errors reports the earliest. "0 4 64 AZza09++--az" has N 0, but its pairs add up to
// 26+0+10+1+1+26 = 64, so the count passes and the descending pair "za" gives the characters
// error.
std::string countError(int n) { return lineError(n, "invalid characters count"); }
std::string charError(int n) { return lineError(n, "invalid characters"); }
std::string modeError(int n) { return lineError(n, "invalid mode"); }

// A definitions file whose "default" is the given definition text.
std::string withDefault(const std::string& definition) { return "default\n" + definition + "\n"; }

// Appends bytes given as numbers, which lets a case hold a NUL that would end a plain string
// literal. The pair {0, 0xFE} names 255 characters; with "!!" before it the alphabet has 256 and
// passes the count test, while {0, 0xFF} makes 257 and fails there.
std::string withBytes(std::string text, std::initializer_list<int> bytes, const std::string& tail) {
    for (const int b : bytes) text.push_back(static_cast<char>(b));
    text.append(tail);
    return text;
}

// 41 pairs naming one character each ("!!", "\"\"", ... ): 82 characters of range text.
std::string singlePairs(int count) {
    // Character codes start at 33, so the pairs hold no blank or control character as long as
    // count is at most 94. No character repeats, which means only the length of the text can make
    // such a definition fail.
    std::string pairs;
    for (int i = 0; i < count; ++i) {
        pairs.push_back(static_cast<char>(33 + i));
        pairs.push_back(static_cast<char>(33 + i));
    }
    return pairs;
}

// What "-s 5" makes of the 600-byte REPORT.DOC: a data line of the 3-to-4 mode carries 57 bytes,
// so there are 11 lines, split 5, 5 and 1. A run that yields a single section uses the KQE
// extension instead of a number.
const std::vector<std::string> kThree = {"REPORT.KQ1", "REPORT.KQ2", "REPORT.KQ3"};
const std::vector<std::string> kOne = {"REPORT.KQE"};

// One run of the program in a fresh setup. The last two members have defaults, so a case that
// expects an error can leave them out.
struct StartCase {
    std::string title;
    std::string cfg;
    std::vector<std::string> args;
    // Compared with the whole output after the banner, so an additional message fails the case.
    // The expected exit code is derived from this text as well.
    std::string expected;                 // after the banner; $CFG and $WORK stand for the paths
    // An empty list is a check too: the run must leave no section file behind. The comparison is
    // ordered, so the names have to stand in the order in which listDir returns them.
    std::vector<std::string> files = {};  // section files left in the work directory
    // Matched against the end of the line, CR LF included; empty means no check.
    // "DAEAAZaz09++--TN" reads as N = 3 ("DA", least significant letter first), K = 4 ("EA"), the
    // range pairs, and then "TN", a descending pair that ends them. K = 79 is 4*16 + 15 and so
    // appears as "PE".
    std::string headerLine = {};          // text the first section file's header line holds
};

// Each case stands alone, so entries can be added or moved freely. Many sit on both sides of a
// limit: 15*15 = 225 cannot tell 256 byte values apart while 4^4 = 256 just can, and 62^43 is
// slightly above 2^256, enough for 32 bytes but not for 33. Others would pass if a number wrapped:
// 282 letters are 26 modulo 256, and 4294967299 is 3 modulo 2^32.
std::vector<StartCase> cases() {
    // Where a case contains two errors, its expected text fixes which is found first. A -c is
    // acted on as soon as it is read, so "-c nosuch" is reported although the source is missing
    // too. Without a -c the definitions file is read only after the command line is accepted, so a
    // missing source wins over a broken default.
    return {
        // The command line.
        {"no arguments", kCfg, {}, noSource},
        {"-s 0", kCfg, {"-s", "0", "REPORT.DOC"}, badLines("0")},
        {"-s -3", kCfg, {"-s", "-3", "REPORT.DOC"}, badLines("-3")},
        {"-s abc", kCfg, {"-s", "abc", "REPORT.DOC"}, badLines("abc")},
        {"-s 12x", kCfg, {"-s", "12x", "REPORT.DOC"}, badLines("12x")},
        {"-s with trailing blank", kCfg, {"-s", "5 ", "REPORT.DOC"}, badLines("5 ")},
        {"-s empty value", kCfg, {"-s", "", "REPORT.DOC"}, badLines("")},
        {"-s too large", kCfg, {"-s", "2147483648", "REPORT.DOC"}, badLines("2147483648")},
        {"-s as the last argument", kCfg, {"-s"}, usageFor("-s needs a value: -s LINES")},
        {"-s after the source", kCfg, {"REPORT.DOC", "-s"}, usageFor("Nothing may follow the source file REPORT.DOC: -s")},
        {"-s consumes the next argument", kCfg, {"-s", "-c", "hex", "REPORT.DOC"}, badLines("-c")},
        {"upper-case -S", kCfg, {"-S", "5", "REPORT.DOC"}, usageFor("Unknown option: -S")},
        {"upper-case -C", kCfg, {"-C", "hex", "REPORT.DOC"}, usageFor("Unknown option: -C")},
        {"unknown option", kCfg, {"-x", "REPORT.DOC"}, usageFor("Unknown option: -x")},
        {"a lone -", kCfg, {"-", "REPORT.DOC"}, usageFor("Nothing may follow the source file -: REPORT.DOC")},
        {"two sources", kCfg, {"REPORT.DOC", "REPORT.DOC"}, usageFor("Nothing may follow the source file REPORT.DOC: REPORT.DOC")},
        {"an option after the source", kCfg, {"REPORT.DOC", "-s", "5"}, usageFor("Nothing may follow the source file REPORT.DOC: -s")},
        {"a bad -c after the source is never loaded", kCfg, {"REPORT.DOC", "-c", "nosuch"}, usageFor("Nothing may follow the source file REPORT.DOC: -c")},
        {"-c without a source", kCfg, {"-c", "hex"}, noSource},
        {"no source: usage before the definitions file is read", kNoCfg, {"-s", "5"}, noSource},
        {"no source, broken default: usage first", withDefault("3 4 63 AZaz09++--"), {"-s", "5"}, noSource},
        {"-c consumes a following -s", kCfg, {"-c", "-s", "REPORT.DOC"}, noDefinition("-s")},
        {"missing mode reported before the missing source", kCfg, {"-c", "nosuch"}, noDefinition("nosuch")},
        {"-c as the last argument has no value", kCfg, {"-c"}, usageFor("-c needs a value: -c MODE")},
        {"-s as the last argument after a -c", kCfg, {"-c", "hex", "-s"}, usageFor("-s needs a value: -s LINES")},
        {"second -c with a missing mode", kCfg, {"-c", "hex", "-c", "nosuch", "REPORT.DOC"}, noDefinition("nosuch")},
        {"-s20 form", kCfg, {"-s5", "REPORT.DOC"}, kDone, kThree},
        {"-s 20 form", kCfg, {"-s", "5", "REPORT.DOC"}, kDone, kThree},
        {"-s with leading blanks", kCfg, {"-s", "  5", "REPORT.DOC"}, kDone, kThree},
        {"-s with a plus", kCfg, {"-s+5", "REPORT.DOC"}, kDone, kThree},
        {"-s in hexadecimal", kCfg, {"-s", "$05", "REPORT.DOC"}, kDone, kThree},
        {"a later -s replaces an earlier one", kCfg, {"-s", "1", "-s", "5", "REPORT.DOC"}, kDone, kThree},
        {"the worked example without -s", kCfg, {"REPORT.DOC"}, kDone, kOne, "DAEAAZaz09++--TN\r\n"},
        {"-c value in the same argument", kCfg, {"-chex", "REPORT.DOC"}, kDone, kOne, "BACA09AFTN\r\n"},
        {"a later -c replaces an earlier one", kCfg, {"-c", "hex", "-c", "default", "-s", "5", "REPORT.DOC"}, kDone, kThree,
         "DAEAAZaz09++--TN\r\n"},
        {"an empty -c name takes the first empty line", "hex\n\n1 2 16 09AF\ndefault\n3 4 64 AZaz09++--\n",
         {"-c", "", "REPORT.DOC"}, kDone, kOne, "BACA09AFTN\r\n"},

        // Paths: "/" begins a path, never an option.
        {"an absolute source", kCfg, {"$WORK/REPORT.DOC"}, kDone, kOne},
        {"an absolute missing source", kCfg, {"/nonexistent-kq-dir/x.doc"}, line("Unable to read /nonexistent-kq-dir/x.doc" + kNoFile)},
        {"/s is a path, not an option", kCfg, {"/s", "5", "REPORT.DOC"}, usageFor("Nothing may follow the source file /s: 5")},
        {"/s as the source", kCfg, {"-s", "5", "/s"}, line("Unable to read /s" + kNoFile)},
        {"missing source", kCfg, {"nosuch.doc"}, line("Unable to read $WORK/nosuch.doc" + kNoFile)},
        {"missing source, path resolved and case kept", kCfg, {"sub/./../NoSuch.Doc"}, line("Unable to read $WORK/NoSuch.Doc" + kNoFile)},
        {"a directory as source", kCfg, {"sub"}, line("Unable to read $WORK/sub" + kNotRegular)},
        {"an empty argument is the source", kCfg, {""}, line("Unable to read $WORK" + kNotRegular)},
        {"default is loaded before the source is opened", withDefault("3 4 63 AZaz09++--"), {"nosuch"}, countError(1)},
        {"empty source", kCfg, {"empty"}, kDone, {"EMPTY.KQE"}},

        // Size limits.
        {"File too large", kCfg, {"huge.bin"}, line("File too large: $WORK/huge.bin")},
        {"2147483647 bytes are not too large", kCfg, {"-s", "1", "max.bin"}, line("Too many sections (37675152), at most 999")},
        {"Too many sections", kCfg, {"-s", "1", "lines1001.bin"}, line("Too many sections (1001), at most 999")},
        {"Too many sections counted beyond 16 bits", kCfg, {"-s", "1", "lines65537.bin"},
         line("Too many sections (65537), at most 999")},

        // The definitions file: reading and finding the definition.
        {"missing definitions file", kNoCfg, {"REPORT.DOC"}, line("Unable to read $CFG" + kNoFile)},
        {"missing definitions file with -c", kNoCfg, {"-c", "hex", "REPORT.DOC"}, line("Unable to read $CFG" + kNoFile)},
        {"names are case-sensitive", kCfg, {"-c", "Default", "REPORT.DOC"}, noDefinition("Default")},
        {"a name line with a trailing blank", "default \n3 4 64 AZaz09++--\n", {"REPORT.DOC"}, noDefinition("default")},
        {"a name that begins with ;", ";x\n1 2 16 09AF\n", {"-c", ";x", "REPORT.DOC"}, noDefinition(";x")},
        {"a name that begins with #", "#x\n1 2 16 09AF\n", {"-c", "#x", "REPORT.DOC"}, noDefinition("#x")},
        {"Ctrl-Z ends the file", "hex\n1 2 16 09AF\n\x1a" "default\n3 4 64 AZaz09++--\n", {"REPORT.DOC"},
         noDefinition("default")},
        {"the first definition of a name is used", "default\n3 4 64 AZaz09++--\ndefault\n3 4 99 AZ\n", {"REPORT.DOC"}, kDone, kOne},
        {"a later definition is never read", "default\n3 4 99 AZ\ndefault\n3 4 64 AZaz09++--\n", {"REPORT.DOC"}, countError(1)},
        {"numbers on separate lines", "default\n3\n4\n64 AZaz09++--\n", {"REPORT.DOC"}, kDone, kOne, "DAEAAZaz09++--TN\r\n"},
        {"numbers on separate lines: the name's line is reported", "x\n\ndefault\n  3\n\t4\n  65   AZaz09++--\n",
         {"REPORT.DOC"}, countError(3)},
        {"comment lines count as lines", "; one\n# two\n;three\n#four\ndefault\n3 4 65 AZaz09++--\n", {"REPORT.DOC"}, countError(5)},
        {"other definitions count as lines", kCfg + "\nbad\n3 4 65 AZaz09++--\n", {"-c", "bad", "REPORT.DOC"}, countError(6)},
        {"CR line ends", "; c\r; d\rdefault\r3 4 65 AZaz09++--\r", {"REPORT.DOC"}, countError(3)},
        {"CR LF line ends", "; c\r\ndefault\r\n3 4 64 AZaz09++--\r\n", {"REPORT.DOC"}, kDone, kOne, "DAEAAZaz09++--TN\r\n"},
        {"range characters right after the count", withDefault("3 4 64AZaz09++--"), {"REPORT.DOC"}, line("Unable to read $CFG: invalid number in the definition on line #1")},
        {"a word for a number", withDefault("three 4 64 AZaz09++--"), {"REPORT.DOC"}, line("Unable to read $CFG: invalid number in the definition on line #1")},
        {"a number beyond 32 bits", withDefault("4294967299 4 64 AZaz09++--"), {"REPORT.DOC"}, line("Unable to read $CFG: invalid number in the definition on line #1")},
        {"a number keeps its low 16 bits", withDefault("65539 4 64 AZaz09++--"), {"REPORT.DOC"}, kDone, kOne,
         "DAEAAZaz09++--TN\r\n"},
        {"hexadecimal numbers", withDefault("$3 +$4 $40 AZaz09++--"), {"REPORT.DOC"}, kDone, kOne, "DAEAAZaz09++--TN\r\n"},
        {"the count at the end of its line", "default\n3 4 64\nAZaz09++--\n", {"REPORT.DOC"}, countError(1)},
        {"an odd last range character is ignored", withDefault("1 2 16 09AFx"), {"REPORT.DOC"}, kDone, kOne, "BACA09AFTN\r\n"},
        {"a trailing blank is an odd last character", withDefault("1 2 16 09AF "), {"REPORT.DOC"}, kDone, kOne, "BACA09AFTN\r\n"},
        {"only 80 range characters are taken", withDefault("1 2 40 " + singlePairs(41)), {"REPORT.DOC"}, kDone, kOne,
         "BACA" + singlePairs(40) + "TN\r\n"},
        {"the 41st pair counts for nothing", withDefault("1 2 41 " + singlePairs(41)), {"REPORT.DOC"}, countError(1)},

        // The three tests after the definition is read, in their order.
        {"count", withDefault("3 4 63 AZaz09++--"), {"REPORT.DOC"}, countError(1)},
        {"count before characters", withDefault("3 4 64 AZaz09++--AA"), {"REPORT.DOC"}, countError(1)},
        {"characters: a control character", withBytes("default\n3 4 66 AZaz09++--", {1, 2}, "\n"), {"REPORT.DOC"}, charError(1)},
        {"characters: a blank", withDefault("1 2 18 09AF !"), {"REPORT.DOC"}, charError(1)},
        {"characters: a letter twice", withDefault("3 4 65 AZaz09++--AA"), {"REPORT.DOC"}, charError(1)},
        {"characters: overlapping pairs", withDefault("3 4 66 AZaz09++--YZ"), {"REPORT.DOC"}, charError(1)},
        {"characters: a descending pair", withDefault("3 4 64 AZza09++--az"), {"REPORT.DOC"}, charError(1)},
        {"characters before mode", withDefault("0 4 64 AZza09++--az"), {"REPORT.DOC"}, charError(1)},
        {"256 letters pass the count test", withBytes("default\n1 1 256 !!", {0, 0xFE}, "\n"), {"REPORT.DOC"}, charError(1)},
        {"more than 256 letters", withBytes("default\n1 1 257 !!", {0, 0xFF}, "\n"), {"REPORT.DOC"}, countError(1)},
        {"more than 256 letters, counted", withDefault("1 2 282 !~!~!~"), {"REPORT.DOC"}, countError(1)},
        {"more than 256 letters, count modulo 256", withDefault("1 2 26 !~!~!~"), {"REPORT.DOC"}, countError(1)},
        {"mode: N 0", withDefault("0 4 64 AZaz09++--"), {"REPORT.DOC"}, modeError(1)},
        {"mode: N negative", withDefault("-1 4 64 AZaz09++--"), {"REPORT.DOC"}, modeError(1)},
        {"mode: K 0", withDefault("3 0 64 AZaz09++--"), {"REPORT.DOC"}, modeError(1)},
        {"mode: K 80", withDefault("1 80 2 01"), {"REPORT.DOC"}, modeError(1)},
        {"mode: K 79 loads", withDefault("1 79 2 01"), {"REPORT.DOC"}, kDone, kOne, "BAPE01TN\r\n"},
        {"mode: letters cannot hold the bytes", withDefault("3 3 64 AZaz09++--"), {"REPORT.DOC"}, modeError(1)},
        {"mode: 15 letters squared is below 256", withDefault("1 2 15 09AE"), {"REPORT.DOC"}, modeError(1)},
        {"mode: 4 to the 4th is exactly 256", withDefault("1 4 4 AD"), {"REPORT.DOC"}, kDone, kOne, "BAEAADTN\r\n"},
        {"mode: 3 to the 4th is not", withDefault("1 4 3 AC"), {"REPORT.DOC"}, modeError(1)},
        {"mode: 62 letters hold 32 bytes in 43", withDefault("32 43 62 AZaz09"), {"REPORT.DOC"}, kDone, kOne},
        {"mode: but not 33", withDefault("33 43 62 AZaz09"), {"REPORT.DOC"}, modeError(1)},

        // A count of 0 loads as no mode; "default" must give a usable one.
        {"default with count 0", withDefault("0 0 0"), {"REPORT.DOC"}, modeError(1)},
        {"-c default with count 0 ends before later options", withDefault("0 0 0"), {"-c", "default", "-s", "0"}, modeError(1)},
        {"-c default with count 0 ends before a later -c", withDefault("0 0 0"), {"-c", "default", "-c", "nosuch"}, modeError(1)},
        {"default with its numbers missing", "hex\n1 2 16 09AF\ndefault", {"REPORT.DOC"}, modeError(3)},
        {"default with its numbers missing after a line end", "; x\ndefault\n", {"REPORT.DOC"}, modeError(2)},
        {"a mode of count 0 makes default load", "zero\n0 0 0\n" + kCfg, {"-c", "zero", "REPORT.DOC"}, kDone, kOne,
         "DAEAAZaz09++--TN\r\n"},
        {"a mode of count 0, then default of count 0", "zero\n0 5 0\n\ndefault\n0 0 0\n", {"-c", "zero", "REPORT.DOC"},
         modeError(4)},
        {"count 0 with range letters is a count error", withDefault("0 0 0 AB"), {"REPORT.DOC"}, countError(1)},
    };
}

TEST(EncoderStartUp, UsageDefinitionsAndLimits) {
    for (const StartCase& c : cases()) {
        // Adds the title to any failure message below, since the failing line alone would not tell
        // which entry of the table was running.
        SCOPED_TRACE(c.title);
        // A new setup per case keeps section files of one run from being counted as the output of
        // the next.
        EncoderSetup setup(c.cfg == kNoCfg ? std::string() : c.cfg);
        if (c.cfg == kNoCfg) {
            // The file has to be absent, as an empty one could still be opened and would not give
            // the "Unable to read" message. A failing ASSERT leaves the whole test, so the later
            // cases are then not run, whereas a failing EXPECT lets them continue.
            ASSERT_EQ(::unlink((setup.bin() + "/KQENCODE.CFG").c_str()), 0);
        }
        // Names the inputs created below, so that the listing after the run can be reduced to what
        // the program wrote. A fixture added below must be added here too, or each case would
        // report it as an unexpected section file.
        const std::vector<std::string> fixtures = {"REPORT.DOC", "empty", "huge.bin", "lines1001.bin", "lines65537.bin",
                                                   "max.bin", "sub"};
        kqtest::writeFile(setup.inWork("REPORT.DOC"), kqtest::randomBytes(600, 1));
        kqtest::writeFile(setup.inWork("empty"), "");
        // One byte above the largest signed 32-bit value, the smallest size that is too large. A
        // sparse file has this length without its data being written to disk, which matters
        // because the fixtures are made again for each case.
        ASSERT_TRUE(kqtest::makeSparseFile(setup.inWork("huge.bin"), 2147483648LL));
        // The largest accepted size. With "-s 1" it still fails, but at the next test: 2147483647
        // = 57 * 37675151 + 40, so the last 40 bytes need a line of their own and the message
        // counts 37675152 sections.
        ASSERT_TRUE(kqtest::makeSparseFile(setup.inWork("max.bin"), 2147483647LL));
        ASSERT_TRUE(kqtest::makeSparseFile(setup.inWork("lines1001.bin"), 57 * 1000 + 1));
        // Exactly 65537 full lines. A section count kept in 16 bits would become 1 here and slip
        // under the limit of 999.
        ASSERT_TRUE(kqtest::makeSparseFile(setup.inWork("lines65537.bin"), 57LL * 65537));
        // Serves both as a source that is not a regular file and as a real directory for the path
        // "sub/./../NoSuch.Doc" to pass through.
        ASSERT_EQ(::mkdir(setup.inWork("sub").c_str(), 0755), 0);

        std::vector<std::string> args;
        // Only $WORK is replaced in arguments, so a hexadecimal value such as "$05" reaches the
        // program as written.
        for (const std::string& a : c.args) args.push_back(enctest::expand(a, "$WORK", setup.shownWork()));
        kqtest::RunOptions options;
        options.env["KQ_TICK_STEP"] = "65536";  // the clock never moves: no percentage
        const kqtest::RunResult result = setup.run(args, options);
        // Checked first and fatally, because the exit code and output of a run that had to be
        // stopped would only produce misleading failures.
        ASSERT_FALSE(result.timedOut);
        // The usage line ends a run with 2, "Done!" with 0, any other message with 1.
        EXPECT_EQ(result.exitCode, c.expected.ends_with(kUsage) ? 2 : c.expected == kDone ? 0 : 1);
        // The paths are inserted in the form in which the program shows them, which can differ
        // from the one used to create the files.
        const std::string expected =
            enctest::expand(enctest::expand(c.expected, "$CFG", setup.shownCfg()), "$WORK", setup.shownWork());
        EXPECT_EQ(enctest::afterBanner(result.out), expected);

        // Collects the names that are not fixtures, whatever they are called, so a stray or
        // wrongly named file is noticed as well.
        std::vector<std::string> made;
        for (const std::string& name : kqtest::listDir(setup.work()))
            if (std::find(fixtures.begin(), fixtures.end(), name) == fixtures.end()) made.push_back(name);
        EXPECT_EQ(made, c.files);
        // The comparison of the lists above does not stop the test on failure, so made can be
        // empty even when a header is expected, and front() needs at least one element.
        if (!c.headerLine.empty() && !made.empty()) {
            const std::string text = kqtest::readFile(setup.inWork(made.front()));
            // The header is the second line of a section file, after the BEGIN line. Both
            // positions step over the two characters of CR LF, so the extracted line includes its
            // own line end.
            const std::size_t lineStart = text.find("\r\n") + 2;
            const std::size_t lineEnd = text.find("\r\n", lineStart) + 2;
            const std::string headerLine = text.substr(lineStart, lineEnd - lineStart);
            // The size is tested first because the subtraction is unsigned: for a line shorter
            // than the expected ending it would wrap to a huge position and compare would throw.
            EXPECT_TRUE(headerLine.size() >= c.headerLine.size() &&
                        headerLine.compare(headerLine.size() - c.headerLine.size(), c.headerLine.size(), c.headerLine) == 0)
                << "header line " << testing::PrintToString(headerLine) << " should end with "
                << testing::PrintToString(c.headerLine);
        }
    }
}

// Paths and names beyond 79, 80 or 127 characters are used whole: the program's own
// directory, the definitions file's path, the source's path and the mode's name.
TEST(EncoderStartUp, LongPathsAndNamesAreKeptWhole) {
    kqtest::ScratchDir dir;
    // Two components of 100 characters push the path over the lengths in question while each stays
    // under the usual limit of 255 for a single file name. The source's directory is built the
    // same way.
    const std::string programDir = dir / (std::string(100, 'p') + "/" + std::string(100, 'q'));
    const std::string sourceDir = std::string(120, 's') + "/" + std::string(120, 't');
    // mkdir creates one level at a time, so each parent has to be made before the directory inside
    // it.
    ASSERT_EQ(::mkdir((dir / std::string(100, 'p')).c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(programDir.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / std::string(120, 's')).c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((dir / sourceDir).c_str(), 0755), 0);
    const std::string modeName(200, 'm');
    const std::string exe = kqtest::installEncoder(programDir, modeName + "\n1 2 16 09AF\n");
    kqtest::writeFile(dir / (sourceDir + "/report.doc"), "abc");
    // Messages show resolved paths. If the scratch directory is reached through a symbolic link,
    // its plain path would not match them.
    const std::string shownDir = enctest::realPath(dir.path());
    kqtest::RunOptions options;
    // The source is given relative to this directory, and the section file is expected here rather
    // than beside the source.
    options.workDir = dir.path();

    auto result = kqtest::runProgram(exe, {"-c", modeName, sourceDir + "/report.doc"}, options);
    EXPECT_EQ(enctest::afterBanner(result.out), "\rDone!\n");
    EXPECT_TRUE(kqtest::fileExists(dir / "REPORT.KQE"));
    // The hex mode block, N = 1 and K = 2, shows that the definition under the 200-character name
    // was the one used.
    EXPECT_NE(kqtest::readFile(dir / "REPORT.KQE").find("BACA09AFTN"), std::string::npos);

    const std::string longName(300, 'n');
    const std::string cfgPath = shownDir + "/" + std::string(100, 'p') + "/" + std::string(100, 'q') + "/KQENCODE.CFG";
    // "x" does not exist, but the missing mode is reported before the source is looked at, so the
    // output holds only the long name and the long path of the definitions file.
    result = kqtest::runProgram(exe, {"-c", longName, "x"}, options);
    EXPECT_EQ(enctest::afterBanner(result.out), line("No definition for \"" + longName + "\" found in " + cfgPath));

    // The relative source path must come back as a full path, with neither the directory part nor
    // the file name cut.
    result = kqtest::runProgram(exe, {"-c", modeName, sourceDir + "/missing.doc"}, options);
    EXPECT_EQ(enctest::afterBanner(result.out), line("Unable to read " + shownDir + "/" + sourceDir + "/missing.doc" + kNoFile));
}

// A definitions file that is not a regular file cannot be read, and never blocks the program.
TEST(EncoderStartUp, DefinitionsFileThatIsNotARegularFile) {
    // The loop variable is a std::string although the list holds literals, so the comparison with
    // "fifo" below compares text and not pointers.
    for (const std::string kind : {"fifo", "directory"}) {
        SCOPED_TRACE(kind);
        EncoderSetup setup(kCfg);
        const std::string cfg = setup.bin() + "/KQENCODE.CFG";
        // Both mkfifo and mkdir fail when the name already exists, so the installed file has to go
        // first.
        ASSERT_EQ(::unlink(cfg.c_str()), 0);
        // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody
        // does here. A program that opened it that way before looking at its type would hang.
        ASSERT_EQ(kind == "fifo" ? ::mkfifo(cfg.c_str(), 0644) : ::mkdir(cfg.c_str(), 0755), 0);
        kqtest::writeFile(setup.inWork("REPORT.DOC"), "abc");
        kqtest::RunOptions options;
        // Turns such a hang into a failed check instead of a test that does not end.
        options.timeoutSeconds = 10;
        const auto result = setup.run({"REPORT.DOC"}, options);
        ASSERT_FALSE(result.timedOut);
        EXPECT_EQ(enctest::afterBanner(result.out), line("Unable to read " + setup.shownCfg() + kNotRegular));
        EXPECT_EQ(result.exitCode, 1);
    }
}

// Where the definitions file is looked for: the user's own (XDG_CONFIG_HOME, else
// ~/.config), the system's, then the one beside the program; the first place where something
// is gets used, and a file there that cannot be read ends the run without trying the next.
TEST(EncoderStartUp, DefinitionsFilePlacesInTheirOrder) {
    // The first two arguments are directories without a final slash, to which
    // "/kqencode/KQENCODE.CFG" is added. The program's directory comes with its slash and takes
    // the bare file name.
    EXPECT_EQ(enc::modeFilePlaces("/x/config", "/home/u", "/opt/kq/"),
              (std::vector<std::string>{"/x/config/kqencode/KQENCODE.CFG", "/etc/kqencode/KQENCODE.CFG", "/opt/kq/KQENCODE.CFG"}));
    // XDG_CONFIG_HOME empty or relative counts as not set.
    EXPECT_EQ(enc::modeFilePlaces("", "/home/u", "/opt/kq/").front(), "/home/u/.config/kqencode/KQENCODE.CFG");
    // A relative value is passed over in favour of HOME and is not resolved against the current
    // directory.
    EXPECT_EQ(enc::modeFilePlaces("config", "/home/u", "/opt/kq/").front(), "/home/u/.config/kqencode/KQENCODE.CFG");
    // With neither variable there is no user's place at all, and the list shrinks to two entries
    // instead of starting with a path built from an empty string.
    EXPECT_EQ(enc::modeFilePlaces("", "", "/opt/kq/"), (std::vector<std::string>{"/etc/kqencode/KQENCODE.CFG", "/opt/kq/KQENCODE.CFG"}));

    struct Case {
        std::string title;
        std::string configHome;  // XDG_CONFIG_HOME, "$S" standing for the scratch directory
        std::string home;        // HOME
        std::string userFile;    // what is at the user's place, under $S/config or $S/home/.config
        std::string expected;    // after the banner; $USER is the user's file, $CFG the one beside the program
    };
    // "mine" is defined here but not in kCfg, so the result tells which file was read: success
    // means the user's, and "No definition" names the file that was searched. The cases without a
    // user file reach the one beside the program only if the system's place holds nothing.
    const std::string mine = "mine\n1 2 16 09AF\n";
    // An empty userFile creates nothing at the user's place, and "\x01directory" is a marker for a
    // directory under the file's name. The second case exchanges $CFG for $USER in the message,
    // since the search has to end in the user's file even though it lacks the mode.
    const std::vector<Case> cases = {
        {"XDG_CONFIG_HOME's file first", "$S/config", "$S/home", mine, kDone},
        {"a mode of the file beside is not looked for there", "$S/config", "$S/home", "default\n3 4 64 AZaz09++--\n",
         noDefinition("mine").replace(noDefinition("mine").find("$CFG"), 4, "$USER")},
        {"~/.config without XDG_CONFIG_HOME", "", "$S/home", mine, kDone},
        {"a relative XDG_CONFIG_HOME is not used", "config", "$S/home", mine, kDone},
        {"no user file: the one beside the program", "$S/config", "$S/home", "", noDefinition("mine")},
        {"no HOME and no XDG_CONFIG_HOME: the one beside the program", "", "", "", noDefinition("mine")},
        {"a user file that cannot be read ends the run", "$S/config", "$S/home", "\x01directory", line("Unable to read $USER" + kNotRegular)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EncoderSetup setup(kCfg);
        kqtest::writeFile(setup.inWork("REPORT.DOC"), "abc");
        kqtest::ScratchDir scratch;
        const auto expandScratch = [&](const std::string& text) { return enctest::expand(text, "$S", scratch.path()); };
        // Follows the rule under test: a value starting with $S becomes an absolute path and is
        // used, while an empty or relative one leads to ~/.config. With HOME empty too, the
        // directory is still created, but neither variable points to it.
        const std::string userDir = c.configHome.starts_with("$S") ? expandScratch(c.configHome) : scratch / "home/.config";
        // Parents come before their children in the list. The results are not tested here; a
        // directory missing afterwards makes the checked mkdir on the next line fail.
        for (const std::string& dir : {scratch / "home", scratch / "home/.config", scratch / "config"}) ::mkdir(dir.c_str(), 0755);
        ASSERT_EQ(::mkdir((userDir + "/kqencode").c_str(), 0755), 0);
        const std::string userFile = userDir + "/kqencode/KQENCODE.CFG";
        if (c.userFile == "\x01directory") {
            ASSERT_EQ(::mkdir(userFile.c_str(), 0755), 0);
        } else if (!c.userFile.empty()) {
            kqtest::writeFile(userFile, c.userFile);
        }
        kqtest::RunOptions options;
        // Both variables are set in each case, even to an empty string, so the outcome does not
        // depend on the settings of whoever runs the tests.
        options.env["XDG_CONFIG_HOME"] = expandScratch(c.configHome);
        options.env["HOME"] = expandScratch(c.home);
        options.env["KQ_TICK_STEP"] = "65536";
        const kqtest::RunResult result = setup.run({"-c", "mine", "REPORT.DOC"}, options);
        const std::string expected = enctest::expand(enctest::expand(c.expected, "$USER", userFile), "$CFG", setup.shownCfg());
        EXPECT_EQ(enctest::afterBanner(result.out), expected);
        EXPECT_EQ(result.exitCode, c.expected == kDone ? 0 : 1);
    }

    // The first place at which something is, readable or not; the last when nothing is anywhere.
    kqtest::ScratchDir dir;
    // Three kinds of place for the checks below: "a" and "d" do not exist, "b" is an empty file
    // and "c" is a directory.
    kqtest::writeFile(dir / "b", "");
    ASSERT_EQ(::mkdir((dir / "c").c_str(), 0755), 0);
    EXPECT_EQ(enc::chooseModeFile({dir / "a", dir / "b", dir / "c"}), dir / "b");
    // The directory wins although a readable file follows it, because existence decides and not
    // usability. This is what makes an unreadable user's file end the run instead of being
    // skipped.
    EXPECT_EQ(enc::chooseModeFile({dir / "a", dir / "c", dir / "b"}), dir / "c");
    // "b/x" cannot exist because "b" is a file, so no place holds anything and the last one is
    // returned. A later "Unable to read" message then has a path to name.
    EXPECT_EQ(enc::chooseModeFile({dir / "a", dir / "b/x", dir / "d"}), dir / "d");
}

// A console nobody reads (standard output a pipe without a reader) kills nothing: the run
// goes on, writes its sections and ends with exit code 0.
TEST(EncoderStartUp, ConsoleWithoutAReaderDoesNotStopTheRun) {
    EncoderSetup setup(kCfg);
    const std::string data = kqtest::randomBytes(5000, 8);
    kqtest::writeFile(setup.inWork("REPORT.DOC"), data);
    kqtest::RunOptions options;
    // Writing to a pipe without a reader raises SIGPIPE, whose default action ends the process.
    // The program has to get past that and past the failed writes themselves.
    options.output = kqtest::RunOptions::Output::closedPipe;
    options.env["KQ_TEST_TERMINAL"] = "0";
    const kqtest::RunResult run = setup.run({"-s", "20", "REPORT.DOC"}, options);
    // Looked at apart from the exit code, so that a death by signal is reported as such.
    EXPECT_EQ(run.signal, 0) << "ended by a signal";
    EXPECT_EQ(run.exitCode, 0);
    // 5000 bytes fill 88 lines of 57 bytes, the last one only partly, and at 20 lines per section
    // that makes four full sections and one of 8 lines. The exact listing also shows that no
    // temporary file is left.
    EXPECT_EQ(kqtest::listDir(setup.work()), (std::vector<std::string>{"REPORT.DOC", "REPORT.KQ1", "REPORT.KQ2", "REPORT.KQ3",
                                                                     "REPORT.KQ4", "REPORT.KQ5"}));
}

}  // namespace
