// SPDX-License-Identifier: MIT
// Alphabets: the letters of a code mode in digit order, given as a list of character pairs
// (first, last). A pair whose last is not below its first names first..last; a descending
// pair names nothing. The encoder expands a definition's range text into a letter table
// (digit to character); the decoder expands a section's pairs into a digit table (character
// to digit), where the first descending pair ends the list and unnamed characters read as 0.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "kq/alphabet.h needs C++20 (for example -std=c++20)"
#else

#include <array>
#include <cstdint>
#include <string_view>

namespace kq {

inline constexpr std::size_t maxLetters = 256;

struct LetterTable {
    std::array<std::uint8_t, maxLetters> letters{};  // letters[d] is the character of digit d
};

// Expands rangeText two characters at a time (an odd last character is ignored; a descending
// pair adds nothing and the expansion goes on). Returns the number of characters the pairs
// name; only the first 256 are stored, so a count above 256 tells the caller to refuse.
[[nodiscard]] std::uint32_t buildLetterTable(std::string_view rangeText, LetterTable& table);

// Digit table of a mode block, fed one pair at a time.
struct DigitTable {
    std::array<std::uint8_t, 256> digits{};  // digits[c] is the digit of character c
    std::uint32_t letterCount = 0;
    friend bool operator==(const DigitTable&, const DigitTable&) = default;
};

// Starts an empty digit table.
void clearDigitTable(DigitTable& table);

// Adds one pair: returns false, adding nothing, when the pair is descending (the list ends).
// A character named twice keeps the later digit and counts twice.
bool addDigitPair(DigitTable& table, std::uint8_t first, std::uint8_t last);

}  // namespace kq

#endif
