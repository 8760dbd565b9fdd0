// SPDX-License-Identifier: MIT
// The vector kernels of GF(2^16) regions (see kq/gf16.h) and the tables they take, kept apart so
// that only the kernels are compiled for the instructions of their road.
//
// Multiplying by a constant f is linear over GF(2): f * w is the exclusive or of f * 2^k for the
// bits k set in w. Cut w into four nibbles, and f * w is the exclusive or of four products of a
// nibble in place, each read from a table of 16 words: the nibble tables hold those products
// split into their low and high bytes, 8 tables of 16 bytes, one byte shuffle each. Cut w into
// its two bytes instead, and each byte's part of the product is an 8x8 matrix over GF(2) applied
// to the byte in, for each byte out: the four affine matrices of the GFNI roads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#define KQ_GF16_X86 1
#else
#define KQ_GF16_X86 0
#endif
#if defined(__wasm_simd128__)
#define KQ_GF16_WASM 1  // the ssse3 road is the WebAssembly SIMD kernel (gf16_wasm.cpp)
#else
#define KQ_GF16_WASM 0
#endif

namespace kq::gf16::kernel {

// The 16 products f * 2^k, k = 0..15, from which every product of f is made.
using Basis = std::array<std::uint16_t, 16>;

[[nodiscard]] Basis basisOf(std::uint16_t factor);

struct NibbleTables {
    // low[p][v] and high[p][v]: the low and high bytes of f * (v << 4p).
    alignas(16) std::uint8_t low[4][16];
    alignas(16) std::uint8_t high[4][16];
};

[[nodiscard]] NibbleTables nibbleTablesOf(const Basis& basis);

// The matrices of GF2P8AFFINEQB for the parts of a product: lowToLow maps the low byte of w to
// its part of the low byte of f * w, and so on.
struct AffineMatrices {
    std::uint64_t lowToLow, highToLow, lowToHigh, highToHigh;
};

[[nodiscard]] AffineMatrices affineMatricesOf(const Basis& basis);

// The last bytes of a run, fewer than a step: a step's worth of bytes on the stack, zeros past
// the run, so that a whole step can go over them; finish() stores the run's part of the result.
template <std::size_t stepBytes>
struct Tail {
    alignas(64) std::uint8_t in[stepBytes] = {};
    alignas(64) std::uint8_t out[stepBytes] = {};
    std::uint8_t* dst;
    std::size_t count;

    Tail(std::uint8_t* d, const std::uint8_t* src, std::size_t n, bool add) : dst(d), count(n) {
        std::memcpy(in, src, n);
        if (add) std::memcpy(out, d, n);
    }
    void finish() const { std::memcpy(dst, out, count); }
};

// The kernels: bytes (even) bytes at src times f, added to dst (add) or put in its place. Runs of
// any even length; nothing outside the run is read or written. Call a road's kernel only on a
// processor that has the road.
#if KQ_GF16_X86 || KQ_GF16_WASM
void ssse3(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const NibbleTables& tables, bool add);
#endif
#if KQ_GF16_X86
void avx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const NibbleTables& tables, bool add);
void gfni256(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const AffineMatrices& matrices, bool add);
void avx512(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const NibbleTables& tables, bool add);
void gfni(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const AffineMatrices& matrices, bool add);
#endif

}  // namespace kq::gf16::kernel
