// SPDX-License-Identifier: MIT
// What the rebuilt file holds is never worse than the best copies received, and the report says
// what became of every section: a damaged copy never overwrites intact bytes (of this run or on
// disk), bytes that could not be written are listed with their cause, a file changed by
// someone else is read back and named, two runs take turns on a file, and a claimed size costs
// no more than the bytes that came.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <thread>

#include "decoder/driver.h"
#include "forwarding_store.h"
#include "kq/crc32.h"
#include "kq/decode.h"
#include "scenario.h"

namespace kqdec {
namespace {

using kqtest::readFile;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A file of three sections of 285 bytes and a last one of 30, as the encoder writes them.
struct ThreeSections {
    std::string bytes = kqtest::randomBytes(600, 24);
    std::vector<std::string> sections = encodeSections("REPORT.DOC", bytes, {"-s", "5"});
    [[nodiscard]] std::string withSecond(const std::string& second) const { return sections[0] + second + sections[2]; }
};

// The good and the damaged copy of section 2, in either order, in one run or one a run: the
// good bytes stand and the file is "OK".
TEST(IntactBytes, TheGoodCopyWinsWhicheverComesFirst) {
    const ThreeSections f;
    const std::string good = f.sections[1];
    const std::string damaged = withDataDamaged(good);
    for (const bool goodFirst : {true, false}) {
        for (const bool twoRuns : {false, true}) {
            SCOPED_TRACE(std::string(goodFirst ? "good copy first" : "damaged copy first") + (twoRuns ? ", one a run" : ", one run"));
            kqtest::ScratchDir dir;
            const std::string first = goodFirst ? good : damaged;
            const std::string second = goodFirst ? damaged : good;
            if (twoRuns) {
                kqtest::writeFile(dir / "one.txt", f.withSecond(first));
                kqtest::writeFile(dir / "two.txt", f.withSecond(second));
                const kqtest::RunResult run1 = decode(dir.path(), {"-q", "one.txt"});
                EXPECT_EQ(run1.exitCode, goodFirst ? 0 : 1) << visible(run1.out);
                // A file the first run proved whole is the user's: --add lets the damaged copy try it.
                const kqtest::RunResult run2 =
                    decode(dir.path(), goodFirst ? std::vector<std::string>{"-q", "--add", "two.txt"} : std::vector<std::string>{"-q", "two.txt"});
                EXPECT_EQ(run2.exitCode, 0) << visible(run2.out);
                EXPECT_TRUE(run2.out.ends_with(reportStart("REPORT.DOC") + "OK\n")) << visible(run2.out);
            } else {
                kqtest::writeFile(dir / "in.txt", f.sections[0] + first + second + f.sections[2]);
                const kqtest::RunResult run = decode(dir.path(), {"-q", "in.txt"});
                EXPECT_EQ(run.exitCode, 0) << visible(run.out);
                EXPECT_TRUE(run.out.ends_with(reportStart("REPORT.DOC") + "OK\n")) << visible(run.out);
            }
            EXPECT_TRUE(readFile(dir / "REPORT.DOC") == f.bytes);
        }
    }
}

// A copy of bytes the file holds intact is passed over without decoding, and the search goes on
// at its END text where its header puts it: no section after it is missed, whatever its line
// ends, and a copy whose lines do not add up (one lost) is searched through as before.
TEST(IntactBytes, ACopyPassedOverHidesNoSectionAfterIt) {
    const ThreeSections f;
    Section shortened = parseSection(f.sections[1]);
    std::vector<std::string> lines = shortened.dataLines();
    ASSERT_GE(lines.size(), 3u);
    lines.erase(lines.begin() + 1);
    shortened.setDataLines(lines);
    const std::vector<std::pair<std::string, std::string>> copies = {
        {"the same copy", f.sections[1]},
        {"the same copy, LF line ends", withLineEnds(f.sections[1], "\n")},
        {"the same copy, CR line ends", withLineEnds(f.sections[1], "\r")},
        {"a copy with a line lost", shortened.text()},
    };
    for (const auto& [title, copy] : copies) {
        SCOPED_TRACE(title);
        kqtest::ScratchDir dir;
        // The third section follows the copy's last line directly, where a skip too far would hide it.
        kqtest::writeFile(dir / "in.txt", f.sections[0] + f.sections[1] + copy + f.sections[2]);
        const kqtest::RunResult run = decode(dir.path(), {"-q", "in.txt"}, {{"KQ_TEST_TERMINAL", "0"}});
        EXPECT_EQ(run.exitCode, 0) << visible(run.out);
        EXPECT_EQ(run.out, reportOk("REPORT.DOC"));
        EXPECT_TRUE(readFile(dir / "REPORT.DOC") == f.bytes);
    }
}

// Sets the immutable attribute of a directory (which even root cannot write into); false
// where the file system or the process cannot.
bool makeImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// Bytes that could not be written are no fault of the copies: they are listed on a line of
// their own with the cause, never as corrupted, and a file none of whose bytes could be
// written says why.
TEST(IntactBytes, SectionsNotWrittenAreListedWithTheirCause) {
    const std::string bytes = kqtest::randomBytes(2800, 7);
    const std::vector<std::string> ten = encodeSections("TEN.BIN", bytes, {"-s", "5"});
    ASSERT_EQ(ten.size(), 10u);
    std::string all;
    for (const std::string& s : ten) all += s;
    const std::string one = encodeSections("ONE.TXT", "a file of one section\n", {})[0];
    struct Case {
        std::string title;
        std::string input;
        std::map<std::string, std::string> env;
        std::string report;
    };
    const std::string noSpace = "No space left on device";
    const std::vector<Case> cases = {
        // Sections of 285 bytes: the fourth is the first that reaches beyond byte 1000.
        {"a disk full from byte 1000, on a terminal", all, {{"KQ_TEST_WRITE_FAILURE", "TEN.BIN@1000"}},
         reportStart("TEN.BIN") + "CRC error\n- missing sections   : None\n- corrupted sections : None\n" +
             "- sections not written : #4-10 (" + noSpace + ")\n"},
        {"a disk full from byte 1000, in a pipe (results wait for their bytes)", all,
         {{"KQ_TEST_WRITE_FAILURE", "TEN.BIN@1000"}, {"KQ_TEST_TERMINAL", "0"}},
         reportStart("TEN.BIN") + "CRC error\n- missing sections   : None\n- corrupted sections : None\n" +
             "- sections not written : #4-10 (" + noSpace + ")\n"},
        {"a full disk and a damaged copy: the damaged one is corrupted too", all + withDataDamaged(ten[5]),
         {{"KQ_TEST_WRITE_FAILURE", "TEN.BIN@1000"}},
         reportStart("TEN.BIN") + "CRC error\n- missing sections   : None\n- corrupted sections : #6\n" +
             "- sections not written : #4-10 (" + noSpace + ")\n"},
        {"a disk full from the first byte", one, {{"KQ_TEST_WRITE_FAILURE", "ONE.TXT@0"}}, reportStart("ONE.TXT") + "not written: " + noSpace + "\n"},
        {"a full disk before any section of a file", all, {{"KQ_TEST_WRITE_FAILURE", "TEN.BIN@0"}},
         reportStart("TEN.BIN") + "not written: " + noSpace + "\n- missing sections   : None\n- corrupted sections : None\n" +
             "- sections not written : #1-10 (" + noSpace + ")\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        kqtest::ScratchDir dir;
        kqtest::writeFile(dir / "in.txt", c.input);
        const kqtest::RunResult run = decode(dir.path(), {"-q", "in.txt"}, c.env);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.out.ends_with(c.report)) << visible(run.out);
    }

    // A directory the run may not write into.
    kqtest::ScratchDir dir;
    ::mkdir((dir / "out").c_str(), 0755);
    kqtest::writeFile(dir / "in.txt", all);
    std::string cause = "Permission denied";
    if (::geteuid() == 0) {
        if (!makeImmutable(dir / "out", true)) GTEST_SKIP() << "no directory here can be made unwritable for root";
        cause = "Operation not permitted";
    } else {
        ::chmod((dir / "out").c_str(), 0555);
    }
    const kqtest::RunResult run = decode(dir.path(), {"-q", "-d", "out", "in.txt"});
    if (::geteuid() == 0) makeImmutable(dir / "out", false);
    ::chmod((dir / "out").c_str(), 0755);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.ends_with(reportStart("TEN.BIN") + "not written: " + cause + "\n- missing sections   : None\n" +
                                  "- corrupted sections : None\n- sections not written : #1-10 (" + cause + ")\n"))
        << visible(run.out);
    EXPECT_TRUE(kqtest::listDir(dir / "out").empty());
}

// The store that does something to the rebuilt file before a later section opens it (it
// writes nothing behind: every section's file is closed, so each opens it anew).
class MeddlingStore final : public kqtest::ForwardingStore {
public:
    MeddlingStore(kq::FileStore& inner, std::function<void()> meddle) : ForwardingStore(inner), meddle_(std::move(meddle)) {}
    kq::ByteSink& openRebuilt(std::string_view name) override {
        if (opens_++ == 1) meddle_();
        return ForwardingStore::openRebuilt(name);
    }

private:
    std::function<void()> meddle_;
    int opens_ = 0;
};

// Runs the decoder in this process on dir/in.txt through store (made from the run's own),
// and returns the verdict of its one file and the console.
std::pair<kq::FileVerdict, std::string> decodeInProcess(const std::string& dir,
                                                          const std::function<void(dec::DecoderRun&, kq::FileStore&)>& run) {
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(dir.c_str()) != 0) return {};
    dec::DecoderRun decoder;
    decoder.inputStream.openRead("in.txt");
    StdoutCapture capture;
    run(decoder, decoder.store);
    const std::string console = capture.take();
    if (::chdir(cwd) != 0) return {{}, console};
    return {decoder.outcome.files.empty() ? kq::FileVerdict{} : decoder.outcome.files.back(), console};
}

