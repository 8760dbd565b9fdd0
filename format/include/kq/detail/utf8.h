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

// Characters that reorder or hide the text around them, so that a name would read as another
// ("invoice<U+202E>txt.exe" shows as "invoiceexe.txt"): zero-width spaces and joiners and the
// marks U+200B to U+200F, the embeddings and overrides U+202A to U+202E, the invisible
// operators and isolates U+2060 to U+2069, U+FEFF, and the line and paragraph separators
// U+2028 and U+2029.
[[nodiscard]] constexpr bool hidesText(std::uint32_t cp) {
    return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2060 && cp <= 0x2069) ||
           cp == 0xFEFF || cp == 0x2028 || cp == 0x2029;
}

}  // namespace kq
