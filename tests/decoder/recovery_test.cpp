// SPDX-License-Identifier: MIT
// Recovery sections end to end, the built programs on real files: kqencode -r writes them,
// kqdecode rebuilds lost or damaged sections from them at the report (in any order of
// arrival), says how many more it needs when there are too few, never uses those of another
// file of the same name, and refuses hostile recovery headers; recovery sections kept beside a
// file left unfinished are used by a later run.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include "kq/detail/recovery.h"
#include "section_kit.h"
#include "test_support.h"

namespace {

struct Encoded {
    std::vector<std::string> data;
    std::vector<std::string> recovery;
};

Encoded encode(const std::string& bytes, const std::vector<std::string>& options, const std::string& name = "DATA.BIN") {
    Encoded e;
    for (std::string& text : kqdec::encodeSections(name, bytes, options)) {
        (text.starts_with(kq::recoveryMarker()) ? e.recovery : e.data).push_back(std::move(text));
    }
    return e;
}

struct Decoded {
    kqtest::RunResult run;
    std::string bytes;  // the rebuilt file, "<none>" when there is none
    std::vector<std::string> files;
};

Decoded decodeText(const std::string& input, const std::vector<std::string>& options = {}) {
    kqdec::WorkTree tree;
    kqtest::writeFile(tree.root + "/in.txt", input);
    std::vector<std::string> arguments = options;
    arguments.push_back("-q");
    arguments.push_back(tree.root + "/in.txt");
    Decoded d;
    d.run = kqdec::decode(tree.work, arguments);
    d.files = kqtest::listDir(tree.work);
    d.bytes = kqtest::fileExists(tree.work + "/DATA.BIN") ? kqtest::readFile(tree.work + "/DATA.BIN") : "<none>";
    return d;
}

// The texts of the sections kept, in order: data sections but those in lost (from 1), each
// in damaged damaged, then the recovery sections but those in lostRecovery (from 1).
std::string joined(const Encoded& e, const std::vector<unsigned>& lost, const std::vector<unsigned>& damaged,
                   const std::vector<unsigned>& lostRecovery = {}) {
    const auto has = [](const std::vector<unsigned>& v, unsigned n) { return std::find(v.begin(), v.end(), n) != v.end(); };
    std::string text;
    for (unsigned n = 1; n <= e.data.size(); ++n) {
        if (has(lost, n)) continue;
        text += has(damaged, n) ? kqdec::withDataDamaged(e.data[n - 1]) : e.data[n - 1];
        text += "\r\n";
    }
    for (unsigned j = 1; j <= e.recovery.size(); ++j) {
        if (!has(lostRecovery, j)) text += e.recovery[j - 1] + "\r\n";
    }
    return text;
}

const std::string okRebuilt = "File: DATA.BIN       - OK (";

TEST(RecoveryRoundTrip, UpToRLostOrDamagedSectionsComeBack) {
    struct Case {
        std::vector<std::string> options;
        std::size_t size;
        std::vector<unsigned> lost, damaged, lostRecovery;
        std::string rebuilt;
    };
    const Case cases[] = {
        {{"-s", "20", "-r", "2"}, 9000, {3, 7}, {}, {}, "#3,7"},  // 8 sections
        {{"-s", "20", "-r", "2"}, 9000, {}, {1, 8}, {}, "#1,8"},
        {{"-s", "20", "-r", "3"}, 9001, {8}, {2}, {1}, "#2,8"},  // the last section lost, a recovery section too
        {{"-s", "7", "-r", "25%", "-c", "hex"}, 5001, {1, 10, 19}, {}, {}, "#1,10,19"},  // 19 sections, 5 recovery
        {{"-s", "3", "-r", "1", "-c", "base85"}, 3333, {}, {4}, {}, "#4"},
        {{"-r", "1"}, 999, {}, {1}, {}, "#1"},  // one section: its recovery section is all it needs
        {{"-r", "1"}, 999, {1}, {}, {}, "#1"},  // even when the section never came
        {{"-s", "20", "-r", "100%"}, 3000, {1, 2, 3}, {}, {}, "#1-3"},  // every data section lost, R = k left
    };
    for (const Case& c : cases) {
        const std::string bytes = kqtest::randomBytes(c.size, static_cast<unsigned>(c.size));
        const Encoded e = encode(bytes, c.options);
        // The rebuild takes -j's threads (one at -j 1), with the same outcome.
        for (const std::vector<std::string>& jobs : {std::vector<std::string>{}, {"-j", "1"}, {"-j", "3"}}) {
            SCOPED_TRACE(c.options[1] + " " + c.rebuilt + (jobs.empty() ? "" : " -j " + jobs[1]));
            const Decoded d = decodeText(joined(e, c.lost, c.damaged, c.lostRecovery), jobs);
            EXPECT_NE(d.run.out.find(okRebuilt + c.rebuilt + " rebuilt from recovery sections)\n"), std::string::npos) << d.run.out;
            EXPECT_EQ(d.run.exitCode, 0);
            EXPECT_TRUE(d.bytes == bytes);
            EXPECT_EQ(d.files, std::vector<std::string>{"DATA.BIN"});
        }
    }
}

TEST(RecoveryRoundTrip, RecoverySectionsBeforeAnyDataSection) {
    const std::string bytes = kqtest::randomBytes(9000, 5);
    const Encoded e = encode(bytes, {"-s", "10", "-r", "2"});
    std::string text = e.recovery[1] + e.recovery[0];
    for (auto n = static_cast<unsigned>(e.data.size()); n >= 1; --n) {
        if (n != 2 && n != 4) text += e.data[n - 1];
    }
    const Decoded d = decodeText(text);
    EXPECT_NE(d.run.out.find(okRebuilt + "#2,4 rebuilt from recovery sections)\n"), std::string::npos) << d.run.out;
    EXPECT_TRUE(d.bytes == bytes);
}

// On a terminal the file is read back after the rebuild: the verdict steps back over the
// percentage and covers it, without a blank more before the sections rebuilt.
TEST(RecoveryRoundTrip, OnATerminalTheVerdictCoversThePercentage) {
    const std::string bytes = kqtest::randomBytes(9000, 8);
    const Encoded e = encode(bytes, {"-s", "20", "-r", "2"});
    kqdec::WorkTree tree;
    kqtest::writeFile(tree.root + "/in.txt", joined(e, {3, 7}, {}));
    const kqtest::RunResult run = kqdec::decode(tree.work, {tree.root + "/in.txt"});  // KQ_TEST_TERMINAL: a terminal
    EXPECT_NE(run.out.find("%\b\b\bOK (#3,7 rebuilt from recovery sections)\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Recovery section 2/2 of DATA.BIN: Kept for repairs\n"), std::string::npos);
}

// Recovery sections quoted in a reply ("> " before every line) are read as they were sent.
TEST(RecoveryRoundTrip, QuotedRecoverySections) {
    const std::string bytes = kqtest::randomBytes(9000, 6);
    const Encoded e = encode(bytes, {"-s", "20", "-r", "2"});
    std::string text = joined(e, {1, 6}, {}, {1, 2});
    for (const std::string& spare : e.recovery) {
        std::string quoted = "> ";
        for (const char c : spare) {
            quoted += c;
            if (c == '\n') quoted += "> ";
        }
        text += "On Monday you wrote:\r\n" + quoted + "\r\n";
    }
    const Decoded d = decodeText(text);
    EXPECT_NE(d.run.out.find(okRebuilt + "#1,6 rebuilt from recovery sections)\n"), std::string::npos) << d.run.out;
    EXPECT_TRUE(d.bytes == bytes);
}

// A mailbox of one message a section: the mail reading looks for recovery sections as it
// looks for data sections, in a plain body and in a base64 attachment alike.
std::string base64Of(const std::string& bytes) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0U);
        for (std::size_t k = 0; k < 4; ++k) out += k <= n ? letters[(v >> (18 - 6 * k)) & 63] : '=';
        if ((i / 3 + 1) % 19 == 0) out += "\n";
    }
    return out + "\n";
}

