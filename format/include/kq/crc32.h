// SPDX-License-Identifier: MIT
// CRC-32 as in zip and PNG: reflected, polynomial 0xEDB88320. The update step neither presets
// nor complements the register: callers start their registers at all ones and complement the
// value where the format says so. "123456789" takes a register from all ones to 0x340BC6D9,
// whose complement 0xCBF43926 is the published check value.
//
// The register of a run is the one the byte-wise table step gives,
//   for each byte b: crc = (crc >> 8) ^ crcTable[(crc ^ b) & 0xFF],
// but long runs take faster roads to the same value: carry-less multiplication folding where
// the road and the processor have it (128 bits a lane with PCLMULQDQ, 512 with VPCLMULQDQ),
// slicing over 16 tables where they do not.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "kq/crc32.h needs C++20 (for example -std=c++20)"
#else

#include <array>
#include <cstdint>
#include <span>

#include "kq/detail/kernels.h"

namespace kq {

// Every register of the format starts at all ones; the section and file CRCs carried in a
// header are the complement of their registers.
inline constexpr std::uint32_t crcStart = 0xFFFFFFFFu;

namespace detail {

// Entry i: the register step of the byte i, eight shifts of the reflected polynomial.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

}  // namespace detail

// crcTable[i] is the register step for the byte i: entry 1 is 0x77073096, 128 is 0xEDB88320.
inline constexpr std::array<std::uint32_t, 256> crcTable = detail::makeCrcTable();

// The register after it has been fed bytes, in order, by the given road. An empty run returns
// it unchanged, and feeding a run in pieces gives the same register as feeding it whole.
[[nodiscard]] std::uint32_t updateCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes, Kernels kernels = bestKernels());

// Feeds the same bytes to two registers with one pass over them: by linearity the second
// ends where the first does, but for their difference, which the run multiplies by
// x^(8 * length) modulo P. The registers are those of two updateCrc calls.
void updateCrcPair(std::uint32_t& first, std::uint32_t& second, std::span<const std::uint8_t> bytes,
                   Kernels kernels = bestKernels());

// The difference of two registers after both are fed the same length bytes, given their
// difference before: by linearity the run multiplies it by x^(8 * length) modulo P.
[[nodiscard]] std::uint32_t shiftCrcDifference(std::uint32_t difference, std::uint64_t length);

// CRC-32 combination: the register that first (any register) reaches when fed a run of
// length bytes, given second, the register the same run takes crcStart to. So the registers of
// pieces fed on their own, each from crcStart, join into the register of the pieces in order.
[[nodiscard]] std::uint32_t combineCrc(std::uint32_t first, std::uint32_t second, std::uint64_t length);

// Convenience for text runs (header check text).
[[nodiscard]] std::uint32_t updateCrc(std::uint32_t crc, std::span<const char> text, Kernels kernels = bestKernels());

}  // namespace kq

#endif
