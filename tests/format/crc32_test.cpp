// SPDX-License-Identifier: MIT
// CRC-32: the published values, and every road of updateCrc that the processor has (512-bit
// and 128-bit carry-less folding, slicing) giving the register of the byte-wise table step for
// every length and alignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "kq/crc32.h"

namespace {

class Crc32 : public ::testing::Test {};

// The roads of this processor, the portable one first.
std::vector<kq::Kernels> roads() {
    std::vector<kq::Kernels> all;
    for (auto k = kq::Kernels::none;; k = static_cast<kq::Kernels>(static_cast<int>(k) + 1)) {
        all.push_back(k);
        if (k == kq::bestKernels()) return all;
    }
}

// The definition of the register: one table lookup per byte.
std::uint32_t byteWise(std::uint32_t crc, const std::uint8_t* p, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) crc = (crc >> 8) ^ kq::crcTable[(crc ^ p[i]) & 0xFFu];
    return crc;
}

std::vector<std::uint8_t> randomRun(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> run(size);
    for (auto& b : run) b = static_cast<std::uint8_t>(rng());
    return run;
}

TEST_F(Crc32, TableEntriesFollowTheReflectedPolynomial) {
    EXPECT_EQ(kq::crcTable[0], 0x00000000u);
    EXPECT_EQ(kq::crcTable[1], 0x77073096u);
    EXPECT_EQ(kq::crcTable[128], 0xEDB88320u);
    EXPECT_EQ(kq::crcTable[255], 0x2D02EF8Du);
}

TEST_F(Crc32, CheckValueOfTheNineDigits) {
    constexpr std::string_view digits = "123456789";
    const std::uint32_t crc = kq::updateCrc(0xFFFFFFFFu, std::span(digits.data(), digits.size()));
    EXPECT_EQ(crc, 0x340BC6D9u);
    EXPECT_EQ(~crc, 0xCBF43926u);
    EXPECT_EQ(crc & 0xFFFFu, 0xC6D9u);  // what a header check over these bytes would hold
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size());
    for (const kq::Kernels road : roads()) EXPECT_EQ(kq::updateCrc(0xFFFFFFFFu, bytes, road), 0x340BC6D9u) << kq::kernelsName(road);
}

TEST_F(Crc32, EmptyRunLeavesTheRegister) {
    for (const std::uint32_t crc : {0x00000000u, 0xFFFFFFFFu, 0x12345678u}) {
        for (const kq::Kernels road : roads()) EXPECT_EQ(kq::updateCrc(crc, std::span<const std::uint8_t>(), road), crc);
    }
    EXPECT_EQ(~kq::updateCrc(0xFFFFFFFFu, std::span<const std::uint8_t>()), 0x00000000u);
}

TEST_F(Crc32, PiecesChainToTheWholeRun) {
    const std::vector<std::uint8_t> run = randomRun(700, 1);
    const std::uint32_t whole = kq::updateCrc(0xFFFFFFFFu, run);
    for (std::size_t cut = 0; cut <= run.size(); ++cut) {
        const std::span all(run);
        const std::uint32_t first = kq::updateCrc(0xFFFFFFFFu, all.first(cut));
        ASSERT_EQ(kq::updateCrc(first, all.subspan(cut)), whole) << "cut at " << cut;
    }
    // Three pieces of uneven sizes, as the encoder feeds lines and the decoder chunks.
    const std::span all(run);
    std::uint32_t crc = kq::updateCrc(0xFFFFFFFFu, all.first(57));
    crc = kq::updateCrc(crc, all.subspan(57, 3));
    crc = kq::updateCrc(crc, all.subspan(60));
    EXPECT_EQ(crc, whole);
}

// Sections encoded apart join into the file register: each piece fed from all ones on its own,
// then combined in order, at every cut (a zero-length piece included) and from any register.
TEST_F(Crc32, CombinedPiecesGiveTheWholeRun) {
    const std::vector<std::uint8_t> run = randomRun(700, 5);
    const std::span all(run);
    const std::uint32_t whole = kq::updateCrc(kq::crcStart, all);
    for (std::size_t cut = 0; cut <= run.size(); ++cut) {
        const std::uint32_t first = kq::updateCrc(kq::crcStart, all.first(cut));
        const std::uint32_t second = kq::updateCrc(kq::crcStart, all.subspan(cut));
        ASSERT_EQ(kq::combineCrc(first, second, run.size() - cut), whole) << "cut at " << cut;
    }
    for (const std::uint32_t start : {0u, 0x12345678u, 0xFFFFFFFEu}) {
        EXPECT_EQ(kq::combineCrc(start, kq::updateCrc(kq::crcStart, all), run.size()), kq::updateCrc(start, all));
    }
    // Lengths beyond 32 bits: joining over 2^31 bytes and then 3 is joining over 2^31 + 3.
    const std::uint32_t afterZeros = kq::combineCrc(kq::combineCrc(0x0BADF00Du, kq::crcStart, 1ull << 31), kq::crcStart, 3);
    EXPECT_EQ(afterZeros, kq::combineCrc(0x0BADF00Du, kq::crcStart, (1ull << 31) + 3));
}

