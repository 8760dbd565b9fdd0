// SSE4.1 kernels of the group codec (see group_simd.h).
//
// Letters and digits are mapped by runs: most alphabets are a few ranges of characters, and a
// run maps x to x - first + base with a subtraction, an unsigned range test and a mask. 3-byte
// groups are spread into 32-bit lanes and cut into 6-bit fields; 4-byte groups are divided by
// M in 32-bit lanes by multiplication; digits come back together with multiply-adds of bytes
// and words. Every lane holds one group, so the results are those of the scalar paths.
#include "format/group_simd.h"

#include "format/wide_int.h"

namespace fmt::simd {

namespace {

void startRun(ByteRuns& runs, std::uint8_t first, std::uint8_t base) {
    ByteRuns::Run& run = runs.runs[runs.count++];
    run.first.fill(first);
    run.span.fill(0);
    run.base.fill(base);
}

// Whether the last run ends just before x, mapping to just below y.
bool continuesRun(const ByteRuns& runs, unsigned x, unsigned y) {
    if (runs.count == 0) return false;
    const ByteRuns::Run& run = runs.runs[runs.count - 1];
    return run.first[0] + run.span[0] + 1u == x && run.base[0] + run.span[0] + 1u == y;
}

void extendRun(ByteRuns& runs) {
    ByteRuns::Run& run = runs.runs[runs.count - 1];
    run.span.fill(static_cast<std::uint8_t>(run.span[0] + 1));
}

}  // namespace

bool digitRuns(const DigitTable& table, ByteRuns& runs) {
    runs = {};
    for (unsigned c = 33; c < 256; ++c) {
        const unsigned d = table.digits[c];
        if (d == 0) continue;  // digit 0 is what bytes in no run map to
        if (continuesRun(runs, c, d)) {
            extendRun(runs);
        } else {
            if (runs.count == ByteRuns::maxRuns) return false;
            startRun(runs, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(d));
        }
    }
    return true;
}

bool letterRuns(const LetterTable& table, std::uint32_t m, ByteRuns& runs) {
    runs = {};
    for (std::uint32_t d = 0; d < m; ++d) {
        const std::uint8_t letter = table.letters[d];
        if (continuesRun(runs, d, letter)) {
            extendRun(runs);
        } else {
            if (runs.count == ByteRuns::maxRuns) return false;
            startRun(runs, static_cast<std::uint8_t>(d), letter);
        }
    }
    return true;
}

// q = floor(v * m / 2^k) = floor(v / d) for all v < 2^32 when (2^32 - 1) * (m * d - 2^k) < 2^k.
Reciprocal32 reciprocal32(std::uint32_t d) {
    for (unsigned k = 32; k < 64; ++k) {
        const uint128 power = static_cast<uint128>(1) << k;
        const uint128 m = (power + d - 1) / d;
        if (m >> 32 != 0) break;
        const uint128 excess = m * d - power;
        if (excess * 0xFFFFFFFFu < power) return {static_cast<std::uint32_t>(m), k, true};
    }
    return {};
}

}  // namespace fmt::simd

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>

#define KQ_SSE41 __attribute__((target("sse4.1")))

namespace fmt::simd {

namespace {

constexpr char z = static_cast<char>(0x80);  // a shuffle index that gives a zero byte

KQ_SSE41 inline __m128i loadRun(const std::array<std::uint8_t, 16>& v) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v.data()));
}

KQ_SSE41 inline __m128i mapRuns(__m128i x, const ByteRuns& runs) {
    __m128i mapped = _mm_setzero_si128();
    for (std::size_t r = 0; r < runs.count; ++r) {
        const ByteRuns::Run& run = runs.runs[r];
        const __m128i t = _mm_sub_epi8(x, loadRun(run.first));
        const __m128i inside = _mm_cmpeq_epi8(_mm_min_epu8(t, loadRun(run.span)), t);  // t <= span, unsigned
        mapped = _mm_or_si128(mapped, _mm_and_si128(inside, _mm_add_epi8(t, loadRun(run.base))));
    }
    return mapped;
}

