// CRC-32: the byte table, the portable slicing-by-16 road and the choice of road for a run.
//
// Slicing: table s holds the register step of the byte i followed by s zero bytes, so that 16
// bytes fold into the register with 16 independent lookups instead of a chain of 16.
#include "kq/crc32.h"

#include "crc32_clmul.h"

namespace kq {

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

// a * b modulo P, both reflected (bit 31 the coefficient of x^0).
constexpr std::uint32_t multiplyModP(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if ((a & bit) != 0) product ^= b;
        b = (b & 1u) != 0 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// [k] = x^(8 * 2^k) modulo P: what 2^k zero bytes multiply a register by.
constexpr std::array<std::uint32_t, 64> zeroBytePowers = [] {
    std::array<std::uint32_t, 64> powers{};
    powers[0] = 1u << (31 - 8);  // x^8
    for (std::size_t k = 1; k < powers.size(); ++k) powers[k] = multiplyModP(powers[k - 1], powers[k - 1]);
    return powers;
}();

// x^(8 * count) modulo P. Callers feed runs of much the same length, so the last one is kept.
std::uint32_t zeroBytesFactor(std::size_t count) {
    thread_local std::size_t lastCount = 0;
    thread_local std::uint32_t lastFactor = 1u << 31;
    if (count != lastCount) {
        std::uint32_t factor = 1u << 31;  // x^0
        for (std::size_t k = 0, rest = count; rest != 0; ++k, rest >>= 1) {
            if ((rest & 1u) != 0) factor = multiplyModP(zeroBytePowers[k], factor);
        }
        lastCount = count;
        lastFactor = factor;
    }
    return lastFactor;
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

void updateCrcPair(std::uint32_t& first, std::uint32_t& second, std::span<const std::uint8_t> bytes) {
    const std::uint32_t difference = first ^ second;
    first = updateCrc(first, bytes);
    second = difference == 0 ? first : first ^ multiplyModP(zeroBytesFactor(bytes.size()), difference);
}

std::uint32_t updateCrc(std::uint32_t crc, std::span<const char> text) {
    return updateCrc(crc, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool crcUsesCarrylessMultiply() { return foldingAvailable; }

}  // namespace kq
