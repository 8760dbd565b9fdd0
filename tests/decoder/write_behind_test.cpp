// SPDX-License-Identifier: MIT
// The decoder's writes of the rebuilt file: with its writer thread, a write that fails gives
// the console, the file and the exit status of a run without the thread; -j 1 makes none; and
// the room set aside for a file is never more than the input can carry.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "section_kit.h"
#include "test_support.h"

namespace {

struct Outcome {
    std::string console;
    std::string rebuilt;  // the rebuilt file's bytes, or "(none)"
    int exitCode = -1;
};

Outcome decode(const std::string& input, const std::map<std::string, std::string>& env) {
    kqtest::ScratchDir dir;
    kqtest::writeFile(dir / "input.txt", input);
    kqtest::RunOptions options;
    options.workDir = dir.path();
    options.env = env;
    const kqtest::RunResult result = kqtest::runProgram(kqtest::decoderPath(), {"input.txt"}, options);
    Outcome outcome{result.out, "(none)", result.exitCode};
    if (kqtest::fileExists(dir / "SOURCE.BIN")) outcome.rebuilt = kqtest::readFile(dir / "SOURCE.BIN");
    return outcome;
}

TEST(DecoderWriteBehind, AFailureIsTheSameWithAndWithoutTheThread) {
    // 600 000 bytes: pieces of 64 KiB, the last one written when the file is closed; eleven
    // sections of 57 000 bytes, whose pieces are all the thread's, and most of them shared by
    // the end of one section and the start of the next (in a pipe) or cut at a section's end
    // (on a terminal).
    const std::string bytes = kqtest::randomBytes(600000, 31);
    struct Case {
        std::string title;
        std::string input;
        std::string hook;  // where the disk is full
    };
    std::string many;
    for (const std::string& section : kqdec::encodeSections("SOURCE.BIN", bytes, {"-s", "1000"})) many += section;
    const std::string one = kqdec::encodeSections("SOURCE.BIN", bytes, {})[0];
    const Case cases[] = {
        {"one section, at its last piece", one, "SOURCE.BIN@599999"},
        {"eleven sections, at the last piece of the last", many, "SOURCE.BIN@599999"},
        // The sixth section fails, and every section after it writes beyond the full disk.
        {"eleven sections, inside the sixth", many, "SOURCE.BIN@300000"},
        // The piece at 262 144 holds the fifth section's last bytes, then the sixth's first.
        {"eleven sections, at the fifth's last bytes", many, "SOURCE.BIN@280000"},
    };
    // On a terminal each section's result is told before the next is decoded; in a pipe a
    // result may wait for its bytes while the next section is decoded.
    for (const Case& c : cases) for (const std::string terminal : {"1", "0"}) {
        SCOPED_TRACE(c.title + (terminal == "1" ? ", on a terminal" : ", in a pipe"));
        const Outcome whole = decode(c.input, {{"KQ_TEST_TERMINAL", terminal}});
        ASSERT_EQ(whole.exitCode, 0) << whole.console;
        ASSERT_TRUE(whole.rebuilt == bytes);
        const std::map<std::string, std::string> fail = {{"KQ_TEST_WRITE_FAILURE", c.hook}, {"KQ_TEST_TERMINAL", terminal}};
        const std::map<std::string, std::string> failAlone = {
            {"KQ_TEST_WRITE_FAILURE", c.hook}, {"KQ_TEST_TERMINAL", terminal}, {"KQ_WRITE_BEHIND", "0"}};
        const Outcome behind = decode(c.input, fail);
        const Outcome alone = decode(c.input, failAlone);
        EXPECT_NE(behind.console.find("An I/O error occured: SOURCE.BIN: No space left on device"), std::string::npos)
            << behind.console;
        EXPECT_EQ(behind.console, alone.console);
        EXPECT_EQ(behind.exitCode, 1);
        EXPECT_EQ(alone.exitCode, 1);
        EXPECT_TRUE(behind.rebuilt == alone.rebuilt) << "the bytes before the failed piece differ";
        EXPECT_TRUE(behind.rebuilt != bytes);
    }
}

// The process number of the run whose flock request on inode waits (in /proc/locks), or -1.
long waitingForLock(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string device = ":" + std::to_string(inode) + " ";
    for (std::string line; std::getline(locks, line);) {
        if (line.find("-> FLOCK") == std::string::npos || line.find(device) == std::string::npos) continue;
        std::istringstream fields(line.substr(line.find("-> FLOCK") + 8));
        std::string advisory;
        std::string mode;
        long pid = -1;
        fields >> advisory >> mode >> pid;
        return pid;
    }
    return -1;
}

// -j 1 is one thread in all: no writer thread writes the rebuilt file. The run is held where
// its threads are alive (waiting for the lock on the second file, after a large first one whose
// pieces the writer thread takes by default) and its threads are counted in /proc.
TEST(DecoderWriteBehind, OneThreadMeansNoWriterThread) {
    const std::string large = kqtest::randomBytes(2 << 20, 61);
    const std::string input = kqdec::encodeSections("LARGE.BIN", large, {})[0] + kqdec::encodeSections("SMALL.TXT", "small\n", {})[0];
    for (const bool oneThread : {false, true}) {
        SCOPED_TRACE(oneThread ? "-j 1" : "default");
        kqtest::ScratchDir dir;
        kqtest::writeFile(dir / "input.txt", input);
        const int held = ::open((dir / "SMALL.TXT").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        struct stat st {};
        ASSERT_EQ(::fstat(held, &st), 0);
        kqtest::RunResult run;
        std::thread decoder([&] {
            kqtest::RunOptions options;
            options.workDir = dir.path();
            std::vector<std::string> arguments = {"-q", "--add", "input.txt"};
            if (oneThread) arguments.insert(arguments.begin(), {"-j", "1"});
            run = kqtest::runProgram(kqtest::decoderPath(), arguments, options);
        });
        long pid = -1;
        for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             pid < 0 && std::chrono::steady_clock::now() < deadline;) {
            pid = waitingForLock(st.st_ino);
            if (pid < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::ptrdiff_t threads = -1;
        if (pid > 0) {
            const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task");
            threads = std::distance(begin(tasks), end(tasks));
        }
        ::close(held);
        decoder.join();
        ASSERT_GT(pid, 0) << "the run never waited for the lock";
        if (oneThread) {
            EXPECT_EQ(threads, 1);
        } else {
            EXPECT_GT(threads, 1);  // the writer thread (and a sanitizer's own, under one): what the count sees
        }
        EXPECT_EQ(run.exitCode, 0) << run.out;
        EXPECT_TRUE(kqtest::readFile(dir / "LARGE.BIN") == large);
    }
}

// In a pipe a section's result may wait for its bytes while the next one is decoded, with
// everything said meanwhile held back: the console, the files and the exit status are those
// of a run that tells each result before it goes on (no writer thread), whatever comes
// between two sections of a file.
TEST(DecoderWriteBehind, ResultsThatWaitAreToldInTheOrderOfOneThread) {
    const std::string a = kqtest::randomBytes(90000, 51);
    const std::string b = kqtest::randomBytes(70000, 52);
    const std::vector<std::string> as = kqdec::encodeSections("A.BIN", a, {"-s", "300"});
    const std::vector<std::string> bs = kqdec::encodeSections("B.BIN", b, {"-s", "300"});
    ASSERT_GE(as.size(), 5u);
    ASSERT_GE(bs.size(), 4u);
    auto join = [](const std::vector<std::string>& parts) {
        std::string text;
        for (const std::string& part : parts) text += part;
        return text;
    };
    std::string interleaved;
    for (std::size_t i = 0; i < std::max(as.size(), bs.size()); ++i) {
        if (i < as.size()) interleaved += as[i];
        if (i < bs.size()) interleaved += bs[i];
    }
    kqdec::Section damagedHeader = kqdec::parseSection(as[1]);
    damagedHeader.header[15] = damagedHeader.header[15] == 'A' ? 'B' : 'A';  // the check no longer fits
    kqdec::HandSection refused;
    refused.name = "A*B.BIN";
    refused.bytes = "refused";
    refused.fileCrc = kqdec::crcOf(refused.bytes);
    std::string quoted;
    for (std::size_t at = 0; at < as[2].size();) {
        const std::size_t end = as[2].find('\n', at);
        const std::size_t next = end == std::string::npos ? as[2].size() : end + 1;
        quoted += "> " + as[2].substr(at, next - at);
        at = next;
    }
    const std::string whole = join(as);
    struct Case {
        std::string title;
        std::string input;
    };
    const Case cases[] = {
        {"two files, their sections taking turns", interleaved},
        {"a damaged header, a damaged copy, then good copies",
         as[0] + damagedHeader.text() + kqdec::withDataDamaged(as[2]) + join(std::vector(as.begin() + 1, as.end()))},
        {"a refused name and a quoted section between sections of a file",
         as[0] + as[1] + kqdec::handSection(refused) + "text between\r\n" + quoted + join(std::vector(as.begin() + 3, as.end()))},
        {"an input that ends inside its last section", whole.substr(0, whole.size() - 3000)},
        {"every section twice, the second round backwards", whole + join(std::vector(as.rbegin(), as.rend()))},
    };
    for (const Case& c : cases) for (const char* quiet : {"", "-q"}) {
        SCOPED_TRACE(c.title + (*quiet != '\0' ? ", quiet" : ""));
        Outcome outcomes[2];
        std::map<std::string, std::string> trees[2];
        for (int alone = 0; alone < 2; ++alone) {
            kqtest::ScratchDir dir;
            kqtest::writeFile(dir / "input.txt", c.input);
            kqtest::RunOptions options;
            options.workDir = dir.path();
            options.env = {{"KQ_TEST_TERMINAL", "0"}, {"KQ_WRITE_BEHIND", alone == 1 ? "0" : "1"}};
            std::vector<std::string> arguments = {"input.txt"};
            if (*quiet != '\0') arguments.insert(arguments.begin(), quiet);
            const kqtest::RunResult result = kqtest::runProgram(kqtest::decoderPath(), arguments, options);
            outcomes[alone] = {result.out, "", result.exitCode};
            for (const std::string& name : kqtest::listDir(dir.path())) trees[alone][name] = kqtest::readFile(dir / name);
        }
        EXPECT_EQ(outcomes[0].console, outcomes[1].console);
        EXPECT_EQ(outcomes[0].exitCode, outcomes[1].exitCode);
        EXPECT_TRUE(trees[0] == trees[1]) << "the files differ";
    }
}

// A section that says it is the first of 999, as large as itself: the header's claims prove
// nothing, so the room set aside for the file is bounded by what the rest of the input can
// carry, not the 999 sections' worth (about 300 MB) the header claims.
TEST(DecoderWrites, RoomSetAsideIsBoundedByTheInput) {
    kqdec::HandSection h;
    h.name = "CLAIMS.BIN";
    h.count = 999;
    h.bytes = kqtest::randomBytes(300000, 41);
    kqtest::ScratchDir dir;
    kqtest::writeFile(dir / "input.txt", kqdec::handSection(h));
    kqtest::RunOptions options;
    options.workDir = dir.path();
    const kqtest::RunResult result = kqtest::runProgram(kqtest::decoderPath(), {"input.txt"}, options);
    ASSERT_TRUE(kqtest::fileExists(dir / "CLAIMS.BIN")) << result.out;
    EXPECT_EQ(kqtest::readFile(dir / "CLAIMS.BIN"), h.bytes);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "CLAIMS.BIN").c_str(), &st), 0);
    EXPECT_LT(static_cast<long long>(st.st_blocks) * 512, 4LL << 20) << "blocks set aside beyond what the input carries";
}

}  // namespace
