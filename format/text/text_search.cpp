// SPDX-License-Identifier: MIT
// Marker search: candidates are the places where the marker's first and last characters both
// stand, tested many places a step with vector compares, then the whole marker is compared.
// Mail text is full of "K"s and of "[", but rarely of both fifteen characters apart, and text
// such as base64 holds no "[" at all: what the search costs there is the steps themselves, so
// each road tests several vectors and branches once on all of them. The vector roads first look
// for the last character alone over stretches of 4096 places and pass over a stretch without
// one at one compare a vector, where testing both characters takes two; a stretch that holds
// one (most do, in mail) takes the two on top of the one (see bench/RESULTS.md for the numbers).
//
// The roads, as the caller's kernels say: AVX-512BW (256 places a step), AVX2 (128), SSE2 (64),
// and places one at a time, which also ends every window on the vector roads.
#include "kq/detail/text_search.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || (defined(__i386__) && defined(__SSE2__))
#include <immintrin.h>
#define KQ_X86 1
#define KQ_AVX2 __attribute__((target("avx2")))
#define KQ_AVX512 __attribute__((target("avx512bw")))
#else
#define KQ_X86 0
#endif

namespace kq {

namespace {

// A road tests places from p on while a whole step of them lies below places (the count of
// places where the marker fits); it returns the first one found, or textNotFound with p at the
// first place not tested. The marker has at least two characters.
// other, when not empty, is a second marker of the same length, first and last characters:
// a place that holds either is found.
using Road = std::size_t (*)(const std::uint8_t* data, std::size_t& p, std::size_t places, std::string_view marker,
                             std::string_view other);

std::size_t noVectors(const std::uint8_t*, std::size_t&, std::size_t, std::string_view, std::string_view) { return textNotFound; }

#if KQ_X86

// Whether the place at holds the marker, its first and last characters known to match.
bool middleMatches(const std::uint8_t* at, std::string_view marker, std::string_view other) {
    return std::memcmp(at + 1, marker.data() + 1, marker.size() - 2) == 0 ||
           (!other.empty() && std::memcmp(at + 1, other.data() + 1, other.size() - 2) == 0);
}

// The first candidate of mask (bit i: place base + i) that holds the whole marker.
template <typename Mask>
std::size_t firstMatch(const std::uint8_t* data, std::size_t base, Mask mask, std::string_view marker, std::string_view other) {
    while (mask != 0) {
        const auto bit = static_cast<std::size_t>(__builtin_ctzll(static_cast<unsigned long long>(mask)));
        if (middleMatches(data + base + bit, marker, other)) return base + bit;
        mask &= mask - 1;
    }
    return textNotFound;
}

// The vector roads first look for the marker's last character alone, over stretches of this
// many places, and test the first one only in stretches that hold it.
constexpr std::size_t stretch = 4096;

inline __m128i load128(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// Whether any of the n characters from at (n a multiple of 64) is c.
bool anyIs128(const std::uint8_t* at, std::size_t n, __m128i c) {
    __m128i any = _mm_setzero_si128();
    for (std::size_t i = 0; i < n; i += 64) {
        const __m128i a = _mm_or_si128(_mm_cmpeq_epi8(load128(at + i), c), _mm_cmpeq_epi8(load128(at + i + 16), c));
        const __m128i b = _mm_or_si128(_mm_cmpeq_epi8(load128(at + i + 32), c), _mm_cmpeq_epi8(load128(at + i + 48), c));
        any = _mm_or_si128(any, _mm_or_si128(a, b));
    }
    return _mm_movemask_epi8(any) != 0;
}

std::size_t sse2Road(const std::uint8_t* data, std::size_t& p, std::size_t places, std::string_view marker, std::string_view other) {
    const std::size_t tail = marker.size() - 1;
    const __m128i first = _mm_set1_epi8(marker.front());
    const __m128i last = _mm_set1_epi8(marker.back());
    const auto candidates = [&](std::size_t at) {
        return _mm_and_si128(_mm_cmpeq_epi8(load128(data + at), first), _mm_cmpeq_epi8(load128(data + at + tail), last));
    };
    const auto bits = [](__m128i v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); };
    while (p + 64 <= places) {
        const std::size_t end = p + std::min<std::size_t>(stretch, (places - p) / 64 * 64);
        if (!anyIs128(data + p + tail, end - p, last)) {
            p = end;
            continue;
        }
        for (; p < end; p += 64) {
            const __m128i c0 = candidates(p), c1 = candidates(p + 16), c2 = candidates(p + 32), c3 = candidates(p + 48);
            if (bits(_mm_or_si128(_mm_or_si128(c0, c1), _mm_or_si128(c2, c3))) == 0) continue;
            const std::uint64_t mask = bits(c0) | std::uint64_t{bits(c1)} << 16 | std::uint64_t{bits(c2)} << 32 | std::uint64_t{bits(c3)} << 48;
            if (const std::size_t found = firstMatch(data, p, mask, marker, other); found != textNotFound) return found;
        }
    }
    for (; p + 16 <= places; p += 16) {
        if (const std::size_t found = firstMatch(data, p, bits(candidates(p)), marker, other); found != textNotFound) return found;
    }
    return textNotFound;
}

KQ_AVX2 inline __m256i load256(const std::uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
KQ_AVX2 inline std::uint32_t bits256(__m256i v) { return static_cast<std::uint32_t>(_mm256_movemask_epi8(v)); }

// Whether any of the n characters from at (n a multiple of 128) is c.
KQ_AVX2 bool anyIs256(const std::uint8_t* at, std::size_t n, __m256i c) {
    __m256i any = _mm256_setzero_si256();
    for (std::size_t i = 0; i < n; i += 128) {
        const __m256i a = _mm256_or_si256(_mm256_cmpeq_epi8(load256(at + i), c), _mm256_cmpeq_epi8(load256(at + i + 32), c));
        const __m256i b = _mm256_or_si256(_mm256_cmpeq_epi8(load256(at + i + 64), c), _mm256_cmpeq_epi8(load256(at + i + 96), c));
        any = _mm256_or_si256(any, _mm256_or_si256(a, b));
    }
    return _mm256_testz_si256(any, any) == 0;
}

KQ_AVX2 std::size_t avx2Road(const std::uint8_t* data, std::size_t& p, std::size_t places, std::string_view marker,
                              std::string_view other) {
    const std::size_t tail = marker.size() - 1;
    const __m256i first = _mm256_set1_epi8(marker.front());
    const __m256i last = _mm256_set1_epi8(marker.back());
    const auto candidates = [&](std::size_t at) KQ_AVX2 {
        const __m256i a = _mm256_cmpeq_epi8(load256(data + at), first);
        return _mm256_and_si256(a, _mm256_cmpeq_epi8(load256(data + at + tail), last));
    };
    while (p + 128 <= places) {
        const std::size_t end = p + std::min<std::size_t>(stretch, (places - p) / 128 * 128);
        if (!anyIs256(data + p + tail, end - p, last)) {
            p = end;
            continue;
        }
        for (; p < end; p += 128) {
            const __m256i c0 = candidates(p), c1 = candidates(p + 32), c2 = candidates(p + 64), c3 = candidates(p + 96);
            const __m256i any = _mm256_or_si256(_mm256_or_si256(c0, c1), _mm256_or_si256(c2, c3));
            if (_mm256_testz_si256(any, any) != 0) continue;
            const std::uint64_t low = bits256(c0) | std::uint64_t{bits256(c1)} << 32;
            if (const std::size_t found = firstMatch(data, p, low, marker, other); found != textNotFound) return found;
            const std::uint64_t high = bits256(c2) | std::uint64_t{bits256(c3)} << 32;
            if (const std::size_t found = firstMatch(data, p + 64, high, marker, other); found != textNotFound) return found;
        }
    }
    for (; p + 32 <= places; p += 32) {
        if (const std::size_t found = firstMatch(data, p, bits256(candidates(p)), marker, other); found != textNotFound) return found;
    }
    return textNotFound;
}

// Whether any of the n characters from at (n a multiple of 128) is c.
KQ_AVX512 bool anyIs512(const std::uint8_t* at, std::size_t n, __m512i c) {
    __mmask64 a = 0, b = 0;
    for (std::size_t i = 0; i < n; i += 128) {
        a |= _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at + i), c);
        b |= _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at + i + 64), c);
    }
    return (a | b) != 0;
}

