// SPDX-License-Identifier: MIT
// GF(2^16) multiply-add in the browser page's WebAssembly (built with the page, run by node,
// whose engine is the page's browser's): the WebAssembly SIMD road and the portable road over
// regions of 256 KiB (as they stay in the second-level cache) and of 64 MiB, beside memcpy of
// the same region in the same run. Rounds interleave the three; the table gives medians of
// KQ_BENCH_RUNS rounds (10 unless set) and the lowest and highest, in MB/s of source region.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "kq/detail/gf16.h"

namespace {

namespace gf = kq::gf16;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// MB/s of one timed pass of at least 0.2 s over the region.
template <typename Pass>
double rate(std::size_t bytes, Pass pass) {
    std::size_t done = 0;
    const auto start = Clock::now();
    double seconds = 0;
    while (seconds < 0.2) {
        pass();
        done += bytes;
        seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    return static_cast<double>(done) / seconds / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main() {
    const char* runsText = std::getenv("KQ_BENCH_RUNS");
    const int runs = runsText != nullptr && std::atoi(runsText) > 0 ? std::atoi(runsText) : 10;
    std::printf("| Region | Benchmark | MB/s, median | lowest to highest | Ratio to memcpy |\n|---|---|---:|---:|---:|\n");
    for (const std::size_t bytes : {std::size_t{256} << 10, std::size_t{64} << 20}) {
        Bytes src(bytes);
        Bytes dst(bytes);
        std::mt19937 rng(1);
        for (auto& b : src) b = static_cast<std::uint8_t>(rng());
        std::vector<double> copy, simd, portable;
        for (int r = 0; r < runs; ++r) {
            // A volatile read of the copy keeps the compiler from dropping passes it sees as repeats.
            volatile std::uint8_t sink = 0;
            copy.push_back(rate(bytes, [&] {
                std::memcpy(dst.data(), src.data(), bytes);
                sink = dst[bytes / 2];
            }));
            simd.push_back(rate(bytes, [&] { gf::multiplyAdd(dst, src, 0x9E37, gf::Road::ssse3); }));
            portable.push_back(rate(bytes, [&] { gf::multiplyAdd(dst, src, 0x9E37, gf::Road::portable); }));
            (void)sink;
        }
        const char* size = bytes < (std::size_t{1} << 20) ? "256 KiB" : "64 MiB";
        const double base = median(copy);
        const std::pair<const char*, std::vector<double>*> rows[] = {
            {"memcpy", &copy}, {"multiplyAdd, WebAssembly SIMD", &simd}, {"multiplyAdd, portable", &portable}};
        for (const auto& [name, values] : rows) {
            const auto [low, high] = std::minmax_element(values->begin(), values->end());
            std::printf("| %s | %s | %.0f | %.0f to %.0f | %.3f |\n", size, name, median(*values), *low, *high, median(*values) / base);
        }
    }
    std::printf("road: %s\n", gf::roadName(gf::bestRoad()));
    return 0;
}
