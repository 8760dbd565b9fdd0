// SPDX-License-Identifier: MIT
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

// The byte at which writing the file name (the name it gets in its directory) fails as on a
// full disk, when the environment variable KQ_TEST_WRITE_FAILURE holds "NAME@OFFSET": a write
// reaching beyond OFFSET puts the bytes before it and fails with "No space left on device".
// -1 for any other file.
[[nodiscard]] std::int64_t injectedWriteLimit(const std::string& name);

}  // namespace sys
