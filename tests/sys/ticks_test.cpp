// SPDX-License-Identifier: MIT
// The tick counter: the low 16 bits of the coarse monotonic clock at 1193182/65536 ticks a second, and
// the virtual clock that tests drive through KQ_TICK_STEP. Each case runs in a child process,
// since the counter reads the variable once, at its first call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "kqsys/ticks.h"
#include "sys_test_util.h"

namespace {

// The tick that the monotonic clock at ts stands for.
std::uint16_t tickAt(const timespec& ts) {
    const auto counts = static_cast<std::uint64_t>(ts.tv_sec) * 1193182u +
                        static_cast<std::uint64_t>(ts.tv_nsec) * 1193182u / 1000000000u;
    return static_cast<std::uint16_t>(counts / 65536u);
}

// Every reading lies between the ticks of the clock just before and just after it.
bool followsTheMonotonicClock() {
    for (int i = 0; i < 40; ++i) {
        timespec before{}, after{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &before);
        const std::uint16_t tick = sys::tickCount();
        clock_gettime(CLOCK_MONOTONIC_COARSE, &after);
        const std::uint16_t low = tickAt(before);
        const std::uint16_t high = tickAt(after);
        if (static_cast<std::uint16_t>(tick - low) > static_cast<std::uint16_t>(high - low)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(7));
    }
    return true;
}

TEST(Ticks, RealClockAndVirtualClock) {
    struct Case {
        const char* step;  // KQ_TICK_STEP, or null for none
        bool virtualClock;
        unsigned stepValue;
    };
    const Case cases[] = {
        {nullptr, false, 0}, {"0", false, 0},     {"abc", false, 0},  {"5x", false, 0},
        {"1", true, 1},      {"3", true, 3},      {"65536", true, 65536}, {"65537", true, 65537},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step == nullptr ? "unset" : c.step);
        const auto outcome = systest::runInChild([&] {
            if (c.step == nullptr) {
                ::unsetenv("KQ_TICK_STEP");
            } else {
                ::setenv("KQ_TICK_STEP", c.step, 1);
            }
            if (!c.virtualClock) return followsTheMonotonicClock();
            // The virtual clock starts at 0 and every read advances it by the step.
            for (std::uint64_t i = 0; i < 100000; ++i) {
                if (sys::tickCount() != static_cast<std::uint16_t>(i * c.stepValue)) return false;
            }
            return true;
        }, 20);
        EXPECT_EQ(outcome, systest::ChildOutcome::passed) << systest::outcomeName(outcome);
    }
}

}  // namespace
