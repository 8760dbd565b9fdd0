// SPDX-License-Identifier: MIT
// A source file read through a memory mapping rather than read calls, for measuring the two
// side by side: KQ_SOURCE_MMAP=1 makes kqencode read a source file named on its command line
// so. The rules of a FileStream open for reading hold, but for one: an I/O error while the
// mapping is read ends the program (SIGBUS) instead of failing the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "kq/byte_stream.h"

namespace sys {

class MappedSource final : public kq::ByteSource {
public:
    // Whether KQ_SOURCE_MMAP asks for mapped sources (read once).
    [[nodiscard]] static bool wanted();

    // Maps the first length bytes of the regular file fd is open on; false (and openFailure)
    // when that fails. The mapping outlives fd.
    [[nodiscard]] bool map(int fd, std::int64_t length);
    // Reads the same mapping as other, from position 0.
    void openLike(const MappedSource& other);

    void read(std::span<std::uint8_t> out) override;
    void seek(std::int64_t position) override;
    [[nodiscard]] std::int64_t position() const override { return status_ == kq::StreamStatus::ok ? pos_ : -1; }
    [[nodiscard]] std::int64_t size() const override { return status_ == kq::StreamStatus::ok ? length_ : -1; }
    [[nodiscard]] kq::StreamStatus status() const override { return status_; }
    void resetStatus() override { status_ = kq::StreamStatus::ok; }

private:
    struct Mapping;
    std::shared_ptr<const Mapping> mapping_;
    std::int64_t length_ = 0;
    std::int64_t pos_ = 0;
    kq::StreamStatus status_ = kq::StreamStatus::openFailure;
};

}  // namespace sys
