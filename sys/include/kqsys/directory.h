// SPDX-License-Identifier: MIT
// The directory a program writes its files into: the current directory, or one the user
// names. It is opened once, and every name inside it is looked at, opened, renamed or removed
// relative to it, without following a final link, so that no name walks out of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kq/file_identity.h"

namespace sys {

class Directory {
public:
    Directory() = default;  // the current directory
    ~Directory();
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // Opens path as the directory (O_DIRECTORY: a link that the user names is followed,
    // once). False, with failureReason(), when it does not exist or is not a directory.
    [[nodiscard]] bool open(const std::string& path);
    [[nodiscard]] const std::string& failureReason() const { return reason_; }
    // The descriptor that names inside are opened relative to (AT_FDCWD for the current one).
    [[nodiscard]] int fd() const { return fd_; }

    // What stands at name inside, as lstat sees it.
    struct Entry {
        bool exists = false;
        bool regular = false;  // a regular file (never a link to one)
        bool setId = false;    // with the set-user-ID or set-group-ID bit
        std::uint64_t links = 0;
        kq::FileIdentity identity;
        std::int64_t size = -1;
        std::int64_t changeTimeNs = 0;  // the change time (ctime), in nanoseconds
    };
    [[nodiscard]] Entry entry(const std::string& name) const;
    // The names of its entries but "." and "..", in no particular order; empty when it
    // cannot be read.
    [[nodiscard]] std::vector<std::string> names() const;
    // Removes the entry name (unlinkat); false when that failed.
    [[nodiscard]] bool remove(const std::string& name) const;

private:
    int fd_ = -100;  // AT_FDCWD
    std::string reason_;
};

// The directory a program writes into, from its -d option: path empty leaves the current one;
// else opens path, and when it cannot be used says so in one console line ("Unable to use the
// directory FULL PATH: reason") and returns false.
[[nodiscard]] bool useDirectory(Directory& directory, const std::string& path);

}  // namespace sys
