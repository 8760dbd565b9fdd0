// Test hook for unreadable inputs (see fault_injection.h).
#include "sys/fault_injection.h"

#include <cstdlib>

namespace sys {

bool injectedReadFailure(const std::string& path) {
    static const char* const name = std::getenv("KQ_TEST_UNREADABLE");
    if (name == nullptr || *name == '\0') return false;
    const std::size_t slash = path.rfind('/');
    return path.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, name) == 0;
}

}  // namespace sys
