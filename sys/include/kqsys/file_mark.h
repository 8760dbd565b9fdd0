// SPDX-License-Identifier: MIT
// The decoder's mark on a rebuilt file that is not proved whole yet: a text in the extended
// attribute "user.kqdecode.unfinished" of the file itself. It goes with the file (a file
// removed takes it along, a new file at the name has none), no mail can set it, and it works
// on ext4, XFS, Btrfs and tmpfs (Linux 6.6 and later); where a file system keeps no user
// attributes, no file is marked and an unfinished file is only added to with --add.
#pragma once

#include <string>
#include <string_view>

#include "kq/file_identity.h"

namespace sys {

inline constexpr const char* markAttribute = "user.kqdecode.unfinished";
// Beside the mark, where recovery sections of the file are kept for a later run: the record of
// their companion file (see DirectoryStore::recordKeptRecovery).
inline constexpr const char* keptRecoveryAttribute = "user.kqdecode.recovery";

// The mark of the open file fd; empty when it has none (or it cannot be read).
[[nodiscard]] std::string readMark(int fd);

// Sets the mark of the open file fd; false when the file system cannot keep it.
bool writeMark(int fd, std::string_view text);

// Sets the mark of the file name inside the directory directoryFd (an empty text removes it),
// when what stands there is still the file identity (never through a link).
void markNamed(int directoryFd, const std::string& name, const kq::FileIdentity& identity, std::string_view text);

// The attribute of the file name inside directoryFd, while what stands there is the file
// identity: its text (empty when it has none), and setting it (an empty text removes it; false
// when it could not be set).
[[nodiscard]] std::string readNamedAttribute(int directoryFd, const std::string& name, const kq::FileIdentity& identity,
                                             const char* attribute);
bool setNamedAttribute(int directoryFd, const std::string& name, const kq::FileIdentity& identity, const char* attribute,
                       std::string_view text);

}  // namespace sys
