// SPDX-License-Identifier: MIT
// The road a format test runs: KQ_KERNELS as the programs read it ("none", "sse4.1", "avx2",
// "avx512"; unset, the best the processor has), so that ctest runs each suite on every road.
#pragma once

#include <cstdlib>

#include "kq/detail/kernels.h"

namespace fmttest {

[[nodiscard]] inline kq::Kernels kernelsUnderTest() { return kq::kernelsNamed(std::getenv("KQ_KERNELS")); }

}  // namespace fmttest
