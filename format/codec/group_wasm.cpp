// SPDX-License-Identifier: MIT
// The decoder's kernels in WebAssembly SIMD (the browser page; see group_simd.h), written with
// WebAssembly's own operations rather than SSE4.1's through Emscripten: the digits of a step
// of 16 characters by the map's nibbles (three 16-byte lookups and a compare for each
// character fixed) or, where that takes more, by its runs (an addition, a signed compare,
// another addition and a bit select each), W of each group from them with a 16-bit
// multiplication and a dot product of words, and whole data lines in one call, each line's
// blanks told by one minimum of its loads and a look at its gap. Every lane holds one group,
// so the bytes are those of the scalar path.
#include "group_simd.h"

#if defined(__wasm_simd128__)

#include <wasm_simd128.h>

#include <utility>

#include "kq/detail/group_codec.h"

namespace kq::simd::wasm {

namespace {

// The first R runs of a map in registers (R known when the kernel is compiled).
template <std::size_t R>
struct Runs {
    v128_t bias[R];
    v128_t limit[R];
    v128_t delta[R];

    explicit Runs(const DigitMap& map) {
        const ByteRuns& runs = map.runs;
        for (std::size_t r = 0; r < R; ++r) {
            bias[r] = wasm_v128_load(runs.lanes[r].bias.data());
            limit[r] = wasm_v128_load(runs.lanes[r].limit.data());
            delta[r] = wasm_v128_load(runs.lanes[r].delta.data());
        }
    }

    // The digit of each character: x - first + base inside a run (x + bias < limit, signed),
    // 0 in none.
    [[nodiscard]] v128_t digits(v128_t x) const {
        v128_t mapped = wasm_i8x16_splat(0);
        for (std::size_t r = 0; r < R; ++r) {
            const v128_t inside = wasm_i8x16_gt(limit[r], wasm_i8x16_add(x, bias[r]));
            mapped = wasm_v128_bitselect(wasm_i8x16_add(x, delta[r]), mapped, inside);
        }
        return mapped;
    }
};

// The digit map by nibbles (see NibbleMap), with F characters fixed.
template <std::size_t F>
struct Nibbles {
    v128_t classes;
    v128_t rows;
    v128_t offsets;
    v128_t fixCharacter[F > 0 ? F : 1];
    v128_t fixDelta[F > 0 ? F : 1];

    explicit Nibbles(const DigitMap& map)
        : classes(wasm_v128_load(map.nibbles.classes.data())),
          rows(wasm_v128_load(map.nibbles.rows.data())),
          offsets(wasm_v128_load(map.nibbles.offsets.data())) {
        for (std::size_t f = 0; f < F; ++f) {
            fixCharacter[f] = wasm_i8x16_splat(static_cast<std::int8_t>(map.nibbles.fixCharacters[f]));
            fixDelta[f] = wasm_i8x16_splat(static_cast<std::int8_t>(map.nibbles.fixDeltas[f]));
        }
    }

    [[nodiscard]] v128_t digits(v128_t x) const {
        const v128_t high = wasm_u8x16_shr(x, 4);
        const v128_t low = wasm_v128_and(x, wasm_i8x16_splat(15));
        const v128_t none = wasm_i8x16_eq(wasm_v128_and(wasm_i8x16_swizzle(classes, low), wasm_i8x16_swizzle(rows, high)), wasm_i8x16_splat(0));
        v128_t digit = wasm_i8x16_add(x, wasm_i8x16_swizzle(offsets, high));
        for (std::size_t f = 0; f < F; ++f) digit = wasm_i8x16_add(digit, wasm_v128_and(wasm_i8x16_eq(x, fixCharacter[f]), fixDelta[f]));
        return wasm_v128_andnot(digit, none);
    }
};

// Digit pairs to words: d0 + M * d1 in each 16-bit lane, as the lane d0 + 256 * d1 less
// (256 - M) * d1 (modulo 2^16, which the result fits).
inline v128_t pairsOf(v128_t digits, v128_t complement) {
    return wasm_i16x8_sub(digits, wasm_i16x8_mul(wasm_u16x8_shr(digits, 8), complement));
}

struct Weights {
    v128_t complement;  // 256 - M in every word
    v128_t bySquare;    // words 1, M^2
    v128_t byFourth;    // M^4 in every 32-bit lane (modulo 2^32 is enough for 4 bytes)

