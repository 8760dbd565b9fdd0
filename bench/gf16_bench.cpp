// SPDX-License-Identifier: MIT
// GF(2^16) regions in memory, one thread: multiplyAdd on every road the processor has, and
// multiplyInto on the best, beside memcpy of a region of the same size and, where the bench was
// built with it, gf-complete's region multiply-add (the same field and polynomial, words
// in the same order; its results are checked against ours first). Three region sizes: one
// that stays in the first-level cache, one in the second level, and one that streams from
// memory (KQ_BENCH_MIB sets it, 64 MiB unless set). Then the recovery code's pattern of calls,
// parts of 16 KiB of many sources added into a few outputs.
//
// Run with --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true: the
// repetitions of all benchmarks are then run in a shuffled order, so that a busy spell of the
// machine falls on all of them alike. After the runs a table gives, per benchmark, the median
// MB/s over its repetitions (MB of source region a second, 10^6 bytes), the lowest and highest,
// and the ratio of the medians to memcpy's of the same size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <span>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kq/detail/gf16.h"

#if KQ_BENCH_GF_COMPLETE
extern "C" {
#include <gf_complete.h>
}
#endif

namespace {

namespace gf = kq::gf16;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t factor = 0x9E37;  // any factor but 0 and 1, which take short ways

std::size_t memoryRegionSize() {
    const char* mib = std::getenv("KQ_BENCH_MIB");
    const long value = mib != nullptr ? std::strtol(mib, nullptr, 10) : 0;
    return (value > 0 ? static_cast<std::size_t>(value) : 64) << 20;
}

struct Size {
    std::string name;
    std::size_t bytes;
};

const std::vector<Size>& sizes() {
    static const std::vector<Size> list = {{"8KiB", std::size_t{8} << 10},
                                           {"256KiB", std::size_t{256} << 10},
                                           {std::to_string(memoryRegionSize() >> 20) + "MiB", memoryRegionSize()}};
    return list;
}

// A source and a destination region of each size, random bytes.
struct Regions {
    Bytes src, dst;
};

Regions& regions(std::size_t bytes) {
    static std::map<std::size_t, Regions> all;
    Regions& r = all[bytes];
    if (r.src.empty()) {
        std::mt19937_64 rng(bytes);
        r.src.resize(bytes);
        r.dst.resize(bytes);
        for (auto& b : r.src) b = static_cast<std::uint8_t>(rng());
        for (auto& b : r.dst) b = static_cast<std::uint8_t>(rng());
    }
    return r;
}

void setBytes(benchmark::State& state, std::size_t bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

void BM_Memcpy(benchmark::State& state, std::size_t bytes) {
    Regions& r = regions(bytes);
    for (auto _ : state) {
        std::memcpy(r.dst.data(), r.src.data(), bytes);
        benchmark::ClobberMemory();
    }
    setBytes(state, bytes);
}

// multiplyAdd (add) or multiplyInto.
void BM_Multiply(benchmark::State& state, std::size_t bytes, gf::Road road, bool add) {
    Regions& r = regions(bytes);
    for (auto _ : state) {
        if (add) {
            gf::multiplyAdd(r.dst, r.src, factor, road);
        } else {
            gf::multiplyInto(r.dst, r.src, factor, road);
        }
        benchmark::ClobberMemory();
    }
    setBytes(state, bytes);
}

// The recovery code's pattern: parts of 16 KiB of 100 sections, each added into 10 outputs
// with its own factor (the part of a source stays in the first-level cache meanwhile). MB/s
// are of multiply-add work: 10 times the sources' bytes.
void BM_Parts(benchmark::State& state, gf::Road road) {
    constexpr std::size_t part = 16384;
    constexpr std::size_t inputs = 100;
    constexpr std::size_t outputs = 10;
    static Bytes in(inputs * part);
    static Bytes out(outputs * part);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
    for (auto _ : state) {
        for (std::size_t i = 0; i < inputs; ++i) {
            const std::span<const std::uint8_t> src(in.data() + i * part, part);
            for (std::size_t o = 0; o < outputs; ++o) {
                gf::multiplyAdd(std::span(out.data() + o * part, part), src, static_cast<std::uint16_t>(factor + 7 * i + o), road);
            }
        }
        benchmark::ClobberMemory();
    }
    setBytes(state, inputs * outputs * part);
}

#if KQ_BENCH_GF_COMPLETE
gf_t& gfComplete() {
    static gf_t field = [] {
        gf_t f;
        if (gf_init_easy(&f, 16) == 0) std::abort();
        return f;
    }();
    return field;
}

void BM_GfComplete(benchmark::State& state, std::size_t bytes) {
    Regions& r = regions(bytes);
    // The same bytes as ours on a sample, or the comparison is of different work.
    Bytes ours(r.dst.begin(), r.dst.begin() + 4096);
    Bytes theirs = ours;
    gf::multiplyAdd(ours, std::span(r.src.data(), 4096), factor, gf::Road::portable);
    gfComplete().multiply_region.w32(&gfComplete(), r.src.data(), theirs.data(), factor, 4096, 1);
    if (ours != theirs) {
        state.SkipWithError("gf-complete's products differ from ours");
        return;
    }
    for (auto _ : state) {
        gfComplete().multiply_region.w32(&gfComplete(), r.src.data(), r.dst.data(), factor, static_cast<int>(bytes), 1);
        benchmark::ClobberMemory();
    }
    setBytes(state, bytes);
}
#endif

// Prints the usual console lines, keeps every repetition's rate, and prints the table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (run.error_occurred || run.run_type != Run::RT_Iteration || rate == run.counters.end()) continue;
            rates_[run.run_name.str()].push_back(rate->second.value);
        }
    }

    // The rows in the order of names (that of registration; the runs come shuffled).
    void printTable(const std::vector<std::string>& names) const {
        std::printf("\n| Benchmark | MB/s, median | lowest to highest | Ratio to memcpy | Runs |\n|---|---:|---:|---:|---:|\n");
        for (const std::string& name : names) {
            if (rates_.find(name) == rates_.end()) continue;
            const std::string size = name.substr(name.rfind('/') + 1);
            const auto base = rates_.find("memcpy/" + size);
            const double rate = median(rates_.at(name));
            const auto [low, high] = std::minmax_element(rates_.at(name).begin(), rates_.at(name).end());
            std::printf("| %s | %.0f | %.0f to %.0f | ", name.c_str(), rate / 1e6, *low / 1e6, *high / 1e6);
            if (base != rates_.end()) {
                const double ratio = rate / median(base->second);
                std::printf("%.3f (1/%.1f) |", ratio, 1 / ratio);
            } else {
                std::printf(" |");
            }
            std::printf(" %zu |\n", rates_.at(name).size());
        }
    }