KQ_AVX512 std::size_t avx512Road(const std::uint8_t* data, std::size_t& p, std::size_t places, std::string_view marker,
                                  std::string_view other) {
    const std::size_t tail = marker.size() - 1;
    const __m512i first = _mm512_set1_epi8(marker.front());
    const __m512i last = _mm512_set1_epi8(marker.back());
    const auto candidates = [&](std::size_t at) KQ_AVX512 {
        const __mmask64 a = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(data + at), first);
        return _mm512_mask_cmpeq_epi8_mask(a, _mm512_loadu_si512(data + at + tail), last);
    };
    while (p + 256 <= places) {
        const std::size_t end = p + std::min<std::size_t>(stretch, (places - p) / 256 * 256);
        if (!anyIs512(data + p + tail, end - p, last)) {
            p = end;
            continue;
        }
        for (; p < end; p += 256) {
            const __mmask64 c0 = candidates(p), c1 = candidates(p + 64), c2 = candidates(p + 128), c3 = candidates(p + 192);
            if ((c0 | c1 | c2 | c3) == 0) continue;
            for (const auto& [mask, at] : {std::pair{c0, p}, {c1, p + 64}, {c2, p + 128}, {c3, p + 192}}) {
                if (const std::size_t found = firstMatch(data, at, mask, marker, other); found != textNotFound) return found;
            }
        }
    }
    for (; p + 64 <= places; p += 64) {
        if (const std::size_t found = firstMatch(data, p, candidates(p), marker, other); found != textNotFound) return found;
    }
    return textNotFound;
}