    explicit Weights(std::uint32_t m)
        : complement(wasm_i16x8_splat(static_cast<std::int16_t>(256 - m))),
          bySquare(wasm_i32x4_splat(static_cast<std::int32_t>(1 | (m * m << 16)))),
          byFourth(wasm_i32x4_splat(static_cast<std::int32_t>(m * m * m * m))) {}
};

// W of 4 groups of 4 letters (16 characters at chars), one group a 32-bit lane.
template <class Map>
inline v128_t valuesOf4(const std::uint8_t* chars, const Map& runs, const Weights& w) {
    return wasm_i32x4_dot_i16x8(pairsOf(runs.digits(wasm_v128_load(chars)), w.complement), w.bySquare);
}

// Their bytes, in bytes 0..11.
inline v128_t pack3(v128_t values) {
    return wasm_i8x16_shuffle(values, values, 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0, 0, 0, 0);
}

inline void store12(std::uint8_t* out, v128_t v) {
    wasm_v128_store64_lane(out, v, 0);
    wasm_v128_store32_lane(out + 8, v, 2);
}

// W of 4 groups of 5 letters (20 characters at chars): letters 0..3 of groups 0..2 from a
// load at their first character, group 3's and every fifth letter from a load 4 characters on.
template <class Map>
inline v128_t valuesOf5(const std::uint8_t* chars, const Map& runs, const Weights& w) {
    const v128_t a = runs.digits(wasm_v128_load(chars));
    const v128_t b = runs.digits(wasm_v128_load(chars + 4));
    const v128_t four = wasm_i8x16_shuffle(a, b, 0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 27, 28, 29, 30);
    const v128_t fifth = wasm_i8x16_shuffle(b, wasm_i8x16_splat(0), 0, 16, 16, 16, 5, 16, 16, 16, 10, 16, 16, 16, 15, 16, 16, 16);
    const v128_t low = wasm_i32x4_dot_i16x8(pairsOf(four, w.complement), w.bySquare);
    return wasm_i32x4_add(low, wasm_i32x4_mul(fifth, w.byFourth));
}

// A run of groups >= 4 groups: steps of 4, the last one the run's last 4 groups (again where
// they overlap). Stores stay inside the run's bytes. Returns the smallest byte of the
// characters read, for the lines' test of blanks.
template <std::size_t K, class Map>
inline v128_t decodeRunOf(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const Map& runs, const Weights& w) {
    v128_t least = wasm_i8x16_splat(-1);
    std::size_t g = 0;
    if constexpr (K == 4) {
        // A whole store of 16 bytes for a step's 12 while the run's bytes hold it.
        for (; 3 * g + 16 <= 3 * groups; g += 4) {
            least = wasm_u8x16_min(least, wasm_v128_load(chars + 4 * g));
            wasm_v128_store(out + 3 * g, pack3(valuesOf4(chars + 4 * g, runs, w)));
        }
        for (; g < groups; g += 4) {
            if (g + 4 > groups) g = groups - 4;
            least = wasm_u8x16_min(least, wasm_v128_load(chars + 4 * g));
            store12(out + 3 * g, pack3(valuesOf4(chars + 4 * g, runs, w)));
        }
    } else {
        for (; g < groups; g += 4) {
            if (g + 4 > groups) g = groups - 4;
            least = wasm_u8x16_min(least, wasm_u8x16_min(wasm_v128_load(chars + 5 * g), wasm_v128_load(chars + 5 * g + 4)));
            wasm_v128_store(out + 4 * g, valuesOf5(chars + 5 * g, runs, w));
        }
    }
    return least;
}

template <std::size_t K, class Map>
struct Decode {
    static std::size_t run(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const DigitMap& map) {
        if (groups < 4) return 0;
        const Map runs(map);
        (void)decodeRunOf<K>(chars, groups, out, runs, Weights(map.m));
        return groups;
    }

    // A line is decoded, then looked at: when it holds a blank or its gap a character above
    // 32, the call ends there (its bytes written but not counted).
    static std::size_t lines(const std::uint8_t* chars, std::size_t lines, std::size_t lineGroups, std::size_t gap,
                             std::uint8_t* out, const DigitMap& map) {
        const std::size_t letters = lineGroups * K;
        const std::size_t stride = letters + gap;
        const std::size_t lineBytes = lineGroups * (K - 1);
        if (lineGroups < 4) {
            for (std::size_t line = 0; line < lines; ++line, chars += stride, out += lineBytes) {
                if (!isLine(chars, letters, gap)) return line;
                decodeLine(chars, lineGroups, out, map);
            }
            return lines;
        }
        const Map runs(map);
        const Weights w(map.m);
        const v128_t blank = wasm_i8x16_splat(32);
        for (std::size_t line = 0; line < lines; ++line, chars += stride, out += lineBytes) {
            const v128_t least = decodeRunOf<K>(chars, lineGroups, out, runs, w);
            if (!wasm_i8x16_all_true(wasm_u8x16_gt(least, blank))) return line;
            for (std::size_t i = 0; i < gap; ++i) {
                if (!isBlank(chars[letters + i])) return line;
            }
        }
        return lines;
    }

