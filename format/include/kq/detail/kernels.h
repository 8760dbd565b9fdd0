// SPDX-License-Identifier: MIT
// The roads of the library's fast paths: the group codec's vector kernels and the folding of
// CRC-32. Every road gives the letters, bytes and registers of the portable code; a road only
// changes how fast they come. The caller picks the road (the library reads no environment),
// and a road the processor lacks is never taken: the choice is capped at bestKernels().
#pragma once

#include <cstdint>

namespace kq {

enum class Kernels : std::uint8_t {
    none,    // portable code alone: scalar group arithmetic, CRC-32 by slicing over 16 tables
    sse41,   // SSE4.1 kernels, 4 groups a step; CRC-32 by PCLMULQDQ folding where the processor has it
    avx2,    // AVX2 kernels, 8 groups a step
    avx512,  // AVX-512 VBMI kernels over whole lines, with any alphabet; CRC-32 by VPCLMULQDQ folding
};

// The fastest road of the processor running the program (asked once).
[[nodiscard]] Kernels bestKernels();

// The road of a name: "none", "sse4.1", "avx2" or "avx512", capped at bestKernels(); a null
// pointer, an empty or an unknown name gives bestKernels(). Programs pass what the user set.
[[nodiscard]] Kernels kernelsNamed(const char* name);

// The name of a road, as kernelsNamed() reads it.
[[nodiscard]] const char* kernelsName(Kernels kernels);

}  // namespace kq