TEST(RecoveryRoundTrip, RecoverySectionsInAMailbox) {
    const std::string bytes = kqtest::randomBytes(9000, 8);
    const Encoded e = encode(bytes, {"-s", "20", "-r", "2"});
    const auto message = [](int n, const std::string& body) {
        return "From alice@example.org Mon Dec  1 09:" + std::to_string(10 + n) + ":00 2025\nFrom: alice@example.org\nSubject: part " +
               std::to_string(n) + "\n" + body;
    };
    for (const bool attached : {false, true}) {
        SCOPED_TRACE(attached ? "recovery sections in base64 attachments" : "recovery sections in plain bodies");
        std::string mbox;
        int n = 0;
        for (unsigned i = 0; i < e.data.size(); ++i) {
            if (i != 2 && i != 4) mbox += message(++n, "\n" + e.data[i] + "\n\n");
        }
        for (const std::string& spare : e.recovery) {
            mbox += message(++n, attached ? "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                                            "Content-Type: text/plain\n\nThe spares.\n--b\n"
                                            "Content-Type: application/octet-stream; name=DATA.R01\n"
                                            "Content-Transfer-Encoding: base64\n\n" + base64Of(spare) + "--b--\n\n"
                                          : "\n" + spare + "\n\n");
        }
        const Decoded d = decodeText(mbox);
        EXPECT_NE(d.run.out.find(okRebuilt + "#3,5 rebuilt from recovery sections)\n"), std::string::npos) << d.run.out;
        EXPECT_TRUE(d.bytes == bytes);
    }
}

