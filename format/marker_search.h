// Finding the BEGIN marker in a window of text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kq/kernels.h"

namespace kq {

inline constexpr std::size_t noMarker = static_cast<std::size_t>(-1);

// Offset of the first place at or after from where all of marker stands within window, or
// noMarker. Places are tried one after another, so a marker that begins inside a failed
// partial match (an extra "K" before it) is found. The road (vectors of 64, 32 or 16 places,
// or none) follows the caller's kernels; every road finds the same places.
[[nodiscard]] std::size_t findMarker(std::span<const std::uint8_t> window, std::size_t from, std::string_view marker,
                                     Kernels kernels = bestKernels());

}  // namespace kq
