// The codec's fixed-divisor arithmetic gives the digits, quotients and remainders of plain
// division over the whole range each part states, edges of the correction steps included.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "format/wide_int.h"

namespace {

std::vector<std::uint64_t> divisorsToTry() {
    std::vector<std::uint64_t> divisors = {2, 3, 5, 7, 255, 256, 257, 65535, (std::uint64_t{1} << 56) - 1};
    for (std::uint64_t m = 2; m <= 256; ++m) divisors.push_back(m * m);
    for (const std::uint64_t m : {3u, 10u, 62u, 85u, 94u, 223u}) {  // M^j, the largest below 2^56
        std::uint64_t p = m;
        while (p * m < (std::uint64_t{1} << 56)) p *= m;
        divisors.push_back(p);
    }
    std::mt19937_64 rng(5);
    for (int i = 0; i < 40; ++i) divisors.push_back(2 + rng() % ((std::uint64_t{1} << 56) - 2));
    return divisors;
}

// Every digit of every r below M^c, most significant first, as division gives it; the edges
// are where a fraction rounded too little or too much shows: 0, M^t - 1 and M^t.
TEST(FixedPointFraction, DigitsOfEveryChunkAreExact) {
    std::mt19937_64 rng(6);
    for (std::uint64_t m = 3; m <= 256; ++m) {
        std::uint64_t d = 1;
        for (std::size_t c = 1; d <= ((std::uint64_t{1} << 56) - 1) / m; ++c) {
            d *= m;
            const fmt::FixedPointFraction fraction(d);
            std::vector<std::uint64_t> chunks = {0, 1, d - 1, d - 2, d / 2};
            for (std::uint64_t p = m; p < d; p *= m) chunks.insert(chunks.end(), {p - 1, p, p + 1, d - p});
            for (int i = 0; i < 20; ++i) chunks.push_back(rng() % d);
            for (const std::uint64_t r : chunks) {
                std::uint64_t f = fraction.of(r);
                std::uint64_t weight = d;
                for (std::size_t t = 0; t < c; ++t) {
                    weight /= m;
                    ASSERT_EQ(fmt::nextDigit(f, m), r / weight % m) << "r " << r << " M " << m << " c " << c << " digit " << t;
                }
            }
        }
    }
}

TEST(LimbDivisor, TwoWordDivisionMatchesPlainDivision) {
    std::mt19937_64 rng(7);
    std::vector<std::uint64_t> divisors = divisorsToTry();
    divisors.push_back(~std::uint64_t{0});
    divisors.push_back(std::uint64_t{1} << 63);
    for (const std::uint64_t raw : divisors) {
        const fmt::LimbDivisor divisor(raw);
        const std::uint64_t d = divisor.d;
        ASSERT_EQ(d >> 63, 1u);
        ASSERT_EQ(d >> divisor.shift, raw);
        for (int i = 0; i < 300; ++i) {
            std::uint64_t high = i == 0 ? d - 1 : i == 1 ? 0 : rng() % d;
            const std::uint64_t low = i == 0 ? ~std::uint64_t{0} : i == 2 ? 0 : rng();
            const fmt::uint128 n = (static_cast<fmt::uint128>(high) << 64) | low;
            const std::uint64_t q = divisor.divide(high, low);
            ASSERT_EQ(q, static_cast<std::uint64_t>(n / d));
            ASSERT_EQ(high, static_cast<std::uint64_t>(n % d));
        }
    }
}

}  // namespace
