// SPDX-License-Identifier: MIT
// Parts of a stripe on threads (see part_threads.h).
#include "kqsys/part_threads.h"

#include <algorithm>
#include <atomic>
#include <vector>
#if KQ_THREADS
#include <thread>
#endif

namespace sys {

// Hands out the numbers 0 to parts - 1 through one shared counter, so each part is taken once, by
// whichever thread asks next.
void PartThreads::run(unsigned parts, const std::function<void(unsigned)>& part) {
    std::atomic<unsigned> next{0};
    const auto work = [&] {
        for (unsigned p = next++; p < parts; p = next++) part(p);
    };
#if KQ_THREADS
    // The caller works too: 4 threads and 3 parts make 2 helpers.
    const unsigned helpers = std::min(threads_, parts) - (parts > 0 ? 1u : 0u);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (unsigned t = 0; t < helpers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
#else
    work();
#endif
}

}  // namespace sys
