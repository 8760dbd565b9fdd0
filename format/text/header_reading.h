// SPDX-License-Identifier: MIT
// The byte steps of reading a header line, shared by the readers of section and recovery
// headers (private to the library).
#pragma once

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

// Passes over the rest of the line, through its CR or LF.
inline void passLineEnd(ByteSource& in) {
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
