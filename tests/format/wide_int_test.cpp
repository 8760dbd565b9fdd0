// The codec's fixed-divisor divisions give the quotient and remainder of plain division over
// the whole range each one states, edges of the correction steps included.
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

TEST(SmallDivisor, QuotientIsExactBelowTwoToThe56) {
    constexpr std::uint64_t limit = std::uint64_t{1} << 56;
    std::mt19937_64 rng(6);
    for (const std::uint64_t d : divisorsToTry()) {
        const fmt::SmallDivisor divisor(d);
        std::vector<std::uint64_t> numerators = {0, 1, d - 1, d, d + 1, limit - 1, limit - 2};
        for (int i = 0; i < 200; ++i) {
            const std::uint64_t n = rng() % limit;
            numerators.push_back(n);
            const std::uint64_t multiple = (n / d) * d;  // both sides of a multiple of d
            numerators.push_back(multiple);
            if (multiple > 0) numerators.push_back(multiple - 1);
        }
        for (const std::uint64_t n : numerators) {
            if (n >= limit) continue;
            ASSERT_EQ(divisor.quotient(n), n / d) << n << " / " << d;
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
