// SPDX-License-Identifier: MIT
// The carry-less multiplication kernels of CRC-32 (x86 PCLMULQDQ with SSE4.1, and VPCLMULQDQ
// with AVX-512), kept apart so that only these kernels are compiled for those instructions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq::crc_kernel {

// True when the processor running the program has PCLMULQDQ and SSE4.1 (asked once).
[[nodiscard]] bool carrylessMultiplyAvailable();

// The register after len bytes at p, len >= 16. Call only when carrylessMultiplyAvailable().
[[nodiscard]] std::uint32_t updateCrcFolding(std::uint32_t crc, const std::uint8_t* p, std::size_t len);

// The same, 512 bits a lane, len >= 64. Call only on the AVX-512 road (VPCLMULQDQ, AVX-512F).
[[nodiscard]] std::uint32_t updateCrcWideFolding(std::uint32_t crc, const std::uint8_t* p, std::size_t len);

}  // namespace kq::crc_kernel
