// SPDX-License-Identifier: MIT
// The text of a recovery section: its marker, header block, file names and the writing of a
// whole section (see kq/detail/recovery.h).
#include <algorithm>
#include <array>
#include <vector>

#include "kq/detail/group_codec.h"
#include "kq/detail/letter_number.h"
#include "kq/detail/recovery.h"
#include "kq/detail/section_header.h"
#include "kq/detail/section_text.h"

namespace kq {

namespace {

// Read at run time, so that no optimiser can fold the completed marker into the program file.
volatile char markerFirstCharacter = 'K';

// Each field is its offset and width in letters, and begins where the one before it ends: 11 + 8 =
// 19, 19 + 8 = 27, and so on. Offsets 0 to 9 hold blockStart and 10 the kind. A change of one
// width moves all the fields after it.
constexpr Field headerCrcField{11, 8};
constexpr Field dataCrcField{19, 8};
constexpr Field countField{27, 3};
constexpr Field indexField{30, 3};
constexpr Field recoveryCountField{33, 3};
constexpr Field fullSizeField{36, 8};
constexpr Field fileSizeField{44, 8};
constexpr Field recoveryFileCrcField{52, 8};
// The code is one plain character, not a letter number, so it has an offset but no Field.
constexpr std::size_t codeAt = 60;
constexpr Field polynomialField{61, 8};
constexpr Field recoveryLineLengthField{69, 2};
// The last field must end the block: 69 + 2 = 71 characters.
static_assert(recoveryLineLengthField.at + recoveryLineLengthField.width == recoveryHeaderLength);
constexpr std::string_view blockStart = "TN100TN200";

// The data lines are written in blocks of whole lines of about this many bytes.
constexpr std::size_t blockBytes = 65536;

}  // namespace

// Built on the first call and kept, so the reference stays valid until the program's statics are
// destroyed.
const std::string& recoveryMarker() {
    static const std::string marker = [] {
        std::string text(beginMarkerLength, '\0');
        // Replaces as many characters as it puts in, so the length stays beginMarkerLength and
        // place 0 is left for the first character.
        text.replace(1, recoveryMarkerTail.size(), recoveryMarkerTail);
        text[0] = markerFirstCharacter;
        return text;
    }();
    return marker;
}

std::int64_t RecoveryShape::sizeOf(unsigned i) const {
    // With a fileSize of 250 and a fullSize of 100, a section at offset 200 has 50 bytes, and one
    // at offset 300 has 0 rather than -50.
    return std::clamp<std::int64_t>(fileSize - offsetOf(i), 0, fullSize);
}

// Tests only whether the numbers agree with each other; the CRCs and the line length are not
// looked at.
bool recoveryHeaderPlausible(const RecoveryHeader& h) {
    const std::int64_t k = h.sectionCount;
    if (k < 1 || k > static_cast<std::int64_t>(maxRecoveryData)) return false;
    // Recovery sections count from 1, and there may be no more of them than data sections.
    if (h.recoveryCount < 1 || h.recoveryCount > k || h.index < 1 || h.index > h.recoveryCount) return false;
    if (h.code != cauchyCode || h.polynomial != recoveryPolynomial) return false;
    if (h.fileSize > 2147483647u || h.fullSize > 2147483647u) return false;
    const std::int64_t full = h.fullSize;
    const std::int64_t size = h.fileSize;
    // k sections: every one but the last full, the last holding at least one byte (an empty
    // file is one section of none).
    if (k == 1) return full == size;
    // For k = 3 and full = 100 the sizes 201 to 300 pass; 200 would leave the third section empty.
    // The products are worked out in 64 bits, so they cannot overflow.
    return full >= 1 && size > (k - 1) * full && size <= k * full;
}

RecoveryShape shapeOf(const RecoveryHeader& h) {
    // The sizes become signed 64-bit numbers, so that the subtraction in sizeOf can fall below
    // zero and be clamped.
    return RecoveryShape{h.sectionCount, h.recoveryCount, std::int64_t{h.fullSize}, std::int64_t{h.fileSize}};
}

// The inverse of readRecoveryBlock: both must use the same fields. The start, the kind, the code
// and the puts together fill every character of the block.
RecoveryBlock recoveryBlockOf(const RecoveryHeader& h) {
    RecoveryBlock block{};
    std::copy(blockStart.begin(), blockStart.end(), block.begin());
    block[10] = recoveryKind;
    const auto put = [&block](Field f, std::uint32_t value) {
        writeLetterNumber(std::span<char>(block).subspan(f.at, f.width), value);
    };
    put(headerCrcField, h.headerCrc);
    put(dataCrcField, h.dataCrc);
    put(countField, h.sectionCount);
    put(indexField, h.index);
    put(recoveryCountField, h.recoveryCount);
    put(fullSizeField, h.fullSize);
    put(fileSizeField, h.fileSize);
    put(recoveryFileCrcField, h.fileCrc);
    block[codeAt] = h.code;
    put(polynomialField, h.polynomial);
    put(recoveryLineLengthField, h.lineLength);
    return block;
}

// Covers the name, the block, the mode block and its terminator, in that order. The "index/count"
// text of the marker line is left out, but the block holds the same two numbers.
std::uint32_t recoveryHeaderCrc(std::string_view name, const RecoveryHeader& h, std::string_view modeBlock) {
    RecoveryHeader zeroed = h;
    zeroed.headerCrc = 0;  // "AAAAAAAA" while the CRC is worked out
    const RecoveryBlock block = recoveryBlockOf(zeroed);
    std::uint32_t crc = updateCrc(crcStart, std::span(name.data(), name.size()));
    crc = updateCrc(crc, std::span(block.data(), block.size()));
    crc = updateCrc(crc, std::span(modeBlock.data(), modeBlock.size()));
    crc = updateCrc(crc, std::span(rangeTerminator.data(), rangeTerminator.size()));
    // The final complement belongs to the value stored in the header; computeHeaderCheck, by
    // contrast, takes the low 16 bits without one.
    return ~crc;
}

// Checks the form only: neither the header CRC nor the sense of the numbers, which is left to
// recoveryHeaderPlausible. A wrong start or kind leaves h untouched, but a bad letter is found
// after h has been filled, so h counts only when the result is true.
bool readRecoveryBlock(std::span<const char, recoveryHeaderLength> chars, RecoveryHeader& h) {
    if (!std::equal(blockStart.begin(), blockStart.end(), chars.begin()) || chars[10] != recoveryKind) return false;
    const auto field = [&chars](Field f) { return readLetterNumber(chars.subspan(f.at, f.width)); };
    const auto digits = [&chars](Field f) {
        const auto part = chars.subspan(f.at, f.width);
        return std::all_of(part.begin(), part.end(), [](char c) { return c >= 'A' && c <= 'P'; });
    };
    h.headerCrc = field(headerCrcField);
    h.dataCrc = field(dataCrcField);
    // Three letters of 16 values each make at most 4096 numbers, so a well-formed field fits 16
    // bits.
    h.sectionCount = static_cast<std::uint16_t>(field(countField));
    h.index = static_cast<std::uint16_t>(field(indexField));
    h.recoveryCount = static_cast<std::uint16_t>(field(recoveryCountField));
    h.fullSize = field(fullSizeField);
    h.fileSize = field(fileSizeField);
    h.fileCrc = field(recoveryFileCrcField);
    h.code = chars[codeAt];
    h.polynomial = field(polynomialField);
    h.lineLength = static_cast<std::uint16_t>(field(recoveryLineLengthField));
    // A letter outside "A" to "P" reads as some other number: such a header is no encoder's.
    for (const Field f : {headerCrcField, dataCrcField, countField, indexField, recoveryCountField, fullSizeField, fileSizeField,
                          recoveryFileCrcField, polynomialField, recoveryLineLengthField}) {
        if (!digits(f)) return false;
    }
    return true;
}

// The header is a copy, and only its headerCrc is worked out here; the caller must have set the
// other fields, dataCrc included. Nothing is returned: a failure shows in the ok() of sink or
// piece.
void writeRecoverySection(ByteSink& sink, std::string_view shortName, RecoveryHeader header, std::string_view modeBlock,
                          const GroupEncoder& encoder, ByteSource& piece) {
    if (!sink.ok()) return;
    std::string text = recoveryMarker();
    text.append(shortName).append(nameSeparator);
    text.append(std::to_string(header.index)).append("/").append(std::to_string(header.recoveryCount));
    text.append(beginTail);
    // Must come before recoveryBlockOf, which writes headerCrc into the block.
    header.headerCrc = recoveryHeaderCrc(shortName, header, modeBlock);
    const RecoveryBlock block = recoveryBlockOf(header);
    text.append(block.data(), block.size()).append(modeBlock).append(rangeTerminator).append(lineEnd);
    sink.write(text);

    const std::size_t lineBytes = longestDataLine / encoder.groupLetters() * encoder.groupBytes();
    // With lines of 56 bytes this is 1170 lines, 65520 bytes. A block must end on a whole line, as
    // the next one starts a new line.
    const std::size_t blockLines = std::max<std::size_t>(1, blockBytes / lineBytes);
    std::vector<std::uint8_t> bytes(blockLines * lineBytes);
    // Room for one full block and the line end ahead of it; both buffers are used again for every
    // block.
    std::vector<char> letters(lineEnd.size() + encoder.linesLength(bytes.size(), lineBytes));
    auto left = static_cast<std::size_t>(pieceBytes(header.fullSize));
    for (bool first = true; left > 0 && sink.ok() && piece.ok(); first = false) {
        const std::size_t have = std::min(left, bytes.size());
        piece.read(std::span(bytes.data(), have));
        std::size_t at = 0;
        // The line end goes ahead of every block but the first, so that none is left over after
        // the last one.
        if (!first) {
            std::copy(lineEnd.begin(), lineEnd.end(), letters.begin());
            at = lineEnd.size();
        }
        at += encoder.encodeLines(std::span<const std::uint8_t>(bytes.data(), have), lineBytes, std::span(letters).subspan(at));
        sink.write(std::string_view(letters.data(), at));
        left -= have;
    }
    sink.write(endText);
}

std::string recoveryFileName(std::string_view baseName, unsigned j, unsigned count) {
    std::string number = std::to_string(j);
    // The width follows the count, not j, so the names of one set line up: 7 of 12 gives ".R07", 7
    // of 120 gives ".R007". A longer number is never cut.
    const std::size_t width = count <= 99 ? 2 : 3;
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    return std::string(baseName) + ".R" + number;
}

}  // namespace kq
