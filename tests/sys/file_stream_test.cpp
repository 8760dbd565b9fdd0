// SPDX-License-Identifier: MIT
// The file stream's rules: positions that count buffered bytes, size without moving, the four
// statuses, zero-filled short reads, a stream in error that does nothing, the signed 32-bit
// position limit of written files (read ones have none), truncation, and opens that never
// follow a link nor block.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <sys/stat.h>

#include "kqsys/directory.h"
#include "kqsys/file_stream.h"
#include "sys_test_util.h"
#include "test_support.h"
#include "stream_files.h"

namespace {

using sys::FileStream;
using sys::StreamStatus;
using kqtest::ScratchDir;

// Returns exactly count characters even when the file runs out, because the vector keeps its full
// length. A short read therefore looks like zeros, and callers that care must check the stream's
// status.
std::string readAll(FileStream& stream, std::size_t count) {
    std::vector<std::uint8_t> data(count);
    stream.read(data);
    return {data.begin(), data.end()};
}

// A random number below bound.
unsigned below(std::mt19937& random, unsigned bound) { return static_cast<unsigned>(random() % bound); }

// Follows one file through writes, seeks back and an append, then reads it again through a 16-byte
// buffer.
TEST(FileStream, PositionCountsBufferedBytesAndSizeDoesNotMove) {
    ScratchDir dir;
    const std::string path = dir / "out.bin";
    FileStream out;
    kqtest::createFile(out, path);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.position(), 0);
    EXPECT_EQ(out.size(), 0);
    out.write("hello");
    EXPECT_EQ(out.position(), 5);
    EXPECT_EQ(out.size(), 5);
    out.seek(2);
    EXPECT_EQ(out.position(), 2);
    EXPECT_EQ(out.size(), 5) << "seeking back must not shrink the size";
    // Two bytes over "hello" at position 2 give "heXYo". The size stays 5 because the write ends
    // at 4, before the end of the file.
    out.write("XY");
    EXPECT_EQ(out.position(), 4);
    EXPECT_EQ(out.size(), 5);
    // Seeking to size() is how a caller appends: the "!" goes to position 5 and makes the length
    // 6.
    out.seek(out.size());
    out.write("!");
    EXPECT_EQ(out.position(), 6);
    out.close();
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(kqtest::readFile(path), "heXYo!");

    // The whole 6-byte file fits in this buffer, so the descriptor may be further on than the
    // reader. position() has to report the 2 bytes handed out, not the bytes fetched.
    FileStream in(16);
    in.openRead(path);
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(readAll(in, 2), "he");
    EXPECT_EQ(in.position(), 2);
    EXPECT_EQ(in.size(), 6);
    EXPECT_EQ(in.position(), 2) << "size() must not move the stream";
    EXPECT_EQ(readAll(in, 2), "XY");
}

TEST(FileStream, AnExistingFileKeepsItsContentsAndAReplacedOneIsCutToZero) {
    ScratchDir dir;
    const std::string path = dir / "f";
    kqtest::writeFile(path, "hello world");

    FileStream stream;
    kqtest::openExisting(stream, path);
    ASSERT_TRUE(stream.ok());
    EXPECT_EQ(stream.position(), 0);
    EXPECT_EQ(stream.size(), 11);
    stream.write("J");
    stream.close();
    EXPECT_EQ(kqtest::readFile(path), "Jello world");

    // The same stream object is opened again after close. The size is 0 before anything is
    // written, so the cut comes with the open and not with the first write.
    kqtest::createFile(stream, path);
    ASSERT_TRUE(stream.ok());
    EXPECT_EQ(stream.size(), 0);
    stream.write("hi");
    stream.close();
    EXPECT_EQ(kqtest::readFile(path), "hi");
}

