// SPDX-License-Identifier: MIT
// A MemoryStream keeps every observable rule of a file stream: the same operations on a
// MemoryStream and on a sys::FileStream over a file give the same statuses, positions, sizes,
// bytes read and contents. A file stream is opened either to read or to write, so each seed
// runs a reading stream (reads, seeks, short reads) and a writing one (writes, seeks past the
// end, cuts), with failures and status resets mixed in at random.
#include <gtest/gtest.h>

#include "kq/memory_stream.h"
#include "stream_model.h"
#include "kqsys/file_stream.h"
#include "test_support.h"
#include "stream_files.h"

namespace {

TEST(MemoryStream, BehavesAsAFileStream) {
    for (unsigned seed = 1; seed <= 80; ++seed) {
        const bool writing = seed % 2 == 0;
        SCOPED_TRACE("seed " + std::to_string(seed) + (writing ? ", writing" : ", reading"));
        kqtest::ScratchDir dir;
        const std::string path = dir / "file";
        const std::string initial = kqtest::randomBytes(seed * 37 % 300, seed);
        kqtest::writeFile(path, initial);
        sys::FileStream file(64);  // a small buffer, so that the buffered paths are taken too
        if (writing) {
            kqtest::openExisting(file, path);
        } else {
            file.openRead(path);
        }
        kq::MemoryStream memory(std::vector<std::uint8_t>(initial.begin(), initial.end()));
        kqtest::driveAlike(file, memory, writing ? kqtest::StreamUse::writing : kqtest::StreamUse::reading, seed, 300, 600);
        if (::testing::Test::HasFatalFailure()) return;
        file.resetStatus();
        file.close();
        const std::string onDisk = kqtest::readFile(path);
        EXPECT_EQ(onDisk, std::string(memory.bytes().begin(), memory.bytes().end()));
    }
}

// Positions beyond the stream's limit fail it, as a file's do beyond 2147483647.
TEST(MemoryStream, PositionsBeyondTheLimitFail) {
    kq::MemoryStream stream({}, 100);
    stream.seek(98);
    stream.write(std::string_view("ab"));
    EXPECT_TRUE(stream.ok());
    EXPECT_EQ(stream.size(), 100);
    stream.write(std::string_view("c"));
    EXPECT_EQ(stream.status(), kq::StreamStatus::otherFailure);
    stream.resetStatus();
    stream.seek(101);
    EXPECT_EQ(stream.status(), kq::StreamStatus::otherFailure);
}

}  // namespace
