// 128-bit unsigned integers for the codec's arithmetic (a GCC and Clang extension on 64-bit targets).
#pragma once

namespace fmt {
__extension__ typedef unsigned __int128 uint128;
}  // namespace fmt
