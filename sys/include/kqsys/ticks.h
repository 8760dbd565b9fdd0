// SPDX-License-Identifier: MIT
// The tick counter that paces the percentage display: about 18.2 ticks a second, low 16 bits.
#pragma once

#include <cstdint>

namespace sys {

// Low 16 bits of a monotonic clock counted at 1193182/65536 ticks a second.
//
// Test hook (fault_injection.h): when the environment variable KQ_TICK_STEP holds a positive
// number n at the first call, the clock is virtual instead: it starts at 0 and every call advances it by n ticks, so
// that the percentages a run shows do not depend on the speed of the machine.
[[nodiscard]] std::uint16_t tickCount();

// Whether the percentage on the console is due: true when the tick count has moved on by more
// than 9 ticks (about half a second) since mark, which then becomes the tick count. Reads the
// counter once a call.
[[nodiscard]] inline bool percentDue(std::uint16_t& mark) {
    const std::uint16_t now = tickCount();
    if (static_cast<std::uint16_t>(now - mark) <= 9) return false;
    mark = now;
    return true;
}

}  // namespace sys
