// SPDX-License-Identifier: MIT
// GF(2^16) products the slow way, for the tests of the field's tables and kernels: polynomials
// multiplied one bit at a time and reduced by x^16 + x^12 + x^3 + x + 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fmttest {

[[nodiscard]] inline std::uint16_t slowMultiply(std::uint16_t a, std::uint16_t b) {
    std::uint32_t product = 0;
    for (unsigned i = 0; i < 16; ++i) {
        if ((b >> i & 1) != 0) product ^= std::uint32_t{a} << i;
    }
    for (unsigned i = 31; i >= 16; --i) {
        if ((product >> i & 1) != 0) product ^= 0x1100Bu << (i - 16);
    }
    return static_cast<std::uint16_t>(product);
}

// The bytes of a region's little-endian words times factor, each by the slow product, added to
// the words at dst (add) or in their place.
[[nodiscard]] inline std::vector<std::uint8_t> slowRegion(const std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes,
                                                          std::uint16_t factor, bool add) {
    std::vector<std::uint8_t> out(bytes);
    for (std::size_t i = 0; i < bytes; i += 2) {
        std::uint16_t p = slowMultiply(factor, static_cast<std::uint16_t>(src[i] | src[i + 1] << 8));
        if (add) p = static_cast<std::uint16_t>(p ^ (dst[i] | dst[i + 1] << 8));
        out[i] = static_cast<std::uint8_t>(p);
        out[i + 1] = static_cast<std::uint8_t>(p >> 8);
    }
    return out;
}

}  // namespace fmttest