// A file cut, or written over, by another program between two of its sections: the verdict
// reads it back, fails it, and names the section whose bytes went as not written for that cause.
TEST(IntactBytes, AFileChangedBetweenTwoSectionsIsReadBackAndNamed) {
    const ThreeSections f;
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> changes = {
        {"cut to 100 bytes", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 100), 0); }},
        {"cut to nothing", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }},
        {"a byte written over", [](const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "!", 1, 7), 1);
             ::close(fd);
         }},
    };
    for (const auto& [title, change] : changes) {
        SCOPED_TRACE(title);
        kqtest::ScratchDir dir;
        kqtest::writeFile(dir / "in.txt", f.sections[0] + f.sections[1] + f.sections[2]);
        const std::string rebuilt = dir / "REPORT.DOC";
        const auto [verdict, console] = decodeInProcess(dir.path(), [&](dec::DecoderRun& run, kq::FileStore& inner) {
            MeddlingStore store(inner, [&] { change(rebuilt); });
            dec::startDecoder(run, store);
            run.decoder->feed(run.inputStream);
            dec::printReport(run);
        });
        EXPECT_EQ(verdict.verdict, kq::Verdict::crcError) << visible(console);
        EXPECT_TRUE(verdict.readBack);
        ASSERT_EQ(verdict.notWritten.size(), 1u) << visible(console);
        EXPECT_EQ(verdict.notWritten[0].cause, kq::fileChangedCause);
        EXPECT_EQ(verdict.notWritten[0].numbers, std::vector<unsigned>{1});
        EXPECT_TRUE(verdict.corrupted.empty() && verdict.missing.empty());
    }
}

