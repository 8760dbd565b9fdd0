// SPDX-License-Identifier: MIT
// An independent model of what kqencode writes, for byte-exact checks of its section files.
// It shares no code with format/ or encoder/: its own bitwise CRC-32, its own letter numbers,
// and a plain long division for the groups, written straight from the format's rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace model {

// CRC-32 register (reflected, polynomial 0xEDB88320) fed bit by bit; not preset, not complemented.
[[nodiscard]] std::uint32_t crcRegister(std::uint32_t crc, std::string_view bytes);
// The standard CRC-32 of bytes: register at all ones, complemented at the end.
[[nodiscard]] std::uint32_t crc32(std::string_view bytes);

// value as width letters "A" (0) to "P" (15), least significant first.
[[nodiscard]] std::string letterNumber(std::uint32_t value, std::size_t width);

struct Mode {
    unsigned groupBytes;     // N
    unsigned groupLetters;   // K
    std::string pairs;       // the range pairs as the section carries them (even length)
};
// The letters of the pairs in digit order (descending pairs name nothing).
[[nodiscard]] std::string alphabetOf(std::string_view pairs);

// One group of bytes (at most N, padded with zeros) as K letters.
[[nodiscard]] std::string encodeGroup(std::string_view bytes, const Mode& mode);

struct SectionFile {
    std::string fileName;  // in the current directory
    std::string text;      // the whole file
};

// The section files of a run: shortName is the name in the BEGIN line, baseName the name
// of the files; linesPerSection as -s gives it (2147483647 without -s).
[[nodiscard]] std::vector<SectionFile> encodeRun(const std::string& shortName, const std::string& baseName,
                                                 std::string_view data, const Mode& mode,
                                                 std::int64_t linesPerSection = 2147483647);

// The console text of a run on one thread (-j 1) after the banner, with the virtual clock that
// advances tickStep at every read: the clock is read once at start-up and once per block of
// data lines (up to 64 KiB of source, never across a section's end).
[[nodiscard]] std::string consoleOfRun(std::int64_t dataSize, const Mode& mode, std::int64_t linesPerSection,
                                       unsigned tickStep);

// The 16-character BEGIN marker, put together at run time.
[[nodiscard]] std::string beginMarker();

}  // namespace model
