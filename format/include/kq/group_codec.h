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

#include "kq/alphabet.h"
#include "kq/mode.h"
#include "group_simd.h"
#include "wide_int.h"

namespace kq {

inline constexpr std::size_t maxGroupBytes = 80;
inline constexpr std::size_t maxGroupLetters = 80;
// The most letters an alphabet a decoder reads can have: the codes 33 to 255 (blanks are never
// letters).
inline constexpr std::size_t maxDecoderLetters = 223;


struct ScaledDigits;  // what the encoder's multiplying kernels read (group_codec.cpp)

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
    static constexpr std::size_t maxValueLimbs = (maxGroupBytes + 7) / 8;
    static constexpr std::size_t maxFractionLimbs = 11;  // M^K < 2^(64 * 11 - 2) for M <= 256, K <= 80
    static constexpr std::size_t maxReciprocalLimbs = maxValueLimbs + 2;

    // How the digits come out of V: bit fields when M is a power of two; otherwise by
    // fixed-point multiplication, from V itself when N <= 6 and V < 256^N <= M^K < 2^56 (one
    // chunk), else from the fraction (V mod M^K) / M^K, which one multi-word product gives.
    enum class Kind { bitFields, oneChunk, scaled };

    // Groups through the vector kernel, if the coder has one: all of them, or none for fewer than 4.
    [[nodiscard]] bool hasKernel() const { return kernel3to4_ != nullptr || kernel4to5_ != nullptr; }
    std::size_t kernelRun(const std::uint8_t* in, std::size_t groups, char* out) const;
    template <bool Forward>
    char* narrowRun(const std::uint8_t*& in, const std::uint8_t* last, char* letters) const;
    void encodeBits(const std::uint8_t* group, char* letters) const;
    [[nodiscard]] ScaledDigits scaledDigits() const;
    void splitChunk(std::uint64_t chunk, std::size_t digits, char* letters) const;

    std::size_t n_, k_;
    std::uint32_t m_;
    Kind kind_ = Kind::scaled;
    unsigned bits_ = 0;             // log2 M, for bit fields
    std::size_t valueDigits_ = 0;   // digits that V can make non-zero; the rest are digit 0
    std::size_t chunkDigits_ = 0;   // j: the largest power of M below 2^56 is M^j
    std::uint64_t pairCount_ = 0;   // M^2
    std::uint64_t narrowMask_ = 0;  // the low N bytes of a 64-bit load
    std::vector<FixedPointFraction> fractions_;  // [c]: for chunks of c digits, c = 1 .. j
    std::vector<std::uint64_t> powers_;          // [c] = M^c, c = 0 .. j
    // The scaled kind: F = (floor(V * reciprocal / 2^(64 * valueLimbs)) + 1) mod 2^(64 * fractionLimbs).
    std::size_t topChunkDigits_ = 0;  // the first chunk from the top: K less the whole chunks of j below it
    std::size_t valueLimbs_ = 0;
    std::size_t fractionLimbs_ = 0;
    std::array<std::uint64_t, maxReciprocalLimbs> reciprocal_{};  // ceil(2^(64 * (fraction + value limbs)) / M^K)
    LetterTable table_;
    std::vector<std::array<char, 2>> pairs_;  // pairs_[a + b * M]: the letters of digits a, b
    // Vector kernels for N 3, K 4, M 64 and for N 4, K 5, where the processor and the mode allow.
    simd::Encode3to4Kernel kernel3to4_ = nullptr;
    simd::Encode4to5Kernel kernel4to5_ = nullptr;
    simd::PowerReciprocals byPowers_{};
    simd::ByteRuns letterRuns_;
    simd::Letters64 letters64_;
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
    simd::DecodeKernel kernel_ = nullptr;  // for N 3, K 4 and N 4, K 5 with M <= 127, where the processor allows
    simd::ByteRuns digitRuns_;
};

// True for the bytes that readers pass over: code 32 and below.
[[nodiscard]] constexpr bool isBlank(std::uint8_t c) { return c <= 32; }

}  // namespace kq