TEST(FileStream, FourStatuses) {
    ScratchDir dir;
    kqtest::writeFile(dir / "abc", "abc");
    // One stream goes through all the statuses without a close between most of the opens, so each
    // open has to drop the previous file and its failure.
    FileStream stream;

    stream.openRead(dir / "missing");
    EXPECT_EQ(stream.status(), StreamStatus::openFailure);

    stream.openRead(dir / "abc");
    EXPECT_EQ(stream.status(), StreamStatus::ok) << "opening clears the status";
    (void)readAll(stream, 4);
    EXPECT_EQ(stream.status(), StreamStatus::readPastEnd);

    kqtest::createFile(stream, dir / "out");
    // The limit is the highest position allowed, so one more, 2147483648, is the first that fails.
    stream.seek(FileStream::maxPosition + 1);
    EXPECT_EQ(stream.status(), StreamStatus::otherFailure) << "a written file's positions end at 2147483647";

    // A write that the descriptor refuses (read-only open) shows when the buffer goes out.
    stream.openRead(dir / "abc");
    // The status is not checked here, since the bytes may only be in the buffer. close sends them
    // out, so a caller has to check the status after close to learn that a write failed.
    stream.write("zz");
    stream.close();
    EXPECT_EQ(stream.status(), StreamStatus::otherFailure);
    EXPECT_EQ(kqtest::readFile(dir / "abc"), "abc");
}

// A read that cannot be served in full: the whole requested run is zero, whatever part of it
// the file holds, and the status is readPastEnd.
TEST(FileStream, ShortReadZeroFillsTheWholeRun) {
    struct Case {
        std::size_t fileSize, bufferSize, readBefore, readLength;
    };
    // In every row readBefore plus readLength passes fileSize, mostly by a single byte: 5 + 6 = 11
    // against 10, or 40000 + 30001 = 70001 against 70000. The sizes put the run within one buffer,
    // across several, and beyond the length of the largest.
    const Case cases[] = {
        {0, 16, 0, 1},        {10, 16, 0, 11},     {10, 16, 5, 6},        {10, 16, 10, 1},
        {100, 16, 90, 20},    {100, 16, 0, 101},   {100, 16, 3, 98},      {100, 32768, 99, 2},
        {70000, 32768, 0, 70001}, {70000, 32768, 40000, 30001},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "file " << c.fileSize << " buffer " << c.bufferSize << " after "
                                        << c.readBefore << " read " << c.readLength);
        const std::string path = dir / "data";
        kqtest::writeFile(path, kqtest::randomBytes(c.fileSize, 7));
        FileStream stream(c.bufferSize);
        stream.openRead(path);
        std::vector<std::uint8_t> before(c.readBefore);
        // What comes before the run must succeed, including the empty read of the rows where
        // readBefore is 0, so that the failure belongs to the run alone.
        stream.read(before);
        ASSERT_TRUE(stream.ok());
        // The 0xEE filling makes bytes that the stream left untouched differ from those it set to
        // zero.
        std::vector<std::uint8_t> run(c.readLength, 0xEE);
        stream.read(run);
        EXPECT_EQ(stream.status(), StreamStatus::readPastEnd);
        EXPECT_EQ(std::count(run.begin(), run.end(), 0), static_cast<long>(run.size())) << "every byte zero";
        EXPECT_EQ(stream.position(), -1);
        EXPECT_EQ(stream.size(), -1);
    }
}

TEST(FileStream, StreamInErrorDoesNothing) {
    ScratchDir dir;
    const std::string path = dir / "f";
    kqtest::writeFile(path, "0123456789");

    FileStream in(16);
    in.openRead(path);
    (void)readAll(in, 11);
    ASSERT_EQ(in.status(), StreamStatus::readPastEnd);
    // Position 0 would be valid, but a seek does not clear an error; only a new open or
    // resetStatus does. Position and size therefore stay at -1.
    in.seek(0);
    EXPECT_EQ(in.position(), -1);
    EXPECT_EQ(in.size(), -1);
    // Even a refused read fills the caller's bytes with zeros, so old buffer contents cannot be
    // mistaken for data.
    std::vector<std::uint8_t> data(3, 0xEE);
    in.read(data);
    EXPECT_EQ(data, std::vector<std::uint8_t>(3, 0)) << "a stream in error reads zero bytes";
    EXPECT_EQ(in.status(), StreamStatus::readPastEnd) << "the first failure's status stays";

    FileStream out;
    kqtest::openExisting(out, path);
    out.write("ab");
    // Puts the stream in error while "ab" may still be in the buffer. The seek, write and truncate
    // that follow would each be valid on a working stream, and any that took effect would change
    // the final contents.
    out.seek(FileStream::maxPosition + 1);
    ASSERT_EQ(out.status(), StreamStatus::otherFailure);
    out.seek(5);
    out.write("XYZ");
    out.truncate();
    EXPECT_EQ(out.position(), -1);
    EXPECT_EQ(out.size(), -1);
    out.close();
    EXPECT_EQ(out.status(), StreamStatus::otherFailure) << "the status stays readable after close";
    // What was written before the failure is in the file, as with an unbuffered stream;
    // nothing after it is.
    EXPECT_EQ(kqtest::readFile(path), "ab23456789");
}

