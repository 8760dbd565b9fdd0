// SPDX-License-Identifier: MIT
// The SSE4.1 and AVX2 kernels of the group codec, and the choice of kernel for a road (see
// group_simd.h; the AVX-512 kernels are in group_avx512.cpp).
//
// Letters and digits are mapped by runs: most alphabets are a few ranges of characters, and a
// run maps x to x - first + base with an addition, a signed compare and a blend. 3-byte
// groups are spread into 32-bit lanes and cut into 6-bit fields; 4-byte groups are divided by
// powers of M in 32-bit and 16-bit lanes by multiplication; digits come back together with
// multiply-adds of bytes and words. Every lane holds one group, so the results are those of
// the scalar paths. The AVX2 kernels do in each 128-bit half what the SSE4.1 ones do.
//
// In WebAssembly (the browser page) the SSE4.1 encoding kernels build through Emscripten's
// SSE4.1 intrinsics, which it maps onto WebAssembly SIMD; the decoder's kernels of that road
// are WebAssembly's own there (group_wasm.cpp), whole lines a call. The AVX2 and AVX-512
// kernels are x86's alone.
#include "group_simd.h"

#include <algorithm>

#include "wide_int.h"

namespace kq::simd {

namespace {

void startRun(ByteRuns& runs, std::uint8_t first, std::uint8_t base) {
    runs.runs[runs.count++] = {first, 0, base};
}

// Whether the last run ends just before x, mapping to just below y, and may grow.
bool continuesRun(const ByteRuns& runs, unsigned x, unsigned y) {
    if (runs.count == 0) return false;
    const ByteRuns::Run& run = runs.runs[runs.count - 1];
    return run.first + run.span + 1u == x && run.base + run.span + 1u == y && run.span < 254;
}

void extendRun(ByteRuns& runs) { ++runs.runs[runs.count - 1].span; }

// The kernels' lanes of every run (see ByteRuns). A map of no run keeps the first run's lanes
// of a run {0, 0, 0}, which sends every byte to 0 as well.
void fillLanes(ByteRuns& runs) {
    for (std::size_t r = 0; r < ByteRuns::maxRuns; ++r) {
        const ByteRuns::Run& run = runs.runs[r];
        ByteRuns::Lanes& lanes = runs.lanes[r];
        lanes.bias.fill(static_cast<std::uint8_t>(0x80 - run.first));
        lanes.limit.fill(static_cast<std::uint8_t>(0x80 + run.span + 1));  // -128 + span + 1, signed
        lanes.delta.fill(static_cast<std::uint8_t>(run.base - run.first));
    }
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
    fillLanes(runs);
    return true;
}

bool digitNibbles(const DigitTable& table, NibbleMap& map) {
    map = {};
    std::array<std::uint16_t, 8> lowSets{};  // of each row, the low nibbles that have a digit
    for (unsigned c = 33; c < 256; ++c) {
        if (table.digits[c] == 0) continue;
        if (c >= 128) return false;
        lowSets[c >> 4] = static_cast<std::uint16_t>(lowSets[c >> 4] | 1u << (c & 15));
    }
    // A class a set of low nibbles: at most 8 rows, so at most 8 sets, one bit each.
    std::array<std::uint16_t, 8> classSets{};
    std::size_t classCount = 0;
    for (std::size_t row = 0; row < lowSets.size(); ++row) {
        if (lowSets[row] == 0) continue;
        std::size_t bit = 0;
        while (bit < classCount && classSets[bit] != lowSets[row]) ++bit;
        if (bit == classCount) classSets[classCount++] = lowSets[row];
        map.rows[row] = static_cast<std::uint8_t>(1u << bit);
        for (unsigned low = 0; low < 16; ++low) {
            if ((static_cast<unsigned>(lowSets[row]) >> low & 1u) != 0) map.classes[low] = static_cast<std::uint8_t>(map.classes[low] | 1u << bit);
        }
    }
    // Each row's offset is the one most of its characters take; the others are fixed one by one.
    for (unsigned row = 0; row < 8; ++row) {
        std::array<unsigned, 256> counts{};
        for (unsigned c = row * 16; c < row * 16 + 16; ++c) {
            if (c >= 33 && table.digits[c] != 0) ++counts[static_cast<std::uint8_t>(table.digits[c] - c)];
        }
        const auto most = static_cast<std::uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
        map.offsets[row] = most;
        for (unsigned c = row * 16; c < row * 16 + 16; ++c) {
            if (c < 33 || table.digits[c] == 0 || static_cast<std::uint8_t>(table.digits[c] - c) == most) continue;
            if (map.fixes == NibbleMap::maxFixes) return false;
            map.fixCharacters[map.fixes] = static_cast<std::uint8_t>(c);
            map.fixDeltas[map.fixes++] = static_cast<std::uint8_t>(table.digits[c] - c - most);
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
    fillLanes(runs);
    return true;
}

Letters64 letters64(const LetterTable& table) {
    Letters64 l{};
    std::copy_n(table.letters.begin(), l.letters.size(), l.letters.begin());
    // The last digit of the run of consecutive letters from digit first (letters add modulo 256).
    auto runEnd = [&](unsigned first) {
        unsigned d = first;
        while (d + 1 < 64 && l.letters[d + 1] == static_cast<std::uint8_t>(l.letters[d] + 1)) ++d;
        return d;
    };
    const unsigned a = runEnd(0);
    const unsigned b = a == 63 ? 63 : runEnd(a + 1);
    if (63 - b > 14) return l;
    std::array<std::uint8_t, 16> offsets{};
    offsets[0] = l.letters[0];
    if (a < 63) offsets[1] = static_cast<std::uint8_t>(l.letters[a + 1] - (a + 1));
    for (unsigned d = b + 1; d < 64; ++d) offsets[d - b + 1] = static_cast<std::uint8_t>(l.letters[d] - d);
    std::copy(offsets.begin(), offsets.end(), l.offsets.begin());
    std::copy(offsets.begin(), offsets.end(), l.offsets.begin() + 16);
    l.firstEnd = static_cast<std::uint8_t>(a);
    l.secondEnd = static_cast<std::uint8_t>(b);
    l.byOffsets = true;
    return l;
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

PowerReciprocals powerReciprocals(std::uint32_t m) {
    PowerReciprocals r{};
    std::uint64_t power = m;
    for (Reciprocal32& each : r.byPower) {
        if (power >> 32 != 0) break;
        each = reciprocal32(static_cast<std::uint32_t>(power));
        power *= m;
    }
    // The 16-bit pair, by the test of reciprocal32 over the x it must serve.
    const std::uint64_t cube = std::uint64_t{m} * m * m;
    const std::uint64_t largest = std::max<std::uint64_t>(std::uint64_t{m} * m, 0xFFFFFFFFu / cube + 1) - 1;
    if (largest <= 0xFFFF) {
        for (unsigned k = 16; k < 32; ++k) {
            const std::uint64_t bit = std::uint64_t{1} << k;
            const std::uint64_t c = (bit + m - 1) / m;
            if (c >> 16 != 0) break;
            if ((c * m - bit) * largest < bit) {
                r.smallMultiplier = static_cast<std::uint16_t>(c);
                r.smallShift = k - 16;
                r.small = true;
                break;
            }
        }
    }
    return r;
}

}  // namespace kq::simd

#if defined(__x86_64__) || defined(__i386__)
#define KQ_X86_KERNELS 1
#else
#define KQ_X86_KERNELS 0
#endif

#if KQ_X86_KERNELS || (defined(__wasm_simd128__) && defined(__SSE4_1__))

#include <immintrin.h>

#include <cstring>
#include <utility>

#if KQ_X86_KERNELS
#define KQ_SSE41 __attribute__((target("sse4.1")))
#define KQ_AVX2 __attribute__((target("avx2")))
#else
#define KQ_SSE41  // the whole build targets WebAssembly SIMD
#endif

namespace kq::simd {

namespace {

constexpr char z = static_cast<char>(0x80);  // a shuffle index that gives a zero byte

KQ_SSE41 inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
KQ_SSE41 inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Exactly 12 bytes, into bytes 0..11 of a register (the rest zero), and back.
KQ_SSE41 inline __m128i load12(const std::uint8_t* p) {
    int high;
    std::memcpy(&high, p + 8, 4);
    return _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), high, 2);
}


KQ_SSE41 inline void store4(void* p, __m128i v) {
    const int low = _mm_cvtsi128_si32(v);
    std::memcpy(p, &low, 4);
}

KQ_SSE41 inline __m128i lane(const std::array<std::uint8_t, 32>& v) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v.data()));
}

// The first R runs of a map (R known when the kernel is compiled, so the loop unrolls and
// the run values are plain memory operands).
template <std::size_t R>
KQ_SSE41 inline __m128i mapRuns(__m128i x, const ByteRuns& runs) {
    __m128i mapped = _mm_setzero_si128();
#pragma GCC unroll 8
    for (std::size_t r = 0; r < R; ++r) {
        const ByteRuns::Lanes& l = runs.lanes[r];
        const __m128i inside = _mm_cmpgt_epi8(lane(l.limit), _mm_add_epi8(x, lane(l.bias)));
        mapped = _mm_blendv_epi8(mapped, _mm_add_epi8(x, lane(l.delta)), inside);
    }
    return mapped;
}

// Kernels templated on the run count, picked once per call from a table of 1 .. maxRuns.
template <template <std::size_t> class Kernel, std::size_t... I>
constexpr auto kernelTable(std::index_sequence<I...>) {
    return std::array{&Kernel<I + 1>::run...};
}

template <template <std::size_t> class Kernel>
constexpr auto byRunCount = kernelTable<Kernel>(std::make_index_sequence<ByteRuns::maxRuns>{});

inline std::size_t runIndex(const ByteRuns& runs) { return runs.count == 0 ? 0 : runs.count - 1; }

// ---- 4 groups a step (SSE4.1). ----

// Shuffles of one 128-bit lane, kept twice over for the 8-group steps.
alignas(32) constexpr char spread3[32] = {0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z,
                                          0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z};
// Letters of 4 groups of 5 from digit bytes 4t + g (t < 4) and, of a second register, g.
alignas(32) constexpr char headDigits5[32] = {0, 4, 8, 12, z, 1, 5, 9, 13, z, 2, 6, 10, 14, z, 3,
                                              0, 4, 8, 12, z, 1, 5, 9, 13, z, 2, 6, 10, 14, z, 3};
alignas(32) constexpr char headLast5[32] = {z, z, z, z, 0, z, z, z, z, 1, z, z, z, z, 2, z,
                                            z, z, z, z, 0, z, z, z, z, 1, z, z, z, z, 2, z};
alignas(32) constexpr char tailDigits5[32] = {7, 11, 15, z, z, z, z, z, z, z, z, z, z, z, z, z,
                                              7, 11, 15, z, z, z, z, z, z, z, z, z, z, z, z, z};
alignas(32) constexpr char tailLast5[32] = {z, z, z, 3, z, z, z, z, z, z, z, z, z, z, z, z,
                                            z, z, z, 3, z, z, z, z, z, z, z, z, z, z, z, z};

KQ_SSE41 inline __m128i shuffle(__m128i v, const char (&indices)[32]) { return _mm_shuffle_epi8(v, load(indices)); }

// The digits of a step of 4 groups of 3 bytes, whose bytes are in bytes 0..11 of bytes: lane
// i holds V of group i, and its byte t becomes bits 6t .. 6t + 5 of V. Digits 0 and 2 are
// masked from V and V << 4 in the lane's low and high words; digits 1 and 3 are moved up by
// 2 and 6 bits with one multiplication of words.
KQ_SSE41 inline __m128i digitsOf3(__m128i bytes) {
    const __m128i v = shuffle(bytes, spread3);
    const __m128i even = _mm_and_si128(_mm_blend_epi16(v, _mm_slli_epi32(v, 4), 0xAA), _mm_set1_epi16(0x3F));
    const __m128i odd = _mm_mullo_epi16(_mm_and_si128(v, _mm_set1_epi32(0x00FC0FC0)), _mm_set1_epi32(0x00400004));
    return _mm_or_si128(even, odd);
}

struct Map128 {
    __m128i r[4];
};

// The map's registers: by offsets, the 16 offsets, firstEnd and secondEnd in every byte; else
// four tables of 16 letters, chosen by the digit's top two bits.
template <bool ByOffsets>
KQ_SSE41 inline Map128 mapOf64(const Letters64& l) {
    if constexpr (ByOffsets) {
        return {{load(l.offsets.data()), _mm_set1_epi8(static_cast<char>(l.firstEnd)), _mm_set1_epi8(static_cast<char>(l.secondEnd)),
                 _mm_setzero_si128()}};
    } else {
        return {{load(l.letters.data()), load(l.letters.data() + 16), load(l.letters.data() + 32), load(l.letters.data() + 48)}};
    }
}

template <bool ByOffsets>
KQ_SSE41 inline __m128i lettersOf3(__m128i bytes, const Map128& map) {
    const __m128i digit = digitsOf3(bytes);
    if constexpr (ByOffsets) {
        const __m128i index = _mm_sub_epi8(_mm_subs_epu8(digit, map.r[2]), _mm_cmpgt_epi8(digit, map.r[1]));
        return _mm_add_epi8(digit, _mm_shuffle_epi8(map.r[0], index));
    } else {
        __m128i letter = _mm_shuffle_epi8(map.r[0], digit);
        letter = _mm_blendv_epi8(letter, _mm_shuffle_epi8(map.r[1], digit), _mm_cmpgt_epi8(digit, _mm_set1_epi8(15)));
        letter = _mm_blendv_epi8(letter, _mm_shuffle_epi8(map.r[2], digit), _mm_cmpgt_epi8(digit, _mm_set1_epi8(31)));
        return _mm_blendv_epi8(letter, _mm_shuffle_epi8(map.r[3], digit), _mm_cmpgt_epi8(digit, _mm_set1_epi8(47)));
    }
}

template <bool ByOffsets>
KQ_SSE41 std::size_t encode3to4Narrow(const std::uint8_t* bytes, std::size_t groups, char* out, const Letters64& letters) {
    if (groups < 4) return 0;
    const Map128 map = mapOf64<ByOffsets>(letters);
    std::size_t g = 0;
    // A whole load of 16 bytes for a step's 12 while the run holds it.
    for (; 3 * g + 16 <= 3 * groups; g += 4) store(out + 4 * g, lettersOf3<ByOffsets>(load(bytes + 3 * g), map));
    for (; g < groups; g += 4) {
        if (g + 4 > groups) g = groups - 4;  // the last 4 groups, again where they overlap
        store(out + 4 * g, lettersOf3<ByOffsets>(load12(bytes + 3 * g), map));
    }
    return groups;
}

// floor(v / d) in each 32-bit lane.
KQ_SSE41 inline __m128i divide(__m128i v, __m128i multiplier, __m128i shift) {
    const __m128i even = _mm_srl_epi64(_mm_mul_epu32(v, multiplier), shift);
    const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), multiplier), shift);
    return _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
}

