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

PowerReciprocals powerReciprocals(std::uint32_t m) {
    PowerReciprocals r{};
    std::uint64_t power = m;
    for (Reciprocal32& each : r) {
        if (power >> 32 != 0) break;
        each = reciprocal32(static_cast<std::uint32_t>(power));
        power *= m;
    }
    return r;
}

}  // namespace fmt::simd

#if defined(__x86_64__) || defined(__i386__)

#include <immintrin.h>

#include <cstring>
#include <utility>

#define KQ_SSE41 __attribute__((target("sse4.1")))

namespace fmt::simd {

namespace {

constexpr char z = static_cast<char>(0x80);  // a shuffle index that gives a zero byte

KQ_SSE41 inline __m128i loadRun(const std::array<std::uint8_t, 16>& v) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(v.data()));
}

// The first R runs of a map, held in registers through a kernel's loop. A map of no run is
// the first run of an empty ByteRuns, which sends every byte to 0 as well.
template <std::size_t R>
struct RunRegs {
    __m128i first[R];
    __m128i span[R];
    __m128i base[R];
};

template <std::size_t R>
KQ_SSE41 inline RunRegs<R> loadRuns(const ByteRuns& runs) {
    RunRegs<R> regs;
    for (std::size_t r = 0; r < R; ++r) {
        regs.first[r] = loadRun(runs.runs[r].first);
        regs.span[r] = loadRun(runs.runs[r].span);
        regs.base[r] = loadRun(runs.runs[r].base);
    }
    return regs;
}

template <std::size_t R>
KQ_SSE41 inline __m128i mapRuns(__m128i x, const RunRegs<R>& regs) {
    __m128i mapped = _mm_setzero_si128();
#pragma GCC unroll 8
    for (std::size_t r = 0; r < R; ++r) {
        const __m128i t = _mm_sub_epi8(x, regs.first[r]);
        const __m128i inside = _mm_cmpeq_epi8(_mm_min_epu8(t, regs.span[r]), t);  // t <= span, unsigned
        mapped = _mm_or_si128(mapped, _mm_and_si128(inside, _mm_add_epi8(t, regs.base[r])));
    }
    return mapped;
}

KQ_SSE41 inline __m128i load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
KQ_SSE41 inline void store(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// Exactly 12 bytes, into bytes 0..11 of a register (the rest zero), and back.
KQ_SSE41 inline __m128i load12(const std::uint8_t* p) {
    int high;
    std::memcpy(&high, p + 8, 4);
    return _mm_insert_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), high, 2);
}

KQ_SSE41 inline void store12(std::uint8_t* p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    const int high = _mm_extract_epi32(v, 2);
    std::memcpy(p + 8, &high, 4);
}

// Kernels templated on the run count, picked once per call from a table of 1 .. maxRuns.
template <template <std::size_t> class Kernel, std::size_t... I>
constexpr auto kernelTable(std::index_sequence<I...>) {
    return std::array{&Kernel<I + 1>::run...};
}

template <template <std::size_t> class Kernel>
constexpr auto byRunCount = kernelTable<Kernel>(std::make_index_sequence<ByteRuns::maxRuns>{});

inline std::size_t runIndex(const ByteRuns& runs) { return runs.count == 0 ? 0 : runs.count - 1; }

// The letters of a step of 4 groups of 3 bytes, whose bytes are in bytes 0..11 of bytes.
KQ_SSE41 inline __m128i lettersOf3(__m128i bytes, __m128i t0, __m128i t1, __m128i t2, __m128i t3) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, z, 3, 4, 5, z, 6, 7, 8, z, 9, 10, 11, z);
    // Lane i: V of group i; byte t of the lane becomes bits 6t .. 6t + 5 of V.
    const __m128i v = _mm_shuffle_epi8(bytes, spread);
    const __m128i f0 = _mm_and_si128(v, _mm_set1_epi32(0x3F));
    const __m128i f1 = _mm_and_si128(_mm_slli_epi32(v, 2), _mm_set1_epi32(0x3F00));
    const __m128i f2 = _mm_and_si128(_mm_slli_epi32(v, 4), _mm_set1_epi32(0x3F0000));
    const __m128i f3 = _mm_and_si128(_mm_slli_epi32(v, 6), _mm_set1_epi32(0x3F000000));
    const __m128i digit = _mm_or_si128(_mm_or_si128(f0, f1), _mm_or_si128(f2, f3));
    // Letter of each digit: four tables of 16, chosen by the digit's top two bits.
    __m128i letter = _mm_shuffle_epi8(t0, digit);
    letter = _mm_blendv_epi8(letter, _mm_shuffle_epi8(t1, digit), _mm_cmpgt_epi8(digit, _mm_set1_epi8(15)));
    letter = _mm_blendv_epi8(letter, _mm_shuffle_epi8(t2, digit), _mm_cmpgt_epi8(digit, _mm_set1_epi8(31)));
    return _mm_blendv_epi8(letter, _mm_shuffle_epi8(t3, digit), _mm_cmpgt_epi8(digit, _mm_set1_epi8(47)));
}

