// SPDX-License-Identifier: MIT
// A byte stream in memory (see memory_stream.h).
#include "kq/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace kq {

// Reads and writes share one byte vector and one position. A failure sticks: until the status is
// reset, reads give zeros, and writes, seeks and cuts do nothing.
MemoryStream::MemoryStream(std::vector<std::uint8_t> bytes, std::int64_t maxPosition)
    : bytes_(std::move(bytes)), maxPosition_(maxPosition) {}

void MemoryStream::read(std::span<std::uint8_t> out) {
    if (out.empty()) return;
    const auto size = static_cast<std::int64_t>(bytes_.size());
    const auto count = static_cast<std::int64_t>(out.size());
    // A read is whole or fails: with 10 bytes held, 4 asked for at position 8 come back as zeros,
    // and the position moves to 10 if maxPosition_ allows.
    if (status_ != StreamStatus::ok || position_ + count > size) {
        std::fill(out.begin(), out.end(), std::uint8_t{0});
        if (status_ != StreamStatus::ok) return;
        status_ = position_ + count > maxPosition_ ? StreamStatus::otherFailure : StreamStatus::readPastEnd;
        position_ = std::min(std::max(position_, size), maxPosition_);
        return;
    }
    std::memcpy(out.data(), bytes_.data() + position_, out.size());
    position_ += count;
}

void MemoryStream::write(std::span<const std::uint8_t> in) {
    if (status_ != StreamStatus::ok || in.empty()) return;
    const auto count = static_cast<std::int64_t>(in.size());
    // Checked before the vector grows, so a refused write changes no byte.
    if (position_ + count > maxPosition_) {
        status_ = StreamStatus::otherFailure;
        return;
    }
    const auto end = static_cast<std::size_t>(position_ + count);
    if (end > bytes_.size()) bytes_.resize(end);  // a gap before the position reads as zeros
    std::memcpy(bytes_.data() + position_, in.data(), in.size());
    position_ += count;
}

void MemoryStream::seek(std::int64_t position) {
    if (status_ != StreamStatus::ok) return;
    if (position > maxPosition_) {
        status_ = StreamStatus::otherFailure;
        return;
    }
    // A position past the end is allowed and adds no bytes by itself.
    position_ = std::max<std::int64_t>(position, 0);
}

void MemoryStream::truncate() {
    if (status_ != StreamStatus::ok) return;
    // With the position past the end, this lengthens the stream with zeros.
    bytes_.resize(static_cast<std::size_t>(position_));
}

}  // namespace kq
