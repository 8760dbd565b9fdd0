// CRC-32 as in zip and PNG: reflected, polynomial 0xEDB88320. The update step neither presets
// nor complements the register: callers start their registers at all ones and complement the
// value where the format says so. "123456789" takes a register from all ones to 0x340BC6D9,
// whose complement 0xCBF43926 is the published check value.
//
// The register of a run is the one the byte-wise table step gives,
//   for each byte b: crc = (crc >> 8) ^ crcTable[(crc ^ b) & 0xFF],
// but long runs take faster roads to the same value: carry-less multiplication folding where
// the processor has it, slicing over 16 tables where it does not.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace kq {

// Every register of the format starts at all ones; the section and file CRCs carried in a
// header are the complement of their registers.
inline constexpr std::uint32_t crcStart = 0xFFFFFFFFu;

// crcTable[i] is the register step for the byte i: entry 1 is 0x77073096, 128 is 0xEDB88320.
extern std::array<std::uint32_t, 256> crcTable;

// Fills crcTable and the tables of the fast update, and looks once at what the processor
// offers. Both programs call it at start-up, before the first CRC of the run.
void buildCrcTable();

// The register after it has been fed bytes, in order. An empty run returns it unchanged, and
// feeding a run in pieces gives the same register as feeding it whole.
[[nodiscard]] std::uint32_t updateCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// Feeds the same bytes to two registers with one pass over them: by linearity the second
// ends where the first does, but for their difference, which the run multiplies by
// x^(8 * length) modulo P. The registers are those of two updateCrc calls.
void updateCrcPair(std::uint32_t& first, std::uint32_t& second, std::span<const std::uint8_t> bytes);

// Convenience for text runs (header check text).
[[nodiscard]] std::uint32_t updateCrc(std::uint32_t crc, std::span<const char> text);

// The same register by the portable road alone (slicing by 16, then the byte table), whatever
// the processor offers: for tests and benchmarks of that road.
[[nodiscard]] std::uint32_t updateCrcPortable(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// True when buildCrcTable found carry-less multiplication, so that updateCrc folds long runs.
[[nodiscard]] bool crcUsesCarrylessMultiply();

}  // namespace kq
