// SPDX-License-Identifier: MIT
// Signed 32-bit numbers as the command line and the definitions file write them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace enc {

// An optional "+" or "-", then decimal digits, or "$" and hexadecimal digits in either case.
// Empty when the text is anything else or the value does not fit a signed 32-bit integer.
[[nodiscard]] std::optional<std::int32_t> parseSigned32(std::string_view text);

}  // namespace enc