TEST(RecoveryRoundTrip, TooFewSayHowManyMoreAreNeeded) {
    const std::string bytes = kqtest::randomBytes(12000, 9);
    const Encoded e = encode(bytes, {"-s", "20", "-r", "2"});
    struct Case {
        std::vector<unsigned> lost, damaged, lostRecovery;
        std::string report;
    };
    const Case cases[] = {
        {{3}, {5, 6}, {}, "- missing sections   : #3\n- corrupted sections : #5-6\n- recovery : 1 more section needed (missing ones or recovery sections)\n"},
        {{2, 4}, {}, {1}, "- missing sections   : #2,4\n- corrupted sections : None\n- recovery : 1 more section needed (missing ones or recovery sections)\n"},
        {{1, 2}, {3}, {1}, "- missing sections   : #1-2\n- corrupted sections : #3\n- recovery : 2 more sections needed (missing ones or recovery sections)\n"},
    };
    for (const Case& c : cases) {
        const Decoded d = decodeText(joined(e, c.lost, c.damaged, c.lostRecovery));
        EXPECT_NE(d.run.out.find(c.report), std::string::npos) << d.run.out;
        EXPECT_EQ(d.run.out.find(" rebuilt from recovery"), std::string::npos);
        EXPECT_EQ(d.run.exitCode, 1);
    }
    // Without recovery sections of the file, the report is what it always was.
    const Decoded plain = decodeText(joined(e, {3}, {}, {1, 2}));
    EXPECT_EQ(plain.run.out.find("- recovery"), std::string::npos) << plain.run.out;
}

TEST(RecoveryRoundTrip, NoRepairSaysWhatCouldBeRebuilt) {
    const std::string bytes = kqtest::randomBytes(12000, 11);
    const Encoded e = encode(bytes, {"-s", "20", "-r", "2"});
    const Decoded d = decodeText(joined(e, {3}, {7}), {"--no-repair"});
    EXPECT_NE(d.run.out.find("- missing sections   : #3\n- corrupted sections : #7\n- recovery : #3,7 can be rebuilt (without --no-repair)\n"),
              std::string::npos)
        << d.run.out;
    EXPECT_EQ(d.run.exitCode, 1);
    EXPECT_FALSE(d.bytes == bytes);
}

