// SPDX-License-Identifier: MIT
// The x86 kernels of GF(2^16) regions (see gf16_kernels.h).
//
// A step loads two registers of words and parts their bytes: the low bytes of both into one
// register and the high bytes into another (a pack of the words masked and shifted; packing
// works in 128-bit lanes, and so does the unpack that joins the results again, so the order of
// words comes back as it went in). The shuffle roads cut each register of bytes into nibbles and
// look up the 8 tables, each nibble's part of the low and of the high byte of the product; the
// GFNI roads (on AVX2 and on AVX-512 registers) apply the four matrices to the two registers of
// bytes. A run's last words, fewer than a step, go through one step over a copy on the stack, or
// under masks on AVX-512.
#include "gf16_kernels.h"

#if KQ_GF16_X86

#include "codec/x86_intrinsics.h"

#define KQ_SSSE3 __attribute__((target("ssse3")))
#define KQ_AVX2 __attribute__((target("avx2")))
#define KQ_GFNI256 __attribute__((target("avx2,gfni")))
#define KQ_AVX512 __attribute__((target("avx512f,avx512bw")))
#define KQ_GFNI __attribute__((target("avx512f,avx512bw,gfni")))

// Each register of source words is used twice (masked for the low bytes, shifted for the high).
// Left alone, the compiler folds the load into both uses and so loads the bytes twice, which
// slows the kernel down (see bench/RESULTS.md for the numbers); an empty statement that may
// change the register keeps it to one load.
#define KQ_ONE_LOAD(v) __asm__("" : "+v"(v))

namespace kq::gf16::kernel {

namespace {

// The 8 nibble tables in registers (structs, not a template: vector types lose their
// attributes as template arguments).
struct Shuffles128 {
    __m128i low[4], high[4];
};
struct Shuffles256 {
    __m256i low[4], high[4];
};
struct Shuffles512 {
    __m512i low[4], high[4];
};

// --- SSSE3: 32 bytes a step ---

KQ_SSSE3 inline __m128i load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
KQ_SSSE3 inline void store128(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

KQ_SSSE3 inline void step128(std::uint8_t* dst, const std::uint8_t* src, bool add, const Shuffles128& s) {
    const __m128i byteMask = _mm_set1_epi16(0x00FF);
    const __m128i nibbleMask = _mm_set1_epi8(0x0F);
    __m128i a = load128(src);
    __m128i b = load128(src + 16);
    KQ_ONE_LOAD(a);
    KQ_ONE_LOAD(b);
    const __m128i lo = _mm_packus_epi16(_mm_and_si128(a, byteMask), _mm_and_si128(b, byteMask));
    const __m128i hi = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    const __m128i n0 = _mm_and_si128(lo, nibbleMask);
    const __m128i n1 = _mm_and_si128(_mm_srli_epi16(lo, 4), nibbleMask);
    const __m128i n2 = _mm_and_si128(hi, nibbleMask);
    const __m128i n3 = _mm_and_si128(_mm_srli_epi16(hi, 4), nibbleMask);
    const __m128i pl = _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(s.low[0], n0), _mm_shuffle_epi8(s.low[1], n1)),
                                     _mm_xor_si128(_mm_shuffle_epi8(s.low[2], n2), _mm_shuffle_epi8(s.low[3], n3)));
    const __m128i ph = _mm_xor_si128(_mm_xor_si128(_mm_shuffle_epi8(s.high[0], n0), _mm_shuffle_epi8(s.high[1], n1)),
                                     _mm_xor_si128(_mm_shuffle_epi8(s.high[2], n2), _mm_shuffle_epi8(s.high[3], n3)));
    __m128i ra = _mm_unpacklo_epi8(pl, ph);
    __m128i rb = _mm_unpackhi_epi8(pl, ph);
    if (add) {
        ra = _mm_xor_si128(ra, load128(dst));
        rb = _mm_xor_si128(rb, load128(dst + 16));
    }
    store128(dst, ra);
    store128(dst + 16, rb);
}

// --- AVX2, with the nibble tables or GFNI: 64 bytes a step ---

KQ_AVX2 inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
KQ_AVX2 inline void store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

// The words of a step parted into their low and high bytes.
struct Parted256 {
    __m256i lo, hi;
};

KQ_AVX2 inline Parted256 loadParted256(const std::uint8_t* src) {
    const __m256i byteMask = _mm256_set1_epi16(0x00FF);
    __m256i a = load256(src);
    __m256i b = load256(src + 32);
    KQ_ONE_LOAD(a);
    KQ_ONE_LOAD(b);
    return {_mm256_packus_epi16(_mm256_and_si256(a, byteMask), _mm256_and_si256(b, byteMask)),
            _mm256_packus_epi16(_mm256_srli_epi16(a, 8), _mm256_srli_epi16(b, 8))};
}

// The product's words joined again, added to or put in place of the 64 bytes at dst.
KQ_AVX2 inline void storeJoined256(std::uint8_t* dst, Parted256 product, bool add) {
    __m256i a = _mm256_unpacklo_epi8(product.lo, product.hi);
    __m256i b = _mm256_unpackhi_epi8(product.lo, product.hi);
    if (add) {
        a = _mm256_xor_si256(a, load256(dst));
        b = _mm256_xor_si256(b, load256(dst + 32));
    }
    store256(dst, a);
    store256(dst + 32, b);
}

KQ_AVX2 inline Parted256 shuffleMultiply256(Parted256 w, const Shuffles256& s) {
    const __m256i nibbleMask = _mm256_set1_epi8(0x0F);
    const __m256i n0 = _mm256_and_si256(w.lo, nibbleMask);
    const __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(w.lo, 4), nibbleMask);
    const __m256i n2 = _mm256_and_si256(w.hi, nibbleMask);
    const __m256i n3 = _mm256_and_si256(_mm256_srli_epi16(w.hi, 4), nibbleMask);
    return {_mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(s.low[0], n0), _mm256_shuffle_epi8(s.low[1], n1)),
                             _mm256_xor_si256(_mm256_shuffle_epi8(s.low[2], n2), _mm256_shuffle_epi8(s.low[3], n3))),
            _mm256_xor_si256(_mm256_xor_si256(_mm256_shuffle_epi8(s.high[0], n0), _mm256_shuffle_epi8(s.high[1], n1)),
                             _mm256_xor_si256(_mm256_shuffle_epi8(s.high[2], n2), _mm256_shuffle_epi8(s.high[3], n3)))};
}

