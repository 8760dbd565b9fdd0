// SPDX-License-Identifier: MIT
// Sections whose lines a mail program wrapped: every line cut at one column (at most 80), the
// rest of each on a line of its own. Such a section fails its checks or its mode; the decoder
// then says why, so that the sender can send it again as an attachment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kq/byte_stream.h"

namespace kq {

// The column at which the lines of text (those after a BEGIN line, up to the END line, an
// empty line or the end of text) look wrapped, or 0: at least two lines of one length at
// most 80 (the longest), each followed by a shorter line that continues it, and no other
// line but a last short one. A section whose only cut line is its header line is not told
// (its lengths are those of a header line and a short data line as written). A line feed
// that begins text is the end of the BEGIN line's CR LF.
[[nodiscard]] std::size_t wrappedColumn(std::string_view text);

// The same for the lines of input from position from on (the first 2 KiB of them); the
// input's position and status are left as they were.
[[nodiscard]] std::uint16_t wrappedColumnAt(ByteSource& input, std::int64_t from);

}  // namespace kq
