// SPDX-License-Identifier: MIT
// Letter and digit tables of alphabets written as range text ("AZaz09": pairs of first and
// last character), as the definitions file and the section header give them.
#pragma once

#include <cstdint>
#include <string_view>

#include "kq/alphabet.h"

namespace fmttest {

inline kq::DigitTable digitsOf(std::string_view rangeText) {
    kq::DigitTable table;
    kq::clearDigitTable(table);
    for (std::size_t i = 0; i + 1 < rangeText.size(); i += 2) {
        (void)kq::addDigitPair(table, static_cast<std::uint8_t>(rangeText[i]), static_cast<std::uint8_t>(rangeText[i + 1]));
    }
    return table;
}

}  // namespace fmttest
