// SPDX-License-Identifier: MIT
// AVX-512 VBMI kernels of the group codec (see group_simd.h), 16 groups a step.
//
// Letters and digits are mapped through whole tables with byte permutations: 64 entries per
// register, so that a map of 256 entries takes two two-register permutations and a blend on
// the top bit (or one permutation where the table is smaller). 3-byte groups are spread into
// 32-bit lanes and cut into 6-bit fields with one multishift (the permutation reads only the
// low 6 bits of each field). 4-byte groups are divided by powers of M with 64-bit products of
// the even and odd lanes. Digits come back together with multiply-adds of bytes and words, as
// in the SSE4.1 kernels. Steps shorter than 16 groups load and store under masks, so runs of
// any length are done whole and nothing outside a run is read or written. A line's CR LF is
// stored after its last step.
#include "group_simd.h"

#if defined(__x86_64__) || defined(__i386__)

#include <cstring>

#include "x86_intrinsics.h"

#define KQ_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace kq::simd::avx512 {

namespace {

constexpr std::size_t step = 16;  // groups a step
constexpr std::size_t prefetchDistance = 8192;  // bytes ahead of a line that are asked for early

inline __mmask64 lowBits(std::size_t count) { return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1; }

KQ_AVX512 inline __m512i loadMasked(const void* p, std::size_t count) { return _mm512_maskz_loadu_epi8(lowBits(count), p); }
KQ_AVX512 inline void storeMasked(void* p, std::size_t count, __m512i v) { _mm512_mask_storeu_epi8(p, lowBits(count), v); }
KQ_AVX512 inline __m512i load64(const void* p) { return _mm512_loadu_si512(p); }

// count bytes at p, with a whole 64-byte load where the bytes up to end hold it.
template <typename Byte>
KQ_AVX512 inline __m512i loadPart(const Byte* p, std::size_t count, const Byte* end) {
    return end - p >= 64 ? load64(p) : loadMasked(p, count);
}

// The first count bytes of v at p. Masked stores are slow on some processors, so a whole
// 64-byte store is used where the call's output, up to end, holds it: the bytes past count
// belong to later steps, which store over them.
template <typename Byte>
KQ_AVX512 inline void storePart(Byte* p, std::size_t count, __m512i v, const Byte* end) {
    if (end - p >= 64) {
        _mm512_storeu_si512(p, v);
    } else {
        storeMasked(p, count, v);
    }
}

inline void putLineEnd(char* p) { std::memcpy(p, "\r\n", 2); }

// Asks for the cache line prefetchDistance bytes after p, which may lie past the run (a
// prefetch never faults); the address is made as a number, not by pointer arithmetic.
KQ_AVX512 inline void prefetchAhead(const void* p, std::size_t offset = 0) {
    _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) + prefetchDistance + offset), _MM_HINT_T0);
}

// A table of 64, 128 or 256 bytes in registers, and the lookup of each byte of an index
// vector in it (indices at or past the table's size wrap onto it; callers keep them inside).
template <std::size_t Registers>
struct Table {
    __m512i r[Registers];

    KQ_AVX512 explicit Table(const std::uint8_t* bytes) {
        for (std::size_t i = 0; i < Registers; ++i) r[i] = _mm512_load_si512(bytes + 64 * i);
    }
    KQ_AVX512 __m512i lookup(__m512i index) const {
        if constexpr (Registers == 1) {
            return _mm512_permutexvar_epi8(index, r[0]);
        } else if constexpr (Registers == 2) {
            return _mm512_permutex2var_epi8(r[0], index, r[1]);
        } else {
            const __m512i low = _mm512_permutex2var_epi8(r[0], index, r[1]);
            const __m512i high = _mm512_permutex2var_epi8(r[2], index, r[3]);
            return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
        }
    }
};

