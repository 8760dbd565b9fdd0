// SPDX-License-Identifier: MIT
// Fault cases, end to end with the built programs: names taken by a directory, a symbolic
// link or a FIFO; sections that reach 2147483647 or claim 4 GiB over a short input; a write
// failure under a file-size limit; section files whose names are taken; sources and inputs
// that cannot be read.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_kit.h"
#include "section_forge.h"
#include "test_support.h"

namespace {

using kqmut::ForgedSection;
using kqmut::forgeSection;
using kqmut::GuardedDecode;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct EntryKind {
    bool exists = false;
    mode_t mode = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    std::string linkTarget;
    friend bool operator==(const EntryKind&, const EntryKind&) = default;
};

EntryKind entryKind(const std::string& path) {
    struct stat st {};
    EntryKind kind;
    if (::lstat(path.c_str(), &st) != 0) return kind;
    kind = {true, st.st_mode, st.st_size, static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec, {}};
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n > 0) kind.linkTarget.assign(target, static_cast<std::size_t>(n));
    }
    return kind;
}

const std::string payload = "Twelve bytes of a file, and a few more to make three lines of data in it.\r\n";

// A rebuilt file's name is taken by something that is not a regular file: the section is
// refused, the entry and anything it points to stay as they were, and the program never blocks.
TEST(FaultCases, RebuiltNameTakenByAnotherKindOfEntry) {
    struct Case {
        const char* title;
        std::function<void(GuardedDecode&)> make;
    };
    const std::vector<Case> cases = {
        {"directory", [](GuardedDecode& d) { ASSERT_EQ(::mkdir((d.work() + "/FORGED.BIN").c_str(), 0755), 0); }},
        {"symbolic link to a file outside",
         [](GuardedDecode& d) { ASSERT_EQ(::symlink("../sentinel/KEEP.TXT", (d.work() + "/FORGED.BIN").c_str()), 0); }},
        {"dangling symbolic link to a name outside",
         [](GuardedDecode& d) { ASSERT_EQ(::symlink("../sentinel/NEW.TXT", (d.work() + "/FORGED.BIN").c_str()), 0); }},
        {"symbolic link to a directory outside",
         [](GuardedDecode& d) { ASSERT_EQ(::symlink("../sentinel", (d.work() + "/FORGED.BIN").c_str()), 0); }},
        {"FIFO", [](GuardedDecode& d) { ASSERT_EQ(::mkfifo((d.work() + "/FORGED.BIN").c_str(), 0644), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        GuardedDecode decode;
        c.make(decode);
        const std::string taken = decode.work() + "/FORGED.BIN";
        const EntryKind before = entryKind(taken);
        kqtest::writeFile(decode.work() + "/IN.TXT", forgeSection({.bytes = payload}));
        kqtest::RunOptions options;
        options.timeoutSeconds = 20;
        const kqtest::RunResult result = decode.run({"IN.TXT"}, options);
        EXPECT_TRUE(contains(result.out, "Permission denied, section skipped\n")) << kqmut::visible(result.out);
        EXPECT_EQ(entryKind(taken), before);
        if (S_ISDIR(before.mode)) {
            EXPECT_TRUE(kqtest::listDir(taken).empty());
        }
        decode.expectNothingOutside();
        EXPECT_EQ(kqtest::listDir(decode.work()), (std::vector<std::string>{"FORGED.BIN", "IN.TXT"}));
    }
}

// Sections whose claims reach past the largest position: nothing is created or changed.
TEST(FaultCases, SectionsReachingPast2147483647AreRefused) {
    struct Case {
        const char* title;
        ForgedSection section;
    };
    const std::vector<Case> cases = {
        {"end crosses 2147483647", {.offset = 2147483647u - 10, .bytes = payload}},
        {"end at 2147483648", {.offset = static_cast<std::uint32_t>(2147483648u - payload.size()), .bytes = payload}},
        {"offset above 2147483647", {.offset = 0xFFFFFF00u, .bytes = payload}},
        {"4 GiB claimed over three lines", {.offset = 0, .bytes = payload, .size = 0xFFFFFFFFu}},
        {"4 GiB claimed at an offset", {.offset = 1000, .bytes = payload, .size = 0xFFFFFFF0u}},
    };
    for (const bool existing : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.title) + (existing ? ", over an existing file" : ""));
            GuardedDecode decode;
            const std::string rebuilt = decode.work() + "/FORGED.BIN";
            if (existing) kqtest::writeFile(rebuilt, "an older file of that name\r\n");
            const EntryKind before = entryKind(rebuilt);
            kqtest::writeFile(decode.work() + "/IN.TXT", forgeSection(c.section));
            const kqtest::RunResult result = decode.run({"IN.TXT"});
            EXPECT_TRUE(contains(result.out, "\rAn I/O error occured")) << kqmut::visible(result.out);
            EXPECT_EQ(entryKind(rebuilt), before);
            if (existing) {
                EXPECT_EQ(kqtest::readFile(rebuilt), "an older file of that name\r\n");
            }
            EXPECT_FALSE(contains(result.out, "- OK")) << kqmut::visible(result.out);
            decode.expectNothingOutside();
        }
    }
}

