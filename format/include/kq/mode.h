// SPDX-License-Identifier: MIT
// A code mode: groupBytes N source bytes a group, written as groupLetters K letters of an
// alphabet of letterCount M letters.
#pragma once

#include <cstdint>

namespace kq {

struct Mode {
    std::uint16_t groupBytes = 0;
    std::uint16_t groupLetters = 0;
    std::uint32_t letterCount = 0;
    friend bool operator==(const Mode&, const Mode&) = default;
};

}  // namespace kq
