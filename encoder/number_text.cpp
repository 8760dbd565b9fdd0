// SPDX-License-Identifier: MIT
// Number tokens (see number_text.h).
#include "encoder/number_text.h"

namespace enc {

// Reads an optional sign, then an optional "$" for hexadecimal, then digits up to the end of the
// text: "-$1F" gives -31, while "$-1F", "+" and "$" give no value.
std::optional<std::int32_t> parseSigned32(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (const char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        value = value * base + digit;
        // Checked at each digit, so a long token cannot overflow the 64-bit sum. The bound is one
        // above the largest result to let -2147483648 through; the test after the sign refuses
        // +2147483648.
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace enc
