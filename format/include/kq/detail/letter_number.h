// SPDX-License-Identifier: MIT
// Letter numbers: unsigned numbers written as a fixed count of letters "A" (0) to "P" (15),
// four bits a letter, least significant letter first. 1 in three letters is "BAA", 21 in four
// is "FBAA". Every number of a section's header and mode block is written this way.
#pragma once

#include <cstdint>
#include <span>

namespace kq {

// Writes exactly destination.size() letters; bits above 4 * size are dropped.
constexpr void writeLetterNumber(std::span<char> destination, std::uint32_t value) {
    for (std::size_t i = 0; i < destination.size(); ++i) {
        const std::uint32_t digit = i < 8 ? (value >> (4 * i)) & 15u : 0u;
        destination[i] = static_cast<char>('A' + digit);
    }
}

// Reads source.size() letters, last letter first: for each, the value so far moves up by four
// bits and (code - 65) modulo 256 is ORed into its low byte. Other characters than "A" to "P"
// are not rejected: "Q" (16) sets a bit of the next more significant digit ("QA" reads 16),
// and where that bit is set already the OR keeps it once ("QB" reads 16; adding would give
// 32). Damage shows only through the header check.
[[nodiscard]] constexpr std::uint32_t readLetterNumber(std::span<const char> source) {
    std::uint32_t acc = 0;
    for (std::size_t i = source.size(); i-- > 0;) {
        const auto digit = static_cast<std::uint8_t>(static_cast<unsigned char>(source[i]) - 65u);
        acc = (acc << 4) | digit;
    }
    return acc;
}

}  // namespace kq
