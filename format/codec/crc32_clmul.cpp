// SPDX-License-Identifier: MIT
// CRC-32 by carry-less multiplication folding: PCLMULQDQ for runs of 16 bytes and more, and
// VPCLMULQDQ, which folds four 128-bit lanes of a 512-bit register at once, for long runs.
//
// In the reflected domain a 128-bit block A followed by 16 more bytes leaves the same remainder
// as A.low * (x^(128+32) mod P) ^ A.high * (x^(128-32) mod P) put in place of A: that is one
// fold. Four independent lanes fold 64 bytes a round; they are folded into one lane, the last
// whole blocks one at a time, a partial last block by the shuffle below, and the remaining
// 128 bits are reduced to the 32-bit register (fold to 64 bits, then Barrett reduction).
// The constants are x^n mod P for the fold distances, bit-reflected and shifted left by one,
// and mu = x^64 / P with P itself for the Barrett step. The 512-bit road folds four registers
// over 256 bytes a round, joins them over 64 bytes, then folds the four lanes of the last onto
// its top lane (over 48, 32 and 16 bytes) and finishes as the 128-bit road does.
#include "crc32_clmul.h"

#if defined(__x86_64__) || defined(__i386__)

#include "x86_intrinsics.h"

namespace kq::crc_kernel {

namespace {

// Shuffle masks: 16 bytes loaded at shiftTable + t shift left by 16 - t bytes (zeros come in);
// loaded at shiftTable + 16 + t they shift right by t bytes. 0x80 selects a zero byte.
alignas(16) constexpr std::uint8_t shiftTable[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
};

#define KQ_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

KQ_CLMUL_TARGET inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds block over 16 bytes with the constants of k (low half for the low 64 bits, high half
// for the high 64 bits).
KQ_CLMUL_TARGET inline __m128i fold(__m128i block, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(block, k, 0x00), _mm_clmulepi64_si128(block, k, 0x11));
}

// What is left after the 16-byte lanes: x, the folded register of the run so far, and the
// last len bytes at p (any number, 0 included).
KQ_CLMUL_TARGET inline std::uint32_t finishFolding(__m128i x, const std::uint8_t* p, std::size_t len) {
    const __m128i fold1 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);  // x^(128-32), x^(128+32)
    const __m128i fold64 = _mm_set_epi64x(0, 0x163CD6124);           // x^64
    const __m128i barrett = _mm_set_epi64x(0x1F7011641, 0x1DB710641);  // mu, P
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    while (len >= 16) {
        x = _mm_xor_si128(fold(x, fold1), load(p));
        p += 16;
        len -= 16;
    }
    if (len > 0) {
        // x and the last t bytes make a message of 16 + t bytes; with 16 - t zero bytes put in
        // front (which a zero register ignores) it is two blocks: the first t bytes of x shifted
        // to the top of a block, then the rest of x followed by the t bytes. The last 16 bytes
        // of the run hold those t bytes at their top.
        const __m128i toTop = load(shiftTable + len);
        const __m128i down = load(shiftTable + 16 + len);
        const __m128i high = _mm_shuffle_epi8(x, toTop);
        const __m128i rest = _mm_blendv_epi8(load(p + len - 16), _mm_shuffle_epi8(x, down), toTop);
        x = _mm_xor_si128(fold(high, fold1), rest);
    }
    // 128 bits to 64, then to 32 by Barrett reduction.
    x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, fold1, 0x10));
    x = _mm_xor_si128(_mm_srli_si128(x, 4), _mm_clmulepi64_si128(_mm_and_si128(x, low32), fold64, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    x = _mm_xor_si128(x, t);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x, 1));
}

#define KQ_VPCLMUL_TARGET __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,sse4.1")))

KQ_VPCLMUL_TARGET inline __m512i load512(const std::uint8_t* p) { return _mm512_loadu_si512(p); }

