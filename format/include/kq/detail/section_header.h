// SPDX-License-Identifier: MIT
// The header of a section, in one place: the layout of the 62-character header block, the
// header as a struct, the one function that writes its block and the one that reads a
// section's start (name, header block, mode block) as every reader takes it.
//
// Header block, chars counted from 0 (letter numbers are least significant letter first):
//    0-1  formatAuthor   "TN"              19-26 sectionCrc     8 letters
//    2-4  formatVersion  "200" ("100": F)  27-34 sectionSize    8 letters
//    5-6  encoderAuthor  "TN"              35    skip letter    "Z" (kind F passes over 36-60)
//    7-9  encoderVersion "200"             36-37 lineLength     2 letters
//   10    kind           "F" one section,  38-40 sectionNumber  3 letters
//                        "S" several       41-43 sectionCount   3 letters
//   11-14 flags          4 letters (21)    44-51 sectionOffset  8 letters
//   15-18 headerCheck    4 letters         52-59 fileCrc        8 letters
//                                          60-61 skip letters   "A", "A"
// A skip letter passes over (its code - 65) characters. Readers take chars 0-34, then for
// kind "S" chars 35-59, then two skip letters; kind "F" means section 1 of 1 at offset 0 with
// fileCrc equal to sectionCrc.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "kq/alphabet.h"
#include "kq/byte_stream.h"
#include "kq/detail/letter_number.h"
#include "kq/mode.h"

namespace kq {

inline constexpr std::size_t headerLength = 62;
// Characters of the header a reader takes before the kind-specific part (chars 0-34).
inline constexpr std::size_t commonHeaderLength = 35;
// Kind-specific part of a multi-section header (chars 35-59).
inline constexpr std::size_t multiSectionPartLength = 25;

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

// Mode block: groupBytes and groupLetters as 2-letter numbers, then the range pairs, closed by
// the descending pair "TN".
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

// The header, field by field. The defaults are the fixed values the encoder starts from.
struct SectionHeader {
    std::array<char, 2> formatAuthor{'T', 'N'};
    std::array<char, 3> formatVersion{'2', '0', '0'};
    std::array<char, 2> encoderAuthor{'T', 'N'};
    std::array<char, 3> encoderVersion{'2', '0', '0'};
    char kind = kindSingle;
    std::uint16_t flags = encoderFlags;
    std::uint16_t headerCheck = 0;
    std::uint32_t sectionCrc = 0;
    std::uint32_t sectionSize = 0;
    std::uint16_t lineLength = 0;
    std::uint16_t sectionNumber = 1;
    std::uint16_t sectionCount = 1;
    std::uint32_t sectionOffset = 0;
    std::uint32_t fileCrc = 0;
};

using HeaderBlock = std::array<char, headerLength>;

// The 62 characters of the header block as the encoder writes them: the fields of header,
// and the skip letters "Z" (char 35), "A" and "A" (chars 60 and 61), so that both kinds read
// alike.
[[nodiscard]] constexpr HeaderBlock headerBlockOf(const SectionHeader& h) {
    HeaderBlock block{};
    const auto put = [&block](Field f, std::uint32_t value) {
        writeLetterNumber(std::span<char>(block).subspan(f.at, f.width), value);
    };
    const auto copy = [&block](Field f, const auto& chars) {
        for (std::size_t i = 0; i < f.width; ++i) block[f.at + i] = chars[i];
    };
    copy(formatAuthorField, h.formatAuthor);
    copy(formatVersionField, h.formatVersion);
    copy(encoderAuthorField, h.encoderAuthor);
    copy(encoderVersionField, h.encoderVersion);
    block[kindField.at] = h.kind;
    put(flagsField, h.flags);
    put(headerCheckField, h.headerCheck);
    put(sectionCrcField, h.sectionCrc);
    put(sectionSizeField, h.sectionSize);
    block[singleSectionSkipField.at] = 'Z';
    put(lineLengthField, h.lineLength);
    put(sectionNumberField, h.sectionNumber);
    put(sectionCountField, h.sectionCount);
    put(sectionOffsetField, h.sectionOffset);
    put(fileCrcField, h.fileCrc);
    block[multiSectionSkipField.at] = 'A';
    block[trailingSkipField.at] = 'A';
    return block;
}

// The section's start as a reader takes it.
struct ParsedSection {
    std::string nameAsRead;  // as it stands in the BEGIN line (the header check covers this)
    SectionHeader header;    // for kind "F": section 1 of 1 at 0, fileCrc = sectionCrc
    std::uint16_t computedHeaderCheck = 0;
    Mode mode;
    DigitTable digitTable;
    std::int64_t beginLineEnd = -1;  // just after the BEGIN line's line end; -1 when the input ended in it
    // Just after the line end of the header line (the end of the input when the header line
    // ran into it): where a search goes on after a section that failed.
    std::int64_t putBackPoint = 0;

    // The section number or count could not come from an encoder: a letter outside "A" to "P"
    // in their fields, a count of 0, a number of 0 or above the count.
    bool numbersDamaged = false;
    // The offset cannot be that of the section's number (see placeFitsNumber): a damaged
    // header, but one whose count may stand.
    bool placeDamaged = false;

    [[nodiscard]] bool headerCheckFailed() const {
        return headerCheckMethod(header.flags) == 1 && header.headerCheck != computedHeaderCheck;
    }
    // A header that is not to be trusted: its check failed, or its numbers or place cannot be.
    [[nodiscard]] bool headerDamaged() const { return headerCheckFailed() || numbersDamaged || placeDamaged; }
};

enum class SectionStart {
    found,    // a section of this format: the input stands just after the header line's CR or LF
    foreign,  // a header of another format: formatAuthor and formatVersion hold what stood there
    failed,   // the input ended or failed inside the header
};

// Reads a section's start from just after a BEGIN marker ending at markerEnd:
//   - 13 characters give the name (up to the first "]"; 12 characters when there is none);
//   - the rest of the BEGIN line is passed over, up to a CR or an LF;
//   - blanks are passed over, then 35 header characters are read and the format tested
//     ("TN", a format version not above "2", kind "F" or "S");
//   - kind "S" reads 25 more characters; two skip letters follow, each passing over (its code
//     - 65) characters (a letter below "A" makes the header one of a foreign format);
//   - blanks are passed over, then the mode block: N and K as 2-letter numbers, then pairs up
//     to the first descending one, fed to the digit table and the header check as they come,
//     so that no mode block can make a reader hold more memory;
//   - the rest of the header line is passed over, up to a CR or an LF.
// The header check covers the name as read, the header block from its first character through
// what the trailing skip letter passed over (with "AAAA" for the check itself), and the mode
// block through its terminating pair.
[[nodiscard]] SectionStart readSectionStart(ByteSource& in, std::int64_t markerEnd, ParsedSection& out);

}  // namespace kq
