// Test hook: makes opening a chosen input fail, since tests may run as root (where no
// permission bit makes a file unreadable).
#pragma once

#include <string>

namespace sys {

// True when the environment variable KQ_TEST_UNREADABLE names the last component of path:
// opening that path for reading then fails as an unreadable file would.
[[nodiscard]] bool injectedReadFailure(const std::string& path);

}  // namespace sys