// Byte permutations of a step, built once (index i of the result takes byte table[i]).
struct Patterns {
    alignas(64) std::uint8_t spread3[64];    // 3 bytes of group j into bytes 4j .. 4j + 2
    alignas(64) std::uint8_t pack3[64];      // bytes 4j .. 4j + 2 into 3j .. 3j + 2
    alignas(64) std::uint8_t letters5a[64];  // letters 0..63 of 16 groups of 5 from (D, E): see encodeStep4to5
    alignas(64) std::uint8_t letters5b[64];  // letters 64..79
    alignas(64) std::uint8_t split5a[64];    // the same from (D' = digits 0, 1, 3, 4, E = digit 2): see letters4to5
    alignas(64) std::uint8_t split5b[64];
    alignas(64) std::uint8_t first4of5[64];  // characters 5j .. 5j + 3 of 80 into bytes 4j .. 4j + 3
    alignas(64) std::uint8_t fifthOf5[64];   // character 5j + 4 into byte 4j

    constexpr Patterns() : spread3{}, pack3{}, letters5a{}, letters5b{}, split5a{}, split5b{}, first4of5{}, fifthOf5{} {
        for (unsigned j = 0; j < 16; ++j) {
            for (unsigned i = 0; i < 4; ++i) {
                spread3[4 * j + i] = static_cast<std::uint8_t>(3 * j + (i < 3 ? i : 2));
                first4of5[4 * j + i] = static_cast<std::uint8_t>(5 * j + i);
                fifthOf5[4 * j + i] = static_cast<std::uint8_t>(5 * j + 4);
            }
            for (unsigned i = 0; i < 3; ++i) pack3[3 * j + i] = static_cast<std::uint8_t>(4 * j + i);
        }
        for (unsigned p = 48; p < 64; ++p) pack3[p] = 0;
        for (unsigned p = 0; p < 80; ++p) {
            const unsigned j = p / 5;
            const unsigned i = p % 5;
            const auto index = static_cast<std::uint8_t>(i < 4 ? 4 * j + i : 64 + 4 * j);
            const auto split = static_cast<std::uint8_t>(i == 2 ? 64 + 4 * j : 4 * j + (i < 2 ? i : i - 1));
            if (p < 64) {
                letters5a[p] = index;
                split5a[p] = split;
            } else {
                letters5b[p - 64] = index;
                split5b[p - 64] = split;
            }
        }
    }
};

constexpr Patterns patterns{};

KQ_AVX512 inline __m512i pattern(const std::uint8_t (&bytes)[64]) { return _mm512_load_si512(bytes); }

// ---- 3 bytes to 4 letters over 64 letters. ----

// The letters of 16 groups whose bytes are in bytes 0..47 of v: each lane gets V of its group,
// and the multishift puts bits 6i .. 6i + 7 of V into byte i of the lane (the letter lookup
// reads only their low 6 bits).
KQ_AVX512 inline __m512i letters3to4(__m512i v, __m512i spread, __m512i shifts, const Table<1>& letters) {
    return letters.lookup(_mm512_multishift_epi64_epi8(shifts, _mm512_permutexvar_epi8(spread, v)));
}

KQ_AVX512 void encodeLines3to4(const std::uint8_t* bytes, std::size_t lines, std::size_t lineGroups, char* out, const Letters64& map) {
    const Table<1> letters(map.letters.data());
    const __m512i spread = pattern(patterns.spread3);
    const __m512i shifts = _mm512_set1_epi64(0x322C2620120C0600);  // 0, 6, 12, 18, 32, 38, 44, 50
    const std::uint8_t* const end = bytes + lines * lineGroups * 3;
    const char* const outEnd = out + lines * (lineGroups * 4 + 2) - 2;
    for (std::size_t line = 0; line < lines; ++line) {
        for (std::size_t g = 0; g < lineGroups; g += step) {
            const std::size_t groups = lineGroups - g < step ? lineGroups - g : step;
            storePart(out, 4 * groups, letters3to4(loadPart(bytes, 3 * groups, end), spread, shifts, letters), outEnd);
            bytes += 3 * groups;
            out += 4 * groups;
        }
        if (line + 1 < lines) {
            putLineEnd(out);
            out += 2;
        }
    }
}

// ---- 4 bytes to 5 letters. ----

// floor(v / d) in each 32-bit lane, v < 2^32, by q = (v * multiplier) >> shift (shift >= 32).
struct Divisor {
    __m512i multiplier;
    __m128i shift;       // shift, for the even lanes
    __m128i oddShift;    // shift - 32: the odd lanes' quotient lands in their high half
};

