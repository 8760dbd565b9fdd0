// SPDX-License-Identifier: MIT
// The encoder on several threads and with its writer thread: the section files, standard
// output, the console and the exit status are those of one thread, also when a write fails.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "encoder_e2e.h"
#include "section_model.h"

namespace {

using enctest::EncoderSetup;

// Two modes are enough: the threads do not look at them.
const std::string kModes = "default\n3 4 64 AZaz09++--\nbase85\n4 5 85 !u\n";
const model::Mode kDefault{3, 4, "AZaz09++--"};
const model::Mode kBase85{4, 5, "!u"};

// Every entry of the work directory but the fixtures, with its bytes.
std::map<std::string, std::string> filesOf(const EncoderSetup& setup, const std::vector<std::string>& fixtures) {
    std::map<std::string, std::string> files;
    for (const std::string& name : kqtest::listDir(setup.work())) {
        if (std::find(fixtures.begin(), fixtures.end(), name) == fixtures.end()) files[name] = kqtest::readFile(setup.inWork(name));
    }
    return files;
}

// The console without its percentages: on several threads they count what every thread
// has done so far, which depends on how the threads ran.
std::string withoutPercentages(const std::string& console) {
    std::string rest;
    for (std::size_t i = 0; i < console.size(); ++i) {
        const std::size_t percent = console.find('%', i);
        if (console[i] == '\r' && percent != std::string::npos && percent - i >= 2 && percent - i <= 3 &&
            console.find_first_not_of(" 0123456789", i + 1) == percent) {
            i = percent;
            continue;
        }
        rest += console[i];
    }
    return rest;
}

struct Outcome {
    std::map<std::string, std::string> files;
    std::string console;  // after the banner, without percentages
    std::string out;      // standard output with -o -
    int exitCode = -1;
};

Outcome encode(const std::string& data, const std::vector<std::string>& args, const std::map<std::string, std::string>& before = {},
           const std::map<std::string, std::string>& env = {}, bool toStandardOutput = false) {
    EncoderSetup setup(kModes, enctest::Names::shortOnly);
    kqtest::writeFile(setup.inWork("source.bin"), data);
    for (const auto& [name, bytes] : before) kqtest::writeFile(setup.inWork(name), bytes);
    kqtest::RunOptions options;
    options.env = env;
    options.captureStderr = toStandardOutput;
    std::vector<std::string> all = args;
    if (toStandardOutput) all.insert(all.end(), {"-o", "-"});
    all.push_back("source.bin");
    const kqtest::RunResult result = setup.run(all, options);
    Outcome run;
    run.files = filesOf(setup, {"source.bin"});
    run.console = withoutPercentages(enctest::afterBanner(toStandardOutput ? result.err : result.out));
    if (toStandardOutput) run.out = result.out;
    run.exitCode = result.exitCode;
    return run;
}

// Random sources and cuts: sections that end inside a block of lines, on its end, sections
// of one line, a last section of one byte, runs of 2 to 999 sections.
TEST(EncoderThreads, EveryJWritesTheSameSectionFiles) {
    struct Case {
        std::size_t bytes;
        int lines;
        std::string mode;
    };
    const Case cases[] = {
        {200000, 1149, "default"}, {200000, 333, "default"}, {57 * 40 + 1, 1, "default"}, {600000, 5000, "default"},
        {57 * 999, 1, "default"},  {100000, 77, "base85"},   {1, 1, "default"},         {300000, 2000, "base85"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, -s " << c.lines << ", " << c.mode);
        const std::string data = kqtest::randomBytes(c.bytes, static_cast<unsigned>(c.bytes + static_cast<std::size_t>(c.lines)));
        const std::vector<std::string> cut = {"-c", c.mode, "-s", std::to_string(c.lines)};
        auto with = [&](const std::string& jobs) {
            std::vector<std::string> args = {"-j", jobs};
            args.insert(args.end(), cut.begin(), cut.end());
            return args;
        };
        const Outcome one = encode(data, with("1"));
        ASSERT_EQ(one.exitCode, 0);
        ASSERT_EQ(one.console, "\rDone!\n");
        // One thread's files are the model's (every byte of every header and data line).
        const auto model = model::encodeRun("SOURCE.BIN", "SOURCE", data, c.mode == "base85" ? kBase85 : kDefault, c.lines);
        ASSERT_EQ(one.files.size(), model.size());
        std::string inOrder;
        for (const auto& file : model) {
            EXPECT_EQ(one.files.at(file.fileName), file.text) << file.fileName;
            inOrder += file.text;
        }
        for (const std::string jobs : {"3", "8"}) {
            SCOPED_TRACE("-j " + jobs);
            const Outcome many = encode(data, with(jobs));
            EXPECT_EQ(many.exitCode, 0);
            EXPECT_EQ(many.console, "\rDone!\n");
            EXPECT_TRUE(many.files == one.files) << "the section files differ from those of -j 1";
            const Outcome out = encode(data, with(jobs), {}, {}, true);
            EXPECT_EQ(out.exitCode, 0);
            EXPECT_TRUE(out.out == inOrder) << "standard output holds other bytes than the section files in order";
            EXPECT_TRUE(out.files.empty());
        }
    }
}

// Section 4 of 9 fails: sections 1 to 3 are kept, and the files at the names of sections 4
// to 9 are those that stood there before the run, whatever the threads had written already.
TEST(EncoderThreads, AFailureInAMiddleSectionLeavesTheSameFilesAndMessageAtEveryJ) {
    const std::string data = kqtest::randomBytes(57 * 85, 17);
    const std::map<std::string, std::string> before = {
        {"SOURCE.KQ4", "an older section 4\r\n"}, {"SOURCE.KQ6", "an older section 6\r\n"}, {"SOURCE.KQ9", "an older 9\r\n"}};
    const Outcome whole = encode(data, {"-j", "1", "-s", "10"});
    ASSERT_EQ(whole.files.size(), 9u);
    std::map<std::string, std::string> expected = before;
    for (const std::string name : {"SOURCE.KQ1", "SOURCE.KQ2", "SOURCE.KQ3"}) expected[name] = whole.files.at(name);
    struct Hook {
        std::string where;
        std::string title;
    };
    // At its first byte, and at its last (the piece with the END text).
    const Hook hooks[] = {{"SOURCE.KQ4@0", "at the start"},
                          {"SOURCE.KQ4@" + std::to_string(whole.files.at("SOURCE.KQ4").size() - 1), "at the last byte"}};
    for (const Hook& hook : hooks) {
        for (const std::string jobs : {"1", "3", "8"}) {
            SCOPED_TRACE(hook.title + ", -j " + jobs);
            const Outcome run = encode(data, {"-j", jobs, "-s", "10"}, before, {{"KQ_TEST_WRITE_FAILURE", hook.where}});
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.console, "\rAn I/O error occured: SOURCE.KQ4: No space left on device\n"
                                   "SOURCE.KQ4 not written; the file there before is kept\n");
            EXPECT_TRUE(run.files == expected) << "files other than sections 1 to 3 and those from before (or a temporary file)";
        }
    }
}

// The writer thread writes the pieces one thread would write, in the same order, and its
// failure is collected before the result: a write that fails at a section's last piece gives
// the console, the files and the exit status of a run without the thread.
TEST(EncoderThreads, AFailureAtTheLastBufferIsTheSameWithAndWithoutTheWriterThread) {
    // About 2 700 000 characters: pieces of 256 KiB (the writer thread takes sections of four
    // pieces and more), the last one holding the END text.
    const std::string data = kqtest::randomBytes(2000000, 23);
    const Outcome whole = encode(data, {});
    ASSERT_EQ(whole.files.size(), 1u);
    const std::string last = "SOURCE.KQE@" + std::to_string(whole.files.at("SOURCE.KQE").size() - 1);
    for (const std::string& hook : {last, std::string("SOURCE.KQE@1300000")}) {
        SCOPED_TRACE(hook);
        const Outcome behind = encode(data, {}, {}, {{"KQ_TEST_WRITE_FAILURE", hook}});
        const Outcome alone = encode(data, {}, {}, {{"KQ_TEST_WRITE_FAILURE", hook}, {"KQ_WRITE_BEHIND", "0"}});
        EXPECT_EQ(behind.console, "\rAn I/O error occured: SOURCE.KQE: No space left on device\n"
                                  "Removed the incomplete section file SOURCE.KQE\n");
        EXPECT_EQ(behind.console, alone.console);
        EXPECT_EQ(behind.exitCode, 1);
        EXPECT_EQ(alone.exitCode, 1);
        EXPECT_TRUE(behind.files.empty() && alone.files.empty());
    }
}

// -j 1 is one thread in all: no writer thread writes the sections. The run is held where its
// threads are alive (writing the one section, spooled whole, to standard output, a pipe not
// read yet) and its threads are counted in /proc; at -j 2 (the default on two processors and
// more) one thread encodes the one section and the writer thread writes its spool.
TEST(EncoderThreads, OneThreadMeansNoWriterThread) {
    EncoderSetup setup(kModes, enctest::Names::shortOnly);
    kqtest::writeFile(setup.inWork("source.bin"), kqtest::randomBytes(2000000, 29));
    for (const bool oneThread : {false, true}) {
        SCOPED_TRACE(oneThread ? "-j 1" : "-j 2");
        std::vector<std::string> arguments = {setup.exe(), "--short-names", "-j", oneThread ? "1" : "2", "-o", "-", "source.bin"};
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string work = setup.work();
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const int quiet = ::open("/dev/null", O_WRONLY);
            if (::dup2(out[1], STDOUT_FILENO) < 0 || ::dup2(quiet, STDERR_FILENO) < 0 || ::chdir(work.c_str()) != 0) ::_exit(127);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        pollfd first{out[0], POLLIN, 0};
        const bool written = ::poll(&first, 1, 30000) == 1;
        std::ptrdiff_t threads = -1;
        if (written) {
            const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task");
            threads = std::distance(begin(tasks), end(tasks));
        }
        std::string text;
        char piece[65536];
        for (ssize_t n; (n = ::read(out[0], piece, sizeof piece)) > 0;) text.append(piece, static_cast<std::size_t>(n));
        ::close(out[0]);
        int status = -1;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(written) << "nothing came on standard output";
        if (oneThread) {
            EXPECT_EQ(threads, 1);
        } else {
            EXPECT_GT(threads, 1);  // the writer thread (and a sanitizer's own, under one)
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_GT(text.size(), 2000000u);
    }
}

}  // namespace
