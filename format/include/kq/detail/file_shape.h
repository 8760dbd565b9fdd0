// SPDX-License-Identifier: MIT
// What tells one rebuilt file from another of the same name, and the mark the decoder leaves on
// a file it rebuilt while the file is not proved whole, so that a later run knows the file for
// its own and goes on with it, while a file that stood at a name for any other reason is never
// changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kq/detail/section_header.h"

namespace kq {

// A file of a run: its section count, its mode (N, K and the alphabet), the size of its full
// sections (every one but the last) and, once a last section has given them, the CRC-32 and
// the size of the whole file. Only intact headers say it; what no section has said yet is
// unknown.
struct FileShape {
    bool known = false;  // an intact header has said it
    std::uint16_t sectionCount = 0;
    std::uint16_t groupBytes = 0;
    std::uint16_t groupLetters = 0;
    std::uint32_t alphabet = 0;          // CRC-32 of the digit table
    std::int64_t fullSectionSize = -1;   // -1: unknown (a last section whose offset no count divides)
    bool crcKnown = false;               // fileCrc and fileSize are known
    std::uint32_t fileCrc = 0;
    std::int64_t fileSize = 0;
    friend bool operator==(const FileShape&, const FileShape&) = default;
};

// What the section's header says of its file: the full size from a section that is not the
// last (its size), or from a last one (its offset over the sections before it; for a file of
// one section, its size), the CRC from a last one.
[[nodiscard]] FileShape shapeOf(const ParsedSection& section);

// Whether two shapes can be of one file: everything both know agrees. An unknown shape agrees
// with any.
[[nodiscard]] bool sameFile(const FileShape& a, const FileShape& b);

// Adds to into what from knows and it does not (the two must be sameFile).
void learnShape(FileShape& into, const FileShape& from);

// The mark's text for a file of this shape rebuilt under name: "kqdecode 1", the count, N, K,
// the alphabet's CRC in hexadecimal, the full size or "-", the CRC in hexadecimal and the size
// or "- -", and the name, one blank between them. The name makes a mark mean nothing once its file has another name.
[[nodiscard]] std::string markText(const FileShape& shape, std::string_view name);

// The shape a mark's text gives for name; none when the text is no mark, or one of another name.
[[nodiscard]] std::optional<FileShape> markedShape(std::string_view text, std::string_view name);

}  // namespace kq
