// SPDX-License-Identifier: MIT
// Fixed-point digit extraction gives the digits that plain division gives, for every chunk
// the encoder splits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/wide_int.h"

namespace {

// Every digit of every r below M^c, most significant first, as division gives it; the edges
// are where a fraction rounded too little or too much shows: 0, M^t - 1 and M^t.
TEST(FixedPointFraction, DigitsOfEveryChunkAreExact) {
    std::mt19937_64 rng(6);
    for (std::uint64_t m = 3; m <= 256; ++m) {
        std::uint64_t d = 1;
        for (std::size_t c = 1; d <= ((std::uint64_t{1} << 56) - 1) / m; ++c) {
            d *= m;
            const kq::FixedPointFraction fraction(d);
            std::vector<std::uint64_t> chunks = {0, 1, d - 1, d - 2, d / 2};
            for (std::uint64_t p = m; p < d; p *= m) chunks.insert(chunks.end(), {p - 1, p, p + 1, d - p});
            for (int i = 0; i < 20; ++i) chunks.push_back(rng() % d);
            for (const std::uint64_t r : chunks) {
                std::uint64_t f = fraction.of(r);
                std::uint64_t weight = d;
                for (std::size_t t = 0; t < c; ++t) {
                    weight /= m;
                    ASSERT_EQ(kq::nextDigit(f, m), r / weight % m) << "r " << r << " M " << m << " c " << c << " digit " << t;
                }
            }
        }
    }
}

}  // namespace
