// CRC-32: the byte table, the portable slicing-by-16 road and the choice of road for a run.
//
// Slicing: table s holds the register step of the byte i followed by s zero bytes, so that 16
// bytes fold into the register with 16 independent lookups instead of a chain of 16.
#include "format/crc32.h"

#include "format/crc32_clmul.h"

namespace fmt {

std::array<std::uint32_t, 256> crcTable{};

namespace {

std::array<std::array<std::uint32_t, 256>, 16> sliceTables{};
bool foldingAvailable = false;

// Runs shorter than this take the portable road even with carry-less multiplication: the
// reduction at the end of folding costs about as much as slicing them.
constexpr std::size_t foldingMinimum = 32;

inline std::uint32_t load32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

inline std::uint32_t byteSteps(std::uint32_t crc, const std::uint8_t* p, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) crc = (crc >> 8) ^ crcTable[(crc ^ p[i]) & 0xFFu];
    return crc;
}

inline std::uint32_t slice4(const std::array<std::uint32_t, 256>* t, std::uint32_t w) {
    return t[3][w & 0xFFu] ^ t[2][(w >> 8) & 0xFFu] ^ t[1][(w >> 16) & 0xFFu] ^ t[0][w >> 24];
}

}  // namespace

void buildCrcTable() {
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crcTable[i] = c;
    }
    sliceTables[0] = crcTable;
    for (std::size_t s = 1; s < sliceTables.size(); ++s) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t c = sliceTables[s - 1][i];
            sliceTables[s][i] = (c >> 8) ^ crcTable[c & 0xFFu];
        }
    }
    foldingAvailable = crc_kernel::carrylessMultiplyAvailable();
}

std::uint32_t updateCrcPortable(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t len = bytes.size();
    const std::array<std::uint32_t, 256>* t = sliceTables.data();
    while (len >= 16) {
        crc = slice4(t + 12, load32(p) ^ crc) ^ slice4(t + 8, load32(p + 4)) ^ slice4(t + 4, load32(p + 8)) ^
              slice4(t, load32(p + 12));
        p += 16;
        len -= 16;
    }
    if (len >= 8) {
        crc = slice4(t + 4, load32(p) ^ crc) ^ slice4(t, load32(p + 4));
        p += 8;
        len -= 8;
    }
    if (len >= 4) {
        crc = slice4(t, load32(p) ^ crc);
        p += 4;
        len -= 4;
    }
    return byteSteps(crc, p, len);
}

std::uint32_t updateCrc(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    if (foldingAvailable && bytes.size() >= foldingMinimum) {
        return crc_kernel::updateCrcFolding(crc, bytes.data(), bytes.size());
    }
    return updateCrcPortable(crc, bytes);
}

std::uint32_t updateCrc(std::uint32_t crc, std::span<const char> text) {
    return updateCrc(crc, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool crcUsesCarrylessMultiply() { return foldingAvailable; }

}  // namespace fmt
