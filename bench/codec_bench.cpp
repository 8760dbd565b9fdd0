// SPDX-License-Identifier: MIT
// In-memory throughput of CRC-32 and the group codec through the calls the programs make, each
// beside memcpy of the same buffer in the same run (256 MiB of random bytes; KQ_BENCH_MIB sets
// another size), on the road KQ_KERNELS names as the programs read it (unset: the best the
// processor has). The encoder runs as the section writer does: the registers fed once per
// 64 KiB block of whole lines, each block's lines encoded with their CR LF in one call straight
// into the section file's 256 KiB stream buffer. The decoder runs as decodeChunk does over
// lines of lineLength letters and CR LF, a read-ahead of 32768 characters at a time: decodeRun
// over its first line's groups and, where the decoder has a kernel of lines, decodeLines over
// the lines after it that the read-ahead holds whole (else decodeRun line by line), the bytes
// fed to the section register (the file's running register is joined to it once a section),
// then appended to the rebuilt file's 256 KiB stream buffer.
//
// After the runs a table gives each result in MB/s of binary data (10^6 bytes a second) and as
// a ratio to memcpy (the mean of the memcpy runs before and after the others).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kq/crc32.h"
#include "kq/detail/group_stream.h"
#include "kq/detail/kernels.h"
#include "kq/detail/section_text.h"
#include "kqsys/bulk_writing.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The section file's and the rebuilt file's stream buffers.
constexpr std::size_t streamBufferSize = sys::bulkWriteBufferSize;
constexpr std::size_t readAhead = kq::decodeReadAhead;
constexpr std::size_t sourceBlockBytes = 65536;  // kqencode reads its source in blocks of whole lines

std::size_t dataSize() {
    const char* mib = std::getenv("KQ_BENCH_MIB");
    const long value = mib != nullptr ? std::strtol(mib, nullptr, 10) : 0;
    return (value > 0 ? static_cast<std::size_t>(value) : 256) << 20;
}

const Bytes& source() {
    static const Bytes bytes = [] {
        Bytes b(dataSize());
        std::mt19937_64 rng(1);
        for (std::size_t i = 0; i + 8 <= b.size(); i += 8) {
            const std::uint64_t v = rng();
            std::memcpy(b.data() + i, &v, 8);
        }
        return b;
    }();
    return bytes;
}

const kq::Kernels road = kq::kernelsNamed(std::getenv("KQ_KERNELS"));
// KQ_BENCH_LINE_CALLS=1: the coder called once a line instead (encode per line, decodeRun per
// line), to compare with the calls over a block of lines.
bool lineCallsAsked() {
    const char* value = std::getenv("KQ_BENCH_LINE_CALLS");
    return value != nullptr && std::string_view(value) == "1";
}
const bool lineCalls = lineCallsAsked();

std::uint32_t sourceCrc() {
    static const std::uint32_t crc = kq::updateCrc(0xFFFFFFFFu, source());
    return crc;
}

struct BenchMode {
    const char* name;
    kq::Mode mode;
    std::string_view rangeText;
    double aim;        // the ratio to memcpy aimed at, 0 for none
    double avx512Aim;  // the same on the AVX-512 road
};

const BenchMode benchModes[] = {
    {"default", {3, 4, 64}, "AZaz09++--", 1.0 / 8, 1.0 / 2},
    {"hex", {1, 2, 16}, "09AF", 0, 0},
    {"base85", {4, 5, 85}, "!u", 1.0 / 8, 1.0 / 2},
    {"alnum", {32, 43, 62}, "AZaz09", 1.0 / 40, 1.0 / 40},
    {"ascii94", {9, 11, 94}, "!~", 1.0 / 40, 1.0 / 40},
    {"77to79", {77, 79, 223}, "!\xFF", 1.0 / 100, 1.0 / 100},
};

