// 128-bit unsigned integers (a GCC and Clang extension on 64-bit targets) and the fixed-divisor
// divisions of the group codec's arithmetic, each exact for the range it states.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace fmt {

__extension__ typedef unsigned __int128 uint128;

// 64-bit words of little-endian byte strings, as the group values are stored.
[[nodiscard]] inline std::uint64_t loadLittle64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline void storeLittle64(std::uint8_t* p, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

[[nodiscard]] inline std::uint64_t mulHigh(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::uint64_t>((static_cast<uint128>(a) * b) >> 64);
}

// The digits of r < d = b^c in base b, most significant first, by fixed-point multiplication:
// f, the fraction r / d to 64 bits rounded up by less than 3 units, then for each digit (or
// pair of digits, with b^2) the high word of f * b is the digit and the low word the next f.
// With s = floor(log2(d - 1)) and m = ceil(2^(64 + s) / d), m < 2^64 and
// f = floor(r * m / 2^s) + 1 lies in (r / d * 2^64, r / d * 2^64 + 3). Every digit is exact
// while that excess times d stays below 2^64, so for every d below 2^62.
struct FixedPointFraction {
    std::uint64_t multiplier = 0;
    unsigned shift = 0;

    FixedPointFraction() = default;
    explicit FixedPointFraction(std::uint64_t d) {
        shift = static_cast<unsigned>(std::bit_width(d - 1)) - 1;
        const uint128 power = static_cast<uint128>(1) << (64 + shift);
        multiplier = static_cast<std::uint64_t>((power + d - 1) / d);
    }
    [[nodiscard]] std::uint64_t of(std::uint64_t r) const {
        const uint128 t = static_cast<uint128>(r) * multiplier;  // shift < 64: two word shifts
        const auto high = static_cast<std::uint64_t>(t >> 64);
        return ((high << (63 - shift) << 1) | (static_cast<std::uint64_t>(t) >> shift)) + 1;
    }
};

// The next digit (or digits) of a fraction: returns floor(f * b / 2^64) and leaves f * b mod 2^64.
[[nodiscard]] inline std::uint64_t nextDigit(std::uint64_t& f, std::uint64_t b) {
    const uint128 t = static_cast<uint128>(f) * b;
    f = static_cast<std::uint64_t>(t);
    return static_cast<std::uint64_t>(t >> 64);
}

// Division of a two-limb number by a fixed one-limb divisor with a precomputed reciprocal
// (Moller and Granlund, "Improved division by invariant integers", algorithm 4). The divisor
// is normalised: d is the divisor shifted left by shift so that its top bit is set; callers
// shift the dividend by the same amount and the remainder back.
struct LimbDivisor {
    std::uint64_t d = 0;
    std::uint64_t inverse = 0;  // floor((2^128 - 1) / d) - 2^64
    unsigned shift = 0;

    LimbDivisor() = default;
    explicit LimbDivisor(std::uint64_t divisor) {
        shift = static_cast<unsigned>(std::countl_zero(divisor));
        d = divisor << shift;
        inverse = static_cast<std::uint64_t>(((static_cast<uint128>(~d) << 64) | ~std::uint64_t{0}) / d);
    }

    // (high * 2^64 + low) / d for high < d: returns the quotient, leaves the remainder in high.
    [[nodiscard]] std::uint64_t divide(std::uint64_t& high, std::uint64_t low) const {
        const uint128 q = static_cast<uint128>(inverse) * high + ((static_cast<uint128>(high + 1) << 64) | low);
        std::uint64_t q1 = static_cast<std::uint64_t>(q >> 64);
        std::uint64_t r = low - q1 * d;
        // The first correction is taken about half the time: masks, not a branch.
        const std::uint64_t over = std::uint64_t{0} - static_cast<std::uint64_t>(r > static_cast<std::uint64_t>(q));
        q1 += over;
        r += over & d;
        if (__builtin_expect(r >= d, 0)) {
            ++q1;
            r -= d;
        }
        high = r;
        return q1;
    }
};

}  // namespace fmt
