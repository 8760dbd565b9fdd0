// SPDX-License-Identifier: MIT
// The browser page's GF(2^16) road (WebAssembly SIMD), built with the page and run by node:
// every region call byte for byte against the product of each word done bit by bit, over
// lengths around the kernel's step, odd addresses and factors that take short ways, with
// nothing written outside the region. The native suites (gf16_test.cpp) cannot reach this road.
// Exits 0 when all agree; else prints the first case that does not and exits 1.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <vector>

#include "gf16_reference.h"
#include "kq/detail/gf16.h"

namespace {

namespace gf = kq::gf16;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t guard = 40;

// One call on road over bytes at the offsets; true when the whole buffer is as expected.
bool agrees(std::mt19937& rng, gf::Road road, bool add, std::size_t bytes, std::uint16_t factor, std::size_t offset) {
    Bytes src(bytes + 2 * guard);
    Bytes dst(bytes + 2 * guard);
    for (auto& b : src) b = static_cast<std::uint8_t>(rng());
    for (auto& b : dst) b = static_cast<std::uint8_t>(rng());
    Bytes expected = dst;
    const std::size_t srcAt = guard - offset;
    const std::size_t dstAt = guard + (offset * 5) % 7;
    const Bytes product = fmttest::slowRegion(dst.data() + dstAt, src.data() + srcAt, bytes, factor, add);
    std::copy(product.begin(), product.end(), expected.begin() + static_cast<std::ptrdiff_t>(dstAt));
    const std::span<std::uint8_t> d(dst.data() + dstAt, bytes);
    const std::span<const std::uint8_t> s(src.data() + srcAt, bytes);
    if (add) {
        gf::multiplyAdd(d, s, factor, road);
    } else {
        gf::multiplyInto(d, s, factor, road);
    }
    return dst == expected;
}

}  // namespace

int main() {
    if (gf::bestRoad() != gf::Road::ssse3) {
        std::printf("the page's build has no SIMD road (best road: %s)\n", gf::roadName(gf::bestRoad()));
        return 1;
    }
    const std::size_t lengths[] = {0, 2, 4, 14, 16, 30, 32, 34, 62, 64, 66, 126, 128, 130, 1000, 4098};
    const std::uint16_t factors[] = {0, 1, 2, 3, 0x8000, 0xFFFF, 0x100B, 0x0F0F, 0xF0F0, 0x1234, 0xBEEF};
    std::mt19937 rng(27);
    for (const gf::Road road : {gf::Road::portable, gf::Road::ssse3}) {
        for (const bool add : {true, false}) {
            for (const std::size_t bytes : lengths) {
                for (const std::uint16_t factor : factors) {
                    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
                        if (agrees(rng, road, add, bytes, factor, offset)) continue;
                        std::printf("%s %s, %zu bytes, factor %u, offset %zu: not the product of each word\n", gf::roadName(road),
                                    add ? "add" : "into", bytes, unsigned{factor}, offset);
                        return 1;
                    }
                }
            }
        }
    }
    std::printf("the page's GF(2^16) roads agree with the product of each word\n");
    return 0;
}
