// Forged sections (see section_forge.h).
#include "section_forge.h"

#include <array>

#include "format/alphabet.h"
#include "format/crc32.h"
#include "format/group_codec.h"
#include "format/letter_number.h"
#include "format/section_text.h"

namespace kqmut {

namespace {

constexpr std::string_view defaultRanges = "AZaz09++--";

void put(std::string& header, fmt::Field field, std::uint32_t value) {
    fmt::writeLetterNumber(std::span<char>(header.data() + field.at, field.width), value);
}

}  // namespace

std::uint32_t crcOf(const std::string& bytes) {
    fmt::buildCrcTable();
    return ~fmt::updateCrc(0xFFFFFFFFu, std::span(bytes.data(), bytes.size()));
}

std::string forgeSection(const ForgedSection& s) {
    const fmt::Mode mode{3, 4, 64};
    std::string header(fmt::headerTemplate);
    header[fmt::kindField.at] = fmt::kindMulti;
    put(header, fmt::sectionCrcField, crcOf(s.bytes));
    put(header, fmt::sectionSizeField, s.size.value_or(static_cast<std::uint32_t>(s.bytes.size())));
    put(header, fmt::lineLengthField, 76);
    put(header, fmt::sectionNumberField, s.number);
    put(header, fmt::sectionCountField, s.count);
    put(header, fmt::sectionOffsetField, s.offset);
    put(header, fmt::fileCrcField, s.fileCrc.value_or(crcOf(s.bytes)));
    std::string modeBlock = "DAEA";  // N 3, K 4
    modeBlock += defaultRanges;
    const std::string checkText = header + modeBlock + std::string(fmt::rangeTerminator);
    put(header, fmt::headerCheckField, fmt::computeHeaderCheck(s.name, checkText));

    fmt::LetterTable letters;
    (void)fmt::buildLetterTable(defaultRanges, letters);
    const fmt::GroupEncoder encoder(mode, letters);
    std::string data;
    for (std::size_t at = 0; at < s.bytes.size(); at += 57) {  // 19 groups a line
        const std::string line = s.bytes.substr(at, 57);
        std::array<char, 80> text{};
        const std::size_t n = encoder.encode(std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()), text);
        if (at != 0) data += fmt::lineEnd;
        data.append(text.data(), n);
    }

    std::string section = fmt::beginMarker();
    section += s.name;
    section += fmt::nameSeparator;
    section += std::to_string(s.number) + "/" + std::to_string(s.count);
    section += fmt::beginTail;
    section += header + modeBlock + std::string(fmt::rangeTerminator) + std::string(fmt::lineEnd);
    section += data;
    section += fmt::endText;
    return section;
}

}  // namespace kqmut
