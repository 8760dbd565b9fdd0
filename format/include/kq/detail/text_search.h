// SPDX-License-Identifier: MIT
// Searching text for a string of at least two characters: the finder's search for the BEGIN
// marker, and for callers that look through whole inputs (the decoder's look at mail for what
// makes it worth parsing). Its roads are those of the caller's kernels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kq/detail/kernels.h"

namespace kq {

inline constexpr std::size_t textNotFound = static_cast<std::size_t>(-1);

// Offset of the first place at or after from where all of text (two characters or more)
// stands within window, or textNotFound.
[[nodiscard]] std::size_t findText(std::span<const std::uint8_t> window, std::size_t from, std::string_view text,
                                   Kernels kernels = bestKernels());
// The same for either of two texts of one length whose first and last characters are the same
// (other empty: text alone), at the cost of a search for one.
[[nodiscard]] std::size_t findEitherText(std::span<const std::uint8_t> window, std::size_t from, std::string_view text,
                                         std::string_view other, Kernels kernels = bestKernels());

}  // namespace kq
