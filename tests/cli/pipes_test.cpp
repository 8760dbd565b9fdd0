// SPDX-License-Identifier: MIT
// Both programs in pipes and directories, end to end: standard input and output, sections cut
// by size, the output directory with its refusals, existing files and leftovers of earlier
// runs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "section_kit.h"
#include "test_support.h"

namespace {

// Runs the encoder and the decoder as child processes in scratch directories and compares their
// exit codes, console text and the files they leave behind. A test usually takes its data from
// samples(), lays files out in a Work, starts a program through run() and then reads the directory
// back. piped() prepares the options for text on standard input, and message() wraps a section as
// mail. The one object the tests share is the constant sample set, so they can run in any order or
// alone. Where a run must change nothing, the directory tree is recorded before and after it.
const std::string encoderBanner = "\nKQencode  Version 2.0.0  (C) 2026 The KQencode Project\n\n";
// Many tests compare the whole output with a banner plus the expected text, so the empty lines
// around the banner count too. A new program version has to be entered in both strings.
const std::string decoderBanner = "\nKQdecode  Version 2.0.0  (C) 2026 The KQencode Project\n\n";

// REPORT.DOC, 600 bytes in three sections (-s 5).
struct Samples {
    std::string bytes = kqtest::randomBytes(600, 41);
    // Member initializers run in the order of declaration, so bytes must stay above this line: the
    // sections are encoded from it.
    std::vector<std::string> sections = kqdec::encodeSections("REPORT.DOC", bytes, {"-s", "5"});
};
const Samples& samples() {
    // Built at the first call and kept for the rest of the process. As a namespace-scope object it
    // would be encoded before main, outside any test.
    static const Samples s;
    return s;
}

// One message of a Unix mailbox around a section, its CR LF turned into LF.
std::string message(const std::string& section, int n) {
    // The number follows "09:0" directly, so n has to be a single digit for the time to stay well
    // formed. The empty line after Subject ends the mail header, and the last line feed keeps the
    // next message's From line apart when messages are joined.
    return "From alice@example.org Mon Dec  1 09:0" + std::to_string(n) + ":00 2025\nFrom: alice@example.org\nSubject: part " +
           std::to_string(n) + "\n\n" + kqdec::withLineEnds(section, "\n") + "\n";
}

// A scratch directory with its real path (the programs show full paths).
struct Work {
    // Held as a member so that the directory's owner lives as long as the paths built from root.
    kqtest::ScratchDir scratch;
    std::string root;
    Work() {
        char resolved[PATH_MAX];
        // Where /tmp is a link to /private/tmp, a scratch path /tmp/x becomes /private/tmp/x here,
        // which is what a program reports after resolving its own directory. If realpath fails,
        // the path is used as it was made.
        root = ::realpath(scratch.path().c_str(), resolved) != nullptr ? std::string(resolved) : scratch.path();
    }
    // Plain joining with a slash: nothing is resolved or checked, so nested names such as
    // out/REPORT.DOC work, and so do names that do not exist yet.
    [[nodiscard]] std::string operator/(const std::string& name) const { return root + "/" + name; }
};

// The options come by value, so a caller can use the same set for several runs without seeing the
// changes made here.
kqtest::RunResult run(const std::string& program, const Work& work, const std::vector<std::string>& args,
                      kqtest::RunOptions options = {}) {
    options.workDir = work.root;
    // Set after the caller's options and therefore winning over them. With the console not taken
    // for a terminal, no redrawn percentages get into the output that tests compare byte for byte.
    options.env["KQ_TEST_TERMINAL"] = "0";
    return kqtest::runProgram(program, args, options);
}

// For input that arrives through a pipe. A test that needs a regular file on standard input sets
// stdinFile instead, because the decoder treats the two differently.
kqtest::RunOptions piped(std::string text) {
    kqtest::RunOptions options;
    options.stdinPiped = true;
    options.stdinText = std::move(text);
    return options;
}

TEST(StandardInput, AMailboxPipedInRebuildsEveryFile) {
    const Samples& s = samples();
    Work work;
    ASSERT_EQ(::mkdir((work / "out").c_str(), 0755), 0);
    // The parts arrive as 2, 3, 1, so the file comes out right only if each section is placed by
    // its own number and not by its arrival.
    const std::string mbox = message(s.sections[1], 2) + message(s.sections[2], 3) + message(s.sections[0], 1);
    const auto result = run(kqtest::decoderPath(), work, {"-q", "-d", "out", "-"}, piped(mbox));
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // The comparison covers the whole output: with -q neither the banner nor a line for a section
    // may appear. The name is padded, 10 characters and 5 spaces here.
    EXPECT_EQ(result.out, "File: REPORT.DOC     - OK\n");
    EXPECT_EQ(kqtest::readFile(work / "out/REPORT.DOC"), s.bytes);
    EXPECT_EQ(kqtest::listDir(work.root), std::vector<std::string>{"out"});  // the spool is seen nowhere
}

// A mail program's "pipe to command": each message on its own run, each adding to the file.
TEST(StandardInput, OneMessagePerRunRebuildsTheFile) {
    const Samples& s = samples();
    Work work;
    ASSERT_EQ(::mkdir((work / "out").c_str(), 0755), 0);
    // Starts at a value other than 0, so that the check after the loop can pass only through a
    // run's own exit code.
    int last = -1;
    // The middle section comes first, so the first run has to create the file with a gap before
    // its data. The exit codes of the runs that leave the file incomplete are not checked.
    for (const int n : {2, 1, 3}) {
        const auto result = run(kqtest::decoderPath(), work, {"-d", "out", "-"}, piped(message(s.sections[static_cast<std::size_t>(n - 1)], n)));
        EXPECT_NE(result.out.find("Done!"), std::string::npos) << result.out;
        last = result.exitCode;
    }
    EXPECT_EQ(kqtest::readFile(work / "out/REPORT.DOC"), s.bytes);
    EXPECT_EQ(last, 0) << "the last run proves the whole file by reading it back";
}

// Two runs with a regular file on standard input. The first shows that it decodes like a named
// file, the second that it is protected like one when the rebuilt file would have its name.
TEST(StandardInput, ARegularFileIsReadInPlaceAndIsAnInputOfTheRun) {
    const Samples& s = samples();
    Work work;
    const std::string all = s.sections[0] + s.sections[1] + s.sections[2];
    kqtest::writeFile(work / "mail.txt", all);
    kqtest::RunOptions options;
    options.stdinFile = work / "mail.txt";
    auto result = run(kqtest::decoderPath(), work, {"-q", "-"}, options);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(kqtest::readFile(work / "REPORT.DOC"), s.bytes);

    // The file on standard input is the file the sections would rebuild: refused, unchanged.
    kqtest::writeFile(work / "REPORT.DOC", all);
    // REPORT.DOC now holds the section text instead of the rebuilt bytes, so input and output are
    // one and the same file. Writing the first section would destroy the sections still to be
    // read.
    options.stdinFile = work / "REPORT.DOC";
    result = run(kqtest::decoderPath(), work, {"-"}, options);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.out.find("Permission denied, section skipped"), std::string::npos) << result.out;
    EXPECT_EQ(kqtest::readFile(work / "REPORT.DOC"), all);
}

