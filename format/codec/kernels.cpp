// SPDX-License-Identifier: MIT
// Which roads the processor offers (see kq/detail/kernels.h).
#include "kq/detail/kernels.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kq {

namespace {

Kernels askProcessor() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("pclmul")) {
        return Kernels::avx512;
    }
    if (__builtin_cpu_supports("avx2")) return Kernels::avx2;
    if (__builtin_cpu_supports("sse4.1")) return Kernels::sse41;
#elif defined(__wasm_simd128__) && defined(__SSE4_1__)
    // WebAssembly SIMD, which the whole build needs: the SSE4.1 encoding kernels, through
    // Emscripten's SSE4.1 intrinsics, and the decoder's WebAssembly kernels (group_wasm.cpp).
    return Kernels::sse41;
#endif
    return Kernels::none;
}

constexpr std::array<std::string_view, 4> names = {"none", "sse4.1", "avx2", "avx512"};

}  // namespace

Kernels bestKernels() {
    static const Kernels best = askProcessor();
    return best;
}

Kernels kernelsNamed(const char* name) {
    if (name == nullptr) return bestKernels();
    const auto at = std::find(names.begin(), names.end(), std::string_view(name));
    if (at == names.end()) return bestKernels();
    return std::min(static_cast<Kernels>(at - names.begin()), bestKernels());
}

const char* kernelsName(Kernels kernels) { return names[static_cast<std::size_t>(kernels)].data(); }

}  // namespace kq