// The five digits of V from the quotients V / M^i, i = 1 .. 4: each straight from V where its
// reciprocal is exact, which shortens the chain of products, else from the one before by M.
// The last digit is V / M^4, below M since M^5 >= 2^32.
//
// Where the 16-bit reciprocal exists, only V / M^2 and V / M^3 are taken in 32 bits: the two
// digits below M^2 and the two above M^3 come out of r = V mod M^2 and q3 = V / M^3, both
// below 2^16, with one 16-bit division of the two side by side.
struct Divisors {
    std::array<std::uint32_t, 4> multiplier;
    std::array<int, 4> shift;
    std::array<bool, 4> direct;
    bool split;
    std::uint32_t m2;
    std::uint16_t smallMultiplier;
    int smallShift;

    explicit Divisors(std::uint32_t m, const PowerReciprocals& byPowers)
        : split(byPowers.small), m2(m * m), smallMultiplier(byPowers.smallMultiplier), smallShift(static_cast<int>(byPowers.smallShift)) {
        for (std::size_t i = 0; i < 4; ++i) {
            const Reciprocal32 r = byPowers.byPower[i].valid ? byPowers.byPower[i] : byPowers.byPower[0];
            multiplier[i] = r.multiplier;
            shift[i] = static_cast<int>(r.shift);
            direct[i] = byPowers.byPower[i].valid;
        }
    }
};

