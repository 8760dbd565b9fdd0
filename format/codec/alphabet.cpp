// SPDX-License-Identifier: MIT
// Alphabets (see alphabet.h).
#include "kq/alphabet.h"

namespace kq {

// The count returned can exceed maxLetters, though letters past that are not stored: "09AF" gives
// 10 + 6 = 16. A reversed pair adds nothing, and an odd last character is ignored.
std::uint32_t buildLetterTable(std::string_view rangeText, LetterTable& table) {
    std::uint32_t count = 0;
    for (std::size_t i = 0; i + 1 < rangeText.size(); i += 2) {
        const auto first = static_cast<unsigned char>(rangeText[i]);
        const auto last = static_cast<unsigned char>(rangeText[i + 1]);
        for (unsigned c = first; c <= last && last >= first; ++c) {
            if (count < maxLetters) table.letters[count] = static_cast<std::uint8_t>(c);
            ++count;
        }
    }
    return count;
}

void clearDigitTable(DigitTable& table) {
    table.digits.fill(0);
    table.letterCount = 0;
}

bool addDigitPair(DigitTable& table, std::uint8_t first, std::uint8_t last) {
    if (last < first) return false;
    // A counter wider than a byte lets a range ending at 255 finish.
    for (unsigned c = first; c <= last; ++c) {
        // A letter given again takes the later digit and is counted again.
        table.digits[c] = static_cast<std::uint8_t>(table.letterCount);  // modulo 256
        ++table.letterCount;
    }
    return true;
}

}  // namespace kq
