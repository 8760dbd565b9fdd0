// SPDX-License-Identifier: MIT
// Tick counter over the coarse monotonic clock, with a virtual clock for tests.
#include "kqsys/ticks.h"

#include <ctime>

#include "kqsys/fault_injection.h"

namespace sys {

namespace {

std::uint64_t virtualStep() {
    static const std::uint64_t step = injectedTickStep();
    return step;
}

}  // namespace

std::uint16_t tickCount() {
    static std::uint64_t virtualTicks = 0;
    if (const std::uint64_t step = virtualStep(); step != 0) {
        const std::uint64_t now = virtualTicks;
        virtualTicks += step;
        return static_cast<std::uint16_t>(now);
    }
    // The coarse clock (a few milliseconds of resolution, far below a tick of 55 ms) is read
    // from memory; the precise one reads the time-stamp counter, which at one reading per data
    // line cost the encoder a good share of its time (see bench/RESULTS.md for the numbers).
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    // 1193182 counts a second, one tick every 65536 counts.
    const auto counts = static_cast<std::uint64_t>(ts.tv_sec) * 1193182u +
                        static_cast<std::uint64_t>(ts.tv_nsec) * 1193182u / 1000000000u;
    return static_cast<std::uint16_t>(counts / 65536u);
}

}  // namespace sys
