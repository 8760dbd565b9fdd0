// SPDX-License-Identifier: MIT
// The byte steps of reading a header line, shared by the readers of section and recovery
// headers (private to the library).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "kq/byte_stream.h"
#include "kq/detail/group_codec.h"

namespace kq::header_reading {

inline std::uint8_t readByte(ByteSource& in) {
    std::uint8_t c = 0;
    in.read(std::span(&c, 1));
    return c;
}

// Passes over the rest of the line, through its CR or LF. The bytes the source says it holds
// are looked at a piece at a time (a header's lines are passed at every section); past them,
// a byte at a time, so that the end of the input fails the read as it always did.
inline void passLineEnd(ByteSource& in) {
    std::array<std::uint8_t, 64> piece;
    for (;;) {
        const std::int64_t at = in.position();
        const std::int64_t held = in.size() - at;
        if (!in.ok() || held <= 0) break;
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(held, std::int64_t{piece.size()}));
        in.read(std::span(piece.data(), length));
        if (!in.ok()) return;
        const auto end = std::find_if(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(length),
                                      [](std::uint8_t c) { return c == '\r' || c == '\n'; });
        if (end != piece.begin() + static_cast<std::ptrdiff_t>(length)) {
            in.seek(at + (end - piece.begin()) + 1);
            return;
        }
    }
    for (;;) {
        const std::uint8_t c = readByte(in);
        if (!in.ok() || c == '\r' || c == '\n') return;
    }
}

// The first character above code 32, or 0 when the input failed first.
inline std::uint8_t firstNonBlank(ByteSource& in) {
    for (;;) {
        const std::uint8_t c = readByte(in);
        if (!in.ok()) return 0;
        if (!isBlank(c)) return c;
    }
}

}  // namespace kq::header_reading
