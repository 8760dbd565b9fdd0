// Directory search: the regular files that match a wildcard pattern, in byte order of name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sys {

struct DirectoryMatch {
    std::string path;  // full form of the pattern's directory, "/", and the matched name
    std::string name;  // the matched name alone
};

// Splits pattern at its last "/" into a directory (none: the current directory) and a name
// pattern, and matches the name pattern against the directory's entries with fnmatch and
// FNM_PERIOD: "*" and "?" never match a leading ".", a pattern that begins with "." names such
// entries. Only regular files match (a symbolic link to one too); directories never do.
[[nodiscard]] std::vector<DirectoryMatch> findMatches(std::string_view pattern);

}  // namespace sys
