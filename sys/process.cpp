// Process set-up over POSIX signals.
#include "sys/process.h"

#include <csignal>

namespace sys {

void ignoreFileSizeSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace sys
