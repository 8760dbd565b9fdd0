// Marker search: candidates are the places where the marker's first and last characters both
// stand (sixteen places a step with SSE2), then the whole marker is compared. Mail text is full
// of "K"s and of "[", but rarely of both fifteen characters apart.
#include "decoder/marker_search.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace dec {

std::size_t findMarker(std::span<const std::uint8_t> window, std::size_t from, std::string_view marker) {
    const std::size_t m = marker.size();
    if (m == 0 || window.size() < m) return noMarker;
    const std::size_t lastPlace = window.size() - m;  // the last place where the marker fits
    const std::uint8_t* data = window.data();
    const auto first = static_cast<std::uint8_t>(marker.front());
    std::size_t p = from;
#if defined(__SSE2__)
    const auto last = static_cast<std::uint8_t>(marker.back());
    const __m128i firstV = _mm_set1_epi8(static_cast<char>(first));
    const __m128i lastV = _mm_set1_epi8(static_cast<char>(last));
    while (m >= 2 && p + 16 <= lastPlace + 1) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + p + m - 1));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, firstV), _mm_cmpeq_epi8(b, lastV))));
        while (mask != 0) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + p + bit + 1, marker.data() + 1, m - 2) == 0) return p + bit;
            mask &= mask - 1;
        }
        p += 16;
    }
#endif
    for (; p <= lastPlace; ++p) {
        const void* hit = std::memchr(data + p, first, lastPlace - p + 1);
        if (hit == nullptr) return noMarker;
        p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
        if (std::memcmp(data + p, marker.data(), m) == 0) return p;
    }
    return noMarker;
}

}  // namespace dec
