// Process set-up over POSIX signals.
#include "sys/process.h"

#include <csignal>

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

}  // namespace sys
