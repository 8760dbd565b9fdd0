// SPDX-License-Identifier: MIT
// UTF-8 sequences (see utf8.h).
#include "kq/detail/utf8.h"

namespace kq {

// Decodes the UTF-8 sequence at the start of a text, which must not be empty, and returns its
// length in bytes, or 0 if it is malformed or cut short. The lead byte fixes the length and the
// lowest code point allowed. After a 0, codePoint may hold a partial value.
std::size_t utf8Sequence(std::string_view text, std::uint32_t& codePoint) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        lowest = 0x80;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        lowest = 0x800;
        codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        lowest = 0x10000;
        codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0u) != 0x80u) return 0;
        codePoint = codePoint << 6 | (next & 0x3Fu);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // The lead byte alone does not rule out overlong forms: E0 80 80 decodes to 0, below 0x800.
    if (codePoint < lowest || surrogate || codePoint > 0x10FFFF) return 0;
    return length;
}

}  // namespace kq