KQ_GFNI256 inline __m256i broadcast256(std::uint64_t matrix) { return _mm256_set1_epi64x(static_cast<long long>(matrix)); }

struct Affine256 {
    __m256i lowToLow, highToLow, lowToHigh, highToHigh;
};

KQ_GFNI256 inline Parted256 affineMultiply256(Parted256 w, const Affine256& m) {
    return {_mm256_xor_si256(_mm256_gf2p8affine_epi64_epi8(w.lo, m.lowToLow, 0), _mm256_gf2p8affine_epi64_epi8(w.hi, m.highToLow, 0)),
            _mm256_xor_si256(_mm256_gf2p8affine_epi64_epi8(w.lo, m.lowToHigh, 0), _mm256_gf2p8affine_epi64_epi8(w.hi, m.highToHigh, 0))};
}

// --- AVX-512BW and GFNI: 128 bytes a step, the last under masks ---

KQ_AVX512 inline __mmask64 lowBits(std::size_t count) {
    return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

// The words of a step parted into their low and high bytes.
struct Parted {
    __m512i lo, hi;
};

// count bytes at src (128 for a whole step), parted.
KQ_AVX512 inline Parted loadParted(const std::uint8_t* src, std::size_t count) {
    __m512i a, b;
    if (count == 128) {
        a = _mm512_loadu_si512(src);
        b = _mm512_loadu_si512(src + 64);
    } else {
        a = _mm512_maskz_loadu_epi8(lowBits(count), src);
        b = _mm512_maskz_loadu_epi8(lowBits(count > 64 ? count - 64 : 0), src + 64);
    }
    KQ_ONE_LOAD(a);
    KQ_ONE_LOAD(b);
    const __m512i byteMask = _mm512_set1_epi16(0x00FF);
    return {_mm512_packus_epi16(_mm512_and_si512(a, byteMask), _mm512_and_si512(b, byteMask)),
            _mm512_packus_epi16(_mm512_srli_epi16(a, 8), _mm512_srli_epi16(b, 8))};
}

// The product's words joined again, added to or put in place of count bytes at dst.
KQ_AVX512 inline void storeJoined(std::uint8_t* dst, std::size_t count, Parted product, bool add) {
    __m512i a = _mm512_unpacklo_epi8(product.lo, product.hi);
    __m512i b = _mm512_unpackhi_epi8(product.lo, product.hi);
    if (count == 128) {
        if (add) {
            a = _mm512_xor_si512(a, _mm512_loadu_si512(dst));
            b = _mm512_xor_si512(b, _mm512_loadu_si512(dst + 64));
        }
        _mm512_storeu_si512(dst, a);
        _mm512_storeu_si512(dst + 64, b);
        return;
    }
    const __mmask64 ka = lowBits(count);
    const __mmask64 kb = lowBits(count > 64 ? count - 64 : 0);
    if (add) {
        a = _mm512_xor_si512(a, _mm512_maskz_loadu_epi8(ka, dst));
        b = _mm512_xor_si512(b, _mm512_maskz_loadu_epi8(kb, dst + 64));
    }
    _mm512_mask_storeu_epi8(dst, ka, a);
    _mm512_mask_storeu_epi8(dst + 64, kb, b);
}

KQ_AVX512 inline Parted shuffleMultiply(Parted w, const Shuffles512& s) {
    const __m512i nibbleMask = _mm512_set1_epi8(0x0F);
    const __m512i n0 = _mm512_and_si512(w.lo, nibbleMask);
    const __m512i n1 = _mm512_and_si512(_mm512_srli_epi16(w.lo, 4), nibbleMask);
    const __m512i n2 = _mm512_and_si512(w.hi, nibbleMask);
    const __m512i n3 = _mm512_and_si512(_mm512_srli_epi16(w.hi, 4), nibbleMask);
    constexpr int xor3 = 0x96;  // a ^ b ^ c
    const __m512i pl = _mm512_xor_si512(_mm512_ternarylogic_epi64(_mm512_shuffle_epi8(s.low[0], n0), _mm512_shuffle_epi8(s.low[1], n1),
                                                                  _mm512_shuffle_epi8(s.low[2], n2), xor3),
                                        _mm512_shuffle_epi8(s.low[3], n3));
    const __m512i ph = _mm512_xor_si512(_mm512_ternarylogic_epi64(_mm512_shuffle_epi8(s.high[0], n0), _mm512_shuffle_epi8(s.high[1], n1),
                                                                  _mm512_shuffle_epi8(s.high[2], n2), xor3),
                                        _mm512_shuffle_epi8(s.high[3], n3));
    return {pl, ph};
}

KQ_GFNI inline __m512i broadcast512(std::uint64_t matrix) { return _mm512_set1_epi64(static_cast<long long>(matrix)); }

struct Affine512 {
    __m512i lowToLow, highToLow, lowToHigh, highToHigh;
};

KQ_GFNI inline Parted affineMultiply(Parted w, const Affine512& m) {
    return {_mm512_xor_si512(_mm512_gf2p8affine_epi64_epi8(w.lo, m.lowToLow, 0), _mm512_gf2p8affine_epi64_epi8(w.hi, m.highToLow, 0)),
            _mm512_xor_si512(_mm512_gf2p8affine_epi64_epi8(w.lo, m.lowToHigh, 0), _mm512_gf2p8affine_epi64_epi8(w.hi, m.highToHigh, 0))};
}

}  // namespace

