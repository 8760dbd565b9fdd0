// CRC-32 as in zip and PNG: reflected, polynomial 0xEDB88320. The update step neither presets
// nor complements the register: callers start their registers at all ones and complement the
// value where the format says so. "123456789" takes a register from all ones to 0x340BC6D9,
// whose complement 0xCBF43926 is the published check value.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace fmt {

// crcTable[i] is the register step for the byte i: entry 1 is 0x77073096, 128 is 0xEDB88320.
extern std::array<std::uint32_t, 256> crcTable;

// Fills crcTable (and the tables of the fast update). Both programs call it at start-up,
// before the first CRC of the run.
void buildCrcTable();

// The register after it has been fed bytes, in order. An empty run returns it unchanged, and
// feeding a run in pieces gives the same register as feeding it whole.
[[nodiscard]] std::uint32_t updateCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// Convenience for text runs (header check text).
[[nodiscard]] std::uint32_t updateCrc(std::uint32_t crc, std::span<const char> text);

}  // namespace fmt
