// The carry-less multiplication kernel of CRC-32 (x86 PCLMULQDQ with SSE4.1), kept apart so that
// only this kernel is compiled for those instructions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq::crc_kernel {

// True when the processor running the program has PCLMULQDQ and SSE4.1.
[[nodiscard]] bool carrylessMultiplyAvailable();

// The register after len bytes at p, len >= 16. Call only when carrylessMultiplyAvailable().
[[nodiscard]] std::uint32_t updateCrcFolding(std::uint32_t crc, const std::uint8_t* p, std::size_t len);

}  // namespace kq::crc_kernel