// The same, after the file's last section: the running CRC would prove what the run wrote,
// but the file is no longer that.
TEST(IntactBytes, AFileChangedAfterItsLastSectionIsReadBack) {
    const ThreeSections f;
    kqtest::ScratchDir dir;
    kqtest::writeFile(dir / "in.txt", f.sections[0] + f.sections[1] + f.sections[2]);
    const auto [verdict, console] = decodeInProcess(dir.path(), [&](dec::DecoderRun& run, kq::FileStore& store) {
        dec::startDecoder(run, store);
        run.decoder->feed(run.inputStream);
        ASSERT_EQ(::truncate((dir / "REPORT.DOC").c_str(), 570), 0);
        dec::printReport(run);
    });
    EXPECT_EQ(verdict.verdict, kq::Verdict::crcError) << visible(console);
    EXPECT_TRUE(verdict.readBack);
    ASSERT_EQ(verdict.notWritten.size(), 1u);
    EXPECT_EQ(verdict.notWritten[0].numbers, std::vector<unsigned>{3});
}

// A source that counts the bytes read through it.
class CountingSource final : public kq::ByteSource {
public:
    CountingSource(kq::ByteSource& inner, std::int64_t& count) : inner_(inner), count_(count) {}
    void read(std::span<std::uint8_t> out) override {
        count_ += static_cast<std::int64_t>(out.size());
        inner_.read(out);
    }
    void seek(std::int64_t position) override { inner_.seek(position); }
    [[nodiscard]] std::int64_t position() const override { return inner_.position(); }
    [[nodiscard]] std::int64_t size() const override { return inner_.size(); }
    [[nodiscard]] kq::StreamStatus status() const override { return inner_.status(); }
    void resetStatus() override { inner_.resetStatus(); }
    [[nodiscard]] DataRun nextDataRun(std::int64_t from) const override { return inner_.nextDataRun(from); }

private:
    kq::ByteSource& inner_;
    std::int64_t& count_;
};