KQ_SSSE3 void ssse3(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const NibbleTables& tables, bool add) {
    Shuffles128 s;
    for (unsigned p = 0; p < 4; ++p) {
        s.low[p] = load128(tables.low[p]);
        s.high[p] = load128(tables.high[p]);
    }
    const std::size_t whole = bytes & ~std::size_t{31};
    for (std::size_t at = 0; at < whole; at += 32) step128(dst + at, src + at, add, s);
    if (whole == bytes) return;
    Tail<32> tail(dst + whole, src + whole, bytes - whole, add);
    step128(tail.out, tail.in, add, s);
    tail.finish();
}

KQ_AVX2 void avx2(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const NibbleTables& tables, bool add) {
    Shuffles256 s;
    for (unsigned p = 0; p < 4; ++p) {
        s.low[p] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(tables.low[p])));
        s.high[p] = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(tables.high[p])));
    }
    const std::size_t whole = bytes & ~std::size_t{63};
    for (std::size_t at = 0; at < whole; at += 64) storeJoined256(dst + at, shuffleMultiply256(loadParted256(src + at), s), add);
    if (whole == bytes) return;
    Tail<64> tail(dst + whole, src + whole, bytes - whole, add);
    storeJoined256(tail.out, shuffleMultiply256(loadParted256(tail.in), s), add);
    tail.finish();
}

KQ_GFNI256 void gfni256(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const AffineMatrices& matrices, bool add) {
    const Affine256 m = {broadcast256(matrices.lowToLow), broadcast256(matrices.highToLow), broadcast256(matrices.lowToHigh),
                         broadcast256(matrices.highToHigh)};
    const std::size_t whole = bytes & ~std::size_t{63};
    for (std::size_t at = 0; at < whole; at += 64) storeJoined256(dst + at, affineMultiply256(loadParted256(src + at), m), add);
    if (whole == bytes) return;
    Tail<64> tail(dst + whole, src + whole, bytes - whole, add);
    storeJoined256(tail.out, affineMultiply256(loadParted256(tail.in), m), add);
    tail.finish();
}

KQ_AVX512 void avx512(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const NibbleTables& tables, bool add) {
    Shuffles512 s;
    for (unsigned p = 0; p < 4; ++p) {
        s.low[p] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(tables.low[p])));
        s.high[p] = _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(tables.high[p])));
    }
    std::size_t at = 0;
    for (; at + 128 <= bytes; at += 128) storeJoined(dst + at, 128, shuffleMultiply(loadParted(src + at, 128), s), add);
    if (at < bytes) storeJoined(dst + at, bytes - at, shuffleMultiply(loadParted(src + at, bytes - at), s), add);
}

KQ_GFNI void gfni(std::uint8_t* dst, const std::uint8_t* src, std::size_t bytes, const AffineMatrices& matrices, bool add) {
    const Affine512 m = {broadcast512(matrices.lowToLow), broadcast512(matrices.highToLow), broadcast512(matrices.lowToHigh),
                         broadcast512(matrices.highToHigh)};
    std::size_t at = 0;
    for (; at + 128 <= bytes; at += 128) storeJoined(dst + at, 128, affineMultiply(loadParted(src + at, 128), m), add);
    if (at < bytes) storeJoined(dst + at, bytes - at, affineMultiply(loadParted(src + at, bytes - at), m), add);
}

}  // namespace kq::gf16::kernel

#endif