// A section that ends exactly at 2147483647: written there (the file may be sparse), and
// nothing lies past the section's end; with its data cut short, an I/O error, and the file ends
// before it.
TEST(FaultCases, SectionEndingExactlyAt2147483647) {
    const std::uint32_t offset = 2147483647u - static_cast<std::uint32_t>(payload.size());
    {
        GuardedDecode decode;
        kqtest::writeFile(decode.work() + "/IN.TXT", forgeSection({.number = 1, .count = 2, .offset = offset, .bytes = payload}));
        const kqtest::RunResult result = decode.run({"IN.TXT"});
        EXPECT_TRUE(contains(result.out, "\rDone!\n")) << kqmut::visible(result.out);
        const std::string rebuilt = decode.work() + "/FORGED.BIN";
        EXPECT_EQ(entryKind(rebuilt).size, 2147483647);
        const int fd = ::open(rebuilt.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        std::string tail(payload.size() + 1, '\0');
        EXPECT_EQ(::pread(fd, tail.data(), tail.size(), offset - 1), static_cast<ssize_t>(tail.size()));
        ::close(fd);
        EXPECT_EQ(tail, std::string(1, '\0') + payload);
        decode.expectNothingOutside();
    }
    {
        GuardedDecode decode;
        // Not the last section: the report would read the 2 GiB back.
        const std::string text = forgeSection({.number = 1, .count = 2, .offset = offset, .bytes = payload});
        kqtest::writeFile(decode.work() + "/IN.TXT", text.substr(0, text.find("\r\nKQencode END") - 30));
        const kqtest::RunResult result = decode.run({"IN.TXT"});
        EXPECT_TRUE(contains(result.out, "\rAn I/O error occured")) << kqmut::visible(result.out);
        const off_t size = entryKind(decode.work() + "/FORGED.BIN").size;
        EXPECT_GT(size, offset);
        EXPECT_LT(size, 2147483647);
        decode.expectNothingOutside();
    }
}

// A file-size limit makes the rebuilt file's writes fail: an I/O error for that section, the
// file is not reported whole, and a later small file still decodes.
TEST(FaultCases, WriteFailureUnderAFileSizeLimit) {
    GuardedDecode decode;
    const std::string big = kqtest::randomBytes(6000, 5);
    const std::string small = "small enough\r\n";
    kqtest::writeFile(decode.work() + "/IN.TXT", forgeSection({.name = "BIG.BIN", .bytes = big}) +
                                                      forgeSection({.name = "SMALL.TXT", .bytes = small}));
    kqtest::RunOptions options;
    options.fileSizeLimit = 4096;
    const kqtest::RunResult result = decode.run({"IN.TXT"}, options);
    EXPECT_TRUE(contains(result.out, "\rAn I/O error occured")) << kqmut::visible(result.out);
    const std::vector<kqmut::Verdict> verdicts = kqmut::parseReport(result.out);
    ASSERT_EQ(verdicts.size(), 2u) << kqmut::visible(result.out);
    EXPECT_EQ(verdicts[0].name, "SMALL.TXT");
    EXPECT_TRUE(verdicts[0].ok);
    EXPECT_EQ(verdicts[1].name, "BIG.BIN");
    EXPECT_FALSE(verdicts[1].ok);
    EXPECT_LE(entryKind(decode.work() + "/BIG.BIN").size, 4096);
    EXPECT_EQ(kqtest::readFile(decode.work() + "/SMALL.TXT"), small);
    decode.expectNothingOutside();
}

// An input that cannot be read: "Unable to read" and its path; the other inputs are decoded.
TEST(FaultCases, UnreadableInputOfTheDecoder) {
    GuardedDecode decode;
    kqtest::writeFile(decode.work() + "/A.TXT", forgeSection({.name = "FROM_A.TXT", .bytes = payload}));
    kqtest::writeFile(decode.work() + "/B.TXT", forgeSection({.name = "FROM_B.TXT", .bytes = payload}));
    kqtest::RunOptions options;
    options.env["KQ_TEST_UNREADABLE"] = "A.TXT";
    const kqtest::RunResult result = decode.run({"*.TXT"}, options);
    EXPECT_TRUE(contains(result.out, "Unable to read ")) << kqmut::visible(result.out);
    EXPECT_TRUE(contains(result.out, "/A.TXT: Permission denied\n")) << kqmut::visible(result.out);
    EXPECT_EQ(result.exitCode, 1) << "an input left unread fails the run";
    EXPECT_FALSE(kqtest::fileExists(decode.work() + "/FROM_A.TXT"));
    EXPECT_EQ(kqtest::readFile(decode.work() + "/FROM_B.TXT"), payload);
    decode.expectNothingOutside();
}

// The encoder in a directory where a section file's name is taken, or under a file-size limit:
// "An I/O error occured", the earlier sections written, no later section started, the entry
// and what it points to unchanged.
TEST(FaultCases, EncoderSectionFileCannotBeWritten) {
    struct Case {
        const char* title;
        const char* taken;  // section file name taken, or "" for none
        std::function<void(const std::string& path, const std::string& outside)> make;
        long fileSizeLimit;
    };
    const std::vector<Case> cases = {
        {"second section's name is a directory", "REPORT.KQ2", [](const std::string& p, const std::string&) { ::mkdir(p.c_str(), 0755); }, -1},
        {"only section's name is a directory", "REPORT.KQE", [](const std::string& p, const std::string&) { ::mkdir(p.c_str(), 0755); }, -1},
        {"second section's name is a link to a file outside", "REPORT.KQ2",
         [](const std::string& p, const std::string& outside) { ASSERT_EQ(::symlink(outside.c_str(), p.c_str()), 0); }, -1},
        {"second section's name is a FIFO", "REPORT.KQ2", [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0644); }, -1},
        {"file-size limit below the first section", "", {}, 500},
    };
    std::string source;
    for (int i = 0; i < 30; ++i) source += "Line " + std::to_string(i) + " of the report to be sent.\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        kqtest::ScratchDir dir;
        ::mkdir((dir / "bin").c_str(), 0755);
        ::mkdir((dir / "work").c_str(), 0755);
        const std::string encoder = kqtest::installEncoder(dir / "bin", kqtest::readFile(kqtest::shippedConfigPath()));
        const std::string work = dir / "work";
        const std::string outside = dir / "OUTSIDE.TXT";
        kqtest::writeFile(outside, "not to be touched\r\n");
        kqtest::writeFile(work + "/REPORT.TXT", source);
        const bool single = std::string(c.taken) == "REPORT.KQE";
        if (c.make) c.make(work + "/" + c.taken, outside);
        const EntryKind before = entryKind(work + "/" + c.taken);
        kqtest::RunOptions options;
        options.workDir = work;
        options.fileSizeLimit = c.fileSizeLimit;
        options.timeoutSeconds = 20;
        std::vector<std::string> args = {"REPORT.TXT"};
        if (!single) args = {"-s", "8", "REPORT.TXT"};  // 29 lines: 4 sections
        const kqtest::RunResult result = kqtest::runProgram(encoder, args, options);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(contains(result.out, "An I/O error occured: ")) << kqmut::visible(result.out);
        EXPECT_FALSE(contains(result.out, "Done!")) << kqmut::visible(result.out);
        if (std::string(c.taken).empty()) {
            // The section file cut short by the limit is removed again.
            EXPECT_EQ(kqtest::listDir(work), (std::vector<std::string>{"REPORT.TXT"}));
            EXPECT_TRUE(contains(result.out, "Removed the incomplete section file REPORT.KQ1\n")) << kqmut::visible(result.out);
        } else {
            EXPECT_EQ(entryKind(work + "/" + c.taken), before);
            std::vector<std::string> expected = {c.taken, "REPORT.TXT"};
            if (!single) expected.insert(expected.begin(), "REPORT.KQ1");
            EXPECT_EQ(kqtest::listDir(work), expected) << "no section after the one that failed";
        }
        EXPECT_EQ(kqtest::readFile(outside), "not to be touched\r\n");
        EXPECT_EQ(kqtest::listDir(dir.path()), (std::vector<std::string>{"OUTSIDE.TXT", "bin", "work"}));
    }
}