class CountingReadStore final : public kqtest::ForwardingStore {
public:
    CountingReadStore(kq::FileStore& inner, std::int64_t& count) : ForwardingStore(inner), count_(count) {}
    kq::ByteSource& openForReading(std::string_view name) override {
        source_.emplace(ForwardingStore::openForReading(name), count_);
        return *source_;
    }

private:
    std::int64_t& count_;
    std::optional<CountingSource> source_;
};

// A last section of 100 bytes placed just below 2 GiB (a place its number allows: section 2
// of 2, the first as large) makes a file of that apparent size: nothing but its bytes are on
// disk, and reading it back reads only them, the hole's CRC computed. Ten such files the same.
TEST(IntactBytes, AClaimedSizeCostsOnlyTheBytesThatCame) {
    kqtest::ScratchDir dir;
    std::string text;
    std::uint64_t inputBytes = 0;
    for (unsigned i = 0; i < 10; ++i) {
        const std::string bytes = kqtest::randomBytes(100, 40 + i);
        HandSection h;
        h.name = "FAR" + std::to_string(i) + ".BIN";
        h.number = 2;
        h.count = 2;
        h.offset = 2147483647u - 100u;
        h.bytes = bytes;
        const std::uint32_t zeros = kq::shiftCrcDifference(kq::crcStart, h.offset);  // the register after the hole
        h.fileCrc = ~kq::updateCrc(zeros, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        const std::string section = handSection(h);
        inputBytes += section.size();
        text += section;
    }
    kqtest::writeFile(dir / "in.txt", text);
    std::int64_t readBack = 0;
    const auto [verdict, console] = decodeInProcess(dir.path(), [&](dec::DecoderRun& run, kq::FileStore& inner) {
        CountingReadStore store(inner, readBack);
        dec::startDecoder(run, store);
        run.decoder->feed(run.inputStream);
        dec::printReport(run);
    });
    // Each file is its zeros and its bytes: the first section never came, and what it would
    // hold reads as zeros, so the CRC the last section carries matches.
    EXPECT_EQ(verdict.verdict, kq::Verdict::ok) << visible(console);
    EXPECT_TRUE(verdict.readBack);
    for (unsigned i = 0; i < 10; ++i) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / ("FAR" + std::to_string(i) + ".BIN")).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 2147483647);
        EXPECT_LE(st.st_blocks * 512, 1 << 20) << "only the section's bytes are on disk";
    }
    EXPECT_LE(readBack, static_cast<std::int64_t>(10 * 32768)) << "the read-back reads the bytes written, not the holes";
    EXPECT_GT(inputBytes, 0u);
}

// The lists of many sections are ranges: 4095 damaged sections of one file (the largest
// count) take one line each.
TEST(IntactBytes, ListsOfManySectionsAreRanges) {
    kqtest::ScratchDir dir;
    std::string text;
    constexpr unsigned count = 4095;
    for (unsigned n = 1; n <= count; ++n) {
        HandSection h;
        h.name = "MANY.BIN";
        h.number = n;
        h.count = count;
        h.offset = (n - 1) * 3;
        h.bytes = "abc";
        h.fileCrc = 0;
        text += withDataDamaged(handSection(h));
    }
    kqtest::writeFile(dir / "in.txt", text);
    const kqtest::RunResult run = decode(dir.path(), {"-q", "in.txt"}, {{"KQ_TEST_TERMINAL", "0"}});
    EXPECT_TRUE(run.out.ends_with(reportStart("MANY.BIN") + "CRC error\n- missing sections   : None\n- corrupted sections : #1-4095\n"))
        << visible(run.out.substr(run.out.size() > 400 ? run.out.size() - 400 : 0));
}

