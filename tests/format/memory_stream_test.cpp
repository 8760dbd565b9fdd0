// A MemoryStream keeps every observable rule of a file stream: the same operations on a
// MemoryStream and on a sys::FileStream over a file give the same statuses, positions, sizes,
// bytes read and contents. A file stream is opened either to read or to write, so each seed
// runs a reading stream (reads, seeks, short reads) and a writing one (writes, seeks past the
// end, cuts), with failures and status resets mixed in at random.
#include <gtest/gtest.h>

#include <random>

#include "kq/memory_stream.h"
#include "sys/file_stream.h"
#include "test_support.h"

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
            file.openWrite(path);
        } else {
            file.openRead(path);
        }
        kq::MemoryStream memory(std::vector<std::uint8_t>(initial.begin(), initial.end()));
        std::mt19937 random(seed);
        for (int step = 0; step < 300; ++step) {
            auto op = static_cast<unsigned>(random() % 10);
            if (op < 6) op = writing ? 3 + op % 3 : op % 3;  // reads only when reading, writes only when writing
            if (op == 8 && !writing) op = 9;
            const auto n = static_cast<std::size_t>(random() % 150);
            if (op < 3) {
                std::vector<std::uint8_t> a(n, 0xAA);
                std::vector<std::uint8_t> b(n, 0xBB);
                file.read(a);
                memory.read(b);
                ASSERT_EQ(a, b) << "step " << step << ": read " << n;
            } else if (op < 6) {
                const std::string bytes = kqtest::randomBytes(n, seed * 1000 + static_cast<unsigned>(step));
                file.write(std::string_view(bytes));
                memory.write(std::string_view(bytes));
            } else if (op < 8) {
                const std::int64_t to = static_cast<std::int64_t>(random() % 600) - 20;
                file.seek(to);
                memory.seek(to);
            } else if (op == 8) {
                file.truncate();
                memory.truncate();
            } else {
                file.resetStatus();
                memory.resetStatus();
            }
            ASSERT_EQ(file.status(), memory.status()) << "step " << step << ", op " << op;
            ASSERT_EQ(file.position(), memory.position()) << "step " << step << ", op " << op;
            ASSERT_EQ(file.size(), memory.size()) << "step " << step << ", op " << op;
        }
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
