// SPDX-License-Identifier: MIT
// Paths: the full form of a path, the program's own directory, and the 8.3 name of a file.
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

// The 8.3 form of a file name: the part after the last "/", leading blanks and the separators
// ": . ; , = +" skipped; name field up to the first "." (8 characters kept), extension field
// after it up to the next "." (3 kept); a-z upper-cased; characters an 8.3 name cannot hold
// become "_"; an empty name field becomes "_". "Makefile" gives MAKEFILE, "archive.tar.gz"
// gives ARCHIVE.TAR, ".bashrc" gives BASHRC.
struct ShortName {
    std::string name;  // up to 12 characters, "NAME.EXT" or "NAME"
    std::string base;  // the name field alone
};
[[nodiscard]] ShortName shortNameOf(std::string_view path);

}  // namespace sys
