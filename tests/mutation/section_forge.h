// SPDX-License-Identifier: MIT
// Sections with chosen header fields and an intact header check, in the mode "default" (3 bytes
// to 4 letters of "AZaz09++--"): for claims that no encoder writes, such as offsets near
// 2147483647 or a size of 4 GiB over a few data lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kqmut {

struct ForgedSection {
    std::string name = "FORGED.BIN";
    unsigned number = 1;
    unsigned count = 1;
    std::uint32_t offset = 0;
    std::string bytes{};                     // encoded as the data lines
    std::optional<std::uint32_t> size{};     // sectionSize; the length of bytes when not given
    std::optional<std::uint32_t> fileCrc{};  // the CRC-32 of bytes when not given
};

// The whole section text (BEGIN line to END text, CR LF line ends), kind "S".
[[nodiscard]] std::string forgeSection(const ForgedSection& section);

// CRC-32 of bytes (complemented, as a header carries it).
[[nodiscard]] std::uint32_t crcOf(const std::string& bytes);

}  // namespace kqmut