// floor(v / d) in each 32-bit lane.
KQ_SSE41 inline __m128i divide(__m128i v, __m128i multiplier, __m128i shift) {
    const __m128i even = _mm_srl_epi64(_mm_mul_epu32(v, multiplier), shift);
    const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), multiplier), shift);
    return _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
}

struct Divisors {
    __m128i multiplier[4];
    __m128i shift[4];
    bool direct[4];  // quotient i from V itself by M^(i+1), else from quotient i - 1 by M
    __m128i m;
};

KQ_SSE41 inline Divisors loadDivisors(std::uint32_t m, const PowerReciprocals& byPowers) {
    Divisors d;
    for (std::size_t i = 0; i < 4; ++i) {
        const Reciprocal32 r = byPowers[i].valid ? byPowers[i] : byPowers[0];
        d.multiplier[i] = _mm_set1_epi32(static_cast<int>(r.multiplier));
        d.shift[i] = _mm_cvtsi32_si128(static_cast<int>(r.shift));
        d.direct[i] = byPowers[i].valid;
    }
    d.m = _mm_set1_epi32(static_cast<int>(m));
    return d;
}

// The letters of 4 groups of 4 bytes: the five digits of V from the quotients V / M^i, i = 1 .. 4
// (each straight from V where its reciprocal is exact, which shortens the chain of products),
// least significant first; the last is V / M^4, below M since M^5 >= 2^32.
template <std::size_t R>
KQ_SSE41 inline void letters4to5(__m128i v, const Divisors& d, const RunRegs<R>& runs, char* out) {
    const __m128i headDigits = _mm_setr_epi8(0, 4, 8, 12, z, 1, 5, 9, 13, z, 2, 6, 10, 14, z, 3);
    const __m128i headLast = _mm_setr_epi8(z, z, z, z, 0, z, z, z, z, 1, z, z, z, z, 2, z);
    const __m128i tailDigits = _mm_setr_epi8(7, 11, 15, z, z, z, z, z, z, z, z, z, z, z, z, z);
    const __m128i tailLast = _mm_setr_epi8(z, z, z, 3, z, z, z, z, z, z, z, z, z, z, z, z);
    __m128i q[5];
    q[0] = v;
    for (std::size_t i = 0; i < 4; ++i) q[i + 1] = divide(d.direct[i] ? v : q[i], d.multiplier[i], d.shift[i]);
    __m128i digit[5];
    for (std::size_t i = 0; i < 4; ++i) digit[i] = _mm_sub_epi32(q[i], _mm_mullo_epi32(q[i + 1], d.m));
    digit[4] = q[4];
    // Output bytes 5g + t of 4 groups from digit bytes 4t + g (t < 4) and 16 + g (t = 4).
    const __m128i first4 = _mm_packus_epi16(_mm_packus_epi32(digit[0], digit[1]), _mm_packus_epi32(digit[2], digit[3]));
    const __m128i fifth = _mm_packus_epi16(_mm_packus_epi32(digit[4], digit[4]), digit[4]);
    const __m128i l4 = mapRuns(first4, runs);
    const __m128i l1 = mapRuns(fifth, runs);
    store(out, _mm_or_si128(_mm_shuffle_epi8(l4, headDigits), _mm_shuffle_epi8(l1, headLast)));
    const int tail = _mm_cvtsi128_si32(_mm_or_si128(_mm_shuffle_epi8(l4, tailDigits), _mm_shuffle_epi8(l1, tailLast)));
    std::memcpy(out + 16, &tail, 4);
}

template <std::size_t R>
struct Encode4to5 {
    KQ_SSE41 static std::size_t run(const std::uint8_t* bytes, std::size_t groups, char* out, std::uint32_t m,
                                    const PowerReciprocals& byPowers, const ByteRuns& letters) {
        if (groups < 4) return 0;
        const Divisors d = loadDivisors(m, byPowers);
        const RunRegs<R> runs = loadRuns<R>(letters);
        std::size_t g = 0;
        for (; g + 4 <= groups; g += 4) letters4to5(load(bytes + 4 * g), d, runs, out + 5 * g);
        // The last groups: the step of the run's last 4 groups, which writes again what it overlaps.
        if (g < groups) letters4to5(load(bytes + 4 * (groups - 4)), d, runs, out + 5 * (groups - 4));
        return groups;
    }
};

// The bytes of 4 groups of 4 letters, in bytes 0..11.
template <std::size_t R>
KQ_SSE41 inline __m128i bytesOf4(const std::uint8_t* chars, const RunRegs<R>& runs, __m128i byM, __m128i byM2) {
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, z, z, z, z);
    const __m128i d = mapRuns(load(chars), runs);
    const __m128i w = _mm_madd_epi16(_mm_maddubs_epi16(d, byM), byM2);  // lane: W of a group
    return _mm_shuffle_epi8(w, pack);
}

