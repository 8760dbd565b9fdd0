// SPDX-License-Identifier: MIT
// GF(2^16): single products against multiplication of polynomials done bit by bit, the field's
// laws, the powers of 2 and every inverse; and the region calls on every road the processor
// has, byte for byte against the product of each word, over lengths around every road's step,
// odd addresses and the factors that take short ways (0 and 1), with nothing written outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "gf16_reference.h"
#include "kq/detail/gf16.h"

namespace {

namespace gf = kq::gf16;
using Bytes = std::vector<std::uint8_t>;

using fmttest::slowMultiply;

// A road counts as present when roadTaken gives it back unchanged; one the processor lacks comes
// back as an earlier road and is left out, so no road is tested twice under another's name. The
// loop walks the enumerators as numbers from 0 up to gfni, so a road placed after gfni would not
// be covered unless this bound moved with it.
std::vector<gf::Road> roadsOfThisProcessor() {
    std::vector<gf::Road> roads;
    for (unsigned r = 0; r <= static_cast<unsigned>(gf::Road::gfni); ++r) {
        if (gf::roadTaken(static_cast<gf::Road>(r)) == static_cast<gf::Road>(r)) roads.push_back(static_cast<gf::Road>(r));
    }
    return roads;
}

TEST(Gf16Field, ProductsAreThoseOfPolynomials) {
    // Whole rows for factors of one bit, all bits and the reduction's own, then random pairs.
    for (const unsigned row : {0x0000u, 0x0001u, 0x0002u, 0x8000u, 0xFFFFu, 0x100Bu, 0x1234u}) {
        const auto a = static_cast<std::uint16_t>(row);
        // The counter is 32 bits wide because a 16-bit one would wrap from 65535 to 0 and the loop
        // would never end.
        for (std::uint32_t b = 0; b < 65536; ++b) {
            ASSERT_EQ(gf::multiply(a, static_cast<std::uint16_t>(b)), slowMultiply(a, static_cast<std::uint16_t>(b))) << a << " * " << b;
        }
    }
    // The fixed seed repeats the same pairs on every run, so a failure can be reproduced; the
    // casts keep the low 16 bits of each draw.
    std::mt19937 rng(16);
    for (int i = 0; i < 100000; ++i) {
        const auto a = static_cast<std::uint16_t>(rng());
        const auto b = static_cast<std::uint16_t>(rng());
        ASSERT_EQ(gf::multiply(a, b), slowMultiply(a, b)) << a << " * " << b;
    }
}

TEST(Gf16Field, LawsHoldOnRandomElements) {
    std::mt19937 rng(17);
    for (int i = 0; i < 100000; ++i) {
        const auto a = static_cast<std::uint16_t>(rng());
        const auto b = static_cast<std::uint16_t>(rng());
        const auto c = static_cast<std::uint16_t>(rng());
        ASSERT_EQ(gf::multiply(a, b), gf::multiply(b, a));
        ASSERT_EQ(gf::multiply(gf::multiply(a, b), c), gf::multiply(a, gf::multiply(b, c)));
        // Addition in this field is XOR, so the distributive law reads a * (b ^ c) == a * b ^ a *
        // c.
        ASSERT_EQ(gf::multiply(a, static_cast<std::uint16_t>(b ^ c)), gf::multiply(a, b) ^ gf::multiply(a, c));
        // Zero has no inverse, so only a nonzero b can be divided out again.
        if (b != 0) {
            ASSERT_EQ(gf::divide(gf::multiply(a, b), b), a) << a << " / " << b;
        }
    }
}

// Walks the exponents 0 to 65534 beside a running power made by the slow product. No power is 0
// and none comes twice, so the 65535 powers are exactly the 65535 nonzero elements, and log2 is
// checked on each of them.
TEST(Gf16Field, TwoGeneratesEveryNonzeroElementAndLogUndoesIt) {
    std::vector<bool> seen(65536, false);
    std::uint16_t expected = 1;
    for (std::uint32_t n = 0; n < 65535; ++n) {
        const std::uint16_t a = gf::exp2(n);
        ASSERT_EQ(a, expected) << "2^" << n;
        ASSERT_NE(a, 0);
        ASSERT_FALSE(seen[a]) << "2^" << n << " came before";
        seen[a] = true;
        ASSERT_EQ(gf::log2(a), n);
        // 2^65535 is 1, so exponents repeat with that period. This asks exp2 for exponents up to
        // 65534 + 65535 = 131069, beyond one period.
        ASSERT_EQ(gf::exp2(n + 65535), a);
        expected = slowMultiply(expected, 2);
    }
    // 0xFFFFFFFF is 65535 * 65537, so its remainder is 0 and both sides must be 2^0 = 1.
    EXPECT_EQ(gf::exp2(0xFFFFFFFFu), gf::exp2(0xFFFFFFFFu % 65535));
}

TEST(Gf16Field, EveryNonzeroElementHasItsInverse) {
    for (std::uint32_t a = 1; a < 65536; ++a) {
        const auto x = static_cast<std::uint16_t>(a);
        // The inverse is judged by the slow product and not by gf::multiply, so an error shared by
        // the field's own calls cannot hide here.
        ASSERT_EQ(slowMultiply(x, gf::inverse(x)), 1) << a;
        ASSERT_EQ(gf::divide(1, x), gf::inverse(x)) << a;
    }
    // Zero is no power of 2 and so has no logarithm: a zero dividend needs its own answer, which
    // must be 0.
    EXPECT_EQ(gf::divide(0, 0x1234), 0);
}

TEST(Gf16Field, Powers) {
    struct Case {
        std::uint16_t a;
        std::uint32_t n;
        std::uint16_t expected;
    };
    // 0^0 counts as 1, while 0 to any other exponent is 0. 2^15 is 0x8000; one more doubling gives
    // 0x10000, which 0x1100B reduces to 0x100B. Exponents repeat after 65535, so 0xFFFF^65536 is
    // 0xFFFF again.
    const Case cases[] = {
        {0, 0, 1},           {0, 1, 0},          {0, 0xFFFFFFFF, 0},      {1, 0xFFFFFFFF, 1},  {2, 15, 0x8000},
        {2, 16, 0x100B},     {2, 65535, 1},      {0x1234, 65535, 1},     {0x1234, 1, 0x1234}, {0x1234, 0, 1},
        {0xFFFF, 65536, 0xFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(gf::power(c.a, c.n), c.expected) << c.a << "^" << c.n;
    std::mt19937 rng(18);
    for (int i = 0; i < 200; ++i) {
        const auto a = static_cast<std::uint16_t>(rng());
        const auto n = static_cast<std::uint32_t>(rng() % 300);
        std::uint16_t expected = 1;
        // One slow product per step is the plainest meaning of a power; n stays below 300 to keep
        // this loop short.
        for (std::uint32_t k = 0; k < n; ++k) expected = slowMultiply(expected, a);
        ASSERT_EQ(gf::power(a, n), expected) << a << "^" << n;
        // a^n for the huge n that a 64-bit product of exponents needs.
        ASSERT_EQ(gf::power(a, 0xFFFFFFFFu - n), gf::power(a, (0xFFFFFFFFu - n) % 65535)) << a;
    }
}

Bytes randomBytes(std::mt19937& rng, std::size_t count) {
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return bytes;
}

// Where two buffers first differ ("none" when they are the same), shorter to read than a dump.
std::string firstDifference(const Bytes& got, const Bytes& expected) {
    // Sizes are compared first, so the loop below can index both buffers by the length of one.
    if (got.size() != expected.size()) return "sizes " + std::to_string(got.size()) + " and " + std::to_string(expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != expected[i]) {
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + ", not " + std::to_string(expected[i]);
        }
    }
    return "none";
}

constexpr std::size_t guard = 80;  // bytes around a region that must stay as they were

// Lengths around the steps of every road (32, 64 and 128 bytes) and a run of many steps;
// factors that take short ways, of one bit, of all bits, and random ones.
const std::size_t regionLengths[] = {0, 2, 4, 6, 14, 16, 30, 32, 34, 62, 64, 66, 94, 96, 126, 128, 130, 190, 254, 256, 258, 1000, 4098};
const std::uint16_t regionFactors[] = {0, 1, 2, 3, 0x8000, 0xFFFF, 0x100B, 0x0F0F, 0xF0F0, 0x1234, 0xBEEF};

// Each case fills both buffers with random bytes, makes one region call and compares the whole
// destination buffer, guards included. A kernel that writes a byte before or after its region
// therefore fails just like one with a wrong product.
TEST(Gf16Region, EveryRoadGivesTheProductOfEachWord) {
    std::mt19937 rng(19);
    for (const gf::Road road : roadsOfThisProcessor()) {
        for (const bool add : {true, false}) {
            for (const std::size_t bytes : regionLengths) {
                for (const std::uint16_t factor : regionFactors) {
                    // Odd and even addresses of both spans, apart from each other.
                    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
                        SCOPED_TRACE(std::string(gf::roadName(road)) + (add ? " add" : " into") + ", " + std::to_string(bytes) +
                                     " bytes, factor " + std::to_string(factor) + ", offset " + std::to_string(offset));
                        const Bytes src = randomBytes(rng, bytes + 2 * guard);
                        Bytes dst = randomBytes(rng, bytes + 2 * guard);
                        // The old destination is kept because the reference needs its words for
                        // add, and because the bytes around the region are expected to stay as
                        // they were.
                        const Bytes before = dst;
                        const std::size_t srcAt = guard - offset;
                        // Offsets 0, 1, 3 and 8 move the destination by 0, 5, 1 and 5 bytes while
                        // the source moves back by the offset itself. Source and destination so
                        // differ in alignment, and both regions stay inside the guards of 80
                        // bytes.
                        const std::size_t dstAt = guard + (offset * 5) % 7;
                        const std::span<std::uint8_t> d(dst.data() + dstAt, bytes);
                        const std::span<const std::uint8_t> s(src.data() + srcAt, bytes);
                        if (add) {
                            gf::multiplyAdd(d, s, factor, road);
                        } else {
                            gf::multiplyInto(d, s, factor, road);
                        }
                        Bytes expected = before;
                        const Bytes product = fmttest::slowRegion(before.data() + dstAt, src.data() + srcAt, bytes, factor, add);
                        std::copy(product.begin(), product.end(), expected.begin() + static_cast<std::ptrdiff_t>(dstAt));
                        ASSERT_EQ(firstDifference(dst, expected), "none");
                    }
                }
            }
        }
    }
}

TEST(Gf16Region, CallsWithoutARoadTakeTheBestOne) {
    std::mt19937 rng(20);
    const Bytes src = randomBytes(rng, 1002);
    const Bytes start = randomBytes(rng, 1002);
    Bytes best = start;
    Bytes named = start;
    gf::multiplyAdd(best, src, 0x4321);
    gf::multiplyAdd(named, src, 0x4321, gf::bestRoad());
    EXPECT_EQ(best, named);
    EXPECT_EQ(best, fmttest::slowRegion(start.data(), src.data(), src.size(), 0x4321, true));
    // best still holds the sum from the call before; multiplyInto must overwrite it, and the
    // reference does not read its dst when add is false.
    gf::multiplyInto(best, src, 0x4321);
    EXPECT_EQ(best, fmttest::slowRegion(start.data(), src.data(), src.size(), 0x4321, false));
}

// Source and destination are the same span, so a kernel has to load its words before it stores
// over them. The reference reads the untouched copy in start. 130 bytes leave one word after 128,
// and 2 bytes are a single word.
TEST(Gf16Region, ProductInPlace) {
    std::mt19937 rng(21);
    for (const gf::Road road : roadsOfThisProcessor()) {
        for (const std::size_t bytes : {std::size_t{2}, std::size_t{130}, std::size_t{1000}}) {
            const Bytes start = randomBytes(rng, bytes);
            Bytes region = start;
            gf::multiplyInto(region, region, 0x00A5, road);
            EXPECT_EQ(region, fmttest::slowRegion(start.data(), start.data(), bytes, 0x00A5, false)) << gf::roadName(road) << " " << bytes;
        }
    }
}

// Spans that break the calls' terms: only the whole words that both hold are touched.
TEST(Gf16Region, UnevenSpansTouchOnlyTheWordsBothHold) {
    struct Case {
        std::size_t dstBytes, srcBytes, touched;
    };
    // touched is the smaller of the two sizes rounded down to whole words: 131 and 130 give 130, 3
    // and 3 give 2, and 1 and 1 give 0.
    const Case cases[] = {{1, 1, 0}, {3, 3, 2}, {130, 131, 130}, {131, 130, 130}, {200, 66, 66}, {66, 200, 66}, {0, 10, 0}};
    std::mt19937 rng(22);
    for (const gf::Road road : roadsOfThisProcessor()) {
        for (const Case& c : cases) {
            for (const bool add : {true, false}) {
                SCOPED_TRACE(std::string(gf::roadName(road)) + " " + std::to_string(c.dstBytes) + " <- " + std::to_string(c.srcBytes));
                const Bytes src = randomBytes(rng, c.srcBytes);
                // The guard lies behind the span only. An odd last byte, the words that the source
                // does not reach and the guard must all keep their random values.
                Bytes dst = randomBytes(rng, c.dstBytes + guard);
                Bytes expected = dst;
                // This must run before the region call, while dst still holds the words that add
                // starts from.
                const Bytes product = fmttest::slowRegion(dst.data(), src.data(), c.touched, 0x9876, add);
                std::copy(product.begin(), product.end(), expected.begin());
                const std::span<std::uint8_t> d(dst.data(), c.dstBytes);
                if (add) {
                    gf::multiplyAdd(d, src, 0x9876, road);
                } else {
                    gf::multiplyInto(d, src, 0x9876, road);
                }
                ASSERT_EQ(firstDifference(dst, expected), "none");
            }
        }
    }
}

// A road the processor lacks gives the last road before it that it has.
TEST(Gf16Roads, NamesAreReadBackAndRoadsTheProcessorLacksGiveEarlierOnes) {
    EXPECT_EQ(gf::roadTaken(gf::Road::portable), gf::Road::portable);
    // gfni ends the order of roads, so falling back from it lands on the best road the processor
    // has.
    EXPECT_EQ(gf::roadTaken(gf::Road::gfni), gf::bestRoad());
    for (unsigned r = 0; r <= static_cast<unsigned>(gf::Road::gfni); ++r) {
        const auto road = static_cast<gf::Road>(r);
        const gf::Road taken = gf::roadTaken(road);
        SCOPED_TRACE(gf::roadName(road));
        // Falling back only goes down the order, and a road once taken is taken again unchanged.
        EXPECT_LE(taken, road);
        EXPECT_EQ(gf::roadTaken(taken), taken);
        EXPECT_EQ(gf::roadNamed(gf::roadName(road)), taken);
        // A missing road must give what the road just before it gives, so the fall goes step by
        // step and skips no road that is present. The test r > 0 keeps r - 1 from wrapping.
        if (r > 0 && taken != road) {
            EXPECT_EQ(taken, gf::roadTaken(static_cast<gf::Road>(r - 1)));
        }
    }
    // Names are matched exactly: null, an empty name, an unknown one and the wrong case all give
    // the best road. The cast gives the list one element type, which a bare nullptr would not.
    for (const char* name : {static_cast<const char*>(nullptr), "", "avx", "GFNI", "sse4.1"}) {
        EXPECT_EQ(gf::roadNamed(name), gf::bestRoad()) << (name != nullptr ? name : "null");
    }
    // Both sides go through roadTaken or bestRoad, so these lines hold on processors that lack the
    // roads named here too.
    EXPECT_EQ(gf::roadOf(kq::Kernels::none), gf::Road::portable);
    EXPECT_EQ(gf::roadOf(kq::Kernels::sse41), gf::roadTaken(gf::Road::ssse3));
    EXPECT_EQ(gf::roadOf(kq::Kernels::avx2), gf::roadTaken(gf::Road::gfni256));
    EXPECT_EQ(gf::roadOf(kq::Kernels::avx512), gf::bestRoad());
}

}  // namespace
