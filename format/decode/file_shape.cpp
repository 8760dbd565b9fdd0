// SPDX-License-Identifier: MIT
// The shape of a rebuilt file and the decoder's mark (see file_shape.h).
#include "kq/detail/file_shape.h"

#include <charconv>

#include "kq/crc32.h"

namespace kq {

namespace {

// Starts the one-line mark that markText writes and markedShape reads back, so the two must change
// together. After it come seven blank-separated fields and the file name, or "- " and the name for
// an unknown shape.
constexpr std::string_view markPrefix = "kqdecode 1 ";

// The next blank-ended field of text (removed from it, with its blank).
std::string_view takeField(std::string_view& text) {
    // Without a blank the whole rest is the field and text becomes empty. Further calls then give
    // empty fields, which parseNumber refuses, so a cut mark fails without a length check.
    const std::size_t blank = text.find(' ');
    const std::string_view field = text.substr(0, blank);
    text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
    return field;
}

template <typename Number>
bool parseNumber(std::string_view field, Number& value, int base = 10) {
    // from_chars stops quietly at the first foreign character, so the end is compared too: "12x"
    // is refused, as is a number too large for Number.
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value, base);
    return error == std::errc{} && end == field.data() + field.size() && !field.empty();
}

std::string hex(std::uint32_t value) {
    // 32 bits need at most 8 hex digits, so to_chars cannot run out of room. 255 gives "ff",
    // without leading zeros.
    char digits[9];
    const auto [end, error] = std::to_chars(digits, digits + 8, value, 16);
    (void)error;
    return std::string(digits, end);
}

}  // namespace

FileShape shapeOf(const ParsedSection& section) {
    const SectionHeader& h = section.header;
    FileShape shape;
    shape.known = true;
    shape.sectionCount = h.sectionCount;
    shape.groupBytes = section.mode.groupBytes;
    shape.groupLetters = section.mode.groupLetters;
    shape.alphabet = ~updateCrc(crcStart, std::span<const std::uint8_t>(section.digitTable.digits));
    if (h.sectionNumber != h.sectionCount) {
        shape.fullSectionSize = h.sectionSize;
    } else if (h.sectionCount == 1) {
        shape.fullSectionSize = h.sectionSize;
    } else if (h.sectionCount > 1 && h.sectionOffset % (h.sectionCount - 1u) == 0) {
        // The last section may be shorter, so its own size says nothing of the others. Its offset
        // does: section 4 of 4 at offset 3000 gives 1000, while 3001 does not divide by 3 and
        // leaves the size unknown.
        shape.fullSectionSize = h.sectionOffset / (h.sectionCount - 1u);
    }
    if (h.sectionNumber == h.sectionCount) {
        shape.crcKnown = true;
        shape.fileCrc = h.fileCrc;
        // Widened before adding, so the sum cannot wrap at 32 bits.
        shape.fileSize = std::int64_t{h.sectionOffset} + h.sectionSize;
    }
    return shape;
}

// True means no contradiction, not proof: whatever either side does not know is passed over. Two
// shapes that each agree with a third may still differ from each other.
bool sameFile(const FileShape& a, const FileShape& b) {
    if (!a.known || !b.known) return true;
    if (a.sectionCount != b.sectionCount || a.groupBytes != b.groupBytes || a.groupLetters != b.groupLetters ||
        a.alphabet != b.alphabet) {
        return false;
    }
    if (a.fullSectionSize >= 0 && b.fullSectionSize >= 0 && a.fullSectionSize != b.fullSectionSize) return false;
    return !(a.crcKnown && b.crcKnown && (a.fileCrc != b.fileCrc || a.fileSize != b.fileSize));
}

// Fills gaps only and does not look for contradictions; sameFile is the test for those.
void learnShape(FileShape& into, const FileShape& from) {
    if (!from.known) return;
    if (!into.known) {
        into = from;
        return;
    }
    if (into.fullSectionSize < 0) into.fullSectionSize = from.fullSectionSize;
    if (!into.crcKnown && from.crcKnown) {
        into.crcKnown = true;
        into.fileCrc = from.fileCrc;
        into.fileSize = from.fileSize;
    }
}

std::string markText(const FileShape& shape, std::string_view name) {
    std::string text(markPrefix);
    if (!shape.known) return text.append("- ").append(name);
    text.append(std::to_string(shape.sectionCount)).append(" ");
    text.append(std::to_string(shape.groupBytes)).append(" ").append(std::to_string(shape.groupLetters)).append(" ");
    text.append(hex(shape.alphabet)).append(" ");
    text.append(shape.fullSectionSize >= 0 ? std::to_string(shape.fullSectionSize) : "-").append(" ");
    text.append(shape.crcKnown ? hex(shape.fileCrc) + " " + std::to_string(shape.fileSize) : "- -").append(" ");
    // The name goes last, so blanks in it cannot shift the other fields.
    return text.append(name);
}

std::optional<FileShape> markedShape(std::string_view text, std::string_view name) {
    if (!text.starts_with(markPrefix)) return std::nullopt;
    text.remove_prefix(markPrefix.size());
    FileShape shape;
    if (text.starts_with("- ")) {
        text.remove_prefix(2);
        return text == name ? std::optional(shape) : std::nullopt;
    }
    shape.known = true;
    // Each declarator is finished before the next begins, so the fields are taken in written
    // order. Function arguments would not promise that.
    const std::string_view count = takeField(text), n = takeField(text), k = takeField(text), alphabet = takeField(text);
    const std::string_view full = takeField(text), crc = takeField(text), size = takeField(text);
    if (!parseNumber(count, shape.sectionCount) || !parseNumber(n, shape.groupBytes) || !parseNumber(k, shape.groupLetters) ||
        !parseNumber(alphabet, shape.alphabet, 16)) {
        return std::nullopt;
    }
    if (full != "-" && !parseNumber(full, shape.fullSectionSize)) return std::nullopt;
    shape.crcKnown = crc != "-";
    if (shape.crcKnown && (!parseNumber(crc, shape.fileCrc, 16) || !parseNumber(size, shape.fileSize))) return std::nullopt;
    if (!shape.crcKnown && size != "-") return std::nullopt;
    // What remains after seven fields must be the whole name, so a mark made for another name is
    // refused.
    if (text != name) return std::nullopt;
    return shape;
}

}  // namespace kq
