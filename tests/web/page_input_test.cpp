// SPDX-License-Identifier: MIT
// An input of the page read through its script (here a fake of it over bytes in memory): reads
// and seeks of any length give the bytes, statuses and positions of a kq::MemoryStream over the
// same bytes, short reads are served from a window read ahead (the script called once a
// window, not once a read), and a piece that cannot be read fails only the reads that reach it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kq/memory_stream.h"
#include "test_support.h"
#include "web/page_input.h"

namespace {

// The script's side: the input's bytes, the bytes from unreadable on failing (the file
// changed), pieces not arrived until waited for when late.
struct Script {
    std::vector<std::uint8_t> bytes;
    std::int64_t unreadable = -1;
    bool late = false;
    int reads = 0;
    int waits = 0;
};
Script script;

}  // namespace

extern "C" {
int kq_page_read(int /*input*/, double position, std::uint8_t* out, std::size_t length, char* reason, std::size_t room) {
    ++script.reads;
    const auto at = static_cast<std::int64_t>(position);
    if (script.late) return 2;
    if (script.unreadable >= 0 && at + static_cast<std::int64_t>(length) > script.unreadable) {
        std::snprintf(reason, room, "%s", "The file changed after it was chosen");
        return 1;
    }
    std::memcpy(out, script.bytes.data() + at, length);
    return 0;
}

void kq_page_wait(int /*input*/, double /*position*/, std::size_t /*length*/) {
    ++script.waits;
    script.late = false;
}
}

namespace {

std::vector<std::uint8_t> randomBytes(std::size_t count, unsigned seed) {
    const std::string bytes = kqtest::randomBytes(count, seed);
    return {bytes.begin(), bytes.end()};
}

TEST(PageInput, ReadsAsAMemoryStream) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        script = {};
        script.bytes = randomBytes(20000 + seed * 37, seed);
        web::PageInput page(0, static_cast<std::int64_t>(script.bytes.size()));
        kq::MemoryStream memory(script.bytes);
        std::mt19937 random(seed);
        for (int step = 0; step < 600; ++step) {
            const auto op = static_cast<unsigned>(random() % 10);
            if (op < 6) {
                // Mostly short reads (through the window), some of a window and more.
                const std::size_t n = op < 4 ? random() % 40 : random() % 9000;
                script.late = random() % 8 == 0;
                std::vector<std::uint8_t> fromPage(n, 0xAA);
                std::vector<std::uint8_t> fromMemory(n, 0xBB);
                page.read(fromPage);
                memory.read(fromMemory);
                ASSERT_EQ(fromPage, fromMemory) << "step " << step << ": read " << n;
            } else if (op < 9) {
                const auto to = static_cast<std::int64_t>(random() % (script.bytes.size() + 100)) - 20;
                page.seek(to);
                memory.seek(to);
            } else {
                page.resetStatus();
                memory.resetStatus();
            }
            ASSERT_EQ(page.status(), memory.status()) << "step " << step;
            ASSERT_EQ(page.position(), memory.position()) << "step " << step;
        }
    }
}

TEST(PageInput, ShortReadsCallTheScriptOnceAWindow) {
    script = {};
    script.bytes = randomBytes(10000, 7);
    web::PageInput page(0, 10000);
    std::vector<std::uint8_t> read;
    std::vector<std::uint8_t> one(1);
    for (int i = 0; i < 10000; ++i) {
        page.read(one);
        read.push_back(one[0]);
    }
    EXPECT_EQ(read, script.bytes);
    EXPECT_EQ(script.reads, 3);  // 10000 bytes in windows of 4096
}

// The window reaches into a piece that cannot be read: the bytes before it are read all the
// same, and a read that reaches it fails with the script's reason and zeros.
TEST(PageInput, AnUnreadablePieceFailsOnlyTheReadsThatReachIt) {
    script = {};
    script.bytes = randomBytes(10000, 8);
    script.unreadable = 5000;
    web::PageInput page(0, 10000);
    page.seek(4990);
    std::vector<std::uint8_t> ten(10);
    page.read(ten);
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(ten, std::vector<std::uint8_t>(script.bytes.begin() + 4990, script.bytes.begin() + 5000));
    EXPECT_EQ(page.failureReason(), "");
    page.read(ten);
    EXPECT_EQ(page.status(), kq::StreamStatus::otherFailure);
    EXPECT_EQ(page.failureReason(), "The file changed after it was chosen");
    EXPECT_EQ(ten, std::vector<std::uint8_t>(10, 0));
}

}  // namespace