// The split road's digit bytes: a = d0 d3 d1 d4 (4 groups each), b = d2; the letters of 4 groups.
alignas(32) constexpr char splitHeadA[32] = {0, 8, z, 4, 12, 1, 9, z, 5, 13, 2, 10, z, 6, 14, 3,
                                             0, 8, z, 4, 12, 1, 9, z, 5, 13, 2, 10, z, 6, 14, 3};
alignas(32) constexpr char splitHeadB[32] = {z, z, 0, z, z, z, z, 1, z, z, z, z, 2, z, z, z,
                                             z, z, 0, z, z, z, z, 1, z, z, z, z, 2, z, z, z};
alignas(32) constexpr char splitTailA[32] = {11, z, 7, 15, z, z, z, z, z, z, z, z, z, z, z, z,
                                             11, z, 7, 15, z, z, z, z, z, z, z, z, z, z, z, z};
alignas(32) constexpr char splitTailB[32] = {z, 3, z, z, z, z, z, z, z, z, z, z, z, z, z, z,
                                             z, 3, z, z, z, z, z, z, z, z, z, z, z, z, z, z};

template <std::size_t R>
KQ_SSE41 inline void letters4to5(__m128i v, const Divisors& d, __m128i m, const ByteRuns& runs, char* out) {
    if (d.split) {
        const __m128i byM = _mm_set1_epi32(static_cast<int>(d.multiplier[0]));
        const __m128i shiftM = _mm_cvtsi32_si128(d.shift[0]);
        const __m128i q2 = d.direct[1] ? divide(v, _mm_set1_epi32(static_cast<int>(d.multiplier[1])), _mm_cvtsi32_si128(d.shift[1]))
                                       : divide(divide(v, byM, shiftM), byM, shiftM);
        const __m128i q3 = d.direct[2] ? divide(v, _mm_set1_epi32(static_cast<int>(d.multiplier[2])), _mm_cvtsi32_si128(d.shift[2]))
                                       : divide(q2, byM, shiftM);
        const __m128i r = _mm_sub_epi32(v, _mm_mullo_epi32(q2, _mm_set1_epi32(static_cast<int>(d.m2))));
        const __m128i d2 = _mm_sub_epi32(q2, _mm_mullo_epi32(q3, m));
        const __m128i pair = _mm_packus_epi32(r, q3);  // words: r, q3
        const __m128i quotient = _mm_srl_epi16(_mm_mulhi_epu16(pair, _mm_set1_epi16(static_cast<short>(d.smallMultiplier))),
                                               _mm_cvtsi32_si128(d.smallShift));  // d1, d4
        const __m128i remainder = _mm_sub_epi16(pair, _mm_mullo_epi16(quotient, _mm_packus_epi32(m, m)));  // d0, d3
        const __m128i a = mapRuns<R>(_mm_packus_epi16(remainder, quotient), runs);
        const __m128i b = mapRuns<R>(_mm_packus_epi16(_mm_packus_epi32(d2, d2), d2), runs);
        store(out, _mm_or_si128(shuffle(a, splitHeadA), shuffle(b, splitHeadB)));
        store4(out + 16, _mm_or_si128(shuffle(a, splitTailA), shuffle(b, splitTailB)));
        return;
    }
    __m128i q[5];
    q[0] = v;
    for (std::size_t i = 0; i < 4; ++i) {
        q[i + 1] = divide(d.direct[i] ? v : q[i], _mm_set1_epi32(static_cast<int>(d.multiplier[i])), _mm_cvtsi32_si128(d.shift[i]));
    }
    __m128i digit[5];
    for (std::size_t i = 0; i < 4; ++i) digit[i] = _mm_sub_epi32(q[i], _mm_mullo_epi32(q[i + 1], m));
    digit[4] = q[4];
    const __m128i first4 = _mm_packus_epi16(_mm_packus_epi32(digit[0], digit[1]), _mm_packus_epi32(digit[2], digit[3]));
    const __m128i fifth = _mm_packus_epi16(_mm_packus_epi32(digit[4], digit[4]), digit[4]);
    const __m128i l4 = mapRuns<R>(first4, runs);
    const __m128i l1 = mapRuns<R>(fifth, runs);
    store(out, _mm_or_si128(shuffle(l4, headDigits5), shuffle(l1, headLast5)));
    store4(out + 16, _mm_or_si128(shuffle(l4, tailDigits5), shuffle(l1, tailLast5)));
}