KQ_SSE41 inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
KQ_SSE41 inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

}  // namespace

bool available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}

KQ_SSE41 std::size_t encode3to4(const std::uint8_t* bytes, std::size_t groups, char* out, const std::uint8_t* letters64) {
    const __m128i t0 = load(letters64);
    const __m128i t1 = load(letters64 + 16);
    const __m128i t2 = load(letters64 + 32);
    const __m128i t3 = load(letters64 + 48);
    const __m128i spread = _mm_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z);
    std::size_t g = 0;
    // A step reads 16 bytes for its 12.
    for (; 3 * g + 16 <= 3 * groups; g += 4) {
        // Lane i: V of group i; byte t of the lane becomes bits 6t .. 6t + 5 of V.
        const __m128i v = _mm_shuffle_epi8(load(bytes + 3 * g), spread);
        const __m128i f0 = _mm_and_si128(v, _mm_set1_epi32(0x3F));
        const __m128i f1 = _mm_and_si128(_mm_slli_epi32(v, 2), _mm_set1_epi32(0x3F00));
        const __m128i f2 = _mm_and_si128(_mm_slli_epi32(v, 4), _mm_set1_epi32(0x3F0000));
        const __m128i f3 = _mm_and_si128(_mm_slli_epi32(v, 6), _mm_set1_epi32(0x3F000000));
        const __m128i digit = _mm_or_si128(_mm_or_si128(f0, f1), _mm_or_si128(f2, f3));
        // Letter of each digit: four tables of 16, chosen by the digit's top two bits.
        __m128i letter = _mm_shuffle_epi8(t0, digit);
        letter = _mm_blendv_epi8(letter, _mm_shuffle_epi8(t1, digit), _mm_cmpgt_epi8(digit, _mm_set1_epi8(15)));
        letter = _mm_blendv_epi8(letter, _mm_shuffle_epi8(t2, digit), _mm_cmpgt_epi8(digit, _mm_set1_epi8(31)));
        letter = _mm_blendv_epi8(letter, _mm_shuffle_epi8(t3, digit), _mm_cmpgt_epi8(digit, _mm_set1_epi8(47)));
        store(out + 4 * g, letter);
    }
    return g;
}

KQ_SSE41 std::size_t encode4to5(const std::uint8_t* bytes, std::size_t groups, char* out, std::uint32_t m, Reciprocal32 byM,
                                const ByteRuns& letters) {
    const ByteRuns& runs = letters;
    const __m128i multiplier = _mm_set1_epi32(static_cast<int>(byM.multiplier));
    const __m128i shift = _mm_cvtsi32_si128(static_cast<int>(byM.shift));
    const __m128i mv = _mm_set1_epi32(static_cast<int>(m));
    // Output bytes 5g + t of 4 groups from digit bytes 4t + g (t < 4) and 16 + g (t = 4).
    const __m128i headDigits = _mm_setr_epi8(0, 4, 8, 12, z, 1, 5, 9, 13, z, 2, 6, 10, 14, z, 3);
    const __m128i headLast = _mm_setr_epi8(z, z, z, z, 0, z, z, z, z, 1, z, z, z, z, 2, z);
    const __m128i tailDigits = _mm_setr_epi8(7, 11, 15, z, z, z, z, z, z, z, z, z, z, z, z, z);
    const __m128i tailLast = _mm_setr_epi8(z, z, z, 3, z, z, z, z, z, z, z, z, z, z, z, z);
    std::size_t g = 0;
    for (; g + 4 <= groups; g += 4) {
        __m128i v = load(bytes + 4 * g);  // lane i: V of group i
        __m128i digit[5];
        for (__m128i& d : digit) {
            const __m128i even = _mm_srl_epi64(_mm_mul_epu32(v, multiplier), shift);
            const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), multiplier), shift);
            const __m128i q = _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
            d = _mm_sub_epi32(v, _mm_mullo_epi32(q, mv));
            v = q;
        }
        const __m128i first4 = _mm_packus_epi16(_mm_packus_epi32(digit[0], digit[1]), _mm_packus_epi32(digit[2], digit[3]));
        const __m128i fifth = _mm_packus_epi16(_mm_packus_epi32(digit[4], digit[4]), digit[4]);
        const __m128i l4 = mapRuns(first4, runs);
        const __m128i l1 = mapRuns(fifth, runs);
        store(out + 5 * g, _mm_or_si128(_mm_shuffle_epi8(l4, headDigits), _mm_shuffle_epi8(l1, headLast)));
        const int tail = _mm_cvtsi128_si32(_mm_or_si128(_mm_shuffle_epi8(l4, tailDigits), _mm_shuffle_epi8(l1, tailLast)));
        std::memcpy(out + 5 * g + 16, &tail, 4);
    }
    return g;
}

