// SPDX-License-Identifier: MIT
// Vector kernels of the group codec for the common group shapes: 3 bytes to 4 letters over 64
// letters (bit fields), 4 bytes to 5 letters, and the way back for both. They give the letters
// and bytes of the scalar paths. The SSE4.1 and AVX2 kernels take alphabets of a few runs of
// consecutive characters and leave runs of fewer than 4 groups to the scalar path: a run of 4
// or more is done whole, in steps of 4 groups (8 with AVX2 from 8 groups on), the last step
// the run's last 4 or 8. The AVX-512 kernels (group_avx512.cpp) map through whole tables, so
// any alphabet, do runs of any length with masked loads and stores, and whole data lines with
// their line ends in one call. Callers pick them for a road the processor has (bestKernels()).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "kq/alphabet.h"
#include "kq/detail/kernels.h"

namespace kq::simd {

// A byte map that is linear on a few runs: x in [first, first + span] maps to
// x - first + base; bytes in no run map to 0. Runs do not overlap and span at most 254 bytes.
// The kernels test a run as x + bias < limit, signed (bias puts the run's first byte at
// -128), and take x + delta inside it; each of those is kept 32 times over, as they load it.
struct ByteRuns {
    static constexpr std::size_t maxRuns = 8;
    struct Run {
        std::uint8_t first = 0;
        std::uint8_t span = 0;
        std::uint8_t base = 0;
    };
    struct Lanes {
        alignas(32) std::array<std::uint8_t, 32> bias;
        alignas(32) std::array<std::uint8_t, 32> limit;
        alignas(32) std::array<std::uint8_t, 32> delta;
    };
    std::array<Run, maxRuns> runs{};
    std::array<Lanes, maxRuns> lanes{};
    std::size_t count = 0;
};

// The runs of a decoder's digit table over the characters 33..255 (blanks never reach the
// kernels). False when it takes more than maxRuns runs.
[[nodiscard]] bool digitRuns(const DigitTable& table, ByteRuns& runs);

// A decoder's digit table by the nibbles of the characters, for tables of characters below 128
// (WebAssembly's kernels look up 16 bytes at a time): x has a digit where classes[x & 15] &
// rows[x >> 4] != 0, and it is then x + offsets[x >> 4], or that plus fixDeltas[i] for x =
// fixCharacters[i] (the few characters of a row whose digit is off the row's offset). Other
// characters read as digit 0, and so do those whose digit is 0.
struct NibbleMap {
    static constexpr std::size_t maxFixes = 3;
    alignas(16) std::array<std::uint8_t, 16> classes{};
    alignas(16) std::array<std::uint8_t, 16> rows{};
    alignas(16) std::array<std::uint8_t, 16> offsets{};
    std::array<std::uint8_t, maxFixes> fixCharacters{};
    std::array<std::uint8_t, maxFixes> fixDeltas{};
    std::size_t fixes = 0;
};

// False when a character above 127 has a digit or more than maxFixes characters are off
// their rows' offsets.
[[nodiscard]] bool digitNibbles(const DigitTable& table, NibbleMap& map);

// The runs of an encoder's letter table over the digits 0..m-1. False when it takes more
// than maxRuns runs.
[[nodiscard]] bool letterRuns(const LetterTable& table, std::uint32_t m, ByteRuns& runs);

// Division of 32-bit numbers by a fixed divisor d: q = (v * multiplier) >> shift, with a
// multiplier below 2^32, exact for every v below 2^32. valid is false when no such pair exists.
struct Reciprocal32 {
    std::uint32_t multiplier = 0;
    unsigned shift = 0;
    bool valid = false;
};
[[nodiscard]] Reciprocal32 reciprocal32(std::uint32_t d);

// What the 4-byte encoder divides by. byPower[i]: the reciprocal of M^(i + 1), [0] valid, the
// others where an exact one exists. small: floor(x / M) = (x * smallMultiplier) >> (16 +
// smallShift) for x below M^2 and below 2^32 / M^3, in 16 bits, where such a pair exists.
struct PowerReciprocals {
    std::array<Reciprocal32, 4> byPower{};
    std::uint16_t smallMultiplier = 0;
    unsigned smallShift = 0;
    bool small = false;
};
[[nodiscard]] PowerReciprocals powerReciprocals(std::uint32_t m);

// The letters of N 3, K 4, M 64. Where digits 0..firstEnd and firstEnd + 1..secondEnd are each
// a run of consecutive letters and at most 14 digits lie above secondEnd, a letter is its digit
// plus offsets[i], i = (digit > firstEnd) + max(digit - secondEnd, 0): an index of 0 to 15 for
// one shuffle. Other alphabets take the letters from four tables of 16 (AVX-512: one of 64).
struct Letters64 {
    alignas(64) std::array<std::uint8_t, 64> letters{};
    alignas(32) std::array<std::uint8_t, 32> offsets{};  // the 16 offsets, twice over
    std::uint8_t firstEnd = 0;
    std::uint8_t secondEnd = 0;
    bool byOffsets = false;
};
[[nodiscard]] Letters64 letters64(const LetterTable& table);

// What the 4-byte encoder's kernels read: M, its divisions, and the letters as runs (SSE4.1,
// AVX2) or as the whole table (AVX-512).
struct Letters4to5 {
    alignas(64) std::array<std::uint8_t, 256> letters{};
    ByteRuns runs;
    bool byRuns = false;  // runs hold the map (at most maxRuns of them)
    PowerReciprocals byPowers;
    std::uint32_t m = 0;
};

// What the decoder's kernels read: M and the digits of characters as runs (SSE4.1, AVX2) or
// as the whole table (AVX-512).
struct DigitMap {
    alignas(64) std::array<std::uint8_t, 256> digits{};
    ByteRuns runs;
    bool byRuns = false;
    NibbleMap nibbles;  // the WebAssembly kernels' map, where byNibbles
    bool byNibbles = false;
    bool highDigits = false;  // a character above 127 has a digit
    std::uint32_t m = 0;
};

// The kernels, picked once when a coder is made (for its map and road). A run kernel returns
// the groups it did, all of them or none (fewer than it takes); its loads and stores stay
// inside the run (groups is what the run holds).
//
//   encode 3 to 4: N 3, K 4, M 64.
//   encode 4 to 5: N 4, K 5, any M with M^5 >= 2^32 and a valid reciprocal: the five digits
//                  of V by division, least significant first, and their letters.
//   decode 4 to 3 and 5 to 4: N 3, K 4 and N 4, K 5 for M <= 127, every digit below M:
//                  W modulo 256^N.
using Encode3to4Kernel = std::size_t (*)(const std::uint8_t* bytes, std::size_t groups, char* out, const Letters64& letters);
using Encode4to5Kernel = std::size_t (*)(const std::uint8_t* bytes, std::size_t groups, char* out, const Letters4to5& letters);
using DecodeKernel = std::size_t (*)(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const DigitMap& digits);

// Null where the road has no kernel for the map (SSE4.1 and AVX2: more than maxRuns runs).
[[nodiscard]] Encode3to4Kernel encode3to4Kernel(const Letters64& letters, Kernels kernels);
[[nodiscard]] Encode4to5Kernel encode4to5Kernel(const Letters4to5& letters, Kernels kernels);
[[nodiscard]] DecodeKernel decode4to3Kernel(const DigitMap& digits, Kernels kernels);
[[nodiscard]] DecodeKernel decode5to4Kernel(const DigitMap& digits, Kernels kernels);

// Kernels of whole data lines (AVX-512, and the decoder's in WebAssembly; null on the other
// roads).
//
// Encoding: lines lines of lineGroups groups each from bytes (lineGroups * N bytes a line),
// each line's letters followed by CR LF but the last.
// Decoding: at most lines lines from chars, each lineGroups groups of K characters above 32
// followed by gap characters of 32 and below; stops before the first line that breaks that
// layout and returns the lines decoded, lineGroups * N bytes each (the bytes of the line it
// stopped at may be written).
using Encode3to4LinesKernel = void (*)(const std::uint8_t* bytes, std::size_t lines, std::size_t lineGroups, char* out,
                                       const Letters64& letters);
using Encode4to5LinesKernel = void (*)(const std::uint8_t* bytes, std::size_t lines, std::size_t lineGroups, char* out,
                                       const Letters4to5& letters);
using DecodeLinesKernel = std::size_t (*)(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap,
                                          std::uint8_t* out, const DigitMap& digits);
[[nodiscard]] Encode3to4LinesKernel encode3to4LinesKernel(Kernels kernels);
[[nodiscard]] Encode4to5LinesKernel encode4to5LinesKernel(Kernels kernels);
[[nodiscard]] DecodeLinesKernel decode4to3LinesKernel(const DigitMap& digits, Kernels kernels);
[[nodiscard]] DecodeLinesKernel decode5to4LinesKernel(const DigitMap& digits, Kernels kernels);

// The AVX-512 kernels themselves (group_avx512.cpp); call only on that road.
namespace avx512 {
std::size_t encode3to4(const std::uint8_t* bytes, std::size_t groups, char* out, const Letters64& letters);
std::size_t encode4to5(const std::uint8_t* bytes, std::size_t groups, char* out, const Letters4to5& letters);
std::size_t decode4to3(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const DigitMap& digits);
std::size_t decode5to4(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const DigitMap& digits);
void encode3to4Lines(const std::uint8_t* bytes, std::size_t lines, std::size_t lineGroups, char* out, const Letters64& letters);
void encode4to5Lines(const std::uint8_t* bytes, std::size_t lines, std::size_t lineGroups, char* out, const Letters4to5& letters);
std::size_t decode4to3Lines(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap, std::uint8_t* out,
                            const DigitMap& digits);
std::size_t decode5to4Lines(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap, std::uint8_t* out,
                            const DigitMap& digits);
}  // namespace avx512

// The decoder's WebAssembly SIMD kernels (group_wasm.cpp), the sse4.1 road of the page's
// build: by runs of the map (null where it takes more than maxRuns).
namespace wasm {
[[nodiscard]] DecodeKernel decode4to3Kernel(const DigitMap& digits);
[[nodiscard]] DecodeKernel decode5to4Kernel(const DigitMap& digits);
[[nodiscard]] DecodeLinesKernel decode4to3LinesKernel(const DigitMap& digits);
[[nodiscard]] DecodeLinesKernel decode5to4LinesKernel(const DigitMap& digits);
}  // namespace wasm

}  // namespace kq::simd