TEST(FileStream, NegativeSeekCountsAsZero) {
    ScratchDir dir;
    const std::string path = dir / "f";
    kqtest::writeFile(path, "abcdef");
    FileStream in(16);
    in.openRead(path);
    (void)readAll(in, 3);
    in.seek(-5);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.position(), 0);
    EXPECT_EQ(readAll(in, 2), "ab");

    FileStream out;
    kqtest::openExisting(out, path);
    // Moves away from 0 first, so that the negative seek has to travel. The "Z" then lands on the
    // "a", which rules out both a relative step to 3 and an ignored seek that stays at 4.
    out.seek(4);
    out.seek(-1);
    out.write("Z");
    out.close();
    EXPECT_EQ(kqtest::readFile(path), "Zbcdef");
}

TEST(FileStream, WritingPastTheEndGrowsTheFileSparse) {
    ScratchDir dir;
    const std::string path = dir / "f";
    // 4194304 bytes, far more than the few blocks that the two written bytes need.
    constexpr std::int64_t gap = 1 << 22;
    FileStream out;
    kqtest::createFile(out, path);
    out.write("a");
    out.seek(gap);
    EXPECT_EQ(out.size(), 1) << "a seek alone does not grow the file";
    out.write("z");
    EXPECT_EQ(out.position(), gap + 1);
    EXPECT_EQ(out.size(), gap + 1);
    out.close();
    ASSERT_TRUE(out.ok());
    const std::string content = kqtest::readFile(path);
    ASSERT_EQ(content.size(), static_cast<std::size_t>(gap + 1));
    EXPECT_EQ(content.front(), 'a');
    EXPECT_EQ(content.back(), 'z');
    // The file has gap + 1 bytes, of which the first is 'a' and the last 'z', leaving gap - 1
    // zeros between them.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\0'), gap - 1);
    // The word struct is required, as stat is also the name of the function called on the next
    // line.
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // st_blocks counts units of 512 bytes whatever the file system's block size. The check relies
    // on a temporary directory whose file system supports holes.
    EXPECT_LT(st.st_blocks * 512, gap) << "the gap is a hole, not written zeros";
}

