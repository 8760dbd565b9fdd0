// SPDX-License-Identifier: MIT
// 128-bit unsigned integers (a GCC and Clang extension on 64-bit targets), little-endian words,
// and the fixed-point digit extraction of the group codec, exact for the range it states.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kq {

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

}  // namespace kq
