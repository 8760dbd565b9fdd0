// SPDX-License-Identifier: MIT
// Section text constants and the header check (see section_text.h).
#include "kq/detail/section_text.h"

#include "kq/crc32.h"

namespace kq {

namespace {
// Read at run time, so that no optimiser can fold the completed marker into the program file.
volatile char markerFirstCharacter = 'K';
}  // namespace

const std::string& beginMarker() {
    static const std::string marker = [] {
        std::string text(beginMarkerLength, '\0');
        text.replace(1, beginMarkerTail.size(), beginMarkerTail);
        text[0] = markerFirstCharacter;
        return text;
    }();
    return marker;
}

std::uint16_t computeHeaderCheck(std::string_view name, std::string_view checkText) {
    std::uint32_t crc = crcStart;
    crc = updateCrc(crc, std::span(name.data(), name.size()));
    crc = updateCrc(crc, std::span(checkText.data(), checkText.size()));
    return static_cast<std::uint16_t>(crc);
}

}  // namespace kq