// A rebuilt file locked by another run: the run says so in one line, waits, and decodes it
// once the lock is let go.
TEST(IntactBytes, ARunWaitsForTheFileAnotherRunWrites) {
    const ThreeSections f;
    kqtest::ScratchDir dir;
    kqtest::writeFile(dir / "in.txt", f.sections[0] + f.sections[1] + f.sections[2]);
    const int held = ::open((dir / "REPORT.DOC").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    kqtest::RunResult run;
    std::thread decoder([&] { run = decode(dir.path(), {"-q", "--add", "in.txt"}); });  // the file stood there already
    // Let go once the decoder waits for the lock (a blocked request shows in /proc/locks).
    struct stat st {};
    ASSERT_EQ(::fstat(held, &st), 0);
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool waiting = false;
    while (!waiting && std::chrono::steady_clock::now() < deadline) {
        const std::string locks = readFile("/proc/locks");
        for (std::size_t at = 0; (at = locks.find("-> FLOCK", at)) != std::string::npos; ++at) {
            waiting = waiting || locks.substr(at, locks.find('\n', at) - at).find(inode) != std::string::npos;
        }
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(waiting);
    ::close(held);
    decoder.join();
    EXPECT_EQ(run.exitCode, 0) << visible(run.out);
    EXPECT_EQ(run.out, "Waiting for REPORT.DOC, in use by another run\n" + reportOk("REPORT.DOC"));
    EXPECT_EQ(readFile(dir / "REPORT.DOC"), f.bytes);
}

// Two runs started together on one directory, one with a damaged copy of section 2: whatever
// their turns, a run that says "OK" says it of the right file. Without --add the run that comes
// second finds a file it did not make and leaves it alone; with --add both write it, and the
// run with every good copy leaves it right whoever wrote first.
TEST(IntactBytes, TwoRunsAtOnceNeverCallAWrongFileOk) {
    const std::string bytes = kqtest::randomBytes(200000, 9);
    const std::vector<std::string> sections = encodeSections("BOTH.BIN", bytes, {"-s", "200"});
    ASSERT_GE(sections.size(), 12u);
    std::string good;
    std::string damaged;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        good += sections[i];
        damaged += i == 1 ? withDataDamaged(sections[i]) : sections[i];
    }
    for (int round = 0; round < 16; ++round) {
        const bool add = round % 4 < 2;
        SCOPED_TRACE("round " + std::to_string(round) + (add ? ", --add" : ""));
        kqtest::ScratchDir dir;
        kqtest::writeFile(dir / "good.txt", good);
        kqtest::writeFile(dir / "damaged.txt", damaged);
        kqtest::RunResult a;
        kqtest::RunResult b;
        // In a pipe a run keeps the file open (and locked) from one section to the next; on a
        // terminal it closes it after each, so the two runs' sections take turns.
        const std::map<std::string, std::string> console = {{"KQ_TEST_TERMINAL", round % 2 == 0 ? "0" : "1"}};
        const auto args = [add](const char* input) {
            return add ? std::vector<std::string>{"-q", "--add", input} : std::vector<std::string>{"-q", input};
        };
        std::thread first([&] { a = decode(dir.path(), args("good.txt"), console); });
        std::thread second([&] { b = decode(dir.path(), args("damaged.txt"), console); });
        first.join();
        second.join();
        const std::string rebuilt = readFile(dir / "BOTH.BIN");
        for (const kqtest::RunResult* run : {&a, &b}) {
            if (contains(run->out, "- OK")) {
                EXPECT_TRUE(rebuilt == bytes) << visible(run->out);
            }
        }
        if (add) {
            EXPECT_TRUE(contains(a.out, "File: BOTH.BIN       - OK")) << visible(a.out);
            EXPECT_TRUE(rebuilt == bytes) << visible(a.out) << "\n" << visible(b.out);
        }
    }
}

}  // namespace
}  // namespace kqdec
