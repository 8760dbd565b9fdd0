// SPDX-License-Identifier: MIT
// The test hooks read from the environment (see kqsys/fault_injection.h): KQ_TEST_UNREADABLE,
// KQ_TEST_WRITE_FAILURE, KQ_TEST_TERMINAL and KQ_TICK_STEP, installed before main. Linked only into the test suite's builds of the programs, never into the shipped ones.
#include "kqsys/fault_injection.h"

#include <cstdlib>
#include <string_view>

namespace {

bool readFailure(const std::string& path) {
    static const char* const name = std::getenv("KQ_TEST_UNREADABLE");
    if (name == nullptr || *name == '\0') return false;
    const std::size_t slash = path.rfind('/');
    return path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name) == 0;
}

std::int64_t writeLimit(const std::string& name) {
    static const char* const text = std::getenv("KQ_TEST_WRITE_FAILURE");
    if (text == nullptr) return -1;
    const std::string_view hook(text);
    const std::size_t at = hook.rfind('@');
    if (at == std::string_view::npos || hook.substr(0, at) != name) return -1;
    return std::strtoll(text + at + 1, nullptr, 10);
}

int terminal() {
    const char* forced = std::getenv("KQ_TEST_TERMINAL");
    if (forced == nullptr || (std::string_view(forced) != "1" && std::string_view(forced) != "0")) return -1;
    return *forced == '1' ? 1 : 0;
}

std::uint64_t tickStep() {
    const char* text = std::getenv("KQ_TICK_STEP");
    if (text == nullptr) return 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    return (end != text && *end == '\0') ? static_cast<std::uint64_t>(value) : 0;
}

[[maybe_unused]] const bool installed = (sys::installFaultHooks({&readFailure, &writeLimit, &terminal, &tickStep}), true);

}  // namespace
