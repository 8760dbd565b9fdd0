// Letter numbers (see letter_number.h).
#include "kq/letter_number.h"

namespace kq {

// Numbers become letters "A" to "P", four bits each, lowest first: 18 in two letters is "CB".
void writeLetterNumber(std::span<char> destination, std::uint32_t value) {
    for (std::size_t i = 0; i < destination.size(); ++i) {
        // Shifting by 32 or more is undefined, so letters after the eighth are "A".
        const std::uint32_t digit = i < 8 ? (value >> (4 * i)) & 15u : 0u;
        destination[i] = static_cast<char>('A' + digit);
    }
}

std::uint32_t readLetterNumber(std::span<const char> source) {
    std::uint32_t acc = 0;
    // Starts at the last letter, the most significant.
    for (std::size_t i = source.size(); i-- > 0;) {
        const auto digit = static_cast<std::uint8_t>(static_cast<unsigned char>(source[i]) - 65u);
        acc = (acc << 4) | digit;
    }
    return acc;
}

}  // namespace kq