KQ_AVX512 inline Divisor divisorOf(const Reciprocal32& r) {
    return {_mm512_set1_epi64(r.multiplier), _mm_cvtsi32_si128(static_cast<int>(r.shift)), _mm_cvtsi32_si128(static_cast<int>(r.shift - 32))};
}

KQ_AVX512 inline __m512i divide(__m512i v, const Divisor& d) {
    const __m512i even = _mm512_srl_epi64(_mm512_mul_epu32(v, d.multiplier), d.shift);
    const __m512i odd = _mm512_srl_epi64(_mm512_mul_epu32(_mm512_srli_epi64(v, 32), d.multiplier), d.oddShift);
    return _mm512_mask_blend_epi32(0xAAAA, even, odd);
}

struct Divisors5 {
    Divisor by[4];   // M^(i + 1) where exact, else M
    bool direct[4];  // by[i] divides V itself, else the quotient before
    // The split road, where the 16-bit division exists: see letters4to5.
    bool split;
    __m512i m2;               // M^2 in 32-bit lanes
    __m512i mWords;           // M in 16-bit lanes
    __m512i smallMultiplier;  // in 16-bit lanes
    __m128i smallShift;
};

// The letters of 16 groups of 4 bytes in v: the quotients V / M^i (each straight from V where
// its reciprocal is exact), the digits as differences, D = digits 0..3 of a group in the bytes
// of its lane and E = digit 4, then the 80 letters in group order from (D, E), mapped.
//
// The split road takes only V / M^2 and V / M^3 in 32 bits: r = V mod M^2 and q3 = V / M^3
// are both below 2^16 and hold digits 0, 1 and 3, 4, which one 16-bit division of the two
// side by side gives; digit 2 is the difference of the two quotients.
template <std::size_t Registers>
KQ_AVX512 inline void letters4to5(__m512i v, const Divisors5& d, __m512i m, const Table<Registers>& letters, __m512i& first,
                                  __m512i& rest) {
    if (d.split) {
        const __m512i q2 = d.direct[1] ? divide(v, d.by[1]) : divide(divide(v, d.by[0]), d.by[0]);
        const __m512i q3 = d.direct[2] ? divide(v, d.by[2]) : divide(q2, d.by[0]);
        const __m512i r = _mm512_sub_epi32(v, _mm512_mullo_epi32(q2, d.m2));
        const __m512i d2 = _mm512_sub_epi32(q2, _mm512_mullo_epi32(q3, m));
        const __m512i pair = _mm512_or_si512(r, _mm512_slli_epi32(q3, 16));  // words: r, q3
        const __m512i quotient = _mm512_srl_epi16(_mm512_mulhi_epu16(pair, d.smallMultiplier), d.smallShift);  // d1, d4
        const __m512i remainder = _mm512_sub_epi16(pair, _mm512_mullo_epi16(quotient, d.mWords));            // d0, d3
        const __m512i dd = _mm512_or_si512(remainder, _mm512_slli_epi32(quotient, 8));                      // d0 d1 d3 d4
        first = letters.lookup(_mm512_permutex2var_epi8(dd, pattern(patterns.split5a), d2));
        rest = letters.lookup(_mm512_permutex2var_epi8(dd, pattern(patterns.split5b), d2));
        return;
    }
    __m512i q[5];
    q[0] = v;
    for (std::size_t i = 0; i < 4; ++i) q[i + 1] = divide(d.direct[i] ? v : q[i], d.by[i]);
    __m512i digit[4];
    for (std::size_t i = 0; i < 4; ++i) digit[i] = _mm512_sub_epi32(q[i], _mm512_mullo_epi32(q[i + 1], m));
    const __m512i low = _mm512_or_si512(digit[0], _mm512_slli_epi32(digit[1], 8));
    const __m512i high = _mm512_or_si512(_mm512_slli_epi32(digit[2], 16), _mm512_slli_epi32(digit[3], 24));
    const __m512i dd = _mm512_or_si512(low, high);
    first = letters.lookup(_mm512_permutex2var_epi8(dd, pattern(patterns.letters5a), q[4]));
    rest = letters.lookup(_mm512_permutex2var_epi8(dd, pattern(patterns.letters5b), q[4]));
}

