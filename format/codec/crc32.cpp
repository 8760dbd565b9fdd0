// SPDX-License-Identifier: MIT
// CRC-32: the portable slicing-by-16 road, the choice of road for a run, the joining of two
// registers fed the same run, and of the registers of two runs one after the other.
//
// Slicing: table s holds the register step of the byte i followed by s zero bytes, so that 16
// bytes fold into the register with 16 independent lookups instead of a chain of 16. Each step
// still waits for the register of the step before it, so long runs are sliced as three thirds
// side by side, the second and third from a register of 0, and joined at the end: a register
// r followed by a run of n bytes is r * x^(8n) modulo P plus the run's register from 0. Where
// there is no carry-less multiplication (the portable road, and WebAssembly) this shortens a
// long run (see bench/RESULTS.md for the numbers).
#include "kq/crc32.h"

#include "crc32_clmul.h"

namespace kq {

namespace {

using Table = std::array<std::uint32_t, 256>;

constexpr std::array<Table, 16> sliceTables = [] {
    std::array<Table, 16> tables{};
    tables[0] = crcTable;
    for (std::size_t s = 1; s < tables.size(); ++s) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t c = tables[s - 1][i];
            tables[s][i] = (c >> 8) ^ crcTable[c & 0xFFu];
        }
    }
    return tables;
}();

// Runs shorter than these take the road below: the reduction at the end of folding costs
// about as much as slicing (or folding 128 bits a lane) them, and the joining of three slicing
// runs (about seven products modulo P) as much as slicing some hundreds of bytes.
constexpr std::size_t foldingMinimum = 32;
constexpr std::size_t wideFoldingMinimum = 256;
constexpr std::size_t sideBySideMinimum = 768;

inline std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

inline std::uint32_t byteSteps(std::uint32_t crc, const std::uint8_t* p, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) crc = (crc >> 8) ^ crcTable[(crc ^ p[i]) & 0xFFu];
    return crc;
}

inline std::uint32_t slice4(const Table* t, std::uint32_t w) {
    return t[3][w & 0xFFu] ^ t[2][(w >> 8) & 0xFFu] ^ t[1][(w >> 16) & 0xFFu] ^ t[0][w >> 24];
}

// The register after the 16 bytes at p.
inline std::uint32_t slice16(const Table* t, std::uint32_t crc, const std::uint8_t* p) {
    return slice4(t + 12, load32(p) ^ crc) ^ slice4(t + 8, load32(p + 4)) ^ slice4(t + 4, load32(p + 8)) ^ slice4(t, load32(p + 12));
}

std::uint32_t sliced(std::uint32_t crc, const std::uint8_t* p, std::size_t len) {
    const Table* t = sliceTables.data();
    while (len >= 16) {
        crc = slice16(t, crc, p);
        p += 16;
        len -= 16;
    }
    if (len >= 8) {
        crc = slice4(t + 4, load32(p) ^ crc) ^ slice4(t, load32(p + 4));
        p += 8;
        len -= 8;
    }
    if (len >= 4) {
        crc = slice4(t, load32(p) ^ crc);
        p += 4;
        len -= 4;
    }
    return byteSteps(crc, p, len);
}

// a * b modulo P, both reflected (bit 31 the coefficient of x^0).
constexpr std::uint32_t multiplyModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) product ^= b;
        b = (b & 1u) != 0 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// [i][d] = x^(8 * d * 16^i) modulo P: what d * 16^i zero bytes multiply a register by.
constexpr std::array<std::array<std::uint32_t, 16>, 16> zeroByteFactors = [] {
    std::array<std::array<std::uint32_t, 16>, 16> factors{};
    std::uint32_t step = 1u << (31 - 8);  // x^8: one zero byte
    for (auto& digit : factors) {
        digit[0] = 1u << 31;  // x^0
        for (std::size_t d = 1; d < 16; ++d) digit[d] = multiplyModP(digit[d - 1], step);
        step = multiplyModP(digit[15], step);  // x^(8 * 16^(i + 1))
    }
    return factors;
}();

// x^(8 * count) modulo P, one product per non-zero hexadecimal digit of count.
std::uint32_t zeroBytesFactor(std::uint64_t count) {
    std::uint32_t factor = 1u << 31;
    for (std::size_t i = 0; count != 0; ++i, count >>= 4) {
        if ((count & 15u) != 0) factor = multiplyModP(zeroByteFactors[i][count & 15u], factor);
    }
    return factor;
}

// Slicing in three runs side by side (len >= sideBySideMinimum), the rest after them as above.
std::uint32_t slicedSideBySide(std::uint32_t crc, const std::uint8_t* p, std::size_t len) {
    const Table* t = sliceTables.data();
    const std::size_t third = len / 48 * 16;
    const std::uint8_t* second = p + third;
    const std::uint8_t* last = second + third;
    std::uint32_t a = crc;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    for (std::size_t i = 0; i < third; i += 16) {
        a = slice16(t, a, p + i);
        b = slice16(t, b, second + i);
        c = slice16(t, c, last + i);
    }
    const std::uint32_t shift = zeroBytesFactor(third);
    crc = multiplyModP(shift, multiplyModP(shift, a) ^ b) ^ c;
    return sliced(crc, p + 3 * third, len - 3 * third);
}

}  // namespace

std::uint32_t updateCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes, Kernels kernels) {
    const std::size_t len = bytes.size();
    switch (kernels) {
        case Kernels::avx512:
            if (len >= wideFoldingMinimum) return crc_kernel::updateCrcWideFolding(crc, bytes.data(), len);
            [[fallthrough]];
        case Kernels::avx2:
        case Kernels::sse41:
            if (len >= foldingMinimum && crc_kernel::carrylessMultiplyAvailable()) {
                return crc_kernel::updateCrcFolding(crc, bytes.data(), len);
            }
            [[fallthrough]];
        case Kernels::none:
            break;
    }
    return len >= sideBySideMinimum ? slicedSideBySide(crc, bytes.data(), len) : sliced(crc, bytes.data(), len);
}

std::uint32_t shiftCrcDifference(std::uint32_t difference, std::uint64_t length) {
    return difference == 0 ? 0 : multiplyModP(zeroBytesFactor(length), difference);
}

void updateCrcPair(std::uint32_t& first, std::uint32_t& second, std::span<const std::uint8_t> bytes, Kernels kernels) {
    const std::uint32_t difference = first ^ second;
    first = updateCrc(first, bytes, kernels);
    second = first ^ shiftCrcDifference(difference, bytes.size());
}

std::uint32_t combineCrc(std::uint32_t first, std::uint32_t second, std::uint64_t length) {
    // The run moves the difference of the start registers by x^(8 * length).
    return second ^ shiftCrcDifference(first ^ crcStart, length);
}

std::uint32_t updateCrc(std::uint32_t crc, std::span<const char> text, Kernels kernels) {
    return updateCrc(crc, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), kernels);
}

}  // namespace kq