// Two files of one name, one section count and size: the recovery sections of one never go
// into the other, whether its last section (and with it its CRC) arrived or not.
TEST(RecoveryRoundTrip, RecoverySectionsOfAnotherFileOfTheSameNameAreNotUsed) {
    const std::string mine = kqtest::randomBytes(9000, 21);  // 8 sections
    const std::string theirs = kqtest::randomBytes(9000, 22);
    const Encoded a = encode(mine, {"-s", "20", "-r", "2"});
    const Encoded b = encode(theirs, {"-s", "20", "-r", "2"});
    for (const unsigned lastLost : {0u, 8u}) {
        Encoded mixed{a.data, b.recovery};
        std::vector<unsigned> lost{2};
        if (lastLost != 0) lost.push_back(lastLost);
        const Decoded d = decodeText(joined(mixed, lost, {}));
        EXPECT_EQ(d.run.out.find(" rebuilt from recovery"), std::string::npos) << d.run.out;
        EXPECT_EQ(d.run.exitCode, 1);
        // Section 2 was never written: its range is the hole between sections 1 and 3.
        const std::size_t full = 20 * 57;
        ASSERT_GE(d.bytes.size(), 3 * full);
        EXPECT_EQ(d.bytes.substr(full, full), std::string(full, '\0'));
        EXPECT_EQ(d.bytes.size(), lastLost != 0 ? 7 * full : mine.size());
    }
    // With its own recovery sections beside the other's, the file comes back.
    Encoded both{a.data, b.recovery};
    both.recovery.insert(both.recovery.end(), a.recovery.begin(), a.recovery.end());
    const Decoded d = decodeText(joined(both, {2, 8}, {}));
    EXPECT_NE(d.run.out.find(okRebuilt + "#2,8 rebuilt from recovery sections)\n"), std::string::npos) << d.run.out;
    EXPECT_TRUE(d.bytes == mine);
}

