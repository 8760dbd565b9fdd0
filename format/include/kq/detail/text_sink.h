// SPDX-License-Identifier: MIT
// A byte sink that writes into a string in memory, with room in place for the section
// writer's data lines: the sections kq::Encoder keeps in memory, and the programs' own
// sections written into memory (the browser page's).
#pragma once

#include <string>
#include <string_view>

#include "kq/byte_stream.h"

namespace kq {

class TextSink final : public ByteSink {
public:
    // Positions beyond maxPosition fail the sink as a file's would.
    explicit TextSink(std::int64_t maxPosition = 2147483647) : maxPosition_(maxPosition) {}
    void write(std::span<const std::uint8_t> in) override;
    void seek(std::int64_t position) override;
    [[nodiscard]] std::int64_t position() const override { return ok() ? position_ : -1; }
    [[nodiscard]] std::int64_t size() const override { return ok() ? static_cast<std::int64_t>(end_) : -1; }
    void truncate() override;
    [[nodiscard]] StreamStatus status() const override { return status_; }
    [[nodiscard]] std::span<char> writeSpace(std::size_t n) override;
    void commitWrite(std::size_t count) override;
    // Room for the text up to to, taken at once (a section's size is known before it is
    // written): no growth by doubling, which would want twice the room for a moment.
    void reserve(std::int64_t from, std::int64_t to) override;
    using ByteSink::write;

    // The text, whatever the status; the sink is empty after take().
    [[nodiscard]] std::string_view text() const { return std::string_view(text_.data(), end_); }
    [[nodiscard]] std::string take();

private:
    bool fits(std::size_t n);
    std::string text_;
    std::size_t end_ = 0;  // the text's length; past it text_ holds room handed out by writeSpace
    std::int64_t position_ = 0;
    std::int64_t maxPosition_;
    StreamStatus status_ = StreamStatus::ok;
};

}  // namespace kq
