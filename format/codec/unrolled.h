// SPDX-License-Identifier: MIT
// Calls a function with a small run-time count as a compile-time constant, so that the codec's
// run kernels unroll their per-letter loops for the common group sizes.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace kq {

// Calls call(std::integral_constant<std::size_t, count>{}) when 1 <= count <= Max and returns
// true; returns false, calling nothing, otherwise.
template <std::size_t Max, typename Call>
bool withUnrolledCount(std::size_t count, Call&& call) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ((count == I + 1 ? (call(std::integral_constant<std::size_t, I + 1>{}), true) : false) || ...);
    }(std::make_index_sequence<Max>{});
}

}  // namespace kq
