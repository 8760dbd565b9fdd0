// SPDX-License-Identifier: MIT
// Paths: the full form of a path, the program's own directory.
#pragma once

#include <string>
#include <string_view>

namespace sys {

// Absolute form of path, relative to the current directory: "." and ".." resolved textually,
// repeated "/" folded, case kept. "/" for the root itself. A ".." after a symbolic link goes up
// from where the link leads, as the system does, so that the full form names the same file.
[[nodiscard]] std::string fullPath(std::string_view path);

// Directory of the running program file (/proc/self/exe, links resolved), ending with "/".
// Empty when it cannot be found.
[[nodiscard]] std::string programDirectory();

// True when nothing is at path: stat(2) fails with ENOENT or ENOTDIR. A file that cannot be
// read, or a path whose directory cannot be searched, is something.
[[nodiscard]] bool nothingAt(const std::string& path);

}  // namespace sys
