// SPDX-License-Identifier: MIT
// <immintrin.h> for the files that use AVX-512 intrinsics. GCC 12's AVX-512 headers start some
// intrinsics from a register of undefined contents, which its uninitialised-value warnings
// report inside the header; those two warnings are off for the header alone.
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
