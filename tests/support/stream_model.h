// SPDX-License-Identifier: MIT
// Two byte streams driven alike: the same random reads, writes, seeks (before the start and
// past the end too), cuts and status resets on both, checking after each step that they give
// the same bytes read, statuses, positions and sizes. For a stream held to the rules of
// another (a memory stream to a file's, the page's files to a memory stream's).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace kqtest {

// What the streams are open for: reading takes no writes or cuts, writing no reads.
enum class StreamUse { reading, writing, both };

template <class A, class B>
void driveAlike(A& a, B& b, StreamUse use, unsigned seed, int steps, std::int64_t seekRange) {
    std::mt19937 random(seed);
    for (int step = 0; step < steps; ++step) {
        auto op = static_cast<unsigned>(random() % 10);  // 0-2 read, 3-5 write, 6-7 seek, 8 cut, 9 reset
        if (use == StreamUse::reading && op >= 3 && op < 6) op %= 3;
        if (use == StreamUse::writing && op < 3) op += 3;
        if (use == StreamUse::reading && op == 8) op = 9;
        const auto n = static_cast<std::size_t>(random() % 150);
        if (op < 3) {
            std::vector<std::uint8_t> fromA(n, 0xAA);
            std::vector<std::uint8_t> fromB(n, 0xBB);
            a.read(fromA);
            b.read(fromB);
            ASSERT_EQ(fromA, fromB) << "step " << step << ": read " << n;
        } else if (op < 6) {
            const std::string bytes = randomBytes(n, seed * 1000 + static_cast<unsigned>(step));
            a.write(std::string_view(bytes));
            b.write(std::string_view(bytes));
        } else if (op < 8) {
            const std::int64_t to = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(seekRange)) - 20;
            a.seek(to);
            b.seek(to);
        } else if (op == 8) {
            a.truncate();
            b.truncate();
        } else {
            a.resetStatus();
            b.resetStatus();
        }
        ASSERT_EQ(a.status(), b.status()) << "step " << step << ", op " << op;
        ASSERT_EQ(a.position(), b.position()) << "step " << step << ", op " << op;
        ASSERT_EQ(a.size(), b.size()) << "step " << step << ", op " << op;
    }
}

}  // namespace kqtest
