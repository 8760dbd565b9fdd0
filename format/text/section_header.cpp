// SPDX-License-Identifier: MIT
// Reading a section's start (see section_header.h).
#include "kq/detail/section_header.h"

#include <algorithm>

#include "kq/crc32.h"
#include "header_reading.h"
#include "kq/detail/group_codec.h"
#include "kq/detail/section_text.h"

namespace kq {

namespace {

// Whether the section's offset can be that of its number: the full sections of a file all have
// one size, so section n begins at (n - 1) times it (a file of one section at 0); the last may
// be shorter than the full ones, so its offset is a multiple of n - 1 no smaller than n - 1
// times its own size. A header that says otherwise is damaged, whatever its check says.
bool placeFitsNumber(const SectionHeader& h) {
    if (h.sectionNumber == 0 || h.sectionNumber > h.sectionCount) return false;
    const std::uint64_t before = h.sectionNumber - 1u;
    const std::uint64_t offset = h.sectionOffset;
    if (before == 0) return offset == 0;
    if (h.sectionNumber < h.sectionCount) return offset == before * h.sectionSize;
    return offset % before == 0 && offset / before >= h.sectionSize;
}

}  // namespace

namespace {

// Longest header block the skip letters can make: 35 + 25 + 2 skips of up to 190 characters.
constexpr std::size_t maxHeaderText = 512;
static_assert(maxHeaderText >= commonHeaderLength + multiSectionPartLength + 2 * (1 + 255 - 65));

using header_reading::firstNonBlank;
using header_reading::passLineEnd;
using header_reading::readByte;

std::uint32_t fieldOf(std::span<const char> chars, Field f) { return readLetterNumber(chars.subspan(f.at, f.width)); }

template <std::size_t N>
void take(std::array<char, N>& to, std::span<const char> chars, Field f) {
    std::copy_n(chars.begin() + static_cast<std::ptrdiff_t>(f.at), N, to.begin());
}

// Whether the field holds letters "A" to "P" only, the digits an encoder writes.
bool allLetterDigits(std::span<const char> chars, Field f) {
    const auto field = chars.subspan(f.at, f.width);
    return std::all_of(field.begin(), field.end(), [](char c) { return c >= 'A' && c <= 'P'; });
}

bool isOwnFormat(const SectionHeader& h) {
    return h.formatAuthor[0] == 'T' && h.formatAuthor[1] == 'N' && static_cast<unsigned char>(h.formatVersion[0]) <= '2' &&
           (h.kind == kindSingle || h.kind == kindMulti);
}

}  // namespace

SectionStart readSectionStart(ByteSource& in, std::int64_t markerEnd, ParsedSection& s) {
    std::array<char, maxNameLength + 1> nameText{};
    in.seek(markerEnd);
    in.read(std::span(reinterpret_cast<std::uint8_t*>(nameText.data()), nameText.size()));
    const auto close = std::find(nameText.begin(), nameText.end(), ']');
    s.nameAsRead.assign(nameText.begin(), close == nameText.end() ? nameText.begin() + maxNameLength : close);
    in.seek(markerEnd);
    passLineEnd(in);
    s.beginLineEnd = in.ok() ? in.position() : -1;

    std::array<char, commonHeaderLength + multiSectionPartLength> chars{};
    chars[0] = static_cast<char>(firstNonBlank(in));
    const std::int64_t headerStart = in.position() - 1;
    in.read(std::span(reinterpret_cast<std::uint8_t*>(chars.data()) + 1, commonHeaderLength - 1));
    SectionHeader& h = s.header;
    h = SectionHeader{};
    take(h.formatAuthor, chars, formatAuthorField);
    take(h.formatVersion, chars, formatVersionField);
    take(h.encoderAuthor, chars, encoderAuthorField);
    take(h.encoderVersion, chars, encoderVersionField);
    h.kind = chars[kindField.at];
    if (!isOwnFormat(h)) return SectionStart::foreign;

    h.flags = static_cast<std::uint16_t>(fieldOf(chars, flagsField));
    h.sectionCrc = fieldOf(chars, sectionCrcField);
    h.sectionSize = fieldOf(chars, sectionSizeField);
    s.numbersDamaged = false;
    s.placeDamaged = false;
    if (h.kind == kindMulti) {
        in.read(std::span(reinterpret_cast<std::uint8_t*>(chars.data()) + commonHeaderLength, multiSectionPartLength));
        s.numbersDamaged = !allLetterDigits(chars, sectionNumberField) || !allLetterDigits(chars, sectionCountField);
        h.lineLength = static_cast<std::uint16_t>(fieldOf(chars, lineLengthField));
        h.sectionNumber = static_cast<std::uint16_t>(fieldOf(chars, sectionNumberField));
        h.sectionCount = static_cast<std::uint16_t>(fieldOf(chars, sectionCountField));
        h.sectionOffset = fieldOf(chars, sectionOffsetField);
        h.fileCrc = fieldOf(chars, fileCrcField);
        s.numbersDamaged = s.numbersDamaged || h.sectionCount == 0 || h.sectionNumber == 0 || h.sectionNumber > h.sectionCount;
        s.placeDamaged = !s.numbersDamaged && !placeFitsNumber(h);
    } else {
        h.sectionNumber = 1;
        h.sectionCount = 1;
        h.sectionOffset = 0;
        h.fileCrc = h.sectionCrc;
    }
    for (int skip = 0; skip < 2; ++skip) {
        // A failed read delivers code 0, a skip backwards like any letter below "A": either
        // way the header is not one of this format.
        const int count = int{readByte(in)} - 'A';
        if (count < 0) return SectionStart::foreign;
        in.seek(in.position() + count);
    }
    const std::int64_t headerEnd = in.position();
    if (!in.ok() || headerEnd > in.size()) return SectionStart::failed;

    // The header check: the name as read, the header block (with "AAAA" for the check itself),
    // then the mode block with its terminating pair, fed as it is read.
    std::array<char, maxHeaderText> checkText{};
    const auto headerTextLength = static_cast<std::size_t>(headerEnd - headerStart);
    in.seek(headerStart);
    in.read(std::span(reinterpret_cast<std::uint8_t*>(checkText.data()), headerTextLength));
    if (!in.ok()) return SectionStart::failed;
    h.headerCheck = static_cast<std::uint16_t>(fieldOf(checkText, headerCheckField));
    std::copy(checkPlaceholder.begin(), checkPlaceholder.end(), checkText.begin() + headerCheckField.at);
    std::uint32_t crc = updateCrc(crcStart, std::span(s.nameAsRead.data(), s.nameAsRead.size()));
    crc = updateCrc(crc, std::span(checkText.data(), headerTextLength));
    in.seek(headerEnd);

    std::array<std::uint8_t, modeBlockPrefixLength> mode{};
    mode[0] = firstNonBlank(in);
    in.read(std::span(mode.data() + 1, mode.size() - 1));
    if (!in.ok()) return SectionStart::failed;
    crc = updateCrc(crc, std::span<const std::uint8_t>(mode));
    const auto modeChars = std::span<const char>(reinterpret_cast<const char*>(mode.data()), mode.size());
    s.mode.groupBytes = static_cast<std::uint16_t>(fieldOf(modeChars, groupBytesField));
    s.mode.groupLetters = static_cast<std::uint16_t>(fieldOf(modeChars, groupLettersField));
    clearDigitTable(s.digitTable);
    // The pairs go to the check a batch at a time: one call each cost more than the rest of
    // the header.
    std::array<std::uint8_t, 128> pairs{};
    std::size_t held = 0;
    for (bool more = true; more;) {
        if (held == pairs.size()) {
            crc = updateCrc(crc, std::span<const std::uint8_t>(pairs));
            held = 0;
        }
        in.read(std::span(pairs.data() + held, 2));
        if (!in.ok()) return SectionStart::failed;
        more = addDigitPair(s.digitTable, pairs[held], pairs[held + 1]);
        held += 2;
    }
    crc = updateCrc(crc, std::span<const std::uint8_t>(pairs.data(), held));
    s.mode.letterCount = s.digitTable.letterCount;
    s.computedHeaderCheck = static_cast<std::uint16_t>(crc);

    const std::int64_t inputSize = in.size();
    passLineEnd(in);
    s.putBackPoint = in.ok() ? in.position() : inputSize;
    return SectionStart::found;
}

}  // namespace kq
