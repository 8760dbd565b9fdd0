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
inline constexpr std::string_view lineEnd = "\r\n";
inline constexpr std::string_view checkPlaceholder = "AAAA";

inline constexpr std::size_t maxNameLength = 12;   // 8.3 names
inline constexpr std::size_t headerLength = 62;
inline constexpr std::size_t longestDataLine = 79;

// A header field: first character and width.
struct Field {
    std::size_t at;
    std::size_t width;
};
inline constexpr Field formatAuthorField{0, 2};
inline constexpr Field formatVersionField{2, 3};
inline constexpr Field encoderAuthorField{5, 2};
inline constexpr Field encoderVersionField{7, 3};
inline constexpr Field kindField{10, 1};
inline constexpr Field flagsField{11, 4};
inline constexpr Field headerCheckField{15, 4};
inline constexpr Field sectionCrcField{19, 8};
inline constexpr Field sectionSizeField{27, 8};
inline constexpr Field singleSectionSkipField{35, 1};
inline constexpr Field lineLengthField{36, 2};
inline constexpr Field sectionNumberField{38, 3};
inline constexpr Field sectionCountField{41, 3};
inline constexpr Field sectionOffsetField{44, 8};
inline constexpr Field fileCrcField{52, 8};
inline constexpr Field multiSectionSkipField{60, 1};
inline constexpr Field trailingSkipField{61, 1};

// Characters of the header a reader takes before the kind-specific part (chars 0-34).
inline constexpr std::size_t commonHeaderLength = 35;
// Kind-specific part of a multi-section header (chars 35-59).
inline constexpr std::size_t multiSectionPartLength = 25;

// Mode block: groupBytes and groupLetters as 2-letter numbers, then the range pairs.
inline constexpr Field groupBytesField{0, 2};
inline constexpr Field groupLettersField{2, 2};
inline constexpr std::size_t modeBlockPrefixLength = 4;
inline constexpr std::size_t maxRangePairs = 40;

inline constexpr char kindSingle = 'F';
inline constexpr char kindMulti = 'S';

// flags: bits 0-1 header check method (1: present and compared), bits 2-3 data check method
// (1: CRC-32, 0: none, 2-3: unknown), bit 4 set by the encoder.
inline constexpr std::uint32_t encoderFlags = 21;
[[nodiscard]] constexpr unsigned headerCheckMethod(std::uint32_t flags) { return flags & 3u; }
[[nodiscard]] constexpr unsigned dataCheckMethod(std::uint32_t flags) { return (flags >> 2) & 3u; }

// The field's characters inside a header image.
[[nodiscard]] inline std::span<char> fieldOf(std::span<char> header, Field field) {
    return header.subspan(field.at, field.width);
}
[[nodiscard]] inline std::span<const char> fieldOf(std::span<const char> header, Field field) {
    return header.subspan(field.at, field.width);
}

// Feeds the name, then checkText (header block with "AAAA" at chars 15-18, mode block and
// "TN", already joined) and returns the header check.
[[nodiscard]] std::uint16_t computeHeaderCheck(std::string_view name, std::string_view checkText);

// lineLength of a mode: the letters of the whole groups that fit a 79-letter line.
[[nodiscard]] constexpr std::size_t lineLengthFor(std::size_t groupLetters) {
    return longestDataLine - longestDataLine % groupLetters;
}

}  // namespace kq