template <std::size_t Registers>
KQ_AVX512 void encodeLines4to5With(const std::uint8_t* bytes, std::size_t lines, std::size_t lineGroups, char* out,
                                   const Letters4to5& map) {
    const Table<Registers> letters(map.letters.data());
    Divisors5 d{};
    for (std::size_t i = 0; i < 4; ++i) {
        d.direct[i] = map.byPowers.byPower[i].valid;
        d.by[i] = divisorOf(d.direct[i] ? map.byPowers.byPower[i] : map.byPowers.byPower[0]);
    }
    d.split = map.byPowers.small;
    d.m2 = _mm512_set1_epi32(static_cast<int>(map.m * map.m));
    d.mWords = _mm512_set1_epi16(static_cast<short>(map.m));
    d.smallMultiplier = _mm512_set1_epi16(static_cast<short>(map.byPowers.smallMultiplier));
    d.smallShift = _mm_cvtsi32_si128(static_cast<int>(map.byPowers.smallShift));
    const __m512i m = _mm512_set1_epi32(static_cast<int>(map.m));
    const std::uint8_t* const end = bytes + lines * lineGroups * 4;
    const char* const outEnd = out + lines * (lineGroups * 5 + 2) - 2;
    for (std::size_t line = 0; line < lines; ++line) {
        for (std::size_t g = 0; g < lineGroups; g += step) {
            const std::size_t groups = lineGroups - g < step ? lineGroups - g : step;
            __m512i first;
            __m512i rest;
            letters4to5(loadPart(bytes, 4 * groups, end), d, m, letters, first, rest);
            const std::size_t count = 5 * groups;
            if (count > 64) {
                _mm512_storeu_si512(out, first);
                storePart(out + 64, count - 64, rest, outEnd);
            } else {
                storePart(out, count, first, outEnd);
            }
            bytes += 4 * groups;
            out += count;
        }
        if (line + 1 < lines) {
            putLineEnd(out);
            out += 2;
        }
    }
}

// ---- Characters to digits, and the way back to bytes. ----

// The digits of 64 characters through the 256-entry table; where no character above 127 has
// a digit, those read as 0 without the second half of the table.
template <bool HighHalf>
struct Digits {
    Table<HighHalf ? 4 : 2> table;
    KQ_AVX512 explicit Digits(const DigitMap& map) : table(map.digits.data()) {}
    KQ_AVX512 __m512i of(__m512i chars) const {
        if constexpr (HighHalf) {
            return table.lookup(chars);
        } else {
            return _mm512_maskz_mov_epi8(~_mm512_movepi8_mask(chars), table.lookup(chars));
        }
    }
};

// The blanks (32 and below) among 64 characters.
KQ_AVX512 inline __mmask64 blanksOf(__m512i chars) { return _mm512_cmple_epu8_mask(chars, _mm512_set1_epi8(32)); }

// Whether a line of letters characters followed by gap blanks stands at p.
KQ_AVX512 inline bool isLine(const std::uint8_t* p, std::size_t letters, std::size_t gap) {
    const std::size_t total = letters + gap;
    for (std::size_t at = 0; at < total; at += 64) {
        const std::size_t count = total - at < 64 ? total - at : 64;
        const __mmask64 blanks = blanksOf(loadMasked(p + at, count)) & lowBits(count);
        // Bits at or past letters - at are the gap's: all blank there, none before.
        const __mmask64 gapBits = letters > at ? lowBits(count) & ~lowBits(letters - at) : lowBits(count);
        if (blanks != gapBits) return false;
    }
    return true;
}

// 4 letters to 3 bytes: W = d0 + d1 M + d2 M^2 + d3 M^3 in each lane, its low 3 bytes packed.
struct Weights {
    __m512i byM;   // bytes 1, M
    __m512i byM2;  // words 1, M^2
    __m512i byM4;  // M^4 modulo 2^32
};

KQ_AVX512 inline Weights weightsOf(std::uint32_t m) {
    return {_mm512_set1_epi16(static_cast<short>(1 | (m << 8))), _mm512_set1_epi32(static_cast<int>(1 | (m * m << 16))),
            _mm512_set1_epi32(static_cast<int>(m * m * m * m))};
}

