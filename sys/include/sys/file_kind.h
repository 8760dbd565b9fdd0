// Tests on names in the current directory that guard what the programs write, and removal.
#pragma once

#include <string>

namespace sys {

// True when name exists (lstat, no link following) as anything but a regular file: a device,
// FIFO, socket, directory or symbolic link. "." and ".." are directories, so they count.
[[nodiscard]] bool isSpecialEntry(const std::string& name);

// Removes the directory entry name (unlink); false when that failed.
[[nodiscard]] bool removeFile(const std::string& name);

}  // namespace sys