template <std::size_t R>
struct Encode4to5 {
    KQ_SSE41 static std::size_t run(const std::uint8_t* bytes, std::size_t groups, char* out, const Letters4to5& map) {
        if (groups < 4) return 0;
        const Divisors d(map.m, map.byPowers);
        const __m128i mv = _mm_set1_epi32(static_cast<int>(map.m));
        const ByteRuns& letters = map.runs;
        std::size_t g = 0;
        for (; g + 4 <= groups; g += 4) letters4to5<R>(load(bytes + 4 * g), d, mv, letters, out + 5 * g);
        // The last groups: the step of the run's last 4 groups, which writes again what it overlaps.
        if (g < groups) letters4to5<R>(load(bytes + 4 * (groups - 4)), d, mv, letters, out + 5 * (groups - 4));
        return groups;
    }
};

#if KQ_X86_KERNELS

// The decoder's SSE4.1 kernels (WebAssembly has its own, group_wasm.cpp).

alignas(32) constexpr char pack3[32] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z,
                                        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z};
// Groups 0..2 take letters 0..3 from a load at their first character, group 3 from a second
// load 4 characters on, which also holds every group's letter 4.
alignas(32) constexpr char firstFour5[32] = {0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, z, z, z, z,
                                             0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, z, z, z, z};
