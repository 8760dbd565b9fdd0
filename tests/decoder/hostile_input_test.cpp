// SPDX-License-Identifier: MIT
// Hostile sections that no encoder writes, each proving what the decoder writes and reports:
// a claimed end far away makes no file longer, a lone last section or stale bytes of an older
// file are never "OK", numbers no encoder writes give a damaged header, no section is written
// into an input of the run, a file replaced between two sections is not written again, and a
// mailbox beyond 2 GiB is read to its end. Each run's whole scratch tree is compared before and
// after: only the files the case names may differ.
#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>

#include "decoder/decoder_run.h"
#include "kq/crc32.h"
#include "kq/decode.h"
#include "scenario.h"
#include "forwarding_store.h"

namespace kqdec {
namespace {

struct Scratch : WorkTree {
    Scratch() {
        kqtest::writeFile(root + "/OUTSIDE", "a file outside the working directory\n");
    }
};

std::string lastSection(const std::string& name, std::uint32_t offset, const std::string& bytes, std::uint32_t fileCrc) {
    HandSection h;
    h.name = name;
    h.number = 2;
    h.count = 2;
    h.offset = offset;
    h.bytes = bytes;
    h.fileCrc = fileCrc;
    return handSection(h);
}

struct Case {
    std::string title;
    std::function<void(const Scratch&)> prepare;  // writes the inputs (and what else stands there)
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> console;          // lines the console must hold
    std::set<std::string> changed;             // paths under root that may differ after the run
    std::function<void(const Scratch&)> check = {};
};

std::vector<Case> cases() {
    std::vector<Case> c;
    const std::string stale(100, 's');
    const std::string tail = kqtest::randomBytes(50, 3);
    c.push_back({"a lone last section of no bytes at offset 100, its CRCs 0",
                 [](const Scratch& s) { kqtest::writeFile(s.work + "/in.txt", lastSection("ZERO.BIN", 100, "", 0)); },
                 {"in.txt"}, 1, {"File: ZERO.BIN       - CRC error", "- missing sections   : #1"}, {"work/ZERO.BIN"},
                 [](const Scratch& s) { EXPECT_EQ(kqtest::readFile(s.work + "/ZERO.BIN"), "") << "the cut never extends a file"; }});
    c.push_back({"a lone last section whose file CRC covers its own bytes, over an older file added to",
                 [=](const Scratch& s) {
                     kqtest::writeFile(s.work + "/STALE.BIN", stale);
                     kqtest::writeFile(s.work + "/in.txt", lastSection("STALE.BIN", 100, tail, crcOf(tail)));
                 },
                 {"--add", "in.txt"}, 1, {"File: STALE.BIN      - CRC error"}, {"work/STALE.BIN"},
                 [=](const Scratch& s) { EXPECT_EQ(kqtest::readFile(s.work + "/STALE.BIN"), stale + tail); }});
    c.push_back({"ten sections of no bytes claiming ends near 2^31",
                 [](const Scratch& s) {
                     std::string text;
                     for (unsigned i = 0; i < 10; ++i) text += lastSection("FAR" + std::to_string(i), 2147483000u + i, "", 0);
                     kqtest::writeFile(s.work + "/in.txt", text);
                 },
                 {"in.txt"}, 1, {"File: FAR0           - CRC error", "File: FAR9           - CRC error"},
                 {"work/FAR0", "work/FAR1", "work/FAR2", "work/FAR3", "work/FAR4", "work/FAR5", "work/FAR6", "work/FAR7", "work/FAR8",
                  "work/FAR9"},
                 [](const Scratch& s) {
                     for (unsigned i = 0; i < 10; ++i) EXPECT_EQ(kqtest::readFile(s.work + "/FAR" + std::to_string(i)), "") << i;
                 }});
    c.push_back({"a section number of letters outside A to P",
                 [](const Scratch& s) {
                     Section damaged = parseSection(lastSection("NUMBERS.BIN", 0, "some bytes", crcOf("some bytes")));
                     damaged.header.replace(kq::sectionNumberField.at, 3, "@@@");  // 65535, were it read on
                     damaged.recheck();  // its header check passes: only the numbers are wrong
                     kqtest::writeFile(s.work + "/in.txt", damaged.text());
                 },
                 {"in.txt"}, 1,
                 {"WARNING: Header CRC check failed", "File: NUMBERS.BIN    - Last section not found, unable to check file's CRC",
                  "- missing sections   : None"},
                 {"work/NUMBERS.BIN"}});
    c.push_back({"a section named after another input of the run",
                 [](const Scratch& s) {
                     HandSection h;
                     h.name = "MAIL2";
                     h.kind = 'F';
                     h.bytes = "what would overwrite the second mailbox";
                     h.fileCrc = crcOf(h.bytes);
                     kqtest::writeFile(s.work + "/mail1", handSection(h));
                     HandSection good;
                     good.name = "GOOD.TXT";
                     good.kind = 'F';
                     good.bytes = "the file the second mailbox carries";
                     good.fileCrc = crcOf(good.bytes);
                     kqtest::writeFile(s.work + "/MAIL2", "From: a\n\n" + handSection(good));
                 },
                 {"mail1", "MAIL2"}, 1, {"Permission denied, section skipped", "File: GOOD.TXT       - OK"}, {"work/GOOD.TXT"}});
    return c;
}

TEST(HostileInput, WritesNothingButWhatTheSectionsCarry) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.title);
        Scratch s;
        c.prepare(s);
        std::map<std::string, std::string> before = snapshotTree(s.root);
        const kqtest::RunResult run = decode(s.work, c.args, {{"KQ_TEST_TERMINAL", "0"}}, -1);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.exitCode, c.exitCode);
        for (const std::string& line : c.console) {
            EXPECT_NE(run.out.find(line + "\n"), std::string::npos) << line << "\n" << visible(run.out);
        }
        std::map<std::string, std::string> after = snapshotTree(s.root);
        for (const std::string& path : c.changed) {
            before.erase(path);
            after.erase(path);
        }
        before.erase("work");  // its times change when a file is made there; its entries are compared
        after.erase("work");
        EXPECT_EQ(after, before);
        if (c.check) c.check(s);
    }
}