KQ_AVX512 inline __m512i firstFour(__m512i digits, const Weights& w) {
    return _mm512_madd_epi16(_mm512_maddubs_epi16(digits, w.byM), w.byM2);
}

// Both read at most the characters of their groups and write below outEnd, the end of the
// call's bytes.
template <bool HighHalf>
KQ_AVX512 void decodeRun4to3(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const std::uint8_t* outEnd,
                             const Digits<HighHalf>& digits, const Weights& w) {
    const __m512i pack = pattern(patterns.pack3);
    for (std::size_t g = 0; g < groups; g += step) {
        const std::size_t count = groups - g < step ? groups - g : step;
        const __m512i c = count == step ? load64(chars) : loadMasked(chars, 4 * count);
        storePart(out, 3 * count, _mm512_permutexvar_epi8(pack, firstFour(digits.of(c), w)), outEnd);
        chars += 4 * count;
        out += 3 * count;
    }
}

// 5 letters to 4 bytes: the first four digits of each group gathered into its lane from the
// 80 digits of a step (64 in low, 16 in high), plus the fifth times M^4.
KQ_AVX512 inline __m512i bytesOf5(__m512i low, __m512i high, const Weights& w) {
    const __m512i four = _mm512_permutex2var_epi8(low, pattern(patterns.first4of5), high);
    const __m512i last = _mm512_maskz_permutex2var_epi8(0x1111111111111111, low, pattern(patterns.fifthOf5), high);
    return _mm512_add_epi32(firstFour(four, w), _mm512_mullo_epi32(last, w.byM4));
}

template <bool HighHalf>
KQ_AVX512 void decodeRun5to4(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const std::uint8_t* outEnd,
                             const Digits<HighHalf>& digits, const Weights& w) {
    for (std::size_t g = 0; g < groups; g += step) {
        const std::size_t count = groups - g < step ? groups - g : step;
        const std::size_t letters = 5 * count;
        const __m512i low = digits.of(letters >= 64 ? load64(chars) : loadMasked(chars, letters));
        const __m512i high = letters > 64 ? digits.of(loadMasked(chars + 64, letters - 64)) : _mm512_setzero_si512();
        storePart(out, 4 * count, bytesOf5(low, high, w), outEnd);
        chars += letters;
        out += 4 * count;
    }
}

// Lines of at most 128 characters with their blanks, and of at most 16 groups of 5 (the data
// lines of a section are 79 letters at most): each line is two loads, its layout one test of
// their blank masks, and its groups one or two steps from those registers.
template <std::size_t K, std::size_t N, bool HighHalf>
KQ_AVX512 std::size_t decodeShortLines(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap,
                                       std::uint8_t* out, const DigitMap& map) {
    const Digits<HighHalf> digits(map);
    const Weights w = weightsOf(map.m);
    const std::size_t letters = lineGroups * K;
    const std::size_t stride = letters + gap;
    const std::size_t firstCount = stride < 64 ? stride : 64;
    const std::size_t secondCount = stride - firstCount;
    // The blanks each load must show: the gap's characters and no others.
    const __mmask64 firstGap = lowBits(firstCount) & ~lowBits(letters);
    const __mmask64 secondGap = lowBits(secondCount) & ~lowBits(letters > 64 ? letters - 64 : 0);
    const std::uint8_t* const end = chars + lines * stride;
    const std::uint8_t* const outEnd = out + lines * lineGroups * N;
    const std::size_t lineBytes = lineGroups * N;
    const __m512i pack = pattern(patterns.pack3);
    for (std::size_t line = 0; line < lines; ++line, chars += stride, out += lineBytes) {
        prefetchAhead(chars);
        const __m512i a = loadPart(chars, firstCount, end);
        const __m512i b = secondCount == 0 ? _mm512_setzero_si512() : loadPart(chars + 64, secondCount, end);
        const __mmask64 blanksA = blanksOf(a) & lowBits(firstCount);
        const __mmask64 blanksB = blanksOf(b) & lowBits(secondCount);
        if ((blanksA ^ firstGap) != 0 || (blanksB ^ secondGap) != 0) return line;
        if constexpr (K == 4) {
            const std::size_t firstGroups = lineGroups < step ? lineGroups : step;
            storePart(out, 3 * firstGroups, _mm512_permutexvar_epi8(pack, firstFour(digits.of(a), w)), outEnd);
            if (lineGroups > step) {
                storePart(out + 48, 3 * (lineGroups - step), _mm512_permutexvar_epi8(pack, firstFour(digits.of(b), w)), outEnd);
            }
        } else {
            storePart(out, lineBytes, bytesOf5(digits.of(a), digits.of(b), w), outEnd);
        }
    }
    return lines;
}