alignas(32) constexpr char lastGroup5[32] = {z, z, z, z, z, z, z, z, z, z, z, z, 11, 12, 13, 14,
                                             z, z, z, z, z, z, z, z, z, z, z, z, 11, 12, 13, 14};
alignas(32) constexpr char fifth5[32] = {0, z, z, z, 5, z, z, z, 10, z, z, z, 15, z, z, z,
                                         0, z, z, z, 5, z, z, z, 10, z, z, z, 15, z, z, z};

KQ_SSE41 inline void store12(std::uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const int high = _mm_extract_epi32(v, 2);
    std::memcpy(p + 8, &high, 4);
}

// The bytes of 4 groups of 4 letters, in bytes 0..11.
template <std::size_t R>
KQ_SSE41 inline __m128i bytesOf4(const std::uint8_t* chars, const ByteRuns& runs, __m128i byM, __m128i byM2) {
    const __m128i d = mapRuns<R>(load(chars), runs);
    const __m128i w = _mm_madd_epi16(_mm_maddubs_epi16(d, byM), byM2);  // lane: W of a group
    return shuffle(w, pack3);
}

template <std::size_t R>
struct Decode4to3 {
    KQ_SSE41 static std::size_t run(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const DigitMap& map) {
        if (groups < 4) return 0;
        const std::uint32_t m = map.m;
        const ByteRuns& digits = map.runs;
        const __m128i byM = _mm_set1_epi16(static_cast<short>(1 | (m << 8)));      // bytes 1, M
        const __m128i byM2 = _mm_set1_epi32(static_cast<int>(1 | (m * m << 16)));  // words 1, M^2
        std::size_t g = 0;
        // A whole store of 16 bytes for a step's 12 while the run's bytes hold it.
        for (; 3 * g + 16 <= 3 * groups; g += 4) store(out + 3 * g, bytesOf4<R>(chars + 4 * g, digits, byM, byM2));
        for (; g < groups; g += 4) {
            if (g + 4 > groups) g = groups - 4;  // the last 4 groups, again where they overlap
            store12(out + 3 * g, bytesOf4<R>(chars + 4 * g, digits, byM, byM2));
        }
        return groups;
    }
};

template <std::size_t R>
struct Decode5to4 {
    KQ_SSE41 static std::size_t run(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const DigitMap& map) {
        if (groups < 4) return 0;
        const std::uint32_t m = map.m;
        const ByteRuns& digits = map.runs;
        const __m128i byM = _mm_set1_epi16(static_cast<short>(1 | (m << 8)));
        const __m128i byM2 = _mm_set1_epi32(static_cast<int>(1 | (m * m << 16)));
        const __m128i byM4 = _mm_set1_epi32(static_cast<int>(m * m * m * m));  // modulo 2^32 is enough for 4 bytes
        for (std::size_t g = 0; g < groups; g += 4) {
            if (g + 4 > groups) g = groups - 4;  // the last 4 groups, again where they overlap
            const __m128i a = mapRuns<R>(load(chars + 5 * g), digits);
            const __m128i b = mapRuns<R>(load(chars + 5 * g + 4), digits);
            const __m128i four = _mm_or_si128(shuffle(a, firstFour5), shuffle(b, lastGroup5));
            __m128i w = _mm_madd_epi16(_mm_maddubs_epi16(four, byM), byM2);
            w = _mm_add_epi32(w, _mm_mullo_epi32(shuffle(b, fifth5), byM4));
            store(out + 4 * g, w);
        }
        return groups;
    }
};

// ---- 8 groups a step (AVX2): each 128-bit lane does what a 4-group step does. ----

KQ_AVX2 inline __m256i load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
KQ_AVX2 inline void store256(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
KQ_AVX2 inline __m256i loadPair(const void* low, const void* high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load(low)), load(high), 1);
}
KQ_AVX2 inline __m256i shuffle256(__m256i v, const char (&indices)[32]) { return _mm256_shuffle_epi8(v, load256(indices)); }
KQ_AVX2 inline __m128i high(__m256i v) { return _mm256_extracti128_si256(v, 1); }

template <std::size_t R>
KQ_AVX2 inline __m256i mapRuns256(__m256i x, const ByteRuns& runs) {
    __m256i mapped = _mm256_setzero_si256();
#pragma GCC unroll 8
    for (std::size_t r = 0; r < R; ++r) {
        const ByteRuns::Lanes& l = runs.lanes[r];
        const __m256i inside = _mm256_cmpgt_epi8(load256(l.limit.data()), _mm256_add_epi8(x, load256(l.bias.data())));
        mapped = _mm256_blendv_epi8(mapped, _mm256_add_epi8(x, load256(l.delta.data())), inside);
    }
    return mapped;
}

struct Map256 {
    __m256i r[4];
};

KQ_AVX2 inline __m256i digitsOf3Wide(__m256i bytes) {
    const __m256i v = shuffle256(bytes, spread3);
    const __m256i even = _mm256_and_si256(_mm256_blend_epi16(v, _mm256_slli_epi32(v, 4), 0xAA), _mm256_set1_epi16(0x3F));
    const __m256i odd = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x00FC0FC0)), _mm256_set1_epi32(0x00400004));
    return _mm256_or_si256(even, odd);
}

