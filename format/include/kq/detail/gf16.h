// SPDX-License-Identifier: MIT
// Arithmetic in GF(2^16), the field of the recovery code: elements are 16-bit numbers, addition
// is exclusive or, and multiplication is that of polynomials over GF(2) modulo
// x^16 + x^12 + x^3 + x + 1 (0x1100B), whose root 2 generates every nonzero element.
//
// A region is a run of 16-bit words stored little-endian: byte 2i is the low byte of word i.
// The region calls take byte spans whose sizes are equal and even; where they are not, only the
// whole words that both spans hold are read and written, and nothing past either span.
//
// The region calls go one of several roads (vector kernels of the processor). Every road gives
// the bytes of the portable code; a road only changes how fast they come. The road of the calls
// without one is the fastest the processor offers, chosen once per process; a road the
// processor lacks is never taken: in its place goes the last road before it in the order below
// that the processor has (processors with AVX-512BW but no GFNI, and with GFNI but no AVX-512,
// both exist).
#pragma once

#include <cstdint>
#include <span>

#include "kq/detail/kernels.h"

namespace kq::gf16 {

[[nodiscard]] std::uint16_t multiply(std::uint16_t a, std::uint16_t b);
[[nodiscard]] std::uint16_t divide(std::uint16_t a, std::uint16_t b);  // b != 0
[[nodiscard]] std::uint16_t inverse(std::uint16_t a);                   // a != 0
[[nodiscard]] std::uint16_t power(std::uint16_t a, std::uint32_t n);    // power(0, 0) is 1
[[nodiscard]] std::uint16_t exp2(std::uint32_t n);                      // 2^n, n taken modulo 65535
[[nodiscard]] std::uint32_t log2(std::uint16_t a);                      // a != 0; in [0, 65535)

enum class Road : std::uint8_t {
    portable,  // tables of products of each byte, a word at a time
    ssse3,     // SSSE3 nibble-table shuffles, 16 words a step (in the page: WebAssembly SIMD swizzles)
    avx2,      // the same in AVX2, 32 words a step
    gfni256,   // GFNI affine transforms on AVX2 registers, 32 words a step
    avx512,    // the nibble-table shuffles in AVX-512BW, 64 words a step
    gfni,      // GFNI affine transforms on AVX-512 registers, 64 words a step
};

// The fastest road of the processor running the program (asked once).
[[nodiscard]] Road bestRoad();

// The road the calls take when asked for road: road itself where the processor has it, else
// the last road before it that the processor has.
[[nodiscard]] Road roadTaken(Road road);

// The road of a name: "portable", "ssse3", "avx2", "gfni256", "avx512" or "gfni", as
// roadTaken() gives it; a null pointer, an empty or an unknown name gives bestRoad().
[[nodiscard]] Road roadNamed(const char* name);

// The name of a road, as roadNamed() reads it.
[[nodiscard]] const char* roadName(Road road);

// The road that matches a road of the codec (kq/detail/kernels.h), so that one setting caps both:
// none gives portable, sse4.1 ssse3, avx2 the roads of AVX2 registers (gfni256 or avx2), avx512
// bestRoad(), each as roadTaken() gives it.
[[nodiscard]] Road roadOf(Kernels kernels);

// dst ^= factor * src, word by word.
void multiplyAdd(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t factor);
void multiplyAdd(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t factor, Road road);

// dst = factor * src, word by word. dst and src may be the same span (not otherwise overlap).
void multiplyInto(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t factor);
void multiplyInto(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint16_t factor, Road road);

}  // namespace kq::gf16
