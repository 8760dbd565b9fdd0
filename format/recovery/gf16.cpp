// SPDX-License-Identifier: MIT
// GF(2^16) arithmetic (see kq/gf16.h): single products through tables of logarithms, regions
// through per-factor tables on the portable road and through the vector kernels of
// gf16_kernels.h on the others.
//
// Every nonzero element is a power of 2: 2^log(a) = a. The exponent table is written twice over
// (2^i for i in [0, 2 * 65535)), so a product 2^(log a + log b) needs no reduction.
#include "kq/detail/gf16.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "gf16_kernels.h"

namespace kq::gf16 {

namespace {

constexpr std::uint32_t order = 65535;       // of the multiplicative group
constexpr std::uint32_t reduction = 0x100B;  // x^16 = x^12 + x^3 + x + 1

// a * 2, reduced.
constexpr std::uint16_t timesTwo(std::uint16_t a) {
    const std::uint32_t shifted = std::uint32_t{a} << 1;
    return static_cast<std::uint16_t>((shifted & 0xFFFF) ^ ((shifted >> 16) != 0 ? reduction : 0));
}

struct LogTables {
    std::vector<std::uint16_t> exp;  // 2 * order entries
    std::vector<std::uint16_t> log;  // log[0] is unused
};

const LogTables& logTables() {
    static const LogTables tables = [] {
        LogTables t{std::vector<std::uint16_t>(2 * order), std::vector<std::uint16_t>(65536, 0)};
        std::uint16_t a = 1;
        for (std::uint32_t i = 0; i < order; ++i) {
            t.exp[i] = a;
            t.exp[i + order] = a;
            t.log[a] = static_cast<std::uint16_t>(i);
            a = timesTwo(a);
        }
        return t;
    }();
    return tables;
}

constexpr std::size_t roadCount = 6;

// Which roads the processor running the program has, in the order of Road.
std::array<bool, roadCount> askProcessor() {
    std::array<bool, roadCount> has{};
    has[static_cast<std::size_t>(Road::portable)] = true;
#if KQ_GF16_X86
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2");
    const bool avx512bw = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    const bool gfni = __builtin_cpu_supports("gfni");
    has[static_cast<std::size_t>(Road::ssse3)] = __builtin_cpu_supports("ssse3");
    has[static_cast<std::size_t>(Road::avx2)] = avx2;
    has[static_cast<std::size_t>(Road::gfni256)] = avx2 && gfni;
    has[static_cast<std::size_t>(Road::avx512)] = avx512bw;
    has[static_cast<std::size_t>(Road::gfni)] = avx512bw && gfni;
#elif KQ_GF16_WASM
    has[static_cast<std::size_t>(Road::ssse3)] = true;  // WebAssembly SIMD, which the whole build needs
#endif
    return has;
}

// For each road, the road taken in its place (see roadTaken()).
std::array<Road, roadCount> roadsTaken() {
    const std::array<bool, roadCount> has = askProcessor();
    std::array<Road, roadCount> taken{};
    Road last = Road::portable;
    for (std::size_t r = 0; r < roadCount; ++r) {
        if (has[r]) last = static_cast<Road>(r);
        taken[r] = last;
    }
    return taken;
}

const std::array<Road, roadCount>& takenRoads() {
    static const std::array<Road, roadCount> taken = roadsTaken();
    return taken;
}

constexpr std::array<std::string_view, roadCount> names = {"portable", "ssse3", "avx2", "gfni256", "avx512", "gfni"};

// The portable road: f * w = low[w & 0xFF] ^ high[w >> 8], tables made from the basis.
struct ByteTables {
    std::array<std::uint16_t, 256> low, high;
};

void fillByLinearity(std::array<std::uint16_t, 256>& table, const std::uint16_t* basis) {
    table[0] = 0;
    for (unsigned i = 1; i < 256; ++i) {
        table[i] = static_cast<std::uint16_t>(table[i & (i - 1)] ^ basis[static_cast<unsigned>(__builtin_ctz(i))]);
    }
}

void portableRegion(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const kernel::Basis& basis, bool add) {
    ByteTables t;
    fillByLinearity(t.low, basis.data());
    fillByLinearity(t.high, basis.data() + 8);
    for (std::size_t i = 0; i < bytes; i += 2) {
        std::uint16_t p = static_cast<std::uint16_t>(t.low[src[i]] ^ t.high[src[i + 1]]);
        if (add) p = static_cast<std::uint16_t>(p ^ (dst[i] | dst[i + 1] << 8));
        dst[i] = static_cast<std::uint8_t>(p);
        dst[i + 1] = static_cast<std::uint8_t>(p >> 8);
    }
}

void region(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t factor, Road road, bool add) {
    const std::size_t bytes = std::min(dst.size(), src.size()) & ~std::size_t{1};
    if (bytes == 0) return;
    if (factor == 0) {
        if (!add) std::memset(dst.data(), 0, bytes);
        return;
    }
    if (factor == 1 && !add) {
        std::memmove(dst.data(), src.data(), bytes);
        return;
    }
    const kernel::Basis basis = kernel::basisOf(factor);
    switch (roadTaken(road)) {
#if KQ_GF16_X86 || KQ_GF16_WASM
        case Road::ssse3:
            kernel::ssse3(dst.data(), src.data(), bytes, kernel::nibbleTablesOf(basis), add);
            return;
#else
        case Road::ssse3:
#endif
#if KQ_GF16_X86
        case Road::gfni:
            kernel::gfni(dst.data(), src.data(), bytes, kernel::affineMatricesOf(basis), add);
            return;
        case Road::avx512:
            kernel::avx512(dst.data(), src.data(), bytes, kernel::nibbleTablesOf(basis), add);
            return;
        case Road::gfni256:
            kernel::gfni256(dst.data(), src.data(), bytes, kernel::affineMatricesOf(basis), add);
            return;
        case Road::avx2:
            kernel::avx2(dst.data(), src.data(), bytes, kernel::nibbleTablesOf(basis), add);
            return;
#else
        case Road::gfni:
        case Road::avx512:
        case Road::gfni256:
        case Road::avx2:
#endif
        case Road::portable:
            portableRegion(dst.data(), src.data(), bytes, basis, add);
            return;
    }
}

}  // namespace

namespace kernel {

Basis basisOf(std::uint16_t factor) {
    Basis basis;
    for (std::uint16_t& b : basis) {
        b = factor;
        factor = timesTwo(factor);
    }
    return basis;
}

NibbleTables nibbleTablesOf(const Basis& basis) {
    NibbleTables t;
    for (unsigned p = 0; p < 4; ++p) {
        std::uint16_t products[16];
        products[0] = 0;
        for (unsigned v = 1; v < 16; ++v) {
            const unsigned bit = 4 * p + static_cast<unsigned>(__builtin_ctz(v));
            products[v] = static_cast<std::uint16_t>(products[v & (v - 1)] ^ basis[bit]);
        }
        for (unsigned v = 0; v < 16; ++v) {
            t.low[p][v] = static_cast<std::uint8_t>(products[v]);
            t.high[p][v] = static_cast<std::uint8_t>(products[v] >> 8);
        }
    }
    return t;
}

namespace {

// The matrix whose column j is byte `shift / 8` of images[j]. Row i of a matrix (byte 7 - i of
// the operand) selects the input bits whose images have bit i: with the 8 bytes as the rows of
// a square of bits (bit i of byte j), that is the square transposed, its rows in reverse order.
std::uint64_t matrixOf(const std::uint16_t* images, unsigned shift) {
    std::uint64_t x = 0;
    for (unsigned j = 0; j < 8; ++j) x |= std::uint64_t{static_cast<std::uint8_t>(images[j] >> shift)} << (8 * j);
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return __builtin_bswap64(x);
}

}  // namespace

AffineMatrices affineMatricesOf(const Basis& basis) {
    return {matrixOf(basis.data(), 0), matrixOf(basis.data() + 8, 0), matrixOf(basis.data(), 8), matrixOf(basis.data() + 8, 8)};
}

}  // namespace kernel

std::uint16_t multiply(std::uint16_t a, std::uint16_t b) {
    if (a == 0 || b == 0) return 0;
    const LogTables& t = logTables();
    return t.exp[t.log[a] + t.log[b]];
}

std::uint16_t divide(std::uint16_t a, std::uint16_t b) {
    if (a == 0 || b == 0) return 0;
    const LogTables& t = logTables();
    return t.exp[t.log[a] + order - t.log[b]];
}

std::uint16_t inverse(std::uint16_t a) { return divide(1, a); }

std::uint16_t power(std::uint16_t a, std::uint32_t n) {
    if (n == 0) return 1;
    if (a == 0) return 0;
    const LogTables& t = logTables();
    return t.exp[static_cast<std::uint64_t>(t.log[a]) * n % order];
}

std::uint16_t exp2(std::uint32_t n) { return logTables().exp[n % order]; }

std::uint32_t log2(std::uint16_t a) { return logTables().log[a]; }

Road bestRoad() { return takenRoads().back(); }

Road roadTaken(Road road) { return takenRoads()[std::min(static_cast<std::size_t>(road), roadCount - 1)]; }

Road roadNamed(const char* name) {
    if (name == nullptr) return bestRoad();
    const auto at = std::find(names.begin(), names.end(), std::string_view(name));
    if (at == names.end()) return bestRoad();
    return roadTaken(static_cast<Road>(at - names.begin()));
}

const char* roadName(Road road) { return names[std::min(static_cast<std::size_t>(road), roadCount - 1)].data(); }

Road roadOf(Kernels kernels) {
    switch (kernels) {
        case Kernels::none: return Road::portable;
        case Kernels::sse41: return roadTaken(Road::ssse3);
        case Kernels::avx2: return roadTaken(Road::gfni256);
        case Kernels::avx512: return bestRoad();
    }
    return bestRoad();
}

void multiplyAdd(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t factor) {
    region(dst, src, factor, bestRoad(), true);
}

void multiplyAdd(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t factor, Road road) {
    region(dst, src, factor, road, true);
}

void multiplyInto(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t factor) {
    region(dst, src, factor, bestRoad(), false);
}

void multiplyInto(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t factor, Road road) {
    region(dst, src, factor, road, false);
}

}  // namespace kq::gf16