// Positions are signed 32-bit: reaching 2147483647 is fine, going beyond puts the stream in
// error and never wraps. Sparse files keep this cheap.
TEST(FileStream, WrittenFilesEndAt2147483647AndReadOnesAnywhere) {
    constexpr std::int64_t max = FileStream::maxPosition;
    ScratchDir dir;

    FileStream out;
    kqtest::createFile(out, dir / "w");
    // The limit itself is a valid place to stand, though no byte can be written there.
    out.seek(max);
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(out.position(), max);
    out.seek(max + 1);
    EXPECT_EQ(out.status(), StreamStatus::otherFailure);
    EXPECT_EQ(out.position(), -1);

    // Opening the same path again clears the error and cuts the file, so each part starts from an
    // empty one.
    kqtest::createFile(out, dir / "w");
    // One byte at max - 1 ends exactly at the limit and is accepted; the next byte would end at
    // max + 1 and is refused.
    out.seek(max - 1);
    out.write("a");
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(out.position(), max);
    EXPECT_EQ(out.size(), max);
    out.write("b");
    EXPECT_EQ(out.status(), StreamStatus::otherFailure);
    out.close();
    struct stat st {};
    ASSERT_EQ(::stat((dir / "w").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, max) << "the byte that would pass the limit is not written";

    kqtest::createFile(out, dir / "w");
    // The write would end at max + 5. It is refused as a whole, not shortened to the 5 bytes that
    // fit, and as a seek alone does not grow the file, its length stays 0.
    out.seek(max - 5);
    out.write("0123456789");
    EXPECT_EQ(out.status(), StreamStatus::otherFailure);
    out.close();
    ASSERT_EQ(::stat((dir / "w").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0) << "a write across the limit writes nothing";

    // Reading a file larger than 2 GiB (a mailbox): every byte of it is read, across the
    // 32-bit limit, through the buffer and around it.
    ASSERT_TRUE(kqtest::makeSparseFile(dir / "big", max + 65536));
    // 2147549183 bytes, so sizes and positions of files being read need more than 32 bits.
    const std::int64_t bigSize = max + 65536;
    {
        // The last bytes of the big file are marked, to see that they are the ones read.
        const int fd = ::open((dir / "big").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "marked", 6, static_cast<off_t>(bigSize - 6)), 6);
        ::close(fd);
    }
    // The 200-byte read below is longer than the first buffer and fits in the second, so both ways
    // of serving it cross the limit.
    for (const std::size_t bufferSize : {std::size_t{16}, std::size_t{32768}}) {
        SCOPED_TRACE(bufferSize);
        FileStream in(bufferSize);
        in.openRead(dir / "big");
        EXPECT_EQ(in.size(), bigSize);
        // From max - 100 the read ends at max + 100, with the limit in its middle.
        in.seek(max - 100);
        EXPECT_EQ(readAll(in, 200), std::string(200, '\0'));
        EXPECT_TRUE(in.ok()) << "a read across 2147483647 is allowed";
        EXPECT_EQ(in.position(), max + 100);
        in.seek(bigSize - 6);
        EXPECT_EQ(readAll(in, 6), "marked");
        EXPECT_EQ(in.position(), bigSize);
        // The stream stands exactly at the end, which is no error yet; it takes a read of one more
        // byte to give readPastEnd.
        std::vector<std::uint8_t> one(1, 0xEE);
        in.read(one);
        EXPECT_EQ(in.status(), StreamStatus::readPastEnd);
        EXPECT_EQ(one[0], 0);
    }
}

// Writing in place: writeSpace gives room only inside the buffer up to its aligned end, a
// commit counts as a write of its bytes, and room it cannot give falls back to write().
TEST(FileStream, WriteSpaceAndCommitActAsAWrite) {
    struct Case {
        const char* what;
        std::string before;      // written first
        std::int64_t seekTo;     // then a seek there, unless negative
        std::size_t request;
        bool given;
        std::size_t commit;      // bytes filled from "ABCD..." (as far as the room goes) and committed
        std::string after;       // written last
        std::string file;
        std::int64_t flushedBeforeClose;  // file length on disk before close
    };
    // The buffer holds 16 bytes. From position 10 a request for 6 ends at 16 and is given; the
    // full buffer then goes out, so 16 bytes are on disk while "xy" still waits. A request for 7
    // would end at 17 and is refused. After the seek to 14, a request for 3 also ends at 17, so
    // room is measured to the aligned end and not as 16 bytes from the position.
    const Case cases[] = {
        {"room inside the buffer", "abc", -1, 5, true, 5, "", "abcABCDE", 0},
        {"room up to the buffer's end goes out whole", "0123456789", -1, 6, true, 6, "xy", "0123456789ABCDEFxy", 16},
        {"room across the buffer's end is refused", "0123456789", -1, 7, false, 7, "ABCDEFG", "0123456789ABCDEFG", 16},
        {"fewer bytes committed than given", "", -1, 10, true, 4, "!", "ABCD!", 0},
        {"more bytes committed than given commit nothing", "ab", -1, 3, true, 4, "", "ab", 0},
        {"no room for zero bytes", "ab", -1, 0, false, 1, "", "ab", 0},
        {"no room for more than a buffer", "", -1, 17, false, 1, "", "", 0},
        {"after a seek the old buffer goes out first", "0123456789", 2, 3, true, 3, "", "01ABC56789", 10},
        {"after a seek the room ends at the aligned end", "0123456789", 14, 3, false, 3, "", "0123456789", 10},
    };
    ScratchDir dir;
    const std::string path = dir / "f";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FileStream out(16);
        kqtest::createFile(out, path);
        out.write(c.before);
        if (c.seekTo >= 0) out.seek(c.seekTo);
        // Taken after the seek, since a commit advances the position from here.
        const std::int64_t start = out.position();
        const std::span<char> room = out.writeSpace(c.request);
        ASSERT_EQ(!room.empty(), c.given);
        if (c.given) {
            ASSERT_EQ(room.size(), c.request);
        }
        // The bound keeps the filling inside the room. The row that commits 4 bytes against 3
        // given only fills 3, and with no room the loop does not run.
        for (std::size_t i = 0; i < std::min(c.commit, room.size()); ++i) room[i] = static_cast<char>('A' + i);
        // Called even when no room was given, in which case it must change nothing and raise no
        // error.
        out.commitWrite(c.commit);
        const bool committed = c.given && c.commit <= c.request;
        EXPECT_EQ(out.position(), start + (committed ? static_cast<std::int64_t>(c.commit) : 0));
        out.write(c.after);
        EXPECT_TRUE(out.ok());
        EXPECT_EQ(out.size(), static_cast<std::int32_t>(c.file.size()));
        // readFile opens the file on its own, so it sees only what has left the buffer, while
        // size() above already counts the rest. This has to come before close, which sends out the
        // remainder.
        EXPECT_EQ(static_cast<std::int64_t>(kqtest::readFile(path).size()), c.flushedBeforeClose);
        out.close();
        EXPECT_EQ(kqtest::readFile(path), c.file);
    }
}

