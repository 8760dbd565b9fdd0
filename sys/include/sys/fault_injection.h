// Test hooks: make opening a chosen input fail, since tests may run as root (where no
// permission bit makes a file unreadable), and make writing a chosen file fail at a chosen
// byte, as a full disk would.
#pragma once

#include <cstdint>
#include <string>

namespace sys {

// True when the environment variable KQ_TEST_UNREADABLE names the last component of path:
// opening that path for reading then fails as an unreadable file would.
[[nodiscard]] bool injectedReadFailure(const std::string& path);

// True when the environment variable KQ_TEST_WRITE_FAILURE holds "NAME@OFFSET" and a piece
// written to the file name (the name it gets in its directory) reaches beyond byte OFFSET:
// that write then fails with "No space left on device", nothing of the piece written.
[[nodiscard]] bool injectedWriteFailure(const std::string& name, std::int64_t end);

}  // namespace sys