template <std::size_t K, std::size_t N, bool HighHalf>
KQ_AVX512 std::size_t decodeLinesWith(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap,
                                      std::uint8_t* out, const DigitMap& map) {
    const Digits<HighHalf> digits(map);
    const Weights w = weightsOf(map.m);
    const std::size_t letters = lineGroups * K;
    const std::uint8_t* const outEnd = out + lines * lineGroups * N;
    for (std::size_t line = 0; line < lines; ++line) {
        prefetchAhead(chars);
        prefetchAhead(chars, 64);
        if (gap != 0 && !isLine(chars, letters, gap)) return line;
        if constexpr (K == 4) {
            decodeRun4to3(chars, lineGroups, out, outEnd, digits, w);
        } else {
            decodeRun5to4(chars, lineGroups, out, outEnd, digits, w);
        }
        chars += letters + gap;
        out += lineGroups * N;
    }
    return lines;
}

template <std::size_t K, std::size_t N>
std::size_t decodeLinesOf(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap, std::uint8_t* out,
                          const DigitMap& map) {
    if (gap != 0 && lineGroups * K + gap <= 128 && lineGroups <= 64 / N) {
        return map.highDigits ? decodeShortLines<K, N, true>(chars, lines, lineGroups, gap, out, map)
                             : decodeShortLines<K, N, false>(chars, lines, lineGroups, gap, out, map);
    }
    return map.highDigits ? decodeLinesWith<K, N, true>(chars, lines, lineGroups, gap, out, map)
                         : decodeLinesWith<K, N, false>(chars, lines, lineGroups, gap, out, map);
}

}  // namespace

std::size_t encode3to4(const std::uint8_t* bytes, std::size_t groups, char* out, const Letters64& letters) {
    encodeLines3to4(bytes, 1, groups, out, letters);
    return groups;
}

void encode3to4Lines(const std::uint8_t* bytes, std::size_t lines, std::size_t lineGroups, char* out, const Letters64& letters) {
    encodeLines3to4(bytes, lines, lineGroups, out, letters);
}

void encode4to5Lines(const std::uint8_t* bytes, std::size_t lines, std::size_t lineGroups, char* out, const Letters4to5& letters) {
    // M^5 >= 2^32: M is at least 85, so its table takes two registers or four.
    if (letters.m <= 128) return encodeLines4to5With<2>(bytes, lines, lineGroups, out, letters);
    encodeLines4to5With<4>(bytes, lines, lineGroups, out, letters);
}

std::size_t encode4to5(const std::uint8_t* bytes, std::size_t groups, char* out, const Letters4to5& letters) {
    encode4to5Lines(bytes, 1, groups, out, letters);
    return groups;
}

std::size_t decode4to3(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const DigitMap& digits) {
    (void)decodeLinesOf<4, 3>(chars, 1, groups, 0, out, digits);
    return groups;
}

std::size_t decode5to4(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const DigitMap& digits) {
    (void)decodeLinesOf<5, 4>(chars, 1, groups, 0, out, digits);
    return groups;
}

std::size_t decode4to3Lines(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap, std::uint8_t* out,
                            const DigitMap& digits) {
    return decodeLinesOf<4, 3>(chars, lines, lineGroups, gap, out, digits);
}

std::size_t decode5to4Lines(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap, std::uint8_t* out,
                            const DigitMap& digits) {
    return decodeLinesOf<5, 4>(chars, lines, lineGroups, gap, out, digits);
}

}  // namespace kq::simd::avx512

#endif
