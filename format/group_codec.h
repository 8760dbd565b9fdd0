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

#include <cstddef>
#include <cstdint>
#include <span>

#include "format/alphabet.h"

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
    void encodeGroup(const std::uint8_t* bytes, std::size_t count, char* letters) const;
    std::size_t n_, k_;
    std::uint32_t m_;
    LetterTable table_;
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
    void accumulate(const std::uint8_t* chars, std::size_t count, std::uint8_t* bytes) const;
    std::size_t n_, k_;
    std::uint32_t m_;
    DigitTable table_;
};

// True for the bytes that readers pass over: code 32 and below.
[[nodiscard]] constexpr bool isBlank(std::uint8_t c) { return c <= 32; }

}  // namespace fmt
