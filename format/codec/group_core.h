// SPDX-License-Identifier: MIT
// The insides of GroupEncoder and GroupDecoder: the tables made for a mode and the kernels
// picked for the road, kept out of the public header (they name the vector kernels' types and
// 128-bit arithmetic).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "group_simd.h"
#include "kq/detail/group_codec.h"
#include "wide_int.h"

namespace kq {

struct ScaledDigits;  // what the encoder's multiplying kernels read (group_codec.cpp)

class EncoderCore {
public:
    EncoderCore(const Mode& mode, const LetterTable& table, Kernels kernels);
    std::size_t encode(std::span<const std::uint8_t> bytes, std::span<char> letters) const;
    // Whole lines of lineGroups groups, CR LF after each but the last; false, writing
    // nothing, when the road has no kernel of lines for the mode.
    bool encodeWholeLines(const std::uint8_t* bytes, std::size_t lines, std::size_t lineGroups, char* out) const;

private:
    static constexpr std::size_t maxValueLimbs = (maxGroupBytes + 7) / 8;
    static constexpr std::size_t maxFractionLimbs = 11;  // M^K < 2^(64 * 11 - 2) for M <= 256, K <= 80
    static constexpr std::size_t maxReciprocalLimbs = maxValueLimbs + 2;

    // How the digits come out of V: bit fields when M is a power of two; otherwise by
    // fixed-point multiplication, from V itself when N <= 6 and V < 256^N <= M^K < 2^56 (one
    // chunk), else from the fraction (V mod M^K) / M^K, which one multi-word product gives.
    enum class Kind { bitFields, oneChunk, scaled };

    // Groups through the vector kernel, if the coder has one: all of them, or none for fewer than it takes.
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
    // Vector kernels for N 3, K 4, M 64 and for N 4, K 5, where the road and the mode allow.
    simd::Encode3to4Kernel kernel3to4_ = nullptr;
    simd::Encode4to5Kernel kernel4to5_ = nullptr;
    simd::Encode3to4LinesKernel lines3to4_ = nullptr;
    simd::Encode4to5LinesKernel lines4to5_ = nullptr;
    simd::Letters4to5 letters4to5_;
    simd::Letters64 letters64_;
};

class DecoderCore {
public:
    DecoderCore(const Mode& mode, const DigitTable& table, Kernels kernels);
    std::size_t decodeGroup(const std::uint8_t* chars, std::uint8_t* bytes) const;
    void decodeRun(const std::uint8_t* chars, std::size_t groups, std::uint8_t* bytes) const;
    std::size_t decodeLines(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap,
                            std::uint8_t* bytes) const;
    [[nodiscard]] bool decodesLinesWhole() const { return linesKernel_ != nullptr; }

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
    // For N 3, K 4 and N 4, K 5 with M <= 127, where the road allows.
    simd::DecodeKernel kernel_ = nullptr;
    simd::DecodeLinesKernel linesKernel_ = nullptr;
    simd::DigitMap digitMap_;
};

}  // namespace kq