TEST(StandardInput, StandardInputShowsAsSuch) {
    Work work;
    auto result = run(kqtest::decoderPath(), work, {"-"}, piped("nothing here\n"));
    EXPECT_EQ(result.exitCode, 1);
    // Input without a marker gives exit code 1 and this line, with no file name in it.
    EXPECT_EQ(result.out, decoderBanner + "No KQencoded data found\n");

    // A spool that cannot be made: the reason, and nothing else is read.
    kqtest::RunOptions noSpool = piped(samples().sections[0]);
    // The temporary directory does not exist, so the copy of the piped input cannot be created and
    // the system's reason for a missing path is shown.
    noSpool.env["TMPDIR"] = work / "nosuch";
    result = run(kqtest::decoderPath(), work, {"-"}, noSpool);
    EXPECT_EQ(result.exitCode, 1);
    // The pipe carries a good section, so the line about no data found proves that the decoder did
    // not go on to read it some other way.
    EXPECT_EQ(result.out, decoderBanner + "Unable to read (standard input): No such file or directory\nNo KQencoded data found\n");
    // The name is needed here: without -n the encoder would stop at the command line with exit
    // code 2 and not get as far as the spool.
    result = run(kqtest::encoderPath(), work, {"-n", "x", "-"}, noSpool);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, encoderBanner + "Unable to read (standard input): No such file or directory\n");
    EXPECT_EQ(kqtest::listDir(work.root), std::vector<std::string>{});
}