template <bool ByOffsets>
KQ_AVX2 inline Map256 mapOf64Wide(const Letters64& l) {
    if constexpr (ByOffsets) {
        return {{load256(l.offsets.data()), _mm256_set1_epi8(static_cast<char>(l.firstEnd)),
                 _mm256_set1_epi8(static_cast<char>(l.secondEnd)), _mm256_setzero_si256()}};
    } else {
        return {{_mm256_broadcastsi128_si256(load(l.letters.data())), _mm256_broadcastsi128_si256(load(l.letters.data() + 16)),
                 _mm256_broadcastsi128_si256(load(l.letters.data() + 32)), _mm256_broadcastsi128_si256(load(l.letters.data() + 48))}};
    }
}

template <bool ByOffsets>
KQ_AVX2 inline __m256i lettersOf3Wide(__m256i bytes, const Map256& map) {
    const __m256i digit = digitsOf3Wide(bytes);
    if constexpr (ByOffsets) {
        const __m256i index = _mm256_sub_epi8(_mm256_subs_epu8(digit, map.r[2]), _mm256_cmpgt_epi8(digit, map.r[1]));
        return _mm256_add_epi8(digit, _mm256_shuffle_epi8(map.r[0], index));
    } else {
        __m256i letter = _mm256_shuffle_epi8(map.r[0], digit);
        letter = _mm256_blendv_epi8(letter, _mm256_shuffle_epi8(map.r[1], digit), _mm256_cmpgt_epi8(digit, _mm256_set1_epi8(15)));
        letter = _mm256_blendv_epi8(letter, _mm256_shuffle_epi8(map.r[2], digit), _mm256_cmpgt_epi8(digit, _mm256_set1_epi8(31)));
        return _mm256_blendv_epi8(letter, _mm256_shuffle_epi8(map.r[3], digit), _mm256_cmpgt_epi8(digit, _mm256_set1_epi8(47)));
    }
}

template <bool ByOffsets>
KQ_AVX2 std::size_t encode3to4Wide(const std::uint8_t* bytes, std::size_t groups, char* out, const Letters64& letters) {
    if (groups < 8) return encode3to4Narrow<ByOffsets>(bytes, groups, out, letters);
    const Map256 map = mapOf64Wide<ByOffsets>(letters);
    std::size_t g = 0;
    // Lanes of bytes 3g .. 3g + 11 and 3g + 12 .. 3g + 23, with whole loads of 16 while the run holds them.
    for (; 3 * g + 28 <= 3 * groups; g += 8) {
        store256(out + 4 * g, lettersOf3Wide<ByOffsets>(loadPair(bytes + 3 * g, bytes + 3 * g + 12), map));
    }
    for (; g < groups; g += 8) {
        if (g + 8 > groups) g = groups - 8;  // the last 8 groups, again where they overlap
        const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(load12(bytes + 3 * g)), load12(bytes + 3 * g + 12), 1);
        store256(out + 4 * g, lettersOf3Wide<ByOffsets>(v, map));
    }
    return groups;
}

KQ_AVX2 inline __m256i divideWide(__m256i v, __m256i multiplier, __m128i shift) {
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(v, multiplier), shift);
    const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), multiplier), shift);
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

template <std::size_t R>
KQ_AVX2 inline void letters4to5Wide(__m256i v, const Divisors& d, __m256i m, const ByteRuns& runs, char* out) {
    if (d.split) {
        const __m256i byM = _mm256_set1_epi32(static_cast<int>(d.multiplier[0]));
        const __m128i shiftM = _mm_cvtsi32_si128(d.shift[0]);
        const __m256i q2 = d.direct[1]
                               ? divideWide(v, _mm256_set1_epi32(static_cast<int>(d.multiplier[1])), _mm_cvtsi32_si128(d.shift[1]))
                               : divideWide(divideWide(v, byM, shiftM), byM, shiftM);
        const __m256i q3 = d.direct[2]
                               ? divideWide(v, _mm256_set1_epi32(static_cast<int>(d.multiplier[2])), _mm_cvtsi32_si128(d.shift[2]))
                               : divideWide(q2, byM, shiftM);
        const __m256i r = _mm256_sub_epi32(v, _mm256_mullo_epi32(q2, _mm256_set1_epi32(static_cast<int>(d.m2))));
        const __m256i d2 = _mm256_sub_epi32(q2, _mm256_mullo_epi32(q3, m));
        const __m256i pair = _mm256_packus_epi32(r, q3);
        const __m256i quotient = _mm256_srl_epi16(
            _mm256_mulhi_epu16(pair, _mm256_set1_epi16(static_cast<short>(d.smallMultiplier))), _mm_cvtsi32_si128(d.smallShift));
        const __m256i remainder = _mm256_sub_epi16(pair, _mm256_mullo_epi16(quotient, _mm256_packus_epi32(m, m)));
        const __m256i a = mapRuns256<R>(_mm256_packus_epi16(remainder, quotient), runs);
        const __m256i b = mapRuns256<R>(_mm256_packus_epi16(_mm256_packus_epi32(d2, d2), d2), runs);
        const __m256i head = _mm256_or_si256(shuffle256(a, splitHeadA), shuffle256(b, splitHeadB));
        const __m256i tail = _mm256_or_si256(shuffle256(a, splitTailA), shuffle256(b, splitTailB));
        store(out, _mm256_castsi256_si128(head));
        store4(out + 16, _mm256_castsi256_si128(tail));
        store(out + 20, high(head));
        store4(out + 36, high(tail));
        return;
    }
    __m256i q[5];
    q[0] = v;
    for (std::size_t i = 0; i < 4; ++i) {
        q[i + 1] = divideWide(d.direct[i] ? v : q[i], _mm256_set1_epi32(static_cast<int>(d.multiplier[i])), _mm_cvtsi32_si128(d.shift[i]));
    }
    __m256i digit[5];
    for (std::size_t i = 0; i < 4; ++i) digit[i] = _mm256_sub_epi32(q[i], _mm256_mullo_epi32(q[i + 1], m));
    digit[4] = q[4];
    const __m256i first4 =
        _mm256_packus_epi16(_mm256_packus_epi32(digit[0], digit[1]), _mm256_packus_epi32(digit[2], digit[3]));
    const __m256i fifth = _mm256_packus_epi16(_mm256_packus_epi32(digit[4], digit[4]), digit[4]);
    const __m256i l4 = mapRuns256<R>(first4, runs);
    const __m256i l1 = mapRuns256<R>(fifth, runs);
    const __m256i head = _mm256_or_si256(shuffle256(l4, headDigits5), shuffle256(l1, headLast5));
    const __m256i tail = _mm256_or_si256(shuffle256(l4, tailDigits5), shuffle256(l1, tailLast5));
    store(out, _mm256_castsi256_si128(head));
    store4(out + 16, _mm256_castsi256_si128(tail));
    store(out + 20, high(head));
    store4(out + 36, high(tail));
}

