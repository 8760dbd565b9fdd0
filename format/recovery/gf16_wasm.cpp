// SPDX-License-Identifier: MIT
// The WebAssembly SIMD kernel of GF(2^16) regions (see gf16_kernels.h), the browser page's
// 128-bit road: the nibble-table shuffles of the SSSE3 kernel, 32 bytes a step. The low and
// high bytes of 16 words are parted with two-register byte shuffles and joined again the same
// way; a swizzle with indices below 16 looks up each table (no index here reaches 16).
#include "gf16_kernels.h"

#if KQ_GF16_WASM

#include <wasm_simd128.h>

namespace kq::gf16::kernel {

namespace {

struct Shuffles {
    v128_t low[4], high[4];
};

inline void step(std::uint8_t* dst, const std::uint8_t* src, bool add, const Shuffles& s) {
    const v128_t a = wasm_v128_load(src);
    const v128_t b = wasm_v128_load(src + 16);
    const v128_t lo = wasm_i8x16_shuffle(a, b, 0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const v128_t hi = wasm_i8x16_shuffle(a, b, 1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    const v128_t nibbleMask = wasm_i8x16_splat(0x0F);
    const v128_t n0 = wasm_v128_and(lo, nibbleMask);
    const v128_t n1 = wasm_u8x16_shr(lo, 4);
    const v128_t n2 = wasm_v128_and(hi, nibbleMask);
    const v128_t n3 = wasm_u8x16_shr(hi, 4);
    const v128_t pl = wasm_v128_xor(wasm_v128_xor(wasm_i8x16_swizzle(s.low[0], n0), wasm_i8x16_swizzle(s.low[1], n1)),
                                    wasm_v128_xor(wasm_i8x16_swizzle(s.low[2], n2), wasm_i8x16_swizzle(s.low[3], n3)));
    const v128_t ph = wasm_v128_xor(wasm_v128_xor(wasm_i8x16_swizzle(s.high[0], n0), wasm_i8x16_swizzle(s.high[1], n1)),
                                    wasm_v128_xor(wasm_i8x16_swizzle(s.high[2], n2), wasm_i8x16_swizzle(s.high[3], n3)));
    v128_t ra = wasm_i8x16_shuffle(pl, ph, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    v128_t rb = wasm_i8x16_shuffle(pl, ph, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    if (add) {
        ra = wasm_v128_xor(ra, wasm_v128_load(dst));
        rb = wasm_v128_xor(rb, wasm_v128_load(dst + 16));
    }
    wasm_v128_store(dst, ra);
    wasm_v128_store(dst + 16, rb);
}

}  // namespace

void ssse3(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const NibbleTables& tables, bool add) {
    Shuffles s;
    for (unsigned p = 0; p < 4; ++p) {
        s.low[p] = wasm_v128_load(tables.low[p]);
        s.high[p] = wasm_v128_load(tables.high[p]);
    }
    const std::size_t whole = bytes & ~std::size_t{31};
    for (std::size_t at = 0; at < whole; at += 32) step(dst + at, src + at, add, s);
    if (whole == bytes) return;
    Tail<32> tail(dst + whole, src + whole, bytes - whole, add);
    step(tail.out, tail.in, add, s);
    tail.finish();
}

}  // namespace kq::gf16::kernel

#endif