template <std::size_t R>
struct Decode4to3 {
    KQ_SSE41 static std::size_t run(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, std::uint32_t m,
                                    const ByteRuns& digits) {
        if (groups < 4) return 0;
        const RunRegs<R> runs = loadRuns<R>(digits);
        const __m128i byM = _mm_set1_epi16(static_cast<short>(1 | (m << 8)));      // bytes 1, M
        const __m128i byM2 = _mm_set1_epi32(static_cast<int>(1 | (m * m << 16)));  // words 1, M^2
        std::size_t g = 0;
        // A whole store of 16 bytes for a step's 12 while the run's bytes hold it.
        for (; 3 * g + 16 <= 3 * groups; g += 4) store(out + 3 * g, bytesOf4(chars + 4 * g, runs, byM, byM2));
        for (; g < groups; g += 4) {
            if (g + 4 > groups) g = groups - 4;  // the last 4 groups, again where they overlap
            store12(out + 3 * g, bytesOf4(chars + 4 * g, runs, byM, byM2));
        }
        return groups;
    }
};

template <std::size_t R>
struct Decode5to4 {
    KQ_SSE41 static std::size_t run(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, std::uint32_t m,
                                    const ByteRuns& digits) {
        if (groups < 4) return 0;
        const RunRegs<R> runs = loadRuns<R>(digits);
        const __m128i byM = _mm_set1_epi16(static_cast<short>(1 | (m << 8)));
        const __m128i byM2 = _mm_set1_epi32(static_cast<int>(1 | (m * m << 16)));
        const __m128i byM4 = _mm_set1_epi32(static_cast<int>(m * m * m * m));  // modulo 2^32 is enough for 4 bytes
        // Groups 0..2 take letters 0..3 from the first load (characters 0..15), group 3 from the
        // second (characters 4..19), which also holds every group's letter 4.
        const __m128i firstFour = _mm_setr_epi8(0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, z, z, z, z);
        const __m128i lastGroup = _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, z, 11, 12, 13, 14);
        const __m128i fifth = _mm_setr_epi8(0, z, z, z, 5, z, z, z, 10, z, z, z, 15, z, z, z);
        std::size_t g = 0;
        for (; g < groups; g += 4) {
            if (g + 4 > groups) g = groups - 4;  // the last 4 groups, again where they overlap
            const __m128i a = mapRuns(load(chars + 5 * g), runs);
            const __m128i b = mapRuns(load(chars + 5 * g + 4), runs);
            const __m128i four = _mm_or_si128(_mm_shuffle_epi8(a, firstFour), _mm_shuffle_epi8(b, lastGroup));
            __m128i w = _mm_madd_epi16(_mm_maddubs_epi16(four, byM), byM2);
            w = _mm_add_epi32(w, _mm_mullo_epi32(_mm_shuffle_epi8(b, fifth), byM4));
            store(out + 4 * g, w);
        }
        return groups;
    }
};

}  // namespace

bool available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.1");
}

KQ_SSE41 std::size_t encode3to4(const std::uint8_t* bytes, std::size_t groups, char* out, const std::uint8_t* letters64) {
    if (groups < 4) return 0;
    const __m128i t0 = load(letters64);
    const __m128i t1 = load(letters64 + 16);
    const __m128i t2 = load(letters64 + 32);
    const __m128i t3 = load(letters64 + 48);
    std::size_t g = 0;
    // A whole load of 16 bytes for a step's 12 while the run holds it.
    for (; 3 * g + 16 <= 3 * groups; g += 4) store(out + 4 * g, lettersOf3(load(bytes + 3 * g), t0, t1, t2, t3));
    for (; g < groups; g += 4) {
        if (g + 4 > groups) g = groups - 4;  // the last 4 groups, again where they overlap
        store(out + 4 * g, lettersOf3(load12(bytes + 3 * g), t0, t1, t2, t3));
    }
    return groups;
}

std::size_t encode4to5(const std::uint8_t* bytes, std::size_t groups, char* out, std::uint32_t m, const PowerReciprocals& byPowers,
                       const ByteRuns& letters) {
    return byRunCount<Encode4to5>[runIndex(letters)](bytes, groups, out, m, byPowers, letters);
}

std::size_t decode4to3(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, std::uint32_t m, const ByteRuns& digits) {
    return byRunCount<Decode4to3>[runIndex(digits)](chars, groups, out, m, digits);
}

std::size_t decode5to4(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, std::uint32_t m, const ByteRuns& digits) {
    return byRunCount<Decode5to4>[runIndex(digits)](chars, groups, out, m, digits);
}

}  // namespace fmt::simd

#else

namespace fmt::simd {

bool available() { return false; }
std::size_t encode3to4(const std::uint8_t*, std::size_t, char*, const std::uint8_t*) { return 0; }
std::size_t encode4to5(const std::uint8_t*, std::size_t, char*, std::uint32_t, const PowerReciprocals&, const ByteRuns&) {
    return 0;
}
std::size_t decode4to3(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint32_t, const ByteRuns&) { return 0; }
std::size_t decode5to4(const std::uint8_t*, std::size_t, std::uint8_t*, std::uint32_t, const ByteRuns&) { return 0; }

}  // namespace fmt::simd

#endif