// The name is given in lower case, yet the sections must equal those made for REPORT.DOC. That
// holds only if the name is turned to upper case in the headers as well as in the file names.
TEST(StandardInput, TheEncoderReadsItsSourceFromAPipeUnderTheNameGiven) {
    const Samples& s = samples();
    Work work;
    auto result = run(kqtest::encoderPath(), work, {"-n", "report.doc", "-s", "5", "-"}, piped(s.bytes));
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(result.out, encoderBanner + "Done!\n");
    ASSERT_EQ(kqtest::listDir(work.root), (std::vector<std::string>{"REPORT.KQ1", "REPORT.KQ2", "REPORT.KQ3"}));
    // File numbers start at 1 and the vector at 0, so REPORT.KQ1 is compared with element 0.
    for (unsigned n = 1; n <= 3; ++n) EXPECT_EQ(kqtest::readFile(work / ("REPORT.KQ" + std::to_string(n))), s.sections[n - 1]);

    // -n with a source path carries NAME in place of the path's name.
    Work other;
    // A second directory, so that REPORT.KQ1 found below can only come from this run and not from
    // the piped one above.
    kqtest::writeFile(other / "draft.bin", s.bytes);
    result = run(kqtest::encoderPath(), other, {"-n", "report.doc", "-s", "5", "draft.bin"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(kqtest::readFile(other / "REPORT.KQ1"), s.sections[0]);

    // "-" without a name is refused with a line that says so.
    result = run(kqtest::encoderPath(), other, {"-"}, piped(s.bytes));
    // Command-line mistakes end with 2, while failures met during the work end with 1. Scripts can
    // tell the two apart.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, encoderBanner + "The source - (standard input) needs a name: -n NAME\n"
                                          "Usage: kqencode [-s lines/section] [-c mode] <source file>\n");
}

TEST(StandardOutput, SectionsGoOutWhileMessagesGoToStandardError) {
    const Samples& s = samples();
    Work work;
    kqtest::writeFile(work / "report.doc", s.bytes);
    kqtest::RunOptions options;
    // Standard error is collected apart, so the section bytes can be compared alone and the
    // messages alone.
    options.captureStderr = true;
    const auto encoded = run(kqtest::encoderPath(), work, {"-o", "-", "-s", "5", "report.doc"}, options);
    EXPECT_EQ(encoded.exitCode, 0);
    EXPECT_EQ(encoded.out, s.sections[0] + s.sections[1] + s.sections[2]) << "exactly the bytes of the section files";
    EXPECT_EQ(encoded.err, encoderBanner + "Done!\n");
    // With "-o -" no section file may be made beside the output.
    EXPECT_EQ(kqtest::listDir(work.root), std::vector<std::string>{"report.doc"});

    ASSERT_EQ(::mkdir((work / "out").c_str(), 0755), 0);
    // The captured output goes straight back in as input, which closes the round trip without a
    // section file in between.
    const auto decoded = run(kqtest::decoderPath(), work, {"-q", "-d", "out", "-"}, piped(encoded.out));
    EXPECT_EQ(decoded.exitCode, 0) << decoded.out;
    EXPECT_EQ(kqtest::readFile(work / "out/REPORT.DOC"), s.bytes);
}

TEST(StandardOutput, AClosedPipeIsAnIoError) {
    Work work;
    // 3 << 20 is 3145728 bytes, far more than a pipe usually buffers, so the encoder is still
    // writing when its reader leaves. A small source could be written completely before that and
    // the error would not show.
    kqtest::writeFile(work / "big.bin", kqtest::randomBytes(3 << 20, 5));
    // The encoder's standard output is a pipe whose reader leaves after one byte; its
    // messages and its status come back on the test's pipe.
    kqtest::RunOptions options;
    options.workDir = work.root;
    options.env["KQ_TEST_TERMINAL"] = "0";
    // Descriptor 3 keeps the test's pipe while standard output is led into head. The encoder's
    // messages and the echoed status go there, because the shell itself would report the status of
    // head, the last command of the pipeline.
    const std::string script =
        "exec 3>&1; ('" + kqtest::encoderPath() + "' -o - big.bin; echo \"status $?\" >&3) 2>&3 | head -c 1 > /dev/null";
    const auto direct = kqtest::runProgram("/bin/sh", {"-c", script}, options);
    // This text can appear only if the program outlives SIGPIPE and sees the failed write. Killed
    // by the signal it would print nothing, and the shell would show status 141, which is 128 +
    // 13.
    EXPECT_NE(direct.out.find("An I/O error occured: (standard output): Broken pipe\n"), std::string::npos) << direct.out;
    EXPECT_NE(direct.out.find("status 1"), std::string::npos) << direct.out;
}

TEST(SectionsBySize, EverySectionFileFitsTheSize) {
    Work work;
    const std::string bytes = kqtest::randomBytes(400000, 7);
    kqtest::writeFile(work / "data.bin", bytes);
    // 60k means 60 * 1024 = 61440 bytes, the limit checked for each file below.
    auto result = run(kqtest::encoderPath(), work, {"-b", "60k", "data.bin"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    std::vector<std::string> names = kqtest::listDir(work.root);
    // The source lies in the same directory and has to go from the list, or it would be counted
    // and joined as a section.
    std::erase(names, "data.bin");
    ASSERT_EQ(names.size(), 9u);  // 533 KB of letters in sections of at most 61440 bytes
    std::string all;
    for (const std::string& name : names) {
        const std::string text = kqtest::readFile(work / name);
        EXPECT_LE(text.size(), 61440u) << name;
        // The last section holds whatever remains and may be short. The others must be longer than
        // 61440 - 81 = 61359 bytes, so sections cut needlessly small fail too.
        if (name != names.back()) {
            EXPECT_GT(text.size(), 61440u - 81) << name << ": a line more would have fitted";
        }
        all += text;
    }
    ASSERT_EQ(::mkdir((work / "out").c_str(), 0755), 0);
    result = run(kqtest::decoderPath(), work, {"-q", "-d", "out", "-"}, piped(all));
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(kqtest::readFile(work / "out/DATA.BIN"), bytes);
}

TEST(SectionsBySize, SizesThatCannotBeUsed) {
    Work work;
    kqtest::writeFile(work / "data.bin", kqtest::randomBytes(1000, 7));
    const std::string usage = "Usage: kqencode [-s lines/section] [-c mode] <source file>\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // The first size is a proper number but below the 234 bytes that one data line needs, so its
    // message comes without the usage line. The other cases are mistakes in the command line and
    // are followed by it.
    const Case cases[] = {
        {{"-b", "200", "data.bin"}, "Section size too small (200 bytes): sections of one data line take 234 bytes\n"},
        {{"-b", "60k", "-s", "5", "data.bin"}, "-s and -b cannot be used together\n" + usage},
        {{"-b", "sixty", "data.bin"}, "Invalid section size: sixty\n" + usage},
        {{"-b", "0", "data.bin"}, "Invalid section size: 0\n" + usage},
    };
    for (const Case& c : cases) {
        const auto result = run(kqtest::encoderPath(), work, c.args);
        EXPECT_EQ(result.exitCode, 2) << c.args[1];
        EXPECT_EQ(result.out, encoderBanner + c.out);
    }
    // Checked once after the loop: a section file left by one of the refused runs would still be
    // here.
    EXPECT_EQ(kqtest::listDir(work.root), std::vector<std::string>{"data.bin"});
}

// What stands at a name inside DIR, made by a test.
enum class Obstacle { symlink, fifo, directory };

// The third argument matters for a link alone. ASSERT macros need a function that returns void,
// and a failing one leaves this helper, not the test that called it.
void place(const std::string& path, Obstacle what, const std::string& elsewhere) {
    switch (what) {
        case Obstacle::symlink:
            // The link leads to an existing file, so a program that wrote through it would change
            // that file's text and be noticed.
            ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0);
            break;
        case Obstacle::fifo:
            // Opening a FIFO for writing normally waits until somebody reads it. A program that
            // opened it without looking first would hang here instead of failing.
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
            break;
        case Obstacle::directory:
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
            break;
    }
}

TEST(OutputDirectory, TheEncoderRefusesInsideDirWhatItRefusesHere) {
    const Samples& s = samples();
    const std::pair<Obstacle, const char*> obstacles[] = {
        {Obstacle::symlink, "a link"}, {Obstacle::fifo, "a FIFO"}, {Obstacle::directory, "a directory"}};
    for (const auto& [what, title] : obstacles) {
        SCOPED_TRACE(title);
        Work work;
        kqtest::writeFile(work / "report.doc", s.bytes);
        kqtest::writeFile(work / "victim", "keep me");
        ASSERT_EQ(::mkdir((work / "out").c_str(), 0755), 0);
        // The obstacle stands at the second section's name, so the run fails halfway, after
        // REPORT.KQ1 has been written.
        place(work / "out/REPORT.KQ2", what, work / "victim");
        auto before = kqdec::snapshotTree(work.root);
        const auto result = run(kqtest::encoderPath(), work, {"-d", "out", "-s", "5", "report.doc"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.out.find("An I/O error occured: REPORT.KQ2: "), std::string::npos) << result.out;
        EXPECT_EQ(kqtest::readFile(work / "victim"), "keep me");
        auto after = kqdec::snapshotTree(work.root);
        after.erase("out/REPORT.KQ1");  // written before the obstacle was met, and with it the
        after.erase("out");             // directory's time
        before.erase("out");
        EXPECT_EQ(after, before);
    }
    // The source inside DIR, at the name of a section file.
    Work work;
    ASSERT_EQ(::mkdir((work / "out").c_str(), 0755), 0);
    // A source that fits in one section gives a file ending in .KQE, so encoding REPORT.KQE would
    // write over the source itself. The refusal has to come before the output is opened, since
    // opening could already empty it.
    kqtest::writeFile(work / "out/REPORT.KQE", s.bytes);
    const auto result = run(kqtest::encoderPath(), work, {"-d", "out", "out/REPORT.KQE"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, encoderBanner + "Unable to write REPORT.KQE: it is the source file\n");
    EXPECT_EQ(kqtest::readFile(work / "out/REPORT.KQE"), s.bytes);
}

TEST(OutputDirectory, TheDecoderRefusesInsideDirWhatItRefusesHere) {
    const Samples& s = samples();
    const std::string all = s.sections[0] + s.sections[1] + s.sections[2];
    const std::pair<Obstacle, const char*> obstacles[] = {
        {Obstacle::symlink, "a link"}, {Obstacle::fifo, "a FIFO"}, {Obstacle::directory, "a directory"}};
    for (const auto& [what, title] : obstacles) {
        SCOPED_TRACE(title);
        Work work;
        kqtest::writeFile(work / "mail.txt", all);
        kqtest::writeFile(work / "victim", "keep me");
        ASSERT_EQ(::mkdir((work / "out").c_str(), 0755), 0);
        place(work / "out/REPORT.DOC", what, work / "victim");
        const auto before = kqdec::snapshotTree(work.root);
        const auto result = run(kqtest::decoderPath(), work, {"-d", "out", "mail.txt"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.out.find("Permission denied, section skipped"), std::string::npos) << result.out;
        // Stricter than the encoder's case: the obstacle is at the only file to be written, so the
        // directory's own entry must be unchanged too.
        EXPECT_EQ(kqdec::snapshotTree(work.root), before);
    }
    // A name with a path, and an input of the run at the rebuilt name inside DIR.
    Work work;
    ASSERT_EQ(::mkdir((work / "out").c_str(), 0755), 0);
    kqdec::Section escaping = kqdec::parseSection(s.sections[0]);
    escaping.name = "../X.TXT";
    // The header check is worked out again for the new name, so that the section is refused for
    // its path and not for a damaged header.
    escaping.recheck();
    // This input has the very name that its sections rebuild inside DIR, so decoding it would
    // write over the text being read.
    kqtest::writeFile(work / "out/REPORT.DOC", all);
    kqtest::writeFile(work / "mail.txt", escaping.text());
    const auto before = kqdec::snapshotTree(work.root);
    const auto result = run(kqtest::decoderPath(), work, {"-d", "out", "mail.txt", "out/REPORT.DOC"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(kqdec::snapshotTree(work.root), before);
    // From inside out, ../X.TXT would land here, one level above the chosen directory.
    EXPECT_FALSE(kqtest::fileExists(work / "X.TXT"));
}

TEST(OutputDirectory, ADirThatCannotBeUsedWritesNothing) {
    const Samples& s = samples();
    struct Case {
        const char* title;
        bool encoder;
        const char* dir;
        std::string reason;
    };
    // The cases with a file name the program's own input as DIR, so it certainly exists and only
    // its type can be the reason.
    const Case cases[] = {
        {"encoder, missing", true, "nosuch", "No such file or directory"},
        {"encoder, a file", true, "report.doc", "not a directory"},
        {"decoder, missing", false, "nosuch", "No such file or directory"},
        {"decoder, a file", false, "mail.txt", "not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Work work;
        kqtest::writeFile(work / "report.doc", s.bytes);
        kqtest::writeFile(work / "mail.txt", s.sections[0] + s.sections[1] + s.sections[2]);
        const auto before = kqdec::snapshotTree(work.root);
        const auto result = c.encoder ? run(kqtest::encoderPath(), work, {"-d", c.dir, "report.doc"})
                                      : run(kqtest::decoderPath(), work, {"-d", c.dir, "mail.txt"});
        EXPECT_EQ(result.exitCode, 1);
        // The whole output is compared, so neither a section line nor "Done!" may follow. The
        // directory is shown with its full path, which is why Work resolves its root.
        EXPECT_EQ(result.out, (c.encoder ? encoderBanner : decoderBanner) + "Unable to use the directory " + (work / c.dir) +
                                  ": " + c.reason + "\n");
        EXPECT_EQ(kqdec::snapshotTree(work.root), before);
    }
}

TEST(OutputDirectory, ADirThatIsALinkToADirectoryIsFollowed) {
    const Samples& s = samples();
    Work work;
    kqtest::writeFile(work / "report.doc", s.bytes);
    ASSERT_EQ(::mkdir((work / "real").c_str(), 0755), 0);
    // The link's target is relative and is resolved from the directory that holds the link, so it
    // leads to real inside the scratch directory.
    ASSERT_EQ(::symlink("real", (work / "out").c_str()), 0);
    auto result = run(kqtest::encoderPath(), work, {"-d", "out", "-s", "5", "report.doc"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(kqtest::listDir(work / "real"), (std::vector<std::string>{"REPORT.KQ1", "REPORT.KQ2", "REPORT.KQ3"}));
    // The inputs are named through real and the output through out, two names of one directory.
    // The rebuilt name differs from the inputs' names, so nothing is refused.
    result = run(kqtest::decoderPath(), work, {"-q", "-d", "out", "real/REPORT.KQ1", "real/REPORT.KQ2", "real/REPORT.KQ3"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(kqtest::readFile(work / "real/REPORT.DOC"), s.bytes);
}

TEST(ExistingFiles, AddedToByDefaultKeptWithK) {
    const Samples& s = samples();
    // Longer than the 600 bytes rebuilt, so that any old text left behind the new end would make
    // the comparison fail.
    const std::string old = "an older file of that name, longer than the rebuilt one would be: " + std::string(700, 'x');
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "-k" : "without -k");
        Work work;
        kqtest::writeFile(work / "mail.txt", s.sections[0] + s.sections[1] + s.sections[2]);
        kqtest::writeFile(work / "REPORT.DOC", old);
        std::vector<std::string> args = {"mail.txt"};
        if (keep) args.insert(args.begin(), "-k");
        const auto result = run(kqtest::decoderPath(), work, args);
        if (keep) {
            // A kept file makes the run fail with 1, since its sections were not written, and the
            // old bytes stay as they were.
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(kqtest::readFile(work / "REPORT.DOC"), old);
            EXPECT_NE(result.out.find("File exists, section skipped"), std::string::npos) << result.out;
            EXPECT_NE(result.out.find("File: REPORT.DOC     - exists, not written (without -k it is added to)\n"), std::string::npos)
                << result.out;
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.out;
            EXPECT_EQ(kqtest::readFile(work / "REPORT.DOC"), s.bytes) << "written over, and cut at the file's end";
        }
    }
}

TEST(Leftovers, SectionFilesOfAnEarlierRunAreNamed) {
    const Samples& s = samples();
    // A section of REPORT.DOC from an earlier run of more sections, and unrelated files that
    // only look alike.
    const std::string earlier = kqdec::encodeSections("REPORT.DOC", kqtest::randomBytes(6000, 3), {"-s", "5"})[3];
    const std::string otherFile = kqdec::encodeSections("OTHER.DOC", "other", {})[0];
    // Recovery sections follow the data sections, so the last element is one of them.
    const std::string earlierSpare = kqdec::encodeSections("REPORT.DOC", kqtest::randomBytes(6000, 3), {"-s", "5", "-r", "3"}).back();
    Work work;
    kqtest::writeFile(work / "report.doc", s.bytes);
    kqtest::writeFile(work / "REPORT.KQ4", earlier);
    // The text inside is still that of section 4. The file is reported all the same, so the name
    // in the header counts and the section's number need not match the file's.
    kqtest::writeFile(work / "REPORT.K10", earlier);
    kqtest::writeFile(work / "REPORT.001", otherFile);  // names another file
    kqtest::writeFile(work / "REPORT.002", "no section\n");
    kqtest::writeFile(work / "NOTES.KQ4", earlier);      // another base name
    kqtest::writeFile(work / "REPORT.KQ", earlier);      // not a section file's name
    kqtest::writeFile(work / "REPORT.R03", earlierSpare);  // a recovery section of an earlier run
    kqtest::writeFile(work / "REPORT.R3", earlierSpare);   // not a recovery section file's name
    auto result = run(kqtest::encoderPath(), work, {"-s", "5", "report.doc"});
    // Leftovers are only a notice: the run has succeeded and ends with 0.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, encoderBanner +
                              "Done!\nLeft from an earlier run: REPORT.K10\nLeft from an earlier run: REPORT.KQ4\n"
                              "Left from an earlier run: REPORT.R03\n");
    EXPECT_EQ(kqtest::readFile(work / "REPORT.KQ4"), earlier) << "named, never removed";

    // None when the run wrote every file of that name.
    Work clean;
    kqtest::writeFile(clean / "report.doc", s.bytes);
    // The file name fits a section of this source, but the section inside names OTHER.DOC, so no
    // line may be shown for it.
    kqtest::writeFile(clean / "REPORT.001", otherFile);
    result = run(kqtest::encoderPath(), clean, {"-s", "5", "report.doc"});
    EXPECT_EQ(result.out, encoderBanner + "Done!\n");
}

}  // namespace
