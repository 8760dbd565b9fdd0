// SPDX-License-Identifier: MIT
// The road of the library's kernels that the programs take (the marker search, the group
// codec, CRC-32): the best the processor has. A build with the bench switches (the bench
// preset's programs, and the test suite's builds of them) links sys/hooks/bench_switches.cpp,
// which takes the road that KQ_KERNELS names ("none", "sse4.1", "avx2", "avx512"; see
// kq::kernelsNamed), so that every road can be measured and tested through the programs.
#pragma once

#include "kq/detail/kernels.h"

namespace sys {

[[nodiscard]] kq::Kernels programKernels();
// For the bench switches, before main: the road's name as kq::kernelsNamed reads it.
void chooseKernels(const char* name);

}  // namespace sys