template <std::size_t R>
struct Encode4to5Wide {
    KQ_AVX2 static std::size_t run(const std::uint8_t* bytes, std::size_t groups, char* out, const Letters4to5& map) {
        if (groups < 8) return Encode4to5<R>::run(bytes, groups, out, map);
        const Divisors d(map.m, map.byPowers);
        const __m256i mv = _mm256_set1_epi32(static_cast<int>(map.m));
        const ByteRuns& letters = map.runs;
        for (std::size_t g = 0; g < groups; g += 8) {
            if (g + 8 > groups) g = groups - 8;  // the last 8 groups, again where they overlap
            letters4to5Wide<R>(load256(bytes + 4 * g), d, mv, letters, out + 5 * g);
        }
        return groups;
    }
};

template <std::size_t R>
struct Decode4to3Wide {
    // The bytes of 8 groups of 4 letters, in bytes 0..23.
    KQ_AVX2 static __m256i step(const std::uint8_t* chars, const ByteRuns& runs, __m256i byM, __m256i byM2) {
        const __m256i d = mapRuns256<R>(load256(chars), runs);
        const __m256i w = _mm256_madd_epi16(_mm256_maddubs_epi16(d, byM), byM2);
        return _mm256_permutevar8x32_epi32(shuffle256(w, pack3), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    }

    KQ_AVX2 static std::size_t run(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const DigitMap& map) {
        if (groups < 8) return Decode4to3<R>::run(chars, groups, out, map);
        const std::uint32_t m = map.m;
        const ByteRuns& digits = map.runs;
        const __m256i byM = _mm256_set1_epi16(static_cast<short>(1 | (m << 8)));
        const __m256i byM2 = _mm256_set1_epi32(static_cast<int>(1 | (m * m << 16)));
        std::size_t g = 0;
        // A whole store of 32 bytes for a step's 24 while the run's bytes hold it.
        for (; 3 * g + 32 <= 3 * groups; g += 8) store256(out + 3 * g, step(chars + 4 * g, digits, byM, byM2));
        for (; g < groups; g += 8) {
            if (g + 8 > groups) g = groups - 8;  // the last 8 groups, again where they overlap
            const __m256i v = step(chars + 4 * g, digits, byM, byM2);
            store(out + 3 * g, _mm256_castsi256_si128(v));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * g + 16), high(v));
        }
        return groups;
    }
};

template <std::size_t R>
struct Decode5to4Wide {
    KQ_AVX2 static std::size_t run(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const DigitMap& map) {
        if (groups < 8) return Decode5to4<R>::run(chars, groups, out, map);
        const std::uint32_t m = map.m;
        const ByteRuns& digits = map.runs;
        const __m256i byM = _mm256_set1_epi16(static_cast<short>(1 | (m << 8)));
        const __m256i byM2 = _mm256_set1_epi32(static_cast<int>(1 | (m * m << 16)));
        const __m256i byM4 = _mm256_set1_epi32(static_cast<int>(m * m * m * m));
        for (std::size_t g = 0; g < groups; g += 8) {
            if (g + 8 > groups) g = groups - 8;  // the last 8 groups, again where they overlap
            const std::uint8_t* c = chars + 5 * g;
            const __m256i a = mapRuns256<R>(loadPair(c, c + 20), digits);
            const __m256i b = mapRuns256<R>(loadPair(c + 4, c + 24), digits);
            const __m256i four = _mm256_or_si256(shuffle256(a, firstFour5), shuffle256(b, lastGroup5));
            __m256i w = _mm256_madd_epi16(_mm256_maddubs_epi16(four, byM), byM2);
            w = _mm256_add_epi32(w, _mm256_mullo_epi32(shuffle256(b, fifth5), byM4));
            store256(out + 4 * g, w);
        }
        return groups;
    }
};

#endif  // KQ_X86_KERNELS

}  // namespace

