// SPDX-License-Identifier: MIT
// The tick counter in the browser page (WebAssembly), over the browser's monotonic clock
// (performance.now): Emscripten's clock_gettime knows no coarse clock.
//
// A tick here is 10 ms, not the console's 55: the percentage, redrawn after more than 9 ticks,
// drives the page's progress bar, which should move every 100 ms rather than twice a second.
// The page shows the console as a terminal would, so the redraws themselves never show.
#include "kqsys/ticks.h"

#include <emscripten.h>

namespace sys {

namespace {
constexpr double tickMilliseconds = 10.0;
}

std::uint16_t tickCount() {
    return static_cast<std::uint16_t>(static_cast<std::uint64_t>(emscripten_get_now() / tickMilliseconds));
}

}  // namespace sys