    static bool isLine(const std::uint8_t* chars, std::size_t letters, std::size_t gap) {
        for (std::size_t i = 0; i < letters; ++i) {
            if (isBlank(chars[i])) return false;
        }
        for (std::size_t i = 0; i < gap; ++i) {
            if (!isBlank(chars[letters + i])) return false;
        }
        return true;
    }

    // A line of fewer than 4 groups, by the scalar arithmetic (a kernel's step is 4 groups).
    static void decodeLine(const std::uint8_t* chars, std::size_t groups, std::uint8_t* out, const DigitMap& map) {
        for (std::size_t g = 0; g < groups; ++g, chars += K, out += K - 1) {
            std::uint32_t value = 0;
            for (std::size_t i = K; i-- > 0;) value = value * map.m + map.digits[chars[i]];
            for (std::size_t i = 0; i + 1 < K; ++i, value >>= 8) out[i] = static_cast<std::uint8_t>(value);
        }
    }
};

template <std::size_t K, std::size_t... I>
constexpr auto runKernels(std::index_sequence<I...>) {
    return std::array<DecodeKernel, sizeof...(I)>{&Decode<K, Runs<I + 1>>::run...};
}

template <std::size_t K, std::size_t... I>
constexpr auto lineKernels(std::index_sequence<I...>) {
    return std::array<DecodeLinesKernel, sizeof...(I)>{&Decode<K, Runs<I + 1>>::lines...};
}

template <std::size_t K, std::size_t... I>
constexpr auto nibbleRunKernels(std::index_sequence<I...>) {
    return std::array<DecodeKernel, sizeof...(I)>{&Decode<K, Nibbles<I>>::run...};
}

template <std::size_t K, std::size_t... I>
constexpr auto nibbleLineKernels(std::index_sequence<I...>) {
    return std::array<DecodeLinesKernel, sizeof...(I)>{&Decode<K, Nibbles<I>>::lines...};
}

template <std::size_t K>
constexpr auto byRunCount = runKernels<K>(std::make_index_sequence<ByteRuns::maxRuns>{});
template <std::size_t K>
constexpr auto linesByRunCount = lineKernels<K>(std::make_index_sequence<ByteRuns::maxRuns>{});
template <std::size_t K>
constexpr auto byFixCount = nibbleRunKernels<K>(std::make_index_sequence<NibbleMap::maxFixes + 1>{});
template <std::size_t K>
constexpr auto linesByFixCount = nibbleLineKernels<K>(std::make_index_sequence<NibbleMap::maxFixes + 1>{});

std::size_t runIndex(const DigitMap& digits) { return digits.runs.count == 0 ? 0 : digits.runs.count - 1; }

// The map by nibbles takes about 14 operations a step and 3 for each character fixed, by runs
// about 6 a run: nibbles where they take fewer (or there are too many runs).
bool byNibbles(const DigitMap& digits) {
    return digits.byNibbles && (!digits.byRuns || 6 * digits.runs.count > 14 + 3 * digits.nibbles.fixes);
}

template <std::size_t K>
DecodeKernel runKernelOf(const DigitMap& digits) {
    if (byNibbles(digits)) return byFixCount<K>[digits.nibbles.fixes];
    return digits.byRuns ? byRunCount<K>[runIndex(digits)] : nullptr;
}

template <std::size_t K>
DecodeLinesKernel linesKernelOf(const DigitMap& digits) {
    if (byNibbles(digits)) return linesByFixCount<K>[digits.nibbles.fixes];
    return digits.byRuns ? linesByRunCount<K>[runIndex(digits)] : nullptr;
}

}  // namespace

DecodeKernel decode4to3Kernel(const DigitMap& digits) { return runKernelOf<4>(digits); }
DecodeKernel decode5to4Kernel(const DigitMap& digits) { return runKernelOf<5>(digits); }
DecodeLinesKernel decode4to3LinesKernel(const DigitMap& digits) { return linesKernelOf<4>(digits); }
DecodeLinesKernel decode5to4LinesKernel(const DigitMap& digits) { return linesKernelOf<5>(digits); }

}  // namespace kq::simd::wasm

#endif
