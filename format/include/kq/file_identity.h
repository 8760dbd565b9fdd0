// The identity of a file (its device and inode), for "is this the same file" tests: a name
// that now stands for another file, an input that would be written over.
#pragma once

#include <cstdint>

namespace kq {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

}  // namespace kq
