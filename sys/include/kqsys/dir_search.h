// SPDX-License-Identifier: MIT
// The decoder's inputs: what an argument names, and the regular files that match a wildcard
// pattern, in byte order of name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "kq/file_identity.h"

namespace sys {

struct DirectoryMatch {
    std::string path;  // full form of the pattern's directory, "/", and the matched name
    std::string name;  // the matched name alone
    kq::FileIdentity identity = {};  // of the file it names (links followed), when matched
};

// Splits pattern at its last "/" into a directory (none: the current directory) and a name
// pattern, and matches the name pattern against the directory's entries with fnmatch and
// FNM_PERIOD: "*" and "?" never match a leading ".", a pattern that begins with "." names such
// entries. Only regular files match (a symbolic link to one too); directories never do.
[[nodiscard]] std::vector<DirectoryMatch> findMatches(std::string_view pattern);

// What one argument of the decoder stands for.
struct ArgumentMatch {
    enum class Kind {
        files,        // the files to read: the one file the argument names, or a pattern's matches
        unreadable,   // it names something that cannot be read as an input (reason says why)
        nothing,      // it names nothing, and is no pattern or a pattern that matched nothing
    };
    Kind kind = Kind::nothing;
    std::vector<DirectoryMatch> files;
    std::string path;    // unreadable: the argument's full form
    std::string reason;  // unreadable: the system's reason, or "not a regular file"
};

// An argument that names an existing file, as written, is that file, whatever characters it
// holds (no directory is read). One that names a directory, FIFO, device or socket, or that
// cannot be looked at, is unreadable. Only an argument that names nothing and holds "*", "?"
// or "[" is a pattern, matched by findMatches.
[[nodiscard]] ArgumentMatch matchArgument(std::string_view argument);

}  // namespace sys