KQ_SSE41 std::size_t decode4to3(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, std::uint32_t m,
                                const ByteRuns& digits) {
    const ByteRuns& runs = digits;
    const __m128i byM = _mm_set1_epi16(static_cast<short>(1 | (m << 8)));  // bytes 1, M
    const __m128i byM2 = _mm_set1_epi32(static_cast<int>(1 | (m * m << 16)));  // words 1, M^2
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z);
    std::size_t g = 0;
    // A step stores 16 bytes for its 12.
    for (; 3 * g + 16 <= 3 * groups; g += 4) {
        const __m128i d = mapRuns(load(chars + 4 * g), runs);
        const __m128i w = _mm_madd_epi16(_mm_maddubs_epi16(d, byM), byM2);  // lane: W of a group
        store(out + 3 * g, _mm_shuffle_epi8(w, pack));
    }
    return g;
}

KQ_SSE41 std::size_t decode5to4(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, std::uint32_t m,
                                const ByteRuns& digits) {
    const ByteRuns& runs = digits;
    const __m128i byM = _mm_set1_epi16(static_cast<short>(1 | (m << 8)));
    const __m128i byM2 = _mm_set1_epi32(static_cast<int>(1 | (m * m << 16)));
    const __m128i byM4 = _mm_set1_epi32(static_cast<int>(m * m * m * m));  // modulo 2^32 is enough for 4 bytes
    // Groups 0..2 take letters 0..3 from the first load (characters 0..15), group 3 from the
    // second (characters 4..19), which also holds every group's letter 4.
    const __m128i firstFour = _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, z, z, z, z);
    const __m128i lastGroup = _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, 11, 12, 13, 14);
    const __m128i fifth = _mm_setr_epi8(0, z, z, z, 5, z, z, z, 10, z, z, z, 15, z, z, z);
    std::size_t g = 0;
    for (; g + 4 <= groups; g += 4) {
        const __m128i a = mapRuns(load(chars + 5 * g), runs);
        const __m128i b = mapRuns(load(chars + 5 * g + 4), runs);
        const __m128i four = _mm_or_si128(_mm_shuffle_epi8(a, firstFour), _mm_shuffle_epi8(b, lastGroup));
        __m128i w = _mm_madd_epi16(_mm_maddubs_epi16(four, byM), byM2);
        w = _mm_add_epi32(w, _mm_mullo_epi32(_mm_shuffle_epi8(b, fifth), byM4));
        store(out + 4 * g, w);
    }
    return g;
}

}  // namespace fmt::simd

#else

namespace fmt::simd {

bool available() { return false; }
std::size_t encode3to4(const std::uint8_t*, std::size_t, char*, const std::uint8_t*) { return 0; }
std::size_t encode4to5(const std::uint8_t*, std::size_t, char*, std::uint32_t, Reciprocal32, const ByteRuns&) { return 0; }
std::size_t decode4to3(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint32_t, const ByteRuns&) { return 0; }
std::size_t decode5to4(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint32_t, const ByteRuns&) { return 0; }

}  // namespace fmt::simd

#endif