Encode3to4Kernel encode3to4Kernel(const Letters64& letters, Kernels kernels) {
    switch (kernels) {
#if KQ_X86_KERNELS
        case Kernels::avx512: return &avx512::encode3to4;
        case Kernels::avx2: return letters.byOffsets ? &encode3to4Wide<true> : &encode3to4Wide<false>;
#else
        case Kernels::avx512:  // never chosen: these roads are x86's
        case Kernels::avx2:
#endif
        case Kernels::sse41: return letters.byOffsets ? &encode3to4Narrow<true> : &encode3to4Narrow<false>;
        case Kernels::none: break;
    }
    return nullptr;
}

Encode4to5Kernel encode4to5Kernel(const Letters4to5& letters, Kernels kernels) {
    if (!letters.byPowers.byPower[0].valid) return nullptr;
    const std::size_t r = runIndex(letters.runs);
    switch (kernels) {
#if KQ_X86_KERNELS
        case Kernels::avx512: return &avx512::encode4to5;
        case Kernels::avx2: return letters.byRuns ? byRunCount<Encode4to5Wide>[r] : nullptr;
#else
        case Kernels::avx512:  // never chosen: these roads are x86's
        case Kernels::avx2:
#endif
        case Kernels::sse41: return letters.byRuns ? byRunCount<Encode4to5>[r] : nullptr;
        case Kernels::none: break;
    }
    return nullptr;
}

DecodeKernel decode4to3Kernel(const DigitMap& digits, Kernels kernels) {
    [[maybe_unused]] const std::size_t r = runIndex(digits.runs);
    switch (kernels) {
#if KQ_X86_KERNELS
        case Kernels::avx512: return &avx512::decode4to3;
        case Kernels::avx2: return digits.byRuns ? byRunCount<Decode4to3Wide>[r] : nullptr;
        case Kernels::sse41: return digits.byRuns ? byRunCount<Decode4to3>[r] : nullptr;
#else
        case Kernels::avx512:  // never chosen: these roads are x86's
        case Kernels::avx2: break;
        case Kernels::sse41: return wasm::decode4to3Kernel(digits);
#endif
        case Kernels::none: break;
    }
    return nullptr;
}

DecodeKernel decode5to4Kernel(const DigitMap& digits, Kernels kernels) {
    [[maybe_unused]] const std::size_t r = runIndex(digits.runs);
    switch (kernels) {
#if KQ_X86_KERNELS
        case Kernels::avx512: return &avx512::decode5to4;
        case Kernels::avx2: return digits.byRuns ? byRunCount<Decode5to4Wide>[r] : nullptr;
        case Kernels::sse41: return digits.byRuns ? byRunCount<Decode5to4>[r] : nullptr;
#else
        case Kernels::avx512:  // never chosen: these roads are x86's
        case Kernels::avx2: break;
        case Kernels::sse41: return wasm::decode5to4Kernel(digits);
#endif
        case Kernels::none: break;
    }
    return nullptr;
}

#if KQ_X86_KERNELS

Encode3to4LinesKernel encode3to4LinesKernel(Kernels kernels) {
    return kernels == Kernels::avx512 ? &avx512::encode3to4Lines : nullptr;
}

Encode4to5LinesKernel encode4to5LinesKernel(Kernels kernels) {
    return kernels == Kernels::avx512 ? &avx512::encode4to5Lines : nullptr;
}

DecodeLinesKernel decode4to3LinesKernel(const DigitMap&, Kernels kernels) {
    return kernels == Kernels::avx512 ? &avx512::decode4to3Lines : nullptr;
}

DecodeLinesKernel decode5to4LinesKernel(const DigitMap&, Kernels kernels) {
    return kernels == Kernels::avx512 ? &avx512::decode5to4Lines : nullptr;
}

#else

// In WebAssembly the decoder's kernels of runs and of lines are group_wasm.cpp's.
DecodeLinesKernel decode4to3LinesKernel(const DigitMap& digits, Kernels kernels) {
    return kernels == Kernels::sse41 ? wasm::decode4to3LinesKernel(digits) : nullptr;
}

DecodeLinesKernel decode5to4LinesKernel(const DigitMap& digits, Kernels kernels) {
    return kernels == Kernels::sse41 ? wasm::decode5to4LinesKernel(digits) : nullptr;
}

#endif  // KQ_X86_KERNELS

}  // namespace kq::simd

#else

namespace kq::simd {

Encode3to4Kernel encode3to4Kernel(const Letters64&, Kernels) { return nullptr; }
Encode4to5Kernel encode4to5Kernel(const Letters4to5&, Kernels) { return nullptr; }
DecodeKernel decode4to3Kernel(const DigitMap&, Kernels) { return nullptr; }
DecodeKernel decode5to4Kernel(const DigitMap&, Kernels) { return nullptr; }

}  // namespace kq::simd

#endif

#if !KQ_X86_KERNELS

// Kernels that encode whole lines are AVX-512's alone.
namespace kq::simd {

Encode3to4LinesKernel encode3to4LinesKernel(Kernels) { return nullptr; }
Encode4to5LinesKernel encode4to5LinesKernel(Kernels) { return nullptr; }

}  // namespace kq::simd

#endif

#if !KQ_X86_KERNELS && !(defined(__wasm_simd128__) && defined(__SSE4_1__))

namespace kq::simd {

DecodeLinesKernel decode4to3LinesKernel(const DigitMap&, Kernels) { return nullptr; }
DecodeLinesKernel decode5to4LinesKernel(const DigitMap&, Kernels) { return nullptr; }

}  // namespace kq::simd

#endif
