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

// Division of numbers below 2^56 by a fixed divisor d, 2 <= d < 2^56, by one multiplication:
// with l = ceil(log2 d), b = max(56, 64 - l) and m = ceil(2^(b + l) / d), the quotient is
// floor(n * m / 2^(b + l)) for every n below 2^b (Granlund and Montgomery, "Division by
// invariant integers using multiplication", theorem 4.2). b + l >= 64 and m < 2^64.
struct SmallDivisor {
    std::uint64_t multiplier = 0;
    unsigned shift = 0;  // b + l - 64

    SmallDivisor() = default;
    explicit SmallDivisor(std::uint64_t d) {
        const unsigned l = static_cast<unsigned>(std::bit_width(d - 1));
        const unsigned b = l >= 8 ? 56 : 64 - l;
        const uint128 power = static_cast<uint128>(1) << (b + l);
        multiplier = static_cast<std::uint64_t>((power + d - 1) / d);
        shift = b + l - 64;
    }
    [[nodiscard]] std::uint64_t quotient(std::uint64_t n) const { return mulHigh(n, multiplier) >> shift; }
};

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
        if (r > static_cast<std::uint64_t>(q)) {
            --q1;
            r += d;
        }
        if (r >= d) {
            ++q1;
            r -= d;
        }
        high = r;
        return q1;
    }
};

}  // namespace fmt
