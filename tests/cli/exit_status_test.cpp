// SPDX-License-Identifier: MIT
// Both programs as a script sees them: the exit status and the exact console bytes of every
// outcome that matters, with standard output a pipe (no terminal: no percentage, no carriage
// return or backspace, LF line ends).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "decoder/options.h"
#include "encoder/options.h"
#include "scenario.h"
#include "section_kit.h"
#include "test_support.h"

namespace {

using kqdec::Shown;
using kqdec::shown;

// Runs the encoder and the decoder as child processes and compares their exit codes and console
// output with a table. cases() builds the table from one shared set of encoded samples, and
// InAPipe runs each row in a fresh scratch directory, filling in the placeholders for paths before
// it compares. The two Usage tests check the help text instead: which options it lists, how wide
// its usage lines are and which definitions file it names.
const std::string encoderBanner = "\nKQencode  Version 2.0.0  (C) 2026 The KQencode Project\n\n";
const std::string decoderBanner = "\nKQdecode  Version 2.0.0  (C) 2026 The KQencode Project\n\n";
const std::string encoderUsage = enc::usageLine() + "\n";
const std::string decoderUsage = dec::usageLine() + "\n";
// The decoder's ending for a good section, with a blank line after it. The encoder rows spell out
// their own "Done!" with a single line end.
const std::string done = "Done!\n\n";

// REPORT.DOC, 600 bytes in three sections of 285, 285 and 30 bytes (-s 5).
struct Samples {
    std::string bytes = kqtest::randomBytes(600, 41);
    // A line holds 57 bytes, so five lines make 285: 600 bytes split into 285, 285 and the
    // remaining 30.
    std::vector<std::string> sections = kqdec::encodeSections("REPORT.DOC", bytes, {"-s", "5"});
    // The text is 13 bytes and fits in one section, hence index 0 here and the 13 in noteShown.
    std::string note = kqdec::encodeSections("NOTE.TXT", "a short note\n", {})[0];
};
// Built at the first call and kept until the program ends, so cases() can hold references into it
// while it puts the rows together.
const Samples& samples() {
    static const Samples s;
    return s;
}

std::string sectionShown(unsigned n) {
    // Indexed by section number less one, so n must be 1, 2 or 3; section 3 gives 30 bytes. The
    // sizes have to follow any change to the sample's length or its -s value.
    static const std::uint32_t sizes[] = {285, 285, 30};
    return shown(Shown{"REPORT.DOC", n, 3, sizes[n - 1], "2.0.0"});
}
const std::string noteShown = shown(Shown{"NOTE.TXT", 1, 1, 13});

enum class Program { encoder, decoder };

struct Case {
    std::string title;
    Program program;
    std::vector<std::pair<std::string, std::string>> files;  // in the working directory
    // Passed to the program as separate arguments, so a pattern such as *.none arrives as written.
    std::vector<std::string> args;
    std::string out;  // the whole of standard output; "<DIR>" is the working directory
    int exitCode;
    // The members from here on have defaults, so most rows stop at the exit code. Rows are filled
    // by position: one that needs only prepare still has to pass {} for env.
    std::map<std::string, std::string> env = {};
    // Runs after the files are written and the encoder is installed, just before the program
    // starts, so it can add to or undo that setup.
    std::function<void(const std::string& work)> prepare = {};
    long fileSizeLimit = -1;
};

std::vector<Case> cases() {
    const Samples& s = samples();
    const std::string& r1 = s.sections[0];
    const std::string& r2 = s.sections[1];
    const std::string& r3 = s.sections[2];
    // What a complete run prints when the sections arrive in order; rows with another order or a
    // damaged section build their own sequence.
    const std::string report = sectionShown(1) + done + sectionShown(2) + done + sectionShown(3) + done;
    // The dash stands 15 characters after the start of the name: REPORT.DOC is followed by 5
    // spaces, and NOTE.TXT further down by 7.
    const std::string ok = "File: REPORT.DOC     - OK\n";
    const std::string noFile = ": No such file or directory\n";
    std::vector<Case> c;

    // kqencode.
    const std::vector<std::pair<std::string, std::string>> source = {{"REPORT.DOC", s.bytes}};
    c.push_back({"encoder: every section written", Program::encoder, source, {"-s", "5", "REPORT.DOC"}, encoderBanner + "Done!\n", 0});
    // The empty output is not an expectation: InAPipe recognises --help and checks the text in
    // another way.
    c.push_back({"encoder: --help", Program::encoder, {}, {"--help"}, "", 0});
    c.push_back({"encoder: --version", Program::encoder, {}, {"--version"},
                 "KQencode  Version 2.0.0  (C) 2026 The KQencode Project\n", 0});
    // Without the -- the same argument reads as -n with the value "otes", which leaves no source;
    // a usage row below covers that.
    c.push_back({"encoder: -- before a source that begins with -", Program::encoder, {{"-notes", s.bytes}}, {"--", "-notes"},
                 encoderBanner + "Done!\n", 0});
    // Every usage error says what was wrong on the line before the usage line.
    struct UsageCase {
        std::string title;
        std::vector<std::string> args;
        std::string reason;
    };
    for (const UsageCase& u : std::vector<UsageCase>{
             {"no source", {}, "No source file given"},
             {"an unknown option", {"-x", "REPORT.DOC"}, "Unknown option: -x"},
             {"an option-like argument that names a file (-n otes)", {"-notes"}, "No source file given"},
             {"an option after the source", {"REPORT.DOC", "-s"}, "Nothing may follow the source file REPORT.DOC: -s"},
             {"-s at the end", {"-s"}, "-s needs a value: -s LINES"},
             {"a malformed -s", {"-s", "5x", "REPORT.DOC"}, "-s takes a number of lines from 1 to 2147483647, not \"5x\""},
             {"-s 0", {"-s", "0", "REPORT.DOC"}, "-s takes a number of lines from 1 to 2147483647, not \"0\""},
             {"-c without a value", {"-c"}, "-c needs a value: -c MODE"},
             {"-j beyond its range", {"-j", "65", "REPORT.DOC"}, "-j takes a number of threads from 1 to 64"},
             {"-d with an empty value", {"-d", "", "REPORT.DOC"}, "-d needs a value: -d DIR"},
             {"two sources", {"REPORT.DOC", "REPORT.DOC"}, "Nothing may follow the source file REPORT.DOC: REPORT.DOC"},
         }) {
        // Both files exist in every usage row, so the refusal can only come from the arguments. A
        // usage error exits with 2, a failed run with 1.
        c.push_back({"encoder usage: " + u.title, Program::encoder, {{"REPORT.DOC", s.bytes}, {"-notes", "x"}}, u.args,
                     encoderBanner + u.reason + "\n" + encoderUsage, 2});
    }
    // The argument is relative, but the message shows the full path, hence <DIR>.
    c.push_back({"encoder: the source cannot be read", Program::encoder, {}, {"nosuch.doc"},
                 encoderBanner + "Unable to read <DIR>/nosuch.doc" + noFile, 1});
    c.push_back({"encoder: the source is a directory", Program::encoder, {}, {"."},
                 encoderBanner + "Unable to read <DIR>: not a regular file\n", 1});
    c.push_back({"encoder: an unknown mode", Program::encoder, source, {"-c", "nosuch", "REPORT.DOC"},
                 encoderBanner + "No definition for \"nosuch\" found in <BIN>/KQENCODE.CFG\n", 1});
    // InAPipe puts this mode into the definitions: three letters out of 64 carry 18 bits, too few
    // for the 24 bits of 3 bytes. The line reported is that of the mode's name, not of the numbers
    // below it.
    c.push_back({"encoder: an invalid mode", Program::encoder, source, {"-c", "lossy", "REPORT.DOC"},
                 encoderBanner + "Error in <BIN>/KQENCODE.CFG, line #3: invalid mode\n", 1});
    // prepare receives only the work directory, so the bin directory beside it is reached through
    // "..".
    c.push_back({"encoder: the definitions file cannot be read", Program::encoder, source, {"REPORT.DOC"},
                 encoderBanner + "Unable to read <BIN>/KQENCODE.CFG" + noFile, 1, {},
                 [](const std::string& work) { ASSERT_EQ(::unlink((work + "/../bin/KQENCODE.CFG").c_str()), 0); }});
    // 2147483648 is one more than the largest signed 32-bit value. A sparse file has that size
    // without filling the disk.
    c.push_back({"encoder: File too large", Program::encoder, {}, {"huge.bin"}, encoderBanner + "File too large: <DIR>/huge.bin\n", 1, {},
                 [](const std::string& work) { ASSERT_TRUE(kqtest::makeSparseFile(work + "/huge.bin", 2147483648LL)); }});
    // 1000 lines of 57 bytes at one line a section make 1000 sections, one over the limit.
    c.push_back({"encoder: Too many sections", Program::encoder, {}, {"-s", "1", "lines.bin"},
                 encoderBanner + "Too many sections (1000), at most 999\n", 1, {},
                 [](const std::string& work) { ASSERT_TRUE(kqtest::makeSparseFile(work + "/lines.bin", 57 * 1000)); }});
    // The source is 34176350 lines, and the size in the message works out to 78 bytes for each,
    // plus 154. The 27531839 lines suggested take 2147483442 bytes, leaving 205 under the limit
    // for the rest; one line more would leave 127, which is less than 154.
    c.push_back({"encoder: a section file longer than the streams allow", Program::encoder, {}, {"--short-names", "big.bin"},
                 encoderBanner + "Section file too large (2665755454 bytes, at most 2147483647): use -s 27531839 or less\n", 1, {},
                 [](const std::string& work) { ASSERT_TRUE(kqtest::makeSparseFile(work + "/big.bin", 1948051948)); }});
    // The section file's name comes out the same as the source's, so writing it would destroy the
    // input.
    c.push_back({"encoder: a section file that is the source", Program::encoder, {{"REPORT.KQE", s.bytes}}, {"REPORT.KQE"},
                 encoderBanner + "Unable to write REPORT.KQE: it is the source file\n", 1});
    // Five lines of data do not fit in 300 bytes once encoded, so the first section file already
    // hits the limit. "File too large" is the system's text for that error, not the encoder's own
    // message about a huge source.
    c.push_back({"encoder: an I/O error removes the incomplete section file", Program::encoder, source, {"-s", "5", "REPORT.DOC"},
                 encoderBanner + "An I/O error occured: REPORT.KQ1: File too large\nRemoved the incomplete section file REPORT.KQ1\n", 1,
                 {}, {}, 300});

    // kqdecode.
    const std::vector<std::pair<std::string, std::string>> three = {{"mail.txt", r1 + r2 + r3}};
    c.push_back({"decoder: every file OK", Program::decoder, three, {"mail.txt"}, decoderBanner + report + ok, 0});
    // Section lines follow the order of the input, here 2, 3, 1, and the file still has to end as
    // OK.
    c.push_back({"decoder: out of order, proved by the read-back", Program::decoder, {{"mail.txt", r2 + r3 + r1}}, {"mail.txt"},
                 decoderBanner + sectionShown(2) + done + sectionShown(3) + done + sectionShown(1) + done + ok, 0});
    // The damaged copy comes first and is reported, then the good copy of the same section
    // replaces it. A failure mended this way leaves the exit status at 0.
    c.push_back({"decoder: a failed section mended by a good copy", Program::decoder, {{"mail.txt", r1 + kqdec::withDataDamaged(r2) + r2 + r3}},
                 {"mail.txt"},
                 decoderBanner + sectionShown(1) + done + sectionShown(2) + "CRC check failed\n\n" + sectionShown(2) + done +
                     sectionShown(3) + done + ok,
                 0});
    // The last section is present, so the file's CRC can be checked and fails; the next row lacks
    // that section and gets a different message.
    c.push_back({"decoder: a missing section", Program::decoder, {{"mail.txt", r1 + r3}}, {"mail.txt"},
                 decoderBanner + sectionShown(1) + done + sectionShown(3) + done +
                     "File: REPORT.DOC     - CRC error\n- missing sections   : #2\n- corrupted sections : None\n",
                 1});
    // Section 1 alone is enough to know that there are three, so the gap is listed as the range
    // #2-3.
    c.push_back({"decoder: the last section missing", Program::decoder, {{"mail.txt", r1}}, {"mail.txt"},
                 decoderBanner + sectionShown(1) + done +
                     "File: REPORT.DOC     - Last section not found, unable to check file's CRC\n"
                     "- missing sections   : #2-3\n- corrupted sections : None\n",
                 1});
    // A file of one section gets no lists of missing and corrupted sections.
    c.push_back({"decoder: a one-section file that fails", Program::decoder, {{"note.txt", kqdec::withDataDamaged(s.note)}}, {"note.txt"},
                 decoderBanner + noteShown + "CRC check failed\n\nFile: NOTE.TXT       - CRC error\n", 1});
    c.push_back({"decoder: no data", Program::decoder, {{"mail.txt", "no section here\n"}}, {"mail.txt"},
                 decoderBanner + "No KQencoded data found\n", 1});
    // When nothing matches at all, one general message replaces the message for each argument.
    c.push_back({"decoder: nothing matches", Program::decoder, {}, {"nosuch.txt", "*.none"}, decoderBanner + "No matching files found\n", 1});
    // The arguments without a match are named before any decoding, and they make the status 1
    // although the file itself is OK.
    c.push_back({"decoder: one argument of several matches nothing", Program::decoder, three, {"mail.txt", "mial.txt", "*.none"},
                 decoderBanner + "No matching files found: mial.txt\nNo matching files found: *.none\n" + report + ok, 1});
    // The file exists, and the environment variable makes the decoder treat it as unreadable. Its
    // message comes after the sections of mail.txt, as the inputs are read in turn.
    c.push_back({"decoder: an unreadable input among good ones", Program::decoder, three, {"mail.txt", "secret.txt"},
                 decoderBanner + report + "Unable to read <DIR>/secret.txt: Permission denied\n" + ok, 1,
                 {{"KQ_TEST_UNREADABLE", "secret.txt"}}, [](const std::string& work) { kqtest::writeFile(work + "/secret.txt", "x"); }});
    // The directory is given second but reported first: it is turned down before any input is
    // read, unlike the unreadable file above.
    c.push_back({"decoder: a directory among the inputs", Program::decoder, three, {"mail.txt", "."},
                 decoderBanner + "Unable to read <DIR>: not a regular file\n" + report + ok, 1});
    {
        kqdec::Section refused = kqdec::parseSection(s.note);
        refused.name = "../X.TXT";
        // Needed after the name is changed, so that the section is refused for its name and not
        // for a failed check. The good sections after it must still be decoded.
        refused.recheck();
        c.push_back({"decoder: a section refused", Program::decoder, {{"mail.txt", refused.text() + r1 + r2 + r3}}, {"mail.txt"},
                     decoderBanner + shown(Shown{"../X.TXT", 1, 1, 13}) + "Permission denied, section skipped\n\n" + report + ok, 1});
    }
    // With the section lines silenced, the error itself has to say where it belongs, hence the
    // name and [2/3] in front.
    c.push_back({"decoder: -q keeps the report and the errors", Program::decoder, {{"mail.txt", r1 + kqdec::withDataDamaged(r2) + r3}},
                 {"-q", "mail.txt", "nosuch"},
                 "No matching files found: nosuch\nREPORT.DOC [2/3]: CRC check failed\n"
                 "File: REPORT.DOC     - CRC error\n- missing sections   : None\n- corrupted sections : #2\n",
                 1});
    c.push_back({"decoder: -q of a good run is the report alone", Program::decoder, three, {"-q", "mail.txt"}, ok, 0});
    // Each name exists as a file, so its special characters must not be taken as a pattern or an
    // escape.
    c.push_back({"decoder: names holding [, * and \\ are read as they stand", Program::decoder,
                 {{"a[1].txt", r1}, {"b*.txt", r2}, {"c\\3.txt", r3}}, {"a[1].txt", "b*.txt", "c\\3.txt"}, decoderBanner + report + ok, 0});
    c.push_back({"decoder: -- before an input that begins with -", Program::decoder, {{"-mail.txt", r1 + r2 + r3}}, {"--", "-mail.txt"},
                 decoderBanner + report + ok, 0});
    c.push_back({"decoder: an option-like argument that names a file", Program::decoder, {{"-mail.txt", r1 + r2 + r3}}, {"-mail.txt"},
                 decoderBanner + "Unknown option: -mail.txt\n" + decoderUsage, 2});
    c.push_back({"decoder usage: no arguments", Program::decoder, {}, {}, decoderBanner + "No encoded files given\n" + decoderUsage, 2});
    c.push_back({"decoder usage: an unknown option", Program::decoder, three, {"-x", "mail.txt"},
                 decoderBanner + "Unknown option: -x\n" + decoderUsage, 2});
    c.push_back({"decoder usage: -d at the end", Program::decoder, three, {"mail.txt", "-d"},
                 decoderBanner + "-d needs a value: -d DIR\n" + decoderUsage, 2});
    // Only the banner goes; the reason and the usage line stay.
    c.push_back({"decoder usage: -q keeps the reason", Program::decoder, three, {"-q", "-x", "mail.txt"},
                 "Unknown option: -x\n" + decoderUsage, 2});
    // Covers the value as a separate argument and joined to the option, and shows that the option
    // may be repeated.
    c.push_back({"decoder: -j 3 and -j8 read as one thread does", Program::decoder, three, {"-q", "-j", "3", "-j8", "mail.txt"}, ok, 0});
    // 0 and 257 lie just outside the range, and "2x" starts like a valid number but must be
    // refused whole. The encoder's limit is 64, not 256.
    for (const char* threads : {"0", "257", "x", "2x"}) {
        c.push_back({std::string("decoder usage: -j ") + threads, Program::decoder, three, {"-j", threads, "mail.txt"},
                     decoderBanner + "-j takes a number of threads from 1 to 256, not \"" + threads + "\"\n" + decoderUsage, 2});
    }
    c.push_back({"decoder usage: -j without its value", Program::decoder, three, {"mail.txt", "-j"},
                 decoderBanner + "-j needs a value: -j N\n" + decoderUsage, 2});
    c.push_back({"decoder: --version", Program::decoder, {}, {"--version"}, "KQdecode  Version 2.0.0  (C) 2026 The KQencode Project\n", 0});
    c.push_back({"decoder: --help", Program::decoder, {}, {"--help"}, "", 0});
    return c;
}

// GoogleTest finds this through the namespace of Case. Without it, a failing test would print the
// struct as raw bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << '"' << c.title << '"'; }

// One test a case: --gtest_filter='*ExitStatus*DecoderAMissingSection*' runs that case alone.
class ExitStatus : public ::testing::TestWithParam<Case> {};

TEST_P(ExitStatus, InAPipe) {
    const std::string definitions = kqtest::readFile(kqtest::shippedConfigPath()) + "\n";
    {
        const Case& c = GetParam();
        kqtest::ScratchDir scratch;
        char resolved[PATH_MAX];
        // The programs print resolved paths, so a scratch directory reached through a symbolic
        // link would not match the expected text. If resolving fails, the path is used as it is.
        const std::string root = ::realpath(scratch.path().c_str(), resolved) != nullptr ? std::string(resolved) : scratch.path();
        const std::string work = root + "/work";
        ASSERT_EQ(::mkdir((root + "/bin").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(work.c_str(), 0755), 0);
        // The shipped modes, then a mode whose letters cannot hold its bytes on line 3.
        const std::string encoder = kqtest::installEncoder(root + "/bin", "; test modes\n\nlossy\n3 3 64 AZaz09++--\n" + definitions);
        for (const auto& [name, bytes] : c.files) kqtest::writeFile(work + "/" + name, bytes);
        if (c.prepare) c.prepare(work);

        kqtest::RunOptions options;
        options.workDir = work;
        options.env = c.env;
        // Set after the row's own variables are copied, so these two values win over the same
        // names in a row.
        options.env["KQ_TEST_TERMINAL"] = "0";
        options.env["KQ_TICK_STEP"] = "10";  // a percentage would be due at every turn
        options.fileSizeLimit = c.fileSizeLimit;
        const kqtest::RunResult run =
            kqtest::runProgram(c.program == Program::encoder ? encoder : kqtest::decoderPath(), c.args, options);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // The help text is long, so only its start and one heading are checked; the exit code has
        // been compared already.
        if (c.args == std::vector<std::string>{"--help"}) {
            const std::string usage = c.program == Program::encoder ? encoderUsage : decoderUsage;
            EXPECT_EQ(run.out.rfind(usage, 0), 0u) << run.out;
            EXPECT_NE(run.out.find("Exit status"), std::string::npos) << run.out;
            return;
        }
        std::string expected = kqdec::withDir(c.out, work);
        // 5 is the length of "<BIN>". Each turn removes one placeholder, and the loop ends when
        // none is left.
        for (std::size_t at; (at = expected.find("<BIN>")) != std::string::npos;) expected.replace(at, 5, root + "/bin");
        EXPECT_EQ(run.out, expected) << "got:\n" << kqdec::visible(run.out) << "\nexpected:\n" << kqdec::visible(expected);
        EXPECT_EQ(run.out.find_first_of("\r\b"), std::string::npos) << "no carriage return or backspace in a pipe";
    }
}

// GoogleTest requires parameter names to be unique and free of spaces and punctuation, so two
// titles must not turn into the same name.
INSTANTIATE_TEST_SUITE_P(Case, ExitStatus, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return kqdec::testNameOf(param.param.title); });

// The usage line holds every option in its short form, and --help gives each option a line of
// its own that begins with the same form.
TEST(Usage, EveryOptionInTheUsageLineAndOnALineOfHelp) {
    struct Expected {
        std::string program;
        std::vector<std::string> options;  // as the usage line shows them
        std::vector<std::string> helpOnly;
    };
    const std::vector<Expected> programs = {
        {kqtest::encoderPath(), {"-s LINES", "-b SIZE", "-c MODE", "-n NAME", "-l", "--short-names", "-o -", "-d DIR", "-j N", "-r R"}, {"--help", "--version", "--"}},
        {kqtest::decoderPath(), {"-d DIR", "--add", "-k", "-j N", "-q", "--raw", "--no-repair"}, {"--help", "--version", "--"}},
    };
    for (const Expected& p : programs) {
        SCOPED_TRACE(p.program);
        kqtest::ScratchDir scratch;
        kqtest::RunOptions options;
        options.workDir = scratch.path();
        const kqtest::RunResult help = kqtest::runProgram(p.program, {"--help"}, options);
        EXPECT_EQ(help.exitCode, 0);
        // The usage may run over several lines; the first blank line ends it.
        const std::size_t usageEnd = help.out.find("\n\n");
        ASSERT_NE(usageEnd, std::string::npos);
        const std::string usage = help.out.substr(0, usageEnd);
        for (const std::string& option : p.options) {
            // The brackets are part of the search, so an option mentioned without them does not
            // count.
            EXPECT_NE(usage.find("[" + option + "]"), std::string::npos) << option << " in " << usage;
        }
        std::vector<std::string> all = p.options;
        all.insert(all.end(), p.helpOnly.begin(), p.helpOnly.end());
        for (const std::string& option : all) {
            // The line start and the two spaces on either side keep a short option from matching
            // inside a longer one: "--" is not found in "--help".
            EXPECT_NE(help.out.find("\n  " + option + "  "), std::string::npos) << option << " on a line of --help";
        }
        for (std::size_t start = 0, end = 0; start < usage.size(); start = end + 1) {
            // The last line has no line end, so find() gives npos and min() cuts it to the length;
            // start then passes the end and the loop stops.
            end = std::min(usage.find('\n', start), usage.size());
            EXPECT_LE(end - start, 79u) << usage;
        }
    }
}

// --help names the definitions file a run would read.
TEST(Usage, EncoderHelpNamesTheDefinitionsFile) {
    kqtest::ScratchDir scratch;
    const std::string bin = scratch / "bin";
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    // This first run has only the definitions beside the program, and the help must name that
    // file.
    const std::string encoder = kqtest::installEncoder(bin, "default\n3 4 64 AZaz09++--\n");
    kqtest::RunOptions options;
    options.workDir = scratch.path();
    const kqtest::RunResult beside = kqtest::runProgram(encoder, {"--help"}, options);
    char resolved[PATH_MAX];
    const std::string shownBin = std::string(::realpath(bin.c_str(), resolved));
    EXPECT_NE(beside.out.find("\nThe file read: " + shownBin + "/KQENCODE.CFG\n"), std::string::npos) << beside.out;

    ASSERT_EQ(::mkdir((scratch / "config").c_str(), 0755), 0);
    // mkdir() creates one level at a time, so the parent comes first.
    ASSERT_EQ(::mkdir((scratch / "config/kqencode").c_str(), 0755), 0);
    kqtest::writeFile(scratch / "config/kqencode/KQENCODE.CFG", "mine\n1 2 16 09AF\n");
    // With both files in place, the one under this directory must win. Its path is expected as
    // given here, while the path beside the program is expected resolved.
    options.env["XDG_CONFIG_HOME"] = scratch / "config";
    const kqtest::RunResult own = kqtest::runProgram(encoder, {"--help"}, options);
    EXPECT_NE(own.out.find("\nThe file read: " + scratch / "config/kqencode/KQENCODE.CFG\n"), std::string::npos) << own.out;
}

}  // namespace