TEST(FileStream, WriteSpaceInErrorOrAtTheLimitGivesNoRoom) {
    constexpr std::int64_t max = FileStream::maxPosition;
    ScratchDir dir;
    FileStream out(16);
    kqtest::createFile(out, dir / "f");
    out.seek(max + 1);
    ASSERT_EQ(out.status(), StreamStatus::otherFailure);
    EXPECT_TRUE(out.writeSpace(4).empty()) << "a stream in error gives no room";
    out.commitWrite(4);
    EXPECT_EQ(out.status(), StreamStatus::otherFailure);
    EXPECT_EQ(out.position(), -1);

    kqtest::createFile(out, dir / "f");
    // The sum ends at max + 1, which is 2147483648 and a multiple of 16. The 4 bytes thus fit the
    // buffer exactly, and only the position limit can be the reason for refusing them.
    out.seek(max - 3);  // 12 bytes past a multiple of 16: room for 4 in the buffer
    EXPECT_TRUE(out.writeSpace(4).empty()) << "room reaching beyond 2147483647";
    EXPECT_TRUE(out.ok()) << "refused room is no failure";
    // One byte less ends exactly at the limit, so the room is given and the stream still works
    // after the refusal.
    const std::span<char> room = out.writeSpace(3);
    ASSERT_EQ(room.size(), 3u);
    std::copy_n("xyz", 3, room.begin());
    out.commitWrite(3);
    EXPECT_EQ(out.position(), max);
    out.close();
    ASSERT_TRUE(out.ok());
    struct stat st {};
    ASSERT_EQ(::stat((dir / "f").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, max);

    // Room is committed once, and only before any other call on the stream.
    kqtest::createFile(out, dir / "f");
    (void)out.writeSpace(4);
    // This write makes the room handed out above invalid, so the commit after it adds nothing. Had
    // it counted, two stray bytes would follow "ab" in the file.
    out.write("ab");
    out.commitWrite(2);
    const std::span<char> again = out.writeSpace(4);
    ASSERT_EQ(again.size(), 4u);
    std::copy_n("cd", 2, again.begin());
    out.commitWrite(2);
    // The room was used up by the commit before, so repeating it must leave the file at "abcd", 4
    // bytes long.
    out.commitWrite(2);
    out.close();
    EXPECT_EQ(kqtest::readFile(dir / "f"), "abcd");
}

TEST(FileStream, TruncateCutsAtThePosition) {
    ScratchDir dir;
    const std::string path = dir / "f";
    kqtest::writeFile(path, "0123456789");
    FileStream out;
    kqtest::openExisting(out, path);
    // Cutting at 4 leaves "0123". The position stays there, so "ab" continues directly after the
    // kept part.
    out.seek(4);
    out.truncate();
    EXPECT_TRUE(out.ok());
    EXPECT_EQ(out.position(), 4);
    EXPECT_EQ(out.size(), 4);
    out.write("ab");
    out.close();
    EXPECT_EQ(kqtest::readFile(path), "0123ab");

    // Bytes still in the buffer before the position reach the file; those after it do not.
    kqtest::createFile(out, path);
    out.write("abcdef");
    // The position is moved back over "def", which truncate must then drop from the buffer as well
    // as from the file; otherwise close would write those bytes again.
    out.seek(3);
    out.truncate();
    EXPECT_EQ(out.size(), 3);
    out.close();
    EXPECT_EQ(kqtest::readFile(path), "abc");

    // Truncating beyond the end extends the file with zeros.
    kqtest::openExisting(out, path);
    // The seek to 6 passes the 3-byte file's end without growing it; truncate then sets the length
    // to 6.
    out.seek(6);
    out.truncate();
    EXPECT_EQ(out.size(), 6);
    out.close();
    // The explicit length is needed because a string built from the bare literal would end at the
    // first zero.
    EXPECT_EQ(kqtest::readFile(path), std::string("abc\0\0\0", 6));
}

TEST(FileStream, ResetStatusLetsTheStreamWorkAgain) {
    ScratchDir dir;
    kqtest::writeFile(dir / "f", "abcdef");
    FileStream in(16);
    in.openRead(dir / "f");
    (void)readAll(in, 7);
    ASSERT_FALSE(in.ok());
    // The status alone is cleared and the file stays open. The test seeks before it reads, so it
    // does not rely on where the position is just after a reset.
    in.resetStatus();
    EXPECT_TRUE(in.ok());
    in.seek(1);
    EXPECT_EQ(readAll(in, 3), "bcd");
    EXPECT_EQ(in.position(), 4);
    EXPECT_EQ(in.size(), 6);
}

TEST(FileStream, CreateMakesMode0666LessTheUmask) {
    ScratchDir dir;
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{0}, mode_t{077}}) {
        // The umask belongs to the whole process. It is put back before the checks, because a
        // failing ASSERT returns at once and would leave the changed mask to later tests.
        const mode_t old = ::umask(mask);
        FileStream out;
        std::string name = "m";
        // Each mask gets a file name of its own, built from its decimal value (022 gives "m18").
        // The mode is applied only when a file is created, so a name used twice would show the
        // first mode again.
        name.append(std::to_string(mask));
        const std::string path = dir / name;
        kqtest::createFile(out, path);
        out.close();
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // For mask 027 this expects 0640, and for mask 0 the full 0666.
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
    }
}

