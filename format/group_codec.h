// The group codec: N bytes of a file taken as one little-endian number V and written as its
// K base-M digits, least significant first, each digit as the mode's letter.
//
//   V = b0 + b1*256 + ... + b(N-1)*256^(N-1); letter i carries (V / M^i) mod M.
//
// Example, N 4, K 5, M 85 over the characters 0x21..0x75: the bytes 01 02 03 04 give
// V = 67305985, digits 10 60 50 24 1, letters "+]S9\"". What V holds beyond M^K is dropped.
//
// Reading is the inverse: W = sum of digit(c_j) * M^r(j) over the non-blank characters of a
// group (r(j) counts the non-blank characters before c_j; a blank, code 0-32, takes no digit
// position), and the bytes are the low N bytes of W. Characters no pair names read as digit 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/alphabet.h"
#include "format/wide_int.h"

namespace fmt {

inline constexpr std::size_t maxGroupBytes = 80;
inline constexpr std::size_t maxGroupLetters = 80;

// A code mode: groupBytes N, groupLetters K, letterCount M.
struct Mode {
    std::uint16_t groupBytes = 0;
    std::uint16_t groupLetters = 0;
    std::uint32_t letterCount = 0;
};

// Encoder of one mode, prepared once. Needs 1 <= N <= 80, 1 <= K <= 80, 2 <= M <= 256.
class GroupEncoder {
public:
    GroupEncoder(const Mode& mode, const LetterTable& table);
    // Writes ceil(bytes.size() / N) groups of K letters (a short last group is padded with
    // zero bytes) to the start of letters, which must have room; returns the letters written.
    std::size_t encode(std::span<const std::uint8_t> bytes, std::span<char> letters) const;
    [[nodiscard]] std::size_t groupBytes() const { return n_; }
    [[nodiscard]] std::size_t groupLetters() const { return k_; }

private:
    // How the digits come out of V: bit fields when M is a power of two; otherwise by division,
    // of a 64-bit V when N <= 8, of a multi-word V when N > 8.
    enum class Kind { bitFields, narrow, wide };

    void encodeBits(const std::uint8_t* group, char* letters) const;
    void encodeNarrow(std::uint64_t value, char* letters) const;
    void encodeWide(const std::uint8_t* group, char* letters) const;
    void splitChunk(std::uint64_t chunk, std::size_t digits, char* letters) const;
    void encodePadded(const std::uint8_t* bytes, std::size_t count, char* letters) const;

    std::size_t n_, k_;
    std::uint32_t m_;
    Kind kind_ = Kind::wide;
    unsigned bits_ = 0;             // log2 M, for bit fields
    std::size_t valueDigits_ = 0;   // digits that V can make non-zero; the rest are digit 0
    std::size_t chunkDigits_ = 0;   // j: the digits one division by M^j yields, M^j < 2^56
    LimbDivisor chunkDivisor_;      // M^j
    SmallDivisor pairDivisor_;      // M^2
    std::uint64_t pairCount_ = 0;   // M^2
    std::uint64_t narrowMask_ = 0;  // the low N bytes of a 64-bit load
    LetterTable table_;
    std::vector<std::array<char, 2>> pairs_;  // pairs_[a + b * M]: the letters of digits a, b
};

// Decoder of one section's mode, prepared once per section. Needs 1 <= N <= K <= 80 and
// 2 <= M <= 223 (the decoder's mode test).
class GroupDecoder {
public:
    GroupDecoder(const Mode& mode, const DigitTable& table);
    // Decodes one group of K characters as read, blanks allowed; writes N bytes. Returns the
    // index of the last blank within the group, 0 when there is none (letter 0 never is one).
    std::size_t decodeGroup(const std::uint8_t* chars, std::uint8_t* bytes) const;
    // Decodes groups consecutive groups of K characters that hold no blank; writes groups * N bytes.
    void decodeRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const;
    [[nodiscard]] std::size_t groupBytes() const { return n_; }
    [[nodiscard]] std::size_t groupLetters() const { return k_; }

private:
    static constexpr std::size_t maxLimbs = (maxGroupBytes + 7) / 8;
    static constexpr std::size_t maxChunkDigits = 12;

    // W modulo 2^(64 * limbs) of count letters (no blanks), in limbs.
    void accumulate(const std::uint8_t* chars, std::size_t count, std::uint64_t* value) const;
    [[nodiscard]] std::uint64_t chunkValue(const std::uint8_t* chars, std::size_t count) const;
    void decodeNarrowRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const;
    void decodeWideRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const;

    std::size_t n_, k_;
    std::uint32_t m_;
    std::size_t limbs_ = 1;         // 64-bit words that hold the low N bytes of W
    std::size_t chunkDigits_ = 1;   // j: letters summed into one word before Horner's step
    std::uint64_t chunkPower_ = 0;  // M^j, the factor of Horner's step
    // positions_[i * 256 + c] = digit(c) * M^i for i < min(j, K); 0 for blanks.
    std::vector<std::uint64_t> positions_;
};

// True for the bytes that readers pass over: code 32 and below.
[[nodiscard]] constexpr bool isBlank(std::uint8_t c) { return c <= 32; }

}  // namespace fmt