// Lengths 0 to 1100 cover the byte tail, slicing (alone and in three runs side by side),
// single folds, the partial last block, the four-lane loops of both folding widths with each
// remainder and the joining of their lanes; offsets 0 to 15 every alignment of the loads.
TEST_F(Crc32, EveryLengthAndAlignmentMatchesTheByteTable) {
    const std::vector<std::uint8_t> run = randomRun(1100 + 16, 2);
    std::mt19937 rng(3);
    for (const kq::Kernels road : roads()) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::size_t len = 0; len <= 1100; ++len) {
                const std::uint32_t start = static_cast<std::uint32_t>(rng());
                const std::uint8_t* p = run.data() + offset;
                ASSERT_EQ(kq::updateCrc(start, std::span(p, len), road), byteWise(start, p, len))
                    << kq::kernelsName(road) << ", offset " << offset << ", length " << len;
            }
        }
    }
}

TEST_F(Crc32, LongRunsMatchTheByteTable) {
    const std::vector<std::uint8_t> run = randomRun(200000, 4);
    for (const std::size_t len : {std::size_t{4096}, std::size_t{32768}, std::size_t{65537}, std::size_t{199999}}) {
        const std::uint32_t expected = byteWise(0xFFFFFFFFu, run.data() + 1, len);
        for (const kq::Kernels road : roads()) {
            EXPECT_EQ(kq::updateCrc(0xFFFFFFFFu, std::span(run.data() + 1, len), road), expected) << kq::kernelsName(road) << " " << len;
        }
    }
    // Runs of one byte value (zeros, ones) are where a wrong fold constant would cancel out least.
    for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
        const std::vector<std::uint8_t> flat(1000, value);
        for (const kq::Kernels road : roads()) {
            EXPECT_EQ(kq::updateCrc(0x0u, flat, road), byteWise(0x0u, flat.data(), flat.size())) << kq::kernelsName(road);
            EXPECT_EQ(kq::updateCrc(0xFFFFFFFFu, flat, road), byteWise(0xFFFFFFFFu, flat.data(), flat.size())) << kq::kernelsName(road);
        }
    }
}

// Two registers fed the same run in one pass end as two separate updates leave them, for
// lengths from none to ones with every hexadecimal digit in use (each digit of the length is
// a factor of its own), and in pieces of changing length.
TEST_F(Crc32, PairOfRegistersMatchesTwoUpdates) {
    const std::vector<std::uint8_t> run = randomRun(70000, 5);
    std::mt19937 rng(6);
    for (const std::size_t len : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{31}, std::size_t{32}, std::size_t{33},
                                  std::size_t{4096}, std::size_t{32768}, std::size_t{0xFEDC}, std::size_t{65537}, std::size_t{0x10F0F}}) {
        const auto first = static_cast<std::uint32_t>(rng());
        for (const std::uint32_t second : {first, static_cast<std::uint32_t>(rng()), 0xFFFFFFFFu, 0u}) {
            std::uint32_t a = first;
            std::uint32_t b = second;
            kq::updateCrcPair(a, b, std::span(run.data() + 3, len));
            EXPECT_EQ(a, byteWise(first, run.data() + 3, len)) << len;
            EXPECT_EQ(b, byteWise(second, run.data() + 3, len)) << len;
        }
    }
    std::uint32_t a = 0xFFFFFFFFu;
    std::uint32_t b = 0x12345678u;
    std::size_t at = 0;
    while (at < run.size()) {
        const std::size_t len = std::min<std::size_t>(run.size() - at, rng() % 3000);
        kq::updateCrcPair(a, b, std::span(run.data() + at, len));
        at += len;
    }
    EXPECT_EQ(a, byteWise(0xFFFFFFFFu, run.data(), run.size()));
    EXPECT_EQ(b, byteWise(0x12345678u, run.data(), run.size()));
}

TEST_F(Crc32, TextRunsAreTheirBytes) {
    constexpr std::string_view text = "KQencode header check text, long enough for the fast road.";
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_EQ(kq::updateCrc(0xFFFFFFFFu, std::span(text.data(), text.size())), byteWise(0xFFFFFFFFu, bytes.data(), bytes.size()));
}

}  // namespace