// Folds each lane of block over the distance of k and adds data.
KQ_VPCLMUL_TARGET inline __m512i fold512(__m512i block, __m512i k, __m512i data) {
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(block, k, 0x00), _mm512_clmulepi64_epi128(block, k, 0x11), data, 0x96);
}

}  // namespace

bool carrylessMultiplyAvailable() {
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return available;
}

KQ_CLMUL_TARGET std::uint32_t updateCrcFolding(std::uint32_t crc, const std::uint8_t* p, std::size_t len) {
    const __m128i fold4 = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);  // x^(512-32), x^(512+32)
    const __m128i fold1 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);  // x^(128-32), x^(128+32)

    __m128i x = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    p += 16;
    len -= 16;
    if (len >= 48) {
        __m128i x1 = x;
        __m128i x2 = load(p);
        __m128i x3 = load(p + 16);
        __m128i x4 = load(p + 32);
        p += 48;
        len -= 48;
        while (len >= 64) {
            x1 = _mm_xor_si128(fold(x1, fold4), load(p));
            x2 = _mm_xor_si128(fold(x2, fold4), load(p + 16));
            x3 = _mm_xor_si128(fold(x3, fold4), load(p + 32));
            x4 = _mm_xor_si128(fold(x4, fold4), load(p + 48));
            p += 64;
            len -= 64;
        }
        x = _mm_xor_si128(fold(x1, fold1), x2);
        x = _mm_xor_si128(fold(x, fold1), x3);
        x = _mm_xor_si128(fold(x, fold1), x4);
    }
    return finishFolding(x, p, len);
}

KQ_VPCLMUL_TARGET std::uint32_t updateCrcWideFolding(std::uint32_t crc, const std::uint8_t* p, std::size_t len) {
    const __m512i fold256 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x1322D1430, 0x11542778A));  // x^(2048-32), x^(2048+32)
    const __m512i fold64 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x1C6E41596, 0x154442BD4));   // x^(512-32), x^(512+32)
    const __m128i fold48 = _mm_set_epi64x(0x174359406, 0x03DB1ECDC);                           // x^(384-32), x^(384+32)
    const __m128i fold32 = _mm_set_epi64x(0x15A546366, 0x0F1DA05AA);                           // x^(256-32), x^(256+32)
    const __m128i fold16 = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);                           // x^(128-32), x^(128+32)

    __m512i x = _mm512_xor_si512(load512(p), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    p += 64;
    len -= 64;
    if (len >= 192) {
        __m512i x1 = x;
        __m512i x2 = load512(p);
        __m512i x3 = load512(p + 64);
        __m512i x4 = load512(p + 128);
        p += 192;
        len -= 192;
        while (len >= 256) {
            x1 = fold512(x1, fold256, load512(p));
            x2 = fold512(x2, fold256, load512(p + 64));
            x3 = fold512(x3, fold256, load512(p + 128));
            x4 = fold512(x4, fold256, load512(p + 192));
            p += 256;
            len -= 256;
        }
        x = fold512(x1, fold64, x2);
        x = fold512(x, fold64, x3);
        x = fold512(x, fold64, x4);
    }
    while (len >= 64) {
        x = fold512(x, fold64, load512(p));
        p += 64;
        len -= 64;
    }
    __m128i r = _mm_xor_si128(_mm512_extracti32x4_epi32(x, 3), fold(_mm512_castsi512_si128(x), fold48));
    r = _mm_xor_si128(r, fold(_mm512_extracti32x4_epi32(x, 1), fold32));
    r = _mm_xor_si128(r, fold(_mm512_extracti32x4_epi32(x, 2), fold16));
    return finishFolding(r, p, len);
}

}  // namespace kq::crc_kernel

#else

namespace kq::crc_kernel {

bool carrylessMultiplyAvailable() { return false; }

std::uint32_t updateCrcFolding(std::uint32_t crc, const std::uint8_t*, std::size_t) { return crc; }
std::uint32_t updateCrcWideFolding(std::uint32_t crc, const std::uint8_t*, std::size_t) { return crc; }

}  // namespace kq::crc_kernel

#endif