// Opening for writing and creating never follow a symbolic link and take only regular files;
// no open blocks on a FIFO; reading refuses a directory but follows a link to a regular file.
TEST(FileStream, OpensNeverFollowALinkNorBlock) {
    enum class Op { create, openWrite, openRead };
    struct Case {
        const char* name;  // entry in the scratch directory
        Op op;
        bool opens;
    };
    // Only openRead may go through "link". "fifo" can be opened for reading although nobody writes
    // to it, which works only if the open does not wait for a writer. "missing" is an error for
    // the two opens that need a file, but create makes it.
    const Case cases[] = {
        {"regular", Op::create, true},   {"regular", Op::openWrite, true}, {"regular", Op::openRead, true},
        {"link", Op::create, false},     {"link", Op::openWrite, false},   {"link", Op::openRead, true},
        {"dangling", Op::create, false}, {"dangling", Op::openWrite, false},
        {"fifo", Op::create, false},     {"fifo", Op::openWrite, false},   {"fifo", Op::openRead, true},
        {"dir", Op::create, false},      {"dir", Op::openWrite, false},    {"dir", Op::openRead, false},
        {"missing", Op::openWrite, false}, {"missing", Op::openRead, false}, {"missing", Op::create, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " op " << static_cast<int>(c.op));
        // A new directory for each case, since a create or write that succeeds alters the entries.
        ScratchDir dir;
        kqtest::writeFile(dir / "regular", "regular");
        kqtest::writeFile(dir / "target", "target");
        ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
        ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
        ASSERT_TRUE(systest::makeFifo(dir / "fifo"));
        ASSERT_EQ(::mkdir((dir / "dir").c_str(), 0755), 0);

        const std::string path = dir / c.name;
        // An open that blocked on the FIFO would block the child and not the test process itself;
        // the lambda's result comes back as the outcome.
        const auto outcome = systest::runInChild([&] {
            FileStream stream;
            switch (c.op) {
                case Op::create: kqtest::createFile(stream, path); break;
                case Op::openWrite: kqtest::openExisting(stream, path); break;
                case Op::openRead: stream.openRead(path); break;
            }
            const bool opened = stream.ok();
            // A refused open must report openFailure in particular; another failure status does
            // not pass.
            const bool expected = opened ? true : stream.status() == StreamStatus::openFailure;
            // The bytes make a wrongly followed link visible: they would replace the start of
            // "target".
            if (opened && c.op != Op::openRead) stream.write("new");
            stream.close();
            return expected && opened == c.opens;
        });
        EXPECT_EQ(outcome, systest::ChildOutcome::passed) << systest::outcomeName(outcome);
        EXPECT_EQ(kqtest::readFile(dir / "target"), "target") << "a link's target is never touched";
        EXPECT_FALSE(kqtest::fileExists(dir / "nowhere")) << "a dangling link's target is never created";
        struct stat st {};
        // lstat looks at the entry itself, where stat would follow the link. The link and the FIFO
        // must still be there, not replaced by a regular file of the same name.
        ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

TEST(FileStream, ReadOpenTellsARegularFileFromAFifo) {
    ScratchDir dir;
    kqtest::writeFile(dir / "regular", "abc");
    ASSERT_TRUE(systest::makeFifo(dir / "fifo"));
    const auto outcome = systest::runInChild([&] {
        FileStream stream;
        stream.openRead(dir / "fifo");
        // Opening succeeds for a FIFO, so ok() alone does not tell a caller that the input is a
        // regular file; isRegularFile() has to be asked.
        const bool fifoOk = stream.ok() && !stream.isRegularFile();
        // The same stream moves from the FIFO to the file, so the kind and the size at open must
        // be renewed with each open.
        stream.openRead(dir / "regular");
        return fifoOk && stream.ok() && stream.isRegularFile() && stream.sizeAtOpen() == 3;
    });
    EXPECT_EQ(outcome, systest::ChildOutcome::passed) << systest::outcomeName(outcome);
}

// The stream against a plain model of the file, over random runs of reads and seeks (and of
// writes, seeks and truncations): small buffers make every run cross buffer edges, and runs
// longer than the buffer take the path that bypasses it.
TEST(FileStream, RandomReadsAndSeeksMatchTheFile) {
    ScratchDir dir;
    const std::string content = kqtest::randomBytes(3000, 11);
    kqtest::writeFile(dir / "f", content);
    for (const std::size_t bufferSize : {std::size_t{16}, std::size_t{100}, std::size_t{32768}}) {
        SCOPED_TRACE(bufferSize);
        // The seed is fixed by the buffer size, so a failing step comes up again in the next run.
        std::mt19937 random(static_cast<unsigned>(bufferSize));
        FileStream in(bufferSize);
        in.openRead(dir / "f");
        std::int64_t pos = 0;
        for (int step = 0; step < 4000; ++step) {
            // Out of 10 values, 7 read, 2 step back a little and 1 seeks anywhere.
            const unsigned choice = below(random, 10);
            if (choice < 7) {
                // Lengths are mostly 0 to 19, with one in eight drawn from 0 to 299, so the
                // 16-byte and 100-byte buffers both meet longer reads.
                const std::size_t length = below(random, 8) == 0 ? below(random, 300) : below(random, 20);
                std::vector<std::uint8_t> data(length, 0xEE);
                in.read(data);
                if (length == 0) {
                    ASSERT_TRUE(in.ok()) << "an empty read is always served, step " << step;
                } else if (pos + static_cast<std::int64_t>(length) <= static_cast<std::int64_t>(content.size())) {
                    ASSERT_TRUE(in.ok()) << "step " << step << " at " << pos << " length " << length;
                    ASSERT_EQ(std::string(data.begin(), data.end()),
                              content.substr(static_cast<std::size_t>(pos), length))
                        << "step " << step;
                    pos += static_cast<std::int64_t>(length);
                } else {
                    ASSERT_EQ(in.status(), StreamStatus::readPastEnd) << "step " << step << " at " << pos << " length " << length;
                    ASSERT_EQ(std::count(data.begin(), data.end(), 0), static_cast<long>(length));
                    // The failed read leaves position() at -1, so the run clears the status and
                    // seeks to 0 to bring stream and model together again.
                    in.resetStatus();
                    pos = 0;
                    in.seek(0);
                }
            } else if (choice < 9) {
                const std::int64_t back = static_cast<std::int64_t>(below(random, 8));  // the decoder's small step back
                pos = std::max<std::int64_t>(pos - back, 0);
                in.seek(pos);
            } else {
                // Targets run from -100 to 3099 in a file of 3000 bytes. Negative ones must count
                // as 0, while those past the end are accepted, and it is the next read of any
                // length that fails.
                const std::int64_t target = static_cast<std::int64_t>(below(random, 3200)) - 100;
                in.seek(target);
                pos = std::max<std::int64_t>(target, 0);
            }
            ASSERT_EQ(in.position(), pos) << "step " << step;
            ASSERT_EQ(in.size(), static_cast<std::int32_t>(content.size())) << "step " << step;
        }
    }
}

// With and without the writer thread: the same file, positions and sizes at every step (the
// thread's pieces meet reads of nothing but the file, seeks back and cuts).
TEST(FileStream, RandomWritesSeeksAndTruncationsMatchTheFile) {
    ScratchDir dir;
    for (const bool behind : {false, true})
    for (const std::size_t bufferSize : {std::size_t{16}, std::size_t{100}, std::size_t{32768}}) {
        SCOPED_TRACE(testing::Message() << bufferSize << (behind ? ", written behind" : ""));
        // The seed does not depend on behind, so both modes go through the same steps and differ
        // only in how the bytes reach the file.
        std::mt19937 random(static_cast<unsigned>(bufferSize) + 1);
        std::string model = kqtest::randomBytes(500, 3);
        kqtest::writeFile(dir / "f", model);
        FileStream out(bufferSize);
        // Set before the open, so that the whole life of the file runs in the chosen mode.
        out.writeBehind(behind);
        kqtest::openExisting(out, dir / "f");
        std::int64_t pos = 0;
        for (int step = 0; step < 3000; ++step) {
            const unsigned choice = below(random, 20);
            if (choice < 13) {
                // Up to 39999 bytes, more than the largest buffer of 32768, so that buffer is
                // outgrown by single writes too.
                const std::size_t length = below(random, 10) == 0 ? below(random, 40000) : below(random, 30);
                const std::string data = kqtest::randomBytes(length, static_cast<unsigned>(step));
                out.write(data);
                const auto at = static_cast<std::size_t>(pos);
                // A write past the end fills the gap with zeros, as a file does. An empty write
                // must not grow the model, even when the position lies beyond the end.
                if (length > 0 && model.size() < at + length) model.resize(at + length, '\0');
                std::copy(data.begin(), data.end(), model.begin() + static_cast<std::ptrdiff_t>(at));
                pos += static_cast<std::int64_t>(length);
            } else if (choice < 19) {
                // Gives -20 up to 279 past the model's end. The stream receives the raw value, and
                // the model clamps it afterwards, so the stream's own handling of negative seeks
                // is compared.
                pos = static_cast<std::int64_t>(below(random, static_cast<unsigned>(model.size() + 300))) - 20;
                out.seek(pos);
                pos = std::max<std::int64_t>(pos, 0);
            } else {
                out.truncate();
                // resize covers both directions: it cuts when the position is inside the file and
                // adds zeros when it is beyond the end.
                model.resize(static_cast<std::size_t>(pos), '\0');
            }
            ASSERT_TRUE(out.ok()) << "step " << step;
            ASSERT_EQ(out.position(), pos) << "step " << step;
            // Compared after every step, while bytes may still be in the buffer or with the writer
            // thread, so size() has to count them before they reach the disk.
            ASSERT_EQ(out.size(), static_cast<std::int32_t>(model.size())) << "step " << step;
        }
        out.close();
        ASSERT_TRUE(out.ok());
        // A seek past the end alone does not grow the file: only what was written counts.
        EXPECT_EQ(kqtest::readFile(dir / "f"), model);
    }
}

}  // namespace
