// SPDX-License-Identifier: MIT
// Forged sections (see section_forge.h).
#include "section_forge.h"

#include <array>

#include "kq/alphabet.h"
#include "kq/crc32.h"
#include "kq/detail/group_codec.h"
#include "kq/detail/letter_number.h"
#include "kq/detail/section_text.h"

namespace kqmut {

namespace {

// Builds the text of one encoded section whose header may claim a size, offset, number or CRC that
// its data does not bear out. forgeSection fills a copy of the header template field by field,
// computes the header check over the result, encodes the bytes with the same letters that the mode
// block names, and joins the parts in order. crcOf gives both the section CRC and the default file
// CRC.
constexpr std::string_view defaultRanges = "AZaz09++--";

void put(std::string& header, kq::Field field, std::uint32_t value) {
    kq::writeLetterNumber(std::span<char>(header.data() + field.at, field.width), value);
}

}  // namespace

std::uint32_t crcOf(const std::string& bytes) {
    return ~kq::updateCrc(0xFFFFFFFFu, std::span(bytes.data(), bytes.size()));
}

std::string forgeSection(const ForgedSection& s) {
    const kq::Mode mode{3, 4, 64};
    std::string header(kq::headerTemplate);
    header[kq::kindField.at] = kq::kindMulti;
    put(header, kq::sectionCrcField, crcOf(s.bytes));
    put(header, kq::sectionSizeField, s.size.value_or(static_cast<std::uint32_t>(s.bytes.size())));
    put(header, kq::lineLengthField, 76);
    put(header, kq::sectionNumberField, s.number);
    put(header, kq::sectionCountField, s.count);
    put(header, kq::sectionOffsetField, s.offset);
    put(header, kq::fileCrcField, s.fileCrc.value_or(crcOf(s.bytes)));
    std::string modeBlock = "DAEA";  // N 3, K 4
    modeBlock += defaultRanges;
    // The check is computed over the header as it stands here, so the other fields have to be set
    // before this line; a later put would leave the check stale.
    const std::string checkText = header + modeBlock + std::string(kq::rangeTerminator);
    put(header, kq::headerCheckField, kq::computeHeaderCheck(s.name, checkText));

    kq::LetterTable letters;
    (void)kq::buildLetterTable(defaultRanges, letters);
    const kq::GroupEncoder encoder(mode, letters);
    std::string data;
    for (std::size_t at = 0; at < s.bytes.size(); at += 57) {  // 19 groups a line
        const std::string line = s.bytes.substr(at, 57);
        // 57 bytes are 19 groups of 3, and 19 * 4 = 76 letters, the line length put in the header,
        // so 80 chars hold a full line.
        std::array<char, 80> text{};
        const std::size_t n = encoder.encode(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()), text);
        if (at != 0) data += kq::lineEnd;
        data.append(text.data(), n);
    }

    std::string section = kq::beginMarker();
    section += s.name;
    section += kq::nameSeparator;
    section += std::to_string(s.number) + "/" + std::to_string(s.count);
    section += kq::beginTail;
    section += header + modeBlock + std::string(kq::rangeTerminator) + std::string(kq::lineEnd);
    section += data;
    section += kq::endText;
    return section;
}

}  // namespace kqmut