// A source that cannot be read: "Unable to read" and its full path, and no section file.
TEST(FaultCases, EncoderSourceCannotBeRead) {
    kqtest::ScratchDir dir;
    const std::string encoder = kqtest::installEncoder(dir.path(), kqtest::readFile(kqtest::shippedConfigPath()));
    ::mkdir((dir / "work").c_str(), 0755);
    kqtest::writeFile(dir / "work/SECRET.TXT", "cannot be read\r\n");
    ::mkdir((dir / "work/FOLDER").c_str(), 0755);
    for (const std::string name : {"SECRET.TXT", "FOLDER"}) {
        SCOPED_TRACE(name);
        kqtest::RunOptions options;
        options.workDir = dir / "work";
        options.env["KQ_TEST_UNREADABLE"] = "SECRET.TXT";
        const kqtest::RunResult result = kqtest::runProgram(encoder, {name}, options);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(contains(result.out, "Unable to read ")) << kqmut::visible(result.out);
        const std::string reason = name == "FOLDER" ? "not a regular file" : "Permission denied";
        EXPECT_TRUE(contains(result.out, "/work/" + name + ": " + reason + "\n")) << kqmut::visible(result.out);
        EXPECT_EQ(kqtest::listDir(dir / "work"), (std::vector<std::string>{"FOLDER", "SECRET.TXT"}));
    }
}

}  // namespace