bool hasAvx512bw() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512bw") != 0;
    }();
    return has;
}

// The search's road for the caller's: the codec's AVX-512 road (which needs VBMI) implies
// AVX-512BW, and the SSE4.1 road SSE2.
Road roadFor(Kernels kernels) {
    switch (kernels) {
        case Kernels::none:
            return &noVectors;
        case Kernels::sse41:
            return &sse2Road;
        case Kernels::avx2:
            return &avx2Road;
        case Kernels::avx512:
            return hasAvx512bw() ? &avx512Road : &avx2Road;
    }
    return &noVectors;
}

#else

Road roadFor(Kernels) { return &noVectors; }

#endif

}  // namespace

std::size_t findEitherText(std::span<const std::uint8_t> window, std::size_t from, std::string_view marker, std::string_view other,
                           Kernels kernels) {
    const Road road = roadFor(kernels);
    const std::size_t m = marker.size();
    if (m == 0 || window.size() < m) return textNotFound;
    const std::size_t places = window.size() - m + 1;
    const std::uint8_t* data = window.data();
    std::size_t p = from;
    if (m >= 2) {
        if (const std::size_t found = road(data, p, places, marker, other); found != textNotFound) return found;
    }
    for (; p < places; ++p) {
        const void* hit = std::memchr(data + p, marker.front(), places - p);
        if (hit == nullptr) return textNotFound;
        p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (std::memcmp(data + p, marker.data(), m) == 0) return p;
        if (!other.empty() && std::memcmp(data + p, other.data(), m) == 0) return p;
    }
    return textNotFound;
}

std::size_t findText(std::span<const std::uint8_t> window, std::size_t from, std::string_view marker, Kernels kernels) {
    return findEitherText(window, from, marker, {}, kernels);
}

}  // namespace kq
