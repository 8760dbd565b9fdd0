// SPDX-License-Identifier: MIT
// The test hooks' place in the programs (see fault_injection.h): empty unless installed.
#include "kqsys/fault_injection.h"

namespace sys {

namespace {

// Constant-initialised, so that the hooks' own start-up code may fill it in any order.
constinit FaultHooks installed{};

}  // namespace

void installFaultHooks(FaultHooks hooks) { installed = hooks; }

bool injectedReadFailure(const std::string& path) { return installed.readFailure != nullptr && installed.readFailure(path); }

std::int64_t injectedWriteLimit(const std::string& name) { return installed.writeLimit != nullptr ? installed.writeLimit(name) : -1; }

int injectedTerminal() { return installed.terminal != nullptr ? installed.terminal() : -1; }

std::uint64_t injectedTickStep() { return installed.tickStep != nullptr ? installed.tickStep() : 0; }

}  // namespace sys
