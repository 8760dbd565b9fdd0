// SPDX-License-Identifier: MIT
// Telling wrapped section lines (see wrapped_lines.h).
#include "kq/detail/wrapped_lines.h"

#include <algorithm>
#include <array>
#include <span>

#include "kq/detail/section_text.h"

namespace kq {

namespace {

constexpr std::size_t widestWrap = 80;
constexpr std::size_t linesLookedAt = 32;
constexpr std::size_t bytesLookedAt = 2048;
// The END line without its line ends.
constexpr std::string_view endLine = endText.substr(2, endText.size() - 4);

}  // namespace

std::size_t wrappedColumn(std::string_view text) {
    // Looked at for every section: the lengths in place, not on the heap.
    std::array<std::size_t, linesLookedAt> lengthsRoom;
    std::size_t count = 0;
    // The BEGIN line may end just before the LF of its CR LF.
    if (text.starts_with('\n')) text.remove_prefix(1);
    for (std::size_t at = 0; at < text.size() && count < linesLookedAt;) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) break;  // a line cut by the text's end is not judged
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.starts_with(endLine)) break;
        lengthsRoom[count++] = line.size();
    }
    const std::span<const std::size_t> lengths(lengthsRoom.data(), count);
    if (lengths.empty()) return 0;
    const std::size_t column = *std::max_element(lengths.begin(), lengths.end());
    if (column > widestWrap) return 0;
    std::size_t wrapped = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        if (lengths[i] == column && i + 1 < lengths.size() && lengths[i + 1] < column) {
            ++wrapped;
            ++i;  // the rest of the cut line
        } else if (i + 1 < lengths.size()) {
            return 0;  // a whole line of its own: not wrapped (the last line may be short or cut)
        }
    }
    return wrapped >= 2 ? column : 0;
}

std::uint16_t wrappedColumnAt(ByteSource& input, std::int64_t from) {
    if (from < 0 || !input.ok()) return 0;
    const std::int64_t position = input.position();
    const std::int64_t size = input.size();
    if (from >= size) return 0;
    std::array<char, bytesLookedAt> bytes;  // only the bytes read are looked at
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size - from, std::int64_t{bytesLookedAt}));
    input.seek(from);
    input.read(std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), length));
    const bool read = input.ok();
    input.resetStatus();
    input.seek(position);
    return read ? static_cast<std::uint16_t>(wrappedColumn(std::string_view(bytes.data(), length))) : 0;
}

}  // namespace kq
