// SPDX-License-Identifier: MIT
// An input that shrinks, is rewritten or is replaced while the decoder scans it. The decoder runs
// in-process on a thread whose console (file descriptor 1) is a full pipe: its first console
// write, the display of the first section's header, blocks there. The test waits until the
// thread is blocked in that write (its /proc syscall entry), changes the input, then drains the
// pipe. So the change always falls between reading the first header and decoding its data.
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "decode_kit.h"
#include "decoder/driver.h"
#include "kq/crc32.h"
#include "section_forge.h"
#include "test_support.h"

namespace {

struct PausedScan {
    std::string console;
    bool paused = false;  // the change came while the decoder waited at its first console write
};

bool blockedInConsoleWrite(pid_t tid) {
    const std::string entry = kqtest::readFile("/proc/self/task/" + std::to_string(tid) + "/syscall");
    return entry.starts_with("1 0x1 ");  // write(1, ...)
}

PausedScan scanWithChange(const std::string& work, const std::string& inputName, const std::function<void()>& change) {
    PausedScan scan;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return scan;
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::size_t filler = 0;
    const char junk[512] = {};
    while (::write(fds[1], junk, sizeof junk) > 0) filler += sizeof junk;
    while (::write(fds[1], junk, 1) == 1) ++filler;
    ::fcntl(fds[1], F_SETFL, 0);
    std::fflush(stdout);
    const int savedOut = ::dup(STDOUT_FILENO);
    ::dup2(fds[1], STDOUT_FILENO);
    const std::filesystem::path oldDir = std::filesystem::current_path();
    std::filesystem::current_path(work);

    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread decoder([&] {
        tid = static_cast<pid_t>(::syscall(SYS_gettid));
        dec::DecoderRun run;
        dec::scanInputFile(run, sys::DirectoryMatch{work + "/" + inputName, inputName});
        dec::printReport(run);
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (tid == 0 || (!blockedInConsoleWrite(tid) && !done && std::chrono::steady_clock::now() < deadline)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    scan.paused = !done && blockedInConsoleWrite(tid);
    change();

    std::string out;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n > 0) {
                out.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
        }
        if (done) break;
    }
    decoder.join();
    ::dup2(savedOut, STDOUT_FILENO);
    ::close(savedOut);
    ::close(fds[0]);
    ::close(fds[1]);
    std::filesystem::current_path(oldDir);
    scan.console = out.substr(std::min(filler, out.size()));
    return scan;
}

// Larger than what the input stream holds in its buffer after the header (4096 bytes), so the
// change lies ahead of what the decoder has read.
const std::string first = kqtest::randomBytes(8000, 21);  // 141 data lines
const std::string second = "The second file, untouched by any change.\r\n";

std::string inputText() {
    return "Mail text before.\r\n" + kqmut::forgeSection({.name = "FIRST.BIN", .bytes = first}) + "between\r\n" +
           kqmut::forgeSection({.name = "SECOND.TXT", .bytes = second});
}

const kqmut::Verdict* verdictOf(const std::vector<kqmut::Verdict>& verdicts, const std::string& name) {
    for (const kqmut::Verdict& v : verdicts) {
        if (v.name == name) return &v;
    }
    return nullptr;
}

TEST(InputChangesWhileScanned, ShrinksInsideTheDataBeingDecoded) {
    kqmut::GuardedDecode decode;
    const std::string input = decode.work() + "/IN.TXT";
    const std::string text = inputText();
    kqtest::writeFile(input, text);
    const std::size_t cut = text.find("TN\r\n") + 4 + 6000;  // inside the data
    const PausedScan scan = scanWithChange(decode.work(), "IN.TXT", [&] { ASSERT_EQ(::truncate(input.c_str(), static_cast<off_t>(cut)), 0); });
    EXPECT_TRUE(scan.paused);
    EXPECT_NE(scan.console.find("An I/O error occured\n"), std::string::npos) << kqmut::visible(scan.console);
    const std::vector<kqmut::Verdict> verdicts = kqmut::parseReport(scan.console);
    ASSERT_EQ(verdicts.size(), 1u) << kqmut::visible(scan.console);
    EXPECT_EQ(verdicts[0].name, "FIRST.BIN");
    EXPECT_FALSE(verdicts[0].ok);
    EXPECT_FALSE(kqtest::fileExists(decode.work() + "/SECOND.TXT"));
    decode.expectNothingOutside();
}

TEST(InputChangesWhileScanned, CutToNothing) {
    kqmut::GuardedDecode decode;
    const std::string input = decode.work() + "/IN.TXT";
    kqtest::writeFile(input, inputText());
    const PausedScan scan = scanWithChange(decode.work(), "IN.TXT", [&] { ASSERT_EQ(::truncate(input.c_str(), 0), 0); });
    EXPECT_TRUE(scan.paused);
    EXPECT_NE(scan.console.find("An I/O error occured\n"), std::string::npos) << kqmut::visible(scan.console);
    const std::vector<kqmut::Verdict> verdicts = kqmut::parseReport(scan.console);
    ASSERT_EQ(verdicts.size(), 1u) << kqmut::visible(scan.console);
    EXPECT_FALSE(verdicts[0].ok);
    decode.expectNothingOutside();
}

TEST(InputChangesWhileScanned, DataRewrittenInPlaceFailsItsCheck) {
    kqmut::GuardedDecode decode;
    const std::string input = decode.work() + "/IN.TXT";
    std::string text = inputText();
    kqtest::writeFile(input, text);
    const std::size_t data = text.find("TN\r\n") + 4;
    text[data + 5000] = text[data + 5000] == 'A' ? 'B' : 'A';
    const PausedScan scan = scanWithChange(decode.work(), "IN.TXT", [&] { kqtest::writeFile(input, text); });
    EXPECT_TRUE(scan.paused);
    EXPECT_NE(scan.console.find("CRC check failed\n"), std::string::npos) << kqmut::visible(scan.console);
    const std::vector<kqmut::Verdict> verdicts = kqmut::parseReport(scan.console);
    ASSERT_NE(verdictOf(verdicts, "FIRST.BIN"), nullptr) << kqmut::visible(scan.console);
    EXPECT_FALSE(verdictOf(verdicts, "FIRST.BIN")->ok);
    ASSERT_NE(verdictOf(verdicts, "SECOND.TXT"), nullptr);
    EXPECT_TRUE(verdictOf(verdicts, "SECOND.TXT")->ok);
    EXPECT_EQ(kqtest::readFile(decode.work() + "/SECOND.TXT"), second);
    decode.expectNothingOutside();
}

// A file renamed over the input: the decoder goes on reading the file it opened.
TEST(InputChangesWhileScanned, ReplacedByRenameKeepsTheOpenedFile) {
    kqmut::GuardedDecode decode;
    const std::string input = decode.work() + "/IN.TXT";
    kqtest::writeFile(input, inputText());
    kqtest::writeFile(decode.work() + "/NEW.TXT", kqmut::forgeSection({.name = "OTHER.TXT", .bytes = second}));
    const PausedScan scan = scanWithChange(decode.work(), "IN.TXT", [&] {
        ASSERT_EQ(::rename((decode.work() + "/NEW.TXT").c_str(), input.c_str()), 0);
    });
    EXPECT_TRUE(scan.paused);
    const std::vector<kqmut::Verdict> verdicts = kqmut::parseReport(scan.console);
    ASSERT_EQ(verdicts.size(), 2u) << kqmut::visible(scan.console);
    EXPECT_TRUE(verdicts[0].ok && verdicts[1].ok) << kqmut::visible(scan.console);
    EXPECT_EQ(kqtest::readFile(decode.work() + "/FIRST.BIN"), first);
    EXPECT_EQ(kqtest::readFile(decode.work() + "/SECOND.TXT"), second);
    EXPECT_FALSE(kqtest::fileExists(decode.work() + "/OTHER.TXT"));
    decode.expectNothingOutside();
}

}  // namespace
