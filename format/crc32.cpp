// CRC-32 over a byte-wise table.
#include "format/crc32.h"

namespace fmt {

std::array<std::uint32_t, 256> crcTable{};

void buildCrcTable() {
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTable[i] = c;
    }
}

std::uint32_t updateCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) crc = (crc >> 8) ^ crcTable[(crc ^ b) & 0xFFu];
    return crc;
}

std::uint32_t updateCrc(std::uint32_t crc, std::span<const char> text) {
    return updateCrc(crc, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace fmt
