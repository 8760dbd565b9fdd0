// SPDX-License-Identifier: MIT
// The text of a section, the only contract between encoder and decoder. A section is:
//
//   KQencode BEGIN [NAME.EXT] [n/count] KQE 2.0.0 by Kestrelwinding      (BEGIN line)
//   <62-character header block><mode block>TN                            (header line)
//   <data lines of lineLength letters, the last one possibly shorter>
//   KQencode END
//
// Lines end with CR LF; the END text begins with its own line end, so the last data line has
// none (and a section without bytes shows an empty line before the END line). All numbers in
// the header and mode block are letter numbers. The header check is the low 16 bits of a CRC-32
// register (started at all ones, not complemented) fed with the name as it stands in the BEGIN
// line, the header block with "AAAA" in place of the check, and the mode block with its "TN".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kq/detail/line_end.h"
#include "kq/detail/section_header.h"

namespace kq {

// The BEGIN marker is kept without its first character, so that neither program file holds
// it whole (scanning a program file finds no section); beginMarker() completes it at run time.
inline constexpr std::string_view beginMarkerTail = "Qencode BEGIN [";
inline constexpr std::size_t beginMarkerLength = 16;
[[nodiscard]] const std::string& beginMarker();

inline constexpr std::string_view nameSeparator = "] [";
inline constexpr std::string_view beginTail = "] KQE 2.0.0 by Kestrelwinding\r\n";
inline constexpr std::string_view headerTemplate = "TN200TN200FFBAAAAAAAAAAAAAAAAAAAAAAZAABAABAAAAAAAAAAAAAAAAAAAA";
inline constexpr std::string_view rangeTerminator = "TN";
inline constexpr std::string_view endText = "\r\nKQencode END\r\n";
inline constexpr std::string_view checkPlaceholder = "AAAA";

inline constexpr std::size_t maxNameLength = 12;   // 8.3 names
// The longest data line in letters: a line holds 79 / K whole groups.
inline constexpr std::size_t longestDataLine = 79;

// The header block of the template is the one a default SectionHeader gives: the layout is
// the header's own, defined once in section_header.h.
[[nodiscard]] constexpr bool sameText(const HeaderBlock& block, std::string_view text) {
    if (text.size() != block.size()) return false;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i] != text[i]) return false;
    }
    return true;
}
static_assert(sameText(headerBlockOf(SectionHeader{}), headerTemplate));
static_assert(checkPlaceholder.size() == headerCheckField.width);
static_assert(headerCheckField.at + headerCheckField.width <= commonHeaderLength);
static_assert(fileCrcField.at + fileCrcField.width == commonHeaderLength + multiSectionPartLength);
static_assert(multiSectionSkipField.at == commonHeaderLength + multiSectionPartLength &&
              trailingSkipField.at + 1 == headerLength);

// Feeds the name, then checkText (header block with "AAAA" at chars 15-18, mode block and
// "TN", already joined) and returns the header check.
[[nodiscard]] std::uint16_t computeHeaderCheck(std::string_view name, std::string_view checkText);

// lineLength of a mode: the letters of the whole groups that fit a 79-letter line.
[[nodiscard]] constexpr std::size_t lineLengthFor(std::size_t groupLetters) {
    return longestDataLine - longestDataLine % groupLetters;
}

}  // namespace kq