// A mailbox larger than 2 GiB (holes but for its text) is read to its end: the section that
// stands beyond 2 GiB is found and decoded.
TEST(HostileInput, MailboxesBeyond2GiBAreReadToTheirEnd) {
    Scratch s;
    const std::string bytes = kqtest::randomBytes(3000, 4);
    HandSection h;
    h.name = "LATE.BIN";
    h.kind = 'F';
    h.bytes = bytes;
    h.fileCrc = crcOf(bytes);
    const std::string section = "\nFrom: far away\n\n" + handSection(h);
    const std::string mailbox = s.work + "/big.mbox";
    const std::int64_t at = 2415919104;  // 2.25 GiB
    ASSERT_TRUE(kqtest::makeSparseFile(mailbox, at));
    const int fd = ::open(mailbox.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, section.data(), section.size(), at), static_cast<ssize_t>(section.size()));
    ::close(fd);
    const kqtest::RunResult run = decode(s.work, {"-q", "big.mbox"}, {}, -1);
    EXPECT_EQ(run.exitCode, 0) << visible(run.out);
    EXPECT_EQ(run.out, "File: LATE.BIN       - OK\n");
    EXPECT_EQ(kqtest::readFile(s.work + "/LATE.BIN"), bytes);
}

// The store that swaps another file in at the name before a later section of the file opens it.
class SwappingStore final : public kqtest::ForwardingStore {
public:
    SwappingStore(kq::FileStore& inner, std::function<void()> swap) : ForwardingStore(inner), swap_(std::move(swap)) {}
    kq::ByteSink& openRebuilt(std::string_view name) override {
        if (opens_++ == 1) swap_();
        return ForwardingStore::openRebuilt(name);
    }

private:
    std::function<void()> swap_;
    int opens_ = 0;
};

// A rebuilt file replaced between two of its sections (renamed over) is another file: the later
// section is an I/O error and leaves it unwritten, and the report lists the sections lost with
// the first file as not written.
TEST(HostileInput, AFileReplacedBetweenTwoSectionsIsNotWrittenAgain) {
    Scratch s;
    const std::vector<std::string> sections = encodeSections("SWAPPED.BIN", kqtest::randomBytes(600, 5), {"-s", "5"});
    kqtest::writeFile(s.work + "/in.txt", sections[0] + sections[1] + sections[2]);
    const std::string intruder = "a file put in the rebuilt file's place\n";
    kqtest::writeFile(s.work + "/intruder", intruder);
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(::chdir(s.work.c_str()), 0);
    dec::DecoderRun run;
    run.inputStream.openRead("in.txt");
    SwappingStore store(run.store, [&] { ASSERT_EQ(::rename("intruder", "SWAPPED.BIN"), 0); });
    StdoutCapture capture;
    dec::startDecoder(run, store);
    run.decoder->feed(run.inputStream);
    const std::vector<kq::FileVerdict> verdicts = run.decoder->finish();
    ASSERT_EQ(verdicts.size(), 1u);
    const kq::FileVerdict& verdict = verdicts[0];
    const std::string console = capture.take();
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_NE(console.find("An I/O error occured: SWAPPED.BIN: the file was removed or replaced during the run"), std::string::npos)
        << visible(console);
    EXPECT_EQ(kqtest::readFile(s.work + "/SWAPPED.BIN"), intruder);
    // What the first section wrote went with the file: every section is listed as not written.
    EXPECT_EQ(verdict.verdict, kq::Verdict::notWritten);
    EXPECT_EQ(verdict.cause, kq::fileReplacedCause);
    ASSERT_EQ(verdict.notWritten.size(), 1u);
    EXPECT_EQ(verdict.notWritten[0].numbers, (std::vector<unsigned>{1, 2, 3}));
    EXPECT_TRUE(verdict.corrupted.empty());
}

}  // namespace
}  // namespace kqdec