private:
    static double median(std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> names;
    auto add = [&](std::string name, auto&&... arguments) {
        benchmark::RegisterBenchmark(name.c_str(), arguments...);
        names.push_back(std::move(name));
    };
    for (const Size& size : sizes()) {
        (void)regions(size.bytes);
        add("memcpy/" + size.name, BM_Memcpy, size.bytes);
        for (unsigned r = 0; r <= static_cast<unsigned>(gf::Road::gfni); ++r) {
            const auto road = static_cast<gf::Road>(r);
            if (gf::roadTaken(road) != road) continue;  // the processor lacks it
            add("multiplyAdd/" + std::string(gf::roadName(road)) + "/" + size.name, BM_Multiply, size.bytes, road, true);
        }
        add("multiplyInto/" + std::string(gf::roadName(gf::bestRoad())) + "/" + size.name, BM_Multiply, size.bytes, gf::bestRoad(), false);
#if KQ_BENCH_GF_COMPLETE
        add("gf-complete/multiplyAdd/" + size.name, BM_GfComplete, size.bytes);
#endif
    }
    for (const gf::Road road : {gf::Road::portable, gf::bestRoad()}) {
        add("parts/" + std::string(gf::roadName(road)) + "/16KiBx100x10", BM_Parts, road);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable(names);
    std::printf("best road: %s\n", gf::roadName(gf::bestRoad()));
    benchmark::Shutdown();
    return 0;
}
