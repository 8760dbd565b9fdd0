// SPDX-License-Identifier: MIT
// A byte stream over a buffer in memory, for programs that hold their text or their files in
// memory (the browser page, tests): the same rules as every ByteSource and ByteSink.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "kq/memory_stream.h needs C++20 (for example -std=c++20)"
#else

#include <cstdint>
#include <vector>

#include "kq/byte_stream.h"

namespace kq {

class MemoryStream final : public ByteSource, public ByteSink {
public:
    // The stream holds bytes (moved in) and starts at position 0; positions beyond
    // maxPosition fail the stream as a file's would.
    explicit MemoryStream(std::vector<std::uint8_t> bytes = {}, std::int64_t maxPosition = 2147483647);

    void read(std::span<std::uint8_t> out) override;
    void write(std::span<const std::uint8_t> in) override;
    void seek(std::int64_t position) override;
    [[nodiscard]] std::int64_t position() const override { return status_ == StreamStatus::ok ? position_ : -1; }
    [[nodiscard]] std::int64_t size() const override {
        return status_ == StreamStatus::ok ? static_cast<std::int64_t>(bytes_.size()) : -1;
    }
    void truncate() override;
    [[nodiscard]] StreamStatus status() const override { return status_; }
    void resetStatus() override { status_ = StreamStatus::ok; }
    using ByteSink::write;

    [[nodiscard]] bool ok() const { return status_ == StreamStatus::ok; }
    // The bytes, whatever the status.
    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::int64_t position_ = 0;
    std::int64_t maxPosition_;
    StreamStatus status_ = StreamStatus::ok;
};

}  // namespace kq

#endif
