// SPDX-License-Identifier: MIT
// Process set-up over POSIX signals, and the processor count.
#include "kqsys/process.h"

#include <csignal>
#include <unistd.h>

namespace sys {

void ignoreOutputSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
    // A console whose reader has gone (a closed pipe) fails its writes with EPIPE; the run
    // goes on to its end.
    sigaction(SIGPIPE, &action, nullptr);
}

unsigned processorCount() {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    return count < 1 ? 1u : static_cast<unsigned>(count);
}

}  // namespace sys
