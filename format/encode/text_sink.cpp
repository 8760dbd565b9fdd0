// SPDX-License-Identifier: MIT
// A byte sink into a string in memory (see kq/detail/text_sink.h).
#include "kq/detail/text_sink.h"

#include <algorithm>

namespace kq {

bool TextSink::fits(std::size_t n) {
    if (!ok()) return false;
    if (position_ + static_cast<std::int64_t>(n) > maxPosition_) {
        status_ = StreamStatus::otherFailure;
        return false;
    }
    const auto at = static_cast<std::size_t>(position_);
    // Room handed out but never committed lies past the end: a write past the end leaves zeros.
    if (at > end_) {
        const auto from = text_.begin() + static_cast<std::ptrdiff_t>(end_);
        std::fill(from, text_.begin() + static_cast<std::ptrdiff_t>(std::min(at, text_.size())), '\0');
    }
    // Growth at least doubles, so small writes seldom recopy the text: 4 bytes at position 8 of an
    // 8-byte buffer need 12 and get 16. The size of text_ is thus only room; end_ marks the
    // length.
    if (at + n > text_.size()) text_.resize(std::max(at + n, text_.size() * 2));
    return true;
}

void TextSink::write(std::span<const std::uint8_t> in) {
    if (!fits(in.size())) return;
    std::copy(in.begin(), in.end(), text_.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += static_cast<std::int64_t>(in.size());
    end_ = std::max(end_, static_cast<std::size_t>(position_));
}

// The position stays put until commitWrite, and the span dies with the next call that resizes
// text_.
std::span<char> TextSink::writeSpace(std::size_t n) {
    if (!fits(n)) return {};
    return std::span<char>(text_).subspan(static_cast<std::size_t>(position_), n);
}

// Nothing is checked here: count must not exceed the n granted by writeSpace, with no seek
// between.
void TextSink::commitWrite(std::size_t count) {
    position_ += static_cast<std::int64_t>(count);
    end_ = std::max(end_, static_cast<std::size_t>(position_));
}

void TextSink::reserve(std::int64_t /*from*/, std::int64_t to) {
    if (ok() && to > static_cast<std::int64_t>(text_.size()) && to <= maxPosition_) text_.resize(static_cast<std::size_t>(to));
}

// A position past the end is allowed and leaves end_ alone; the next fits fills the gap with
// zeros.
void TextSink::seek(std::int64_t position) {
    if (!ok()) return;
    position_ = std::max<std::int64_t>(position, 0);
}

// Cuts or extends: past the old end, fits(0) supplies the zeros first.
void TextSink::truncate() {
    if (!fits(0)) return;
    end_ = static_cast<std::size_t>(position_);
}

std::string TextSink::take() {
    text_.resize(end_);
    std::string out = std::move(text_);
    // A moved-from string has an unspecified value, so it is emptied explicitly.
    text_.clear();
    end_ = 0;
    position_ = 0;
    return out;
}

}  // namespace kq
