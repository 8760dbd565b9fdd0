// The tick counter that paces the percentage display: about 18.2 ticks a second, low 16 bits.
#pragma once

#include <cstdint>

namespace sys {

// Low 16 bits of a monotonic clock counted at 1193182/65536 ticks a second.
//
// Test hook: when the environment variable KQ_TICK_STEP holds a positive number n at the first
// call, the clock is virtual instead: it starts at 0 and every call advances it by n ticks, so
// that the percentages a run shows do not depend on the speed of the machine.
[[nodiscard]] std::uint16_t tickCount();

}  // namespace sys
