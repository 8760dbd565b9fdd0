// SPDX-License-Identifier: MIT
// A code mode: groupBytes N source bytes a group, written as groupLetters K letters of an
// alphabet of letterCount M letters; and the modes the definitions file KQENCODE.CFG ships.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "kq/mode.h needs C++20 (for example -std=c++20)"
#else

#include <array>
#include <cstdint>
#include <string_view>

namespace kq {

struct Mode {
    std::uint16_t groupBytes = 0;
    std::uint16_t groupLetters = 0;
    std::uint32_t letterCount = 0;
    friend bool operator==(const Mode&, const Mode&) = default;
};

// A mode as the definitions file names it: its name, N K M, and the alphabet as pairs of
// characters "first last".
struct ShippedMode {
    std::string_view name;
    Mode mode;
    std::string_view rangeText;
};

// The modes of the shipped KQENCODE.CFG, in its order; the first is the one used when none
// is named. The file stays the programs' source (a user or an administrator may change it);
// this table is what the library offers without a file.
inline constexpr std::array<ShippedMode, 5> shippedModes{{
    {"default", {3, 4, 64}, "AZaz09++--"},
    {"hex", {1, 2, 16}, "09AF"},
    {"base85", {4, 5, 85}, "!u"},
    {"alnum", {32, 43, 62}, "AZaz09"},
    {"ascii94", {9, 11, 94}, "!~"},
}};

inline constexpr const ShippedMode& defaultMode = shippedModes[0];

// The shipped mode of that name, or null.
[[nodiscard]] constexpr const ShippedMode* shippedMode(std::string_view name) {
    for (const ShippedMode& m : shippedModes) {
        if (m.name == name) return &m;
    }
    return nullptr;
}

}  // namespace kq

#endif
