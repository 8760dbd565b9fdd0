// Letter numbers: unsigned numbers written as a fixed count of letters "A" (0) to "P" (15),
// four bits a letter, least significant letter first. 1 in three letters is "BAA", 21 in four
// is "FBAA". Every number of a section's header and mode block is written this way.
#pragma once

#include <cstdint>
#include <span>

namespace kq {

// Writes exactly destination.size() letters; bits above 4 * size are dropped.
void writeLetterNumber(std::span<char> destination, std::uint32_t value);

// Reads source.size() letters, last letter first. Other characters are not rejected: each adds
// (code - 65) modulo 256 into the low byte after the shift, so "Q" carries into the next digit
// ("QA" reads 16) and damage shows only through the header check.
[[nodiscard]] std::uint32_t readLetterNumber(std::span<const char> source);

}  // namespace kq
