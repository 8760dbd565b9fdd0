// SPDX-License-Identifier: MIT
// UTF-8 sequences, as the console and the long-name rules read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kq {

// Length of the UTF-8 sequence at the start of text (1 to 4 bytes) with its code point, or 0
// when the bytes there are no valid sequence: a lead byte below 80 or from C2 to F4,
// continuation bytes 80 to BF, no overlong form, no surrogate (U+D800 to U+DFFF), nothing
// above U+10FFFF. text must not be empty.
[[nodiscard]] std::size_t utf8Sequence(std::string_view text, std::uint32_t& codePoint);

}  // namespace kq