void BM_Memcpy(benchmark::State& state) {
    const Bytes& src = source();
    static Bytes target(src.size());
    for (auto _ : state) {
        std::memcpy(target.data(), src.data(), src.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}

// Fed in runs of 32768 bytes, as the final file check feeds a rebuilt file.
void BM_Crc(benchmark::State& state) {
    const Bytes& src = source();
    for (auto _ : state) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t at = 0; at < src.size(); at += readAhead) {
            crc = kq::updateCrc(crc, std::span(src.data() + at, std::min(readAhead, src.size() - at)), road);
        }
        benchmark::DoNotOptimize(crc);
        if (crc != sourceCrc()) state.SkipWithError("wrong CRC");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}

void BM_Encode(benchmark::State& state, const BenchMode* m) {
    const Bytes& src = source();
    kq::LetterTable letters;
    (void)kq::buildLetterTable(m->rangeText, letters);
    const kq::GroupEncoder encoder(m->mode, letters, road);
    const std::size_t lineBytes = (kq::longestDataLine / m->mode.groupLetters) * std::size_t{m->mode.groupBytes};
    const std::size_t blockBytes = sourceBlockBytes / lineBytes * lineBytes;
    std::vector<char> stream(streamBufferSize);
    for (auto _ : state) {
        kq::EncodeState codec{&encoder, 0xFFFFFFFFu, 0xFFFFFFFFu, true};
        std::size_t fill = 0;
        for (std::size_t block = 0; block < src.size(); block += blockBytes) {
            const std::span bytes(src.data() + block, std::min(blockBytes, src.size() - block));
            kq::feedEncodeCrc(codec, bytes);
            // CR LF and the block's lines straight into the buffer, as writeSpace gives them room.
            if (lineCalls) {
                for (std::size_t at = 0; at < bytes.size(); at += lineBytes) {
                    if (fill + 2 + kq::longestDataLine > stream.size()) fill = 0;
                    std::memcpy(stream.data() + fill, kq::lineEnd.data(), 2);
                    const auto line = bytes.subspan(at, std::min(lineBytes, bytes.size() - at));
                    fill += 2 + encoder.encode(line, std::span(stream.data() + fill + 2, kq::longestDataLine));
                }
                continue;
            }
            const std::size_t length = 2 + encoder.linesLength(bytes.size(), lineBytes);
            if (fill + length > stream.size()) fill = 0;  // the stream hands its buffer to write(2)
            std::memcpy(stream.data() + fill, kq::lineEnd.data(), 2);
            fill += 2 + encoder.encodeLines(bytes, lineBytes, std::span(stream.data() + fill + 2, length - 2));
        }
        benchmark::DoNotOptimize(stream.data());
        if (codec.sectionCrc != sourceCrc()) state.SkipWithError("wrong CRC");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}

// The section text of the source in a mode: lines of lineLength letters ending in CR LF. One
// mode's text is kept at a time.
const std::string& sectionText(const BenchMode* m) {
    static std::string name;
    static std::string text;
    if (name == m->name) return text;
    name = m->name;
    text.clear();
    text.shrink_to_fit();
    const Bytes& src = source();
    kq::LetterTable letters;
    (void)kq::buildLetterTable(m->rangeText, letters);
    const kq::GroupEncoder encoder(m->mode, letters, kq::Kernels::none);
    const std::size_t lineBytes = (kq::longestDataLine / m->mode.groupLetters) * std::size_t{m->mode.groupBytes};
    text.resize(encoder.linesLength(src.size(), lineBytes));
    text.resize(encoder.encodeLines(src, lineBytes, text));
    text.append(kq::lineEnd);
    return text;
}

void BM_Decode(benchmark::State& state, const BenchMode* m) {
    const Bytes& src = source();
    const std::string& text = sectionText(m);
    const auto* chars = reinterpret_cast<const std::uint8_t*>(text.data());
    kq::DigitTable digits;
    kq::clearDigitTable(digits);
    for (std::size_t i = 0; i + 1 < m->rangeText.size(); i += 2) {
        (void)kq::addDigitPair(digits, static_cast<std::uint8_t>(m->rangeText[i]), static_cast<std::uint8_t>(m->rangeText[i + 1]));
    }
    const kq::GroupDecoder decoder(m->mode, digits, road);
    const std::size_t n = m->mode.groupBytes;
    const std::size_t k = m->mode.groupLetters;
    const std::size_t lineGroups = kq::lineLengthFor(k) / k;
    const std::size_t totalGroups = (src.size() + n - 1) / n;
    Bytes bytes(2 * readAhead);
    Bytes stream(streamBufferSize);
    for (auto _ : state) {
        std::uint32_t sectionCrc = 0xFFFFFFFFu;  // the file's register is joined once a section
        std::size_t pos = 0;
        std::size_t outPos = 0;
        std::size_t produced = 0;
        std::size_t chunkStart = 0;
        std::size_t fill = 0;
        auto flush = [&] {
            const std::span out(bytes.data(), produced);
            sectionCrc = kq::updateCrc(sectionCrc, out, road);
            // Appended to the stream buffer as FileStream::write does, which hands every full
            // buffer to write(2) and goes on at its start.
            for (std::size_t copied = 0; copied < produced;) {
                const std::size_t part = std::min(produced - copied, stream.size() - fill);
                std::memcpy(stream.data() + fill, bytes.data() + copied, part);
                copied += part;
                fill = (fill + part) % stream.size();
            }
            produced = 0;
            chunkStart = pos;
        };
        const std::size_t stride = lineGroups * k + 2;
        for (std::size_t done = 0; done < totalGroups;) {
            const std::size_t groups = std::min(lineGroups, totalGroups - done);
            if (pos + groups * k + 2 - chunkStart > readAhead) flush();
            decoder.decodeRun(chars + pos, groups, bytes.data() + produced);
            std::size_t take = std::min(groups * n, src.size() - outPos);
            pos += groups * k + 2;
            done += groups;
            if (groups == lineGroups && decoder.decodesLinesWhole() && !lineCalls) {
                // The whole lines after it that the read-ahead holds and the section needs whole.
                const std::size_t lines = std::min((chunkStart + readAhead - pos) / stride, (src.size() - outPos - take) / (lineGroups * n));
                const std::size_t more = lines == 0 ? 0 : decoder.decodeLines(chars + pos, lines, lineGroups, 2, bytes.data() + produced + take);
                take += more * lineGroups * n;
                pos += more * stride;
                done += more * lineGroups;
            }
            produced += take;
            outPos += take;
        }
        flush();
        benchmark::DoNotOptimize(stream.data());
        if (~sectionCrc != ~sourceCrc()) state.SkipWithError("wrong CRC");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}

// Prints the usual console lines and keeps every rate for the table at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            if (run.error_occurred || rate == run.counters.end()) continue;
            rates_.emplace_back(run.benchmark_name(), rate->second.value);
        }
    }

    void printTable(const std::map<std::string, double>& aims) const {
        double memcpySum = 0;
        int memcpyRuns = 0;
        for (const auto& [name, rate] : rates_) {
            if (name.rfind("memcpy", 0) == 0) {
                memcpySum += rate;
                ++memcpyRuns;
            }
        }
        if (memcpyRuns == 0) return;
        const double memcpyRate = memcpySum / memcpyRuns;
        std::printf("\n| Benchmark | MB/s | Ratio to memcpy | Aim | Met |\n|---|---:|---:|---:|---|\n");
        for (const auto& [name, rate] : rates_) {
            const double ratio = rate / memcpyRate;
            const auto aim = aims.find(name);
            if (aim == aims.end() || aim->second == 0) {
                std::printf("| %s | %.0f | %.3f (1/%.1f) | | |\n", name.c_str(), rate / 1e6, ratio, 1 / ratio);
            } else {
                std::printf("| %s | %.0f | %.3f (1/%.1f) | 1/%.0f | %s |\n", name.c_str(), rate / 1e6, ratio, 1 / ratio,
                            1 / aim->second, ratio >= aim->second ? "yes" : "no");
            }
        }
        std::printf("\nmemcpy: %.0f MB/s (mean of %d runs)\n", memcpyRate / 1e6, memcpyRuns);
    }

private:
    std::vector<std::pair<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
    (void)sourceCrc();
    std::map<std::string, double> aims;
    benchmark::RegisterBenchmark("memcpy/before", BM_Memcpy)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("crc32", BM_Crc)->Unit(benchmark::kMillisecond);
    aims["crc32"] = road == kq::Kernels::avx512 ? 1.0 : road == kq::Kernels::none ? 1.0 / 8 : 1.0 / 2;
    for (const BenchMode& m : benchModes) {
        const std::string encode = std::string("encode/") + m.name;
        const std::string decode = std::string("decode/") + m.name;
        benchmark::RegisterBenchmark(encode.c_str(), BM_Encode, &m)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(decode.c_str(), BM_Decode, &m)->Unit(benchmark::kMillisecond);
        aims[encode] = road == kq::Kernels::avx512 ? m.avx512Aim : m.aim;
        aims[decode] = aims[encode];
    }
    benchmark::RegisterBenchmark("memcpy/after", BM_Memcpy)->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printTable(aims);
    std::printf("road: %s\n", kq::kernelsName(road));
    benchmark::Shutdown();
    return 0;
}