// A recovery section whose header says what no encoder writes (counts, index, R, sizes) with
// its header CRC made right again, or whose header CRC fails: refused as damaged, no byte of
// it used, nothing written beyond the file its data sections describe.
TEST(RecoveryRoundTrip, HostileRecoveryHeadersAreRefusedAsDamaged) {
    const std::string bytes = kqtest::randomBytes(6000, 31);
    const Encoded e = encode(bytes, {"-s", "20", "-r", "1"});
    const std::string& good = e.recovery[0];
    const std::size_t headerAt = good.find("\r\n") + 2;
    const std::size_t modeAt = headerAt + kq::recoveryHeaderLength;
    const std::string modeBlock = good.substr(modeAt, good.find("TN\r\n", modeAt) - modeAt);
    kq::RecoveryHeader h;
    ASSERT_TRUE(kq::readRecoveryBlock(std::span<const char, kq::recoveryHeaderLength>(good.data() + headerAt, kq::recoveryHeaderLength), h));
    const auto withHeader = [&](kq::RecoveryHeader changed, bool recheck) {
        if (recheck) changed.headerCrc = kq::recoveryHeaderCrc("DATA.BIN", changed, modeBlock);
        const kq::RecoveryBlock block = kq::recoveryBlockOf(changed);
        std::string text = good;
        text.replace(headerAt, block.size(), block.data(), block.size());
        return text;
    };
    struct Case {
        const char* what;
        void (*change)(kq::RecoveryHeader&);
        bool recheck;
    };
    const Case cases[] = {
        {"header CRC", [](kq::RecoveryHeader& x) { x.fullSize += 1; }, false},
        {"count 0", [](kq::RecoveryHeader& x) { x.sectionCount = 0; }, true},
        {"count 4095", [](kq::RecoveryHeader& x) { x.sectionCount = 4095; }, true},
        {"index above R", [](kq::RecoveryHeader& x) { x.index = 2; }, true},
        {"R above the count", [](kq::RecoveryHeader& x) { x.recoveryCount = 9, x.index = 9; }, true},
        {"file larger than its sections", [](kq::RecoveryHeader& x) { x.fileSize = 0x7FFFFFFF; }, true},
        {"sections of 2 GiB", [](kq::RecoveryHeader& x) { x.fullSize = 0x7FFFFFFF, x.fileSize = 0x7FFFFFFF; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kq::RecoveryHeader changed = h;
        c.change(changed);
        const Decoded d = decodeText(joined(e, {4}, {}, {1}) + withHeader(changed, c.recheck));
        EXPECT_NE(d.run.out.find("Recovery section "), std::string::npos) << d.run.out;
        EXPECT_NE(d.run.out.find(": Damaged header, section skipped\n"), std::string::npos) << d.run.out;
        EXPECT_EQ(d.run.out.find(" rebuilt from recovery"), std::string::npos);
        EXPECT_EQ(d.run.exitCode, 1);
        EXPECT_EQ(d.bytes.size(), bytes.size());
        EXPECT_EQ(d.files, std::vector<std::string>{"DATA.BIN"});
    }
    // A size that claims more data than the section holds: its data run out, nothing is kept.
    kq::RecoveryHeader longer = h;
    longer.fullSize = h.fullSize * 2;
    longer.fileSize = h.fileSize * 2 - 1;
    const Decoded d = decodeText(joined(e, {4}, {}, {1}) + withHeader(longer, true));
    EXPECT_NE(d.run.out.find(": CRC check failed, section skipped\n"), std::string::npos) << d.run.out;
    EXPECT_EQ(d.bytes.size(), bytes.size());
}

// A file rebuilt from recovery sections alone is written as one rebuilt from its sections: a
// file that stood at its name before the run is kept (with -k too), unless --add.
TEST(RecoveryRoundTrip, AFileThatStoodAtItsNameIsKeptFromRecoverySectionsAlone) {
    const std::string bytes = kqtest::randomBytes(999, 51);
    const Encoded e = encode(bytes, {"-r", "1"});
    for (const std::vector<std::string>& options : {std::vector<std::string>{"-q"}, {"-q", "-k"}}) {
        kqdec::WorkTree tree;
        kqtest::writeFile(tree.root + "/in.txt", e.recovery[0]);
        kqtest::writeFile(tree.work + "/DATA.BIN", "older bytes");
        std::vector<std::string> arguments = options;
        arguments.push_back(tree.root + "/in.txt");
        const kqtest::RunResult run = kqdec::decode(tree.work, arguments);
        EXPECT_NE(run.out.find("File: DATA.BIN       - exists, not written"), std::string::npos) << run.out;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(kqtest::readFile(tree.work + "/DATA.BIN"), "older bytes");
    }
    kqdec::WorkTree tree;
    kqtest::writeFile(tree.root + "/in.txt", e.recovery[0]);
    kqtest::writeFile(tree.work + "/DATA.BIN", "older bytes");
    const kqtest::RunResult run = kqdec::decode(tree.work, {"-q", "--add", tree.root + "/in.txt"});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(kqtest::readFile(tree.work + "/DATA.BIN"), bytes);
}

// The texts of the data sections and recovery sections named (numbers from 1).
std::string pick(const Encoded& e, const std::vector<unsigned>& data, const std::vector<unsigned>& recovery = {}) {
    std::string text;
    for (const unsigned n : data) text += e.data[n - 1] + "\r\n";
    for (const unsigned j : recovery) text += e.recovery[j - 1] + "\r\n";
    return text;
}

// An extended attribute of the file; empty when it has none.
std::string attributeOf(const std::string& path, const char* name) {
    char value[512];
    const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    return length > 0 ? std::string(value, static_cast<std::size_t>(length)) : std::string{};
}

constexpr const char* markName = "user.kqdecode.unfinished";
constexpr const char* recordName = "user.kqdecode.recovery";

// Runs the decoder in the work tree on one input of text.
kqtest::RunResult decodeIn(const kqdec::WorkTree& tree, const std::string& text, int run) {
    const std::string input = tree.root + "/run" + std::to_string(run) + ".txt";
    kqtest::writeFile(input, text);
    return kqdec::decode(tree.work, {"-q", input});
}

// Recovery sections of a file that a run leaves unfinished are kept beside it (a hidden
// companion that the mark's record names) and used by a later run with the sections that run
// gets, whichever run brought them; the run that proves the file whole, rebuilt or not, takes
// the companion and the mark away.
TEST(RecoveryAcrossRuns, KeptRecoverySectionsRebuildInALaterRun) {
    const std::string bytes = kqtest::randomBytes(9000, 61);  // 8 sections
    const Encoded e = encode(bytes, {"-s", "20", "-r", "2"});
    struct Case {
        const char* what;
        std::vector<std::string> runs;
        std::string verdict;
    };
    const Case cases[] = {
        {"recovery and some data first, the rest but two later",
         {pick(e, {1, 2}, {1, 2}), pick(e, {4, 5, 6, 7})}, okRebuilt + "#3,8 rebuilt from recovery sections)\n"},
        {"recovery sections alone first", {pick(e, {}, {2, 1}), pick(e, {1, 2, 4, 5, 6, 8})}, okRebuilt + "#3,7 rebuilt from recovery sections)\n"},
        {"one recovery section in each run", {pick(e, {1, 2}, {1}), pick(e, {4, 5, 6, 7, 8}, {2})}, okRebuilt + "#3 rebuilt from recovery sections)\n"},
        {"three runs, the kept set growing",
         {pick(e, {}, {1}), pick(e, {1, 2, 3}, {2}), pick(e, {4, 6, 7})}, okRebuilt + "#5,8 rebuilt from recovery sections)\n"},
        {"data sections alone in a run between",
         {pick(e, {1, 2}, {1, 2}), pick(e, {3, 4}), pick(e, {5, 6})}, okRebuilt + "#7-8 rebuilt from recovery sections)\n"},
        {"a damaged copy later over an intact one", {pick(e, {1, 2, 3}, {1, 2}), kqdec::withDataDamaged(e.data[1]) + pick(e, {4, 5, 6, 7})},
         okRebuilt + "#8 rebuilt from recovery sections)\n"},  // the intact #2 on disk stands
        {"every section in the end: proven without them", {pick(e, {1, 2}, {1}), pick(e, {1, 2, 3, 4, 5, 6, 7, 8})}, "File: DATA.BIN       - OK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kqdec::WorkTree tree;
        for (std::size_t r = 0; r + 1 < c.runs.size(); ++r) {
            const kqtest::RunResult run = decodeIn(tree, c.runs[r], static_cast<int>(r));
            EXPECT_EQ(run.exitCode, 1) << run.out;
            const std::vector<std::string> files = kqtest::listDir(tree.work);
            ASSERT_EQ(files.size(), 2u);
            EXPECT_TRUE(files[0].starts_with(".DATA.BIN.") && files[0].ends_with(".kqrecovery")) << files[0];
            EXPECT_NE(attributeOf(tree.work + "/DATA.BIN", markName), "");
            EXPECT_NE(attributeOf(tree.work + "/DATA.BIN", recordName).find(files[0]), std::string::npos);
        }
        const kqtest::RunResult run = decodeIn(tree, c.runs.back(), 9);
        EXPECT_NE(run.out.find(c.verdict), std::string::npos) << run.out;
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(kqtest::readFile(tree.work + "/DATA.BIN") == bytes);
        EXPECT_EQ(kqtest::listDir(tree.work), std::vector<std::string>{"DATA.BIN"});
        EXPECT_EQ(attributeOf(tree.work + "/DATA.BIN", markName), "");
        EXPECT_EQ(attributeOf(tree.work + "/DATA.BIN", recordName), "");
    }
}

// Recovery sections kept beside a file serve that file only. Another file of the same name
// whose sections disagree with the mark is not written at all (the whole tree stays as it
// was); one that agrees with what the mark knows (count, mode, size of a section, its CRC not
// known yet) goes on with the file, but the kept set, of another CRC, rebuilds nothing of it.
TEST(RecoveryAcrossRuns, KeptRecoveryOfAnotherFileOfTheSameNameIsNotUsed) {
    const std::string mine = kqtest::randomBytes(9000, 62);  // 8 sections of 1140 bytes
    const Encoded a = encode(mine, {"-s", "20", "-r", "2"});
    {
        kqdec::WorkTree tree;
        (void)decodeIn(tree, pick(a, {1, 2}, {1, 2}), 0);
        const Encoded other = encode(kqtest::randomBytes(12000, 63), {"-s", "20", "-r", "2"});  // 11 sections
        const std::map<std::string, std::string> before = kqdec::snapshotTree(tree.work);
        const std::string mark = attributeOf(tree.work + "/DATA.BIN", markName);
        const std::string record = attributeOf(tree.work + "/DATA.BIN", recordName);
        const kqtest::RunResult run = decodeIn(tree, pick(other, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 1);
        EXPECT_NE(run.out.find("File: DATA.BIN       - exists, not written"), std::string::npos) << run.out;
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(kqdec::snapshotTree(tree.work), before);
        EXPECT_EQ(attributeOf(tree.work + "/DATA.BIN", markName), mark);
        EXPECT_EQ(attributeOf(tree.work + "/DATA.BIN", recordName), record);
    }
    kqdec::WorkTree tree;
    (void)decodeIn(tree, pick(a, {1, 2}, {1, 2}), 0);
    const std::string theirs = kqtest::randomBytes(9000, 64);
    const Encoded b = encode(theirs, {"-s", "20", "-r", "2"});
    const kqtest::RunResult run = decodeIn(tree, pick(b, {3, 4, 5, 6, 7, 8}), 1);
    EXPECT_EQ(run.out.find(" rebuilt from recovery"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("File: DATA.BIN       - CRC error\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.exitCode, 1);
    // Sections 1 and 2 are still the first file's, as written; the rest are the second's.
    const std::string now = kqtest::readFile(tree.work + "/DATA.BIN");
    const std::size_t full = 20 * 57;
    EXPECT_TRUE(now.substr(0, 2 * full) == mine.substr(0, 2 * full));
    EXPECT_TRUE(now.substr(2 * full) == theirs.substr(2 * full));
    // The kept set is none of this file's: it goes.
    EXPECT_EQ(kqtest::listDir(tree.work), std::vector<std::string>{"DATA.BIN"});
    EXPECT_EQ(attributeOf(tree.work + "/DATA.BIN", recordName), "");
}

// The companion is the decoder's only while it is the file its record names: damaged, its
// recovery sections fail their checks and are not used (and the set goes); replaced by another
// file (a user's, at that name), it is neither read nor removed, not even when the file is
// proved whole.
TEST(RecoveryAcrossRuns, AKeptSetIsUsedOnlyAsItWasWritten) {
    const std::string bytes = kqtest::randomBytes(9000, 65);  // 8 sections
    const Encoded e = encode(bytes, {"-s", "20", "-r", "2"});
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "damaged");
        kqdec::WorkTree tree;
        (void)decodeIn(tree, pick(e, {1, 2}, {1, 2}), 0);
        const std::vector<std::string> files = kqtest::listDir(tree.work);
        ASSERT_EQ(files.size(), 2u);
        const std::string companion = tree.work + "/" + files[0];
        std::string text = kqtest::readFile(companion);
        if (replaced) {
            // The same bytes in another file, made before the companion goes (so that it is
            // not given the companion's inode again) and renamed over it.
            kqtest::writeFile(tree.root + "/mine", text);
            ASSERT_EQ(::rename((tree.root + "/mine").c_str(), companion.c_str()), 0);
        } else {
            for (const char* marker : {"SPARE [DATA.BIN] [1/2]", "SPARE [DATA.BIN] [2/2]"}) {
                const std::size_t data = text.find("TN\r\n", text.find(marker)) + 4;
                text[data + 10] = text[data + 10] == 'A' ? 'B' : 'A';
            }
            kqtest::writeFile(companion, text);
        }
        const kqtest::RunResult run = decodeIn(tree, pick(e, {4, 5, 6, 7}), 1);
        // No recovery section of the file is at hand: the report is as without any.
        EXPECT_EQ(run.out.find("- recovery"), std::string::npos) << run.out;
        EXPECT_EQ(run.exitCode, 1);
        if (!replaced) {
            EXPECT_EQ(kqtest::listDir(tree.work), std::vector<std::string>{"DATA.BIN"});  // nothing left to keep
        }
        const kqtest::RunResult whole = decodeIn(tree, pick(e, {1, 2, 3, 4, 5, 6, 7, 8}), 2);
        EXPECT_EQ(whole.exitCode, 0) << whole.out;
        if (replaced) {
            EXPECT_EQ(kqtest::readFile(companion), text);
            EXPECT_EQ(kqtest::listDir(tree.work), (std::vector<std::string>{files[0], "DATA.BIN"}));
        } else {
            EXPECT_EQ(kqtest::listDir(tree.work), std::vector<std::string>{"DATA.BIN"});
        }
        EXPECT_EQ(attributeOf(tree.work + "/DATA.BIN", recordName), "");
    }
}

// Recovery sections carry the 8.3 name alone: those of a file of a long name that come before
// any of its data sections wait beside an empty file of the 8.3 name, and the file that a
// later run makes under its long name takes them (and that empty file goes); a file of
// another shape under that long name leaves them alone.
TEST(RecoveryAcrossRuns, RecoverySectionsAloneWaitUnderTheShortNameOfALongNamedFile) {
    const std::string bytes = kqtest::randomBytes(9000, 66);  // 8 sections
    const Encoded e = encode(bytes, {"-s", "20", "-r", "2"}, "notes.tar.gz");
    struct Case {
        const char* what;
        std::string later;
        std::string verdict;
    };
    const Case cases[] = {
        {"the data sections but two", pick(e, {1, 2, 4, 5, 6, 8}), "File: notes.tar.gz   - OK (#3,7 rebuilt from recovery sections)\n"},
        {"the data sections but five: kept for the next run", pick(e, {1, 2, 4}), "File: notes.tar.gz   - Last section not found"},
        {"every data section", pick(e, {1, 2, 3, 4, 5, 6, 7, 8}), "File: notes.tar.gz   - OK\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kqdec::WorkTree tree;
        (void)decodeIn(tree, pick(e, {}, {1, 2}), 0);
        ASSERT_EQ(kqtest::listDir(tree.work).size(), 2u);
        EXPECT_EQ(kqtest::listDir(tree.work).back(), "NOTES.TAR");
        const kqtest::RunResult run = decodeIn(tree, c.later, 1);
        EXPECT_NE(run.out.find(c.verdict), std::string::npos) << run.out;
        const std::vector<std::string> files = kqtest::listDir(tree.work);
        if (run.exitCode == 0) {
            EXPECT_TRUE(kqtest::readFile(tree.work + "/notes.tar.gz") == bytes);
            EXPECT_EQ(files, std::vector<std::string>{"notes.tar.gz"});
            continue;
        }
        // The set moved to the long-named file, the empty file went.
        ASSERT_EQ(files.size(), 2u);
        EXPECT_TRUE(files[0].starts_with(".notes.tar.gz.")) << files[0];
        EXPECT_EQ(files[1], "notes.tar.gz");
        const kqtest::RunResult last = decodeIn(tree, pick(e, {5, 6, 7}), 2);
        EXPECT_NE(last.out.find("File: notes.tar.gz   - OK (#3,8 rebuilt from recovery sections)\n"), std::string::npos) << last.out;
        EXPECT_TRUE(kqtest::readFile(tree.work + "/notes.tar.gz") == bytes);
        EXPECT_EQ(kqtest::listDir(tree.work), std::vector<std::string>{"notes.tar.gz"});
    }
    // Another file under that long name (another count): the waiting set stays as it was.
    kqdec::WorkTree tree;
    (void)decodeIn(tree, pick(e, {}, {1, 2}), 0);
    const std::map<std::string, std::string> before = kqdec::snapshotTree(tree.work);
    const Encoded other = encode(kqtest::randomBytes(12000, 67), {"-s", "20"}, "notes.tar.gz");  // 11 sections
    const kqtest::RunResult run = decodeIn(tree, pick(other, {1, 2, 3}), 1);
    EXPECT_EQ(run.out.find(" rebuilt from recovery"), std::string::npos) << run.out;
    std::map<std::string, std::string> after = kqdec::snapshotTree(tree.work);
    after.erase("notes.tar.gz");
    EXPECT_EQ(after, before);
}

TEST(RecoveryEncoder, CountsSharesAndThreads) {
    const std::string bytes = kqtest::randomBytes(30000, 41);  // 27 sections of 20 lines
    struct Case {
        std::vector<std::string> options;
        std::size_t recovery;
    };
    const Case cases[] = {
        {{"-s", "20", "-r", "10%"}, 3},  // 2.7 rounded up
        {{"-s", "20", "-r", "100%"}, 27},
        {{"-s", "20", "-r", "1%"}, 1},
        {{"-s", "20", "-r4"}, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(bytes, c.options).recovery.size(), c.recovery) << c.options[3];
    }
    // The recovery sections are the same on one thread as on many.
    EXPECT_EQ(encode(bytes, {"-s", "20", "-r", "5", "-j", "1"}).recovery, encode(bytes, {"-s", "20", "-r", "5", "-j", "7"}).recovery);

    kqtest::ScratchDir dir;
    kqtest::writeFile(dir / "DATA.BIN", bytes);
    kqtest::RunOptions options;
    options.workDir = dir.path();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-s", "20", "-r", "28", "DATA.BIN"}, {"-r", "0", "DATA.BIN"}, {"-r", "101%", "DATA.BIN"},
          {"-r", "x", "DATA.BIN"}, {"-r", "1000", "DATA.BIN"}}) {
        const kqtest::RunResult run = kqtest::runProgram(kqtest::encoderPath(), arguments, options);
        EXPECT_EQ(run.exitCode, 2) << arguments[1] << run.out;
        EXPECT_EQ(kqtest::listDir(dir.path()), std::vector<std::string>{"DATA.BIN"});
    }
}

}  // namespace
