// SPDX-License-Identifier: MIT
// An input of the page's decoding run: a file the user chose, or pasted text, whose bytes the
// page's script holds in pieces (its reader workers read a chosen file in parallel). A read
// copies bytes from the pieces into the caller's buffer; where the browser can suspend
// WebAssembly, a read of bytes that have not arrived yet waits for them, so that decoding
// begins with the first piece. Elsewhere the script has every piece before the run begins.
// Short reads (the decoder reads a section's header and end lines a few bytes at a time) are
// served from a window of the input read ahead, so that the script is called once a window,
// not once a byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "kq/byte_stream.h"

namespace web {

class PageInput final : public kq::ByteSource {
public:
    // Input number index of the run (from 0), of size bytes.
    PageInput(int index, std::int64_t size) : index_(index), size_(size) {}

    void read(std::span<std::uint8_t> out) override;
    void seek(std::int64_t position) override;
    [[nodiscard]] std::int64_t position() const override { return status_ == kq::StreamStatus::ok ? position_ : -1; }
    [[nodiscard]] std::int64_t size() const override { return status_ == kq::StreamStatus::ok ? size_ : -1; }
    [[nodiscard]] kq::StreamStatus status() const override { return status_; }
    void resetStatus() override { status_ = kq::StreamStatus::ok; }
    // The browser's words for a piece it could not read (the file changed after it was chosen).
    [[nodiscard]] std::string failureReason() const override { return reason_; }

private:
    // Copies out.size() bytes at position from the script; false, with the stream failed, when
    // a piece could not be read.
    bool fetch(std::int64_t position, std::span<std::uint8_t> out);
    [[nodiscard]] bool windowHolds(std::int64_t count) const {
        return position_ >= windowAt_ && position_ + count <= windowAt_ + static_cast<std::int64_t>(windowUsed_);
    }
    static constexpr std::size_t windowRoom = 4096;  // reads shorter than this go through the window
    std::array<std::uint8_t, windowRoom> window_{};
    std::int64_t windowAt_ = 0;
    std::size_t windowUsed_ = 0;

    int index_;
    std::int64_t size_;
    std::int64_t position_ = 0;
    kq::StreamStatus status_ = kq::StreamStatus::ok;
    std::string reason_;
};

}  // namespace web
