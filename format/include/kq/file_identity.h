// SPDX-License-Identifier: MIT
// The identity of a file (its device and inode), for "is this the same file" tests: a name
// that now stands for another file, an input that would be written over.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "kq/file_identity.h needs C++20 (for example -std=c++20)"
#else

#include <cstddef>
#include <cstdint>

namespace kq {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool valid = false;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// For sets of identities (the files of a run, which may be many).
struct FileIdentityHash {
    [[nodiscard]] std::size_t operator()(const FileIdentity& id) const noexcept {
        return static_cast<std::size_t>(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

}  // namespace kq

#endif
