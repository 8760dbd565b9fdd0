// SPDX-License-Identifier: MIT
// The spool: in no directory (both ways of opening it), appended and cut back for reuse, a
// write failure kept with the system's reason, copies of a pipe's whole output, and its stream
// past 2 GiB. And file
// streams on an open descriptor (the spool's): the stream's rules, ranges read as whole
// files, and no writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "kqsys/file_stream.h"
#include "kqsys/spool.h"
#include "kqsys/spool_stream.h"
#include "sys_test_util.h"
#include "test_support.h"

namespace {

using kqtest::ScratchDir;
using sys::FileStream;
using sys::Spool;
using sys::StreamStatus;

// Points TMPDIR at a directory for the test's lifetime.
class TmpDirSetting {
public:
    // Changes the environment of the whole process, so the object has to exist before the spool is
    // opened. Declared after the ScratchDir in each test, it is destroyed first, and TMPDIR is put
    // back before that directory object goes.
    explicit TmpDirSetting(const std::string& dir) {
        // The old value is copied into a string first, because setenv may invalidate the pointer
        // that getenv returned. The comma puts both assignments under the if.
        if (const char* old = std::getenv("TMPDIR")) old_ = old, hadOld_ = true;
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TmpDirSetting() {
        // A variable that was set but empty is restored as empty, and one that was not set is
        // removed again; old_ alone could not tell the two apart.
        if (hadOld_) ::setenv("TMPDIR", old_.c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    // A copy would restore TMPDIR a second time, at the end of its own lifetime.
    TmpDirSetting(const TmpDirSetting&) = delete;
    TmpDirSetting& operator=(const TmpDirSetting&) = delete;

private:
    std::string old_;
    bool hadOld_ = false;
};

// Reads the spool back through a separate FileStream on the same descriptor, taking the length
// from spool.size(). A failed read gives a text that none of the tests expects, so it shows up as
// a mismatch in the caller's comparison.
std::string spoolText(const Spool& spool) {
    FileStream in;
    in.openReadDescriptor(spool.descriptor());
    std::string text(static_cast<std::size_t>(spool.size()), '\0');
    in.read(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
    return in.ok() ? text : "<read failed>";
}

nlink_t linkCount(int fd) {
    struct stat st {};
    // 99 stands for a failed fstat, so that a bad descriptor cannot pass for the expected count of
    // 0.
    return ::fstat(fd, &st) == 0 ? st.st_nlink : nlink_t{99};
}

TEST(Spool, IsInNoDirectoryEitherWayItIsOpened) {
    ScratchDir dir;
    const TmpDirSetting tmp(dir.path());
    kqtest::writeFile(dir / "other", "x");
    // Listed after "other" is written, so the later comparisons also show that existing entries
    // stay.
    const auto before = kqtest::listDir(dir.path());
    for (const bool unnamedRoad : {true, false}) {
        SCOPED_TRACE(unnamedRoad ? "O_TMPFILE" : "mkstemp and unlink");
        Spool spool;
        ASSERT_TRUE(unnamedRoad ? spool.open() : spool.openNamedThenUnlinked()) << spool.failureReason();
        ASSERT_TRUE(spool.append(std::string(100000, 'k')));
        // Compared while the spool is still open and holds data; the listing after the loop
        // repeats the check once both spools are destroyed.
        EXPECT_EQ(kqtest::listDir(dir.path()), before);
        EXPECT_EQ(linkCount(spool.descriptor()), 0u) << "the spool must have no name anywhere";
        EXPECT_EQ(::fcntl(spool.descriptor(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    }
    EXPECT_EQ(kqtest::listDir(dir.path()), before);
}

TEST(Spool, AppendsCutsBackForReuseAndMoves) {
    ScratchDir dir;
    const TmpDirSetting tmp(dir.path());
    Spool spool;
    ASSERT_TRUE(spool.open());
    ASSERT_TRUE(spool.append("first part, the longer one\n"));
    ASSERT_TRUE(spool.append("more\n"));
    // 27 bytes from the first append and 5 from the second, newlines included.
    EXPECT_EQ(spool.size(), 32);
    EXPECT_EQ(spoolText(spool), "first part, the longer one\nmore\n");

    ASSERT_TRUE(spool.reset());
    EXPECT_EQ(spool.size(), 0);
    // Shorter than the 32 bytes held before, so a reset that left old content in place would show
    // after these 7 bytes.
    ASSERT_TRUE(spool.append("second\n"));
    EXPECT_EQ(spoolText(spool), "second\n") << "no byte of the first part may be left behind";

    // The move hands over the open file with its content and its append position: the source
    // refuses further appends, while "third" lands behind "second" in the new owner.
    Spool moved = std::move(spool);
    EXPECT_FALSE(spool.isOpen());
    EXPECT_FALSE(spool.append("x"));
    ASSERT_TRUE(moved.append("third\n"));
    EXPECT_EQ(spoolText(moved), "second\nthird\n");
}

// A quoted section's unquoted text goes through the spool's stream: like an input, it reaches
// past 2 GiB (the file stays sparse: one byte is written there).
TEST(Spool, StreamReachesPast2GiB) {
    ScratchDir dir;
    const TmpDirSetting tmp(dir.path());
    sys::SpoolStream spool;
    FileStream& stream = spool.restart();
    ASSERT_TRUE(stream.ok()) << spool.failureReason();
    // 3 GiB is 3221225472, above the signed 32-bit maximum of 2147483647; the shift is done in 64
    // bits because it would overflow an int.
    constexpr std::int64_t far = std::int64_t{3} << 30;
    stream.seek(far);
    stream.write("x");
    ASSERT_TRUE(stream.ok()) << stream.failureReason();
    EXPECT_EQ(stream.position(), far + 1);
    std::uint8_t byte = 0;
    // The write left the position one past the byte, so the stream must go back before it can read
    // it.
    stream.seek(far);
    stream.read(std::span(&byte, 1));
    ASSERT_TRUE(stream.ok());
    EXPECT_EQ(byte, 'x');
    EXPECT_EQ(spool.restart().size(), 0) << "a restarted spool is empty again";
}

TEST(FileStreamOnDescriptor, KeepsTheStreamRulesAndLeavesTheDescriptorOpen) {
    ScratchDir dir;
    const TmpDirSetting tmp(dir.path());
    Spool spool;
    ASSERT_TRUE(spool.open());
    ASSERT_TRUE(spool.append("0123456789"));

    FileStream in(4);
    in.openReadDescriptor(spool.descriptor());
    ASSERT_TRUE(in.ok());
    EXPECT_TRUE(in.isRegularFile());
    EXPECT_EQ(in.size(), 10);
    // Three of the ten bytes lie beyond position 7, and the read below asks for five.
    in.seek(7);
    std::array<std::uint8_t, 5> tail{};
    // Filled with a visible character so that zeros afterwards can only come from the read. Even
    // the places where "789" could have gone must be zero.
    tail.fill('?');
    in.read(tail);
    EXPECT_EQ(in.status(), StreamStatus::readPastEnd);
    EXPECT_EQ(tail, (std::array<std::uint8_t, 5>{})) << "a short read zero-fills the whole run";
    EXPECT_EQ(in.position(), -1);
    in.close();

    ASSERT_TRUE(spool.append("ab")) << "closing the stream must leave the spool's descriptor open";
    // The same object is opened again after its failure and starts afresh; the size is now 10 + 2.
    in.openReadDescriptor(spool.descriptor());
    EXPECT_EQ(in.size(), 12);

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    in.openReadDescriptor(pipeEnds[0]);
    EXPECT_EQ(in.status(), StreamStatus::openFailure) << "a pipe cannot be read at positions";
    in.openReadDescriptor(-1);
    EXPECT_EQ(in.status(), StreamStatus::openFailure);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST(FileStreamOnDescriptor, ReadsARangeAsAWholeFileOfItsOwn) {
    ScratchDir dir;
    const TmpDirSetting tmp(dir.path());
    Spool spool;
    ASSERT_TRUE(spool.open());
    ASSERT_TRUE(spool.append("headers\n\nthe part\n--boundary\n"));

    FileStream part(4);
    // The range is begin inclusive, end exclusive: "headers" and two newlines fill bytes 0 to 8,
    // "the part" and its newline 9 to 17, and the boundary line starts at 18.
    part.openReadRange(spool.descriptor(), 9, 18);
    ASSERT_TRUE(part.ok());
    EXPECT_EQ(part.size(), 9);
    std::array<std::uint8_t, 4> head{};
    part.read(head);
    EXPECT_EQ(std::string(head.begin(), head.end()), "the ");
    EXPECT_EQ(part.position(), 4);
    // Positions count from the start of the range, so 5 is byte 14 of the spool. Four bytes are
    // left there and six are asked for, though the file itself goes on.
    part.seek(5);
    std::array<std::uint8_t, 6> tail{};
    tail.fill('?');
    part.read(tail);
    EXPECT_EQ(part.status(), StreamStatus::readPastEnd) << "the range ends before the boundary line";
    EXPECT_EQ(tail, (std::array<std::uint8_t, 6>{}));

    part.openReadRange(spool.descriptor(), 9, 18);
    part.seek(5);
    std::array<std::uint8_t, 4> last{};
    part.read(last);
    EXPECT_TRUE(part.ok());
    EXPECT_EQ(std::string(last.begin(), last.end()), "art\n");

    // The spool holds 9 + 9 + 11 = 29 bytes, so 2 remain from byte 27.
    part.openReadRange(spool.descriptor(), 27, 100);
    EXPECT_EQ(part.size(), 2) << "a range that runs past the file's end ends there";
    // A negative begin and an end before the begin are refused at opening.
    for (const auto& [begin, end] : {std::pair<std::int64_t, std::int64_t>{-1, 4}, {5, 4}}) {
        part.openReadRange(spool.descriptor(), begin, end);
        EXPECT_EQ(part.status(), StreamStatus::openFailure) << begin << " to " << end;
    }
}

TEST(FileStreamOnDescriptor, NeverWritesTheFile) {
    ScratchDir dir;
    const TmpDirSetting tmp(dir.path());
    Spool spool;
    ASSERT_TRUE(spool.open());
    ASSERT_TRUE(spool.append("keep"));
    FileStream in;
    in.openReadDescriptor(spool.descriptor());
    in.write("lost");
    EXPECT_EQ(in.status(), StreamStatus::otherFailure);
    // Opening again clears the failure left by the write, so the status checked next is truncate's
    // own.
    in.openReadDescriptor(spool.descriptor());
    in.truncate();
    EXPECT_EQ(in.status(), StreamStatus::otherFailure);
    EXPECT_EQ(spoolText(spool), "keep");
}

// A full file system is hard to come by in a test; a file-size limit fails the write with a
// reason of its own the same way (EFBIG), in a child process so that the limit stays there.
TEST(Spool, KeepsTheReasonOfAFailedWriteUntilReset) {
    ScratchDir dir;
    const TmpDirSetting tmp(dir.path());
    const auto outcome = systest::runInChild([] {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond the limit returns EFBIG instead of ending the
        // process. The hard limit is lowered too, which an unprivileged process cannot undo.
        const rlimit limit{4096, 4096};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        Spool spool;
        if (!spool.open()) return false;
        // Only the first 4096 of the 10000 bytes fit under the limit, so append must fail even if
        // a first write stores part of them.
        const bool wrote = spool.append(std::string(10000, 'x'));
        const bool failedAsTold = !wrote && spool.failed() && spool.failureReason() == std::strerror(EFBIG);
        const bool staysFailed = !spool.append("y") && spool.failureReason() == std::strerror(EFBIG);
        // The reset both clears the kept failure and empties the file, which makes room under the
        // limit again; size 1 shows that nothing of the failed append remains.
        const bool reusable = spool.reset() && !spool.failed() && spool.append("z") && spool.size() == 1;
        return failedAsTold && staysFailed && reusable;
    });
    EXPECT_EQ(outcome, systest::ChildOutcome::passed) << systest::outcomeName(outcome);
}

TEST(Spool, OpenFailureGivesTheReason) {
    ScratchDir dir;
    // The directory is never created, hence ENOENT on opening.
    const TmpDirSetting tmp(dir / "missing");
    Spool spool;
    EXPECT_FALSE(spool.open());
    EXPECT_EQ(spool.failureReason(), std::strerror(ENOENT));
    EXPECT_FALSE(spool.isOpen());
    EXPECT_FALSE(spool.append("x"));
}

TEST(Spool, CopiesAPipesWholeOutput) {
    ScratchDir dir;
    const TmpDirSetting tmp(dir.path());
    // More than a pipe holds at once, in writes of odd sizes, so the copy meets short reads.
    const std::string text = kqtest::randomBytes(3 * 65536 + 1234, 7);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // The writer needs its own thread: 197842 bytes would fill the pipe and block before the copy
    // began. Closing the write end is what gives the copy its end of file.
    std::thread writer([&] {
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t n = std::min<std::size_t>(7777, text.size() - at);
            const ssize_t done = ::write(pipeEnds[1], text.data() + at, n);
            if (done <= 0) break;
            // A write may take fewer bytes than offered, so the position advances by what was
            // really written.
            at += static_cast<std::size_t>(done);
        }
        ::close(pipeEnds[1]);
    });
    Spool spool;
    ASSERT_TRUE(spool.open());
    ASSERT_TRUE(spool.append("head:"));
    const sys::CopyOutcome outcome = sys::copyToSpool(pipeEnds[0], spool);
    writer.join();
    EXPECT_EQ(outcome.status, sys::CopyStatus::ok);
    EXPECT_FALSE(sys::isRegularFile(pipeEnds[0]));
    ::close(pipeEnds[0]);
    // Compared inside EXPECT_TRUE, so a mismatch prints this message and not two texts of nearly
    // 200 KB.
    EXPECT_TRUE(spoolText(spool) == "head:" + text) << "the copy goes to the end of what the spool holds";
    EXPECT_TRUE(sys::isRegularFile(spool.descriptor()));
}

TEST(Spool, CopyReportsAReadFailure) {
    ScratchDir dir;
    const TmpDirSetting tmp(dir.path());
    // A directory can be opened read-only, but read() on it fails with EISDIR, which gives a read
    // error without any damaged file.
    const int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    Spool spool;
    ASSERT_TRUE(spool.open());
    const sys::CopyOutcome outcome = sys::copyToSpool(directory, spool);
    EXPECT_EQ(outcome.status, sys::CopyStatus::readFailure);
    EXPECT_EQ(outcome.readFailureReason, std::strerror(EISDIR));
    EXPECT_FALSE(sys::isRegularFile(directory));
    ::close(directory);
}

}  // namespace
