// SPDX-License-Identifier: MIT
// What a decoder run did, as values: the verdict of every rebuilt file with its lists, the
// run's own failures (inputs left unread, sections refused) and the exit status they give.
#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include "decoder/driver.h"
#include "kq/crc32.h"
#include "section_kit.h"

namespace kqdec {
namespace {

// Runs the decoder inside the test process on small assembled inputs and checks the returned
// outcome value instead of the console text. The sample sections are encoded once and shared
// read-only by both tests, which join, reorder or damage copies of them and pass the result to
// decodeHere. That helper changes the working directory of the whole process for the length of a
// run, so runs must follow one another and each must change back. The first test looks at the
// verdict of one rebuilt file, the second at failures of the run as a whole.
struct Samples {
    std::string bytes = kqtest::randomBytes(600, 31);
    // Initialised from bytes, so bytes must stay declared above it. The cases need exactly three
    // sections here: r[0] is section 1 and r[2] is the last.
    std::vector<std::string> r = encodeSections("REPORT.DOC", bytes, {"-s", "5"});
    std::string note = encodeSections("NOTE.TXT", "a note\n", {})[0];
};
const Samples& samples() {
    static const Samples s;
    return s;
}

// Runs the decoder in this process, in a scratch directory holding files, and returns what
// it says happened.
dec::RunOutcome decodeHere(const std::vector<std::pair<std::string, std::string>>& files, const std::vector<std::string>& args) {
    kqtest::ScratchDir dir;
    for (const auto& [name, bytes] : files) {
        // Makes the first path component only, so "sub/x" works but a deeper path would not. A
        // directory that already exists just makes mkdir fail, which is harmless.
        if (const std::size_t slash = name.find('/'); slash != std::string::npos) ::mkdir((dir / name.substr(0, slash)).c_str(), 0755);
        kqtest::writeFile(dir / name, bytes);
    }
    char cwd[PATH_MAX];
    // The arguments are relative names, so the run has to start inside the scratch directory.
    if (::getcwd(cwd, sizeof cwd) == nullptr || ::chdir(dir.path().c_str()) != 0) {
        ADD_FAILURE() << "no scratch directory";
        return {};
    }
    dec::DecoderRun run;
    StdoutCapture capture;
    dec::RunOutcome outcome = dec::runDecoder(run, dec::parseCommandLine(args));
    (void)capture.take();
    EXPECT_EQ(::chdir(cwd), 0);
    return outcome;
}

TEST(DecoderOutcome, VerdictsWithTheirLists) {
    const Samples& s = samples();
    struct Case {
        std::string title;
        std::string text;
        kq::Verdict verdict;
        bool readBack;
        // Section numbers counted from 1, with one entry per bad copy: two damaged copies of
        // section 2 give {2, 2}.
        std::vector<unsigned> missing, corrupted;
        bool withLists;
    };
    const Case cases[] = {
        {"in order: proved by the running CRC", s.r[0] + s.r[1] + s.r[2], kq::Verdict::ok, false, {}, {}, false},
        {"out of order: proved by the read-back", s.r[2] + s.r[0] + s.r[1], kq::Verdict::ok, true, {}, {}, false},
        {"a failed copy mended by a good one", s.r[0] + withDataDamaged(s.r[1]) + s.r[1] + s.r[2], kq::Verdict::ok, true, {}, {}, false},
        {"a section missing", s.r[0] + s.r[2], kq::Verdict::crcError, true, {2}, {}, true},
        {"two bad copies of one section", s.r[0] + withDataDamaged(s.r[1]) + withDataDamaged(s.r[1]) + s.r[2], kq::Verdict::crcError, true, {}, {2, 2},
         true},
        {"the last section missing", s.r[1], kq::Verdict::lastSectionMissing, false, {1, 3}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const dec::RunOutcome outcome = decodeHere({{"in.txt", c.text}}, {"in.txt"});
        ASSERT_EQ(outcome.files.size(), 1u);
        const kq::FileVerdict& v = outcome.files[0];
        EXPECT_EQ(v.name, "REPORT.DOC");
        EXPECT_EQ(v.verdict, c.verdict);
        EXPECT_EQ(v.readBack, c.readBack);
        EXPECT_EQ(v.withLists, c.withLists);
        EXPECT_EQ(v.missing, c.missing);
        EXPECT_EQ(v.corrupted, c.corrupted);
        EXPECT_EQ(outcome.exitStatus(), c.verdict == kq::Verdict::ok ? sys::ExitStatus::success : sys::ExitStatus::failure);
    }
}

TEST(DecoderOutcome, TheRunsOwnFailures) {
    const Samples& s = samples();
    const std::string good = s.r[0] + s.r[1] + s.r[2];
    // The check is recomputed after the name is changed, so the slash in the name is what gets the
    // section refused, not a failed header check.
    Section refused = parseSection(s.note);
    refused.name = "A/B.TXT";
    refused.recheck();

    dec::RunOutcome o = decodeHere({{"in.txt", good}}, {"in.txt", "typo.txt"});
    EXPECT_EQ(o.unmatchedArguments, std::vector<std::string>{"typo.txt"});
    EXPECT_EQ(o.exitStatus(), sys::ExitStatus::failure) << "a typo among good arguments is never silent";

    // The empty file "sub/x" is there only to make decodeHere create the directory "sub", which is
    // then named as an input.
    o = decodeHere({{"in.txt", good}, {"sub/x", ""}}, {"in.txt", "sub"});
    ASSERT_EQ(o.unreadInputs.size(), 1u);
    EXPECT_TRUE(o.unreadInputs[0].ends_with("/sub")) << o.unreadInputs[0];
    EXPECT_EQ(o.exitStatus(), sys::ExitStatus::failure);

    o = decodeHere({{"in.txt", refused.text() + good}}, {"in.txt"});
    EXPECT_EQ(o.refusedSections, 1u);
    EXPECT_EQ(o.files.size(), 1u);
    EXPECT_EQ(o.exitStatus(), sys::ExitStatus::failure);

    // Here the input matched but held no section; the next case has a pattern that matches
    // nothing, and the two set different flags.
    o = decodeHere({{"in.txt", "text without a section\n"}}, {"in.txt"});
    EXPECT_FALSE(o.noMatchingFiles);
    EXPECT_TRUE(o.noDataFound);
    EXPECT_TRUE(o.files.empty());
    EXPECT_EQ(o.exitStatus(), sys::ExitStatus::failure);

    o = decodeHere({}, {"nothing*"});
    EXPECT_TRUE(o.noMatchingFiles);
    EXPECT_EQ(o.exitStatus(), sys::ExitStatus::failure);

    o = decodeHere({{"in.txt", withDataDamaged(s.r[1]) + good}}, {"in.txt"});
    EXPECT_EQ(o.failedSections, 1u);
    EXPECT_EQ(o.exitStatus(), sys::ExitStatus::success) << "a failed section does not count when its file came out OK";

    EXPECT_EQ(decodeHere({}, {}).exitStatus(), sys::ExitStatus::usage);
    EXPECT_EQ(decodeHere({}, {"-z", "in.txt"}).kind, dec::RunOutcome::Kind::usage);
    EXPECT_EQ(decodeHere({}, {"--version"}).exitStatus(), sys::ExitStatus::success);
}

}  // namespace
}  // namespace kqdec
