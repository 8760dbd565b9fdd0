// SPDX-License-Identifier: MIT
// The stream layer under the programs' own call patterns, each beside one bulk read(2) or
// write(2) of the same bytes in the same run, over a 256 MiB file in a temporary directory
// (KQ_BENCH_DIR, else TMPDIR, else /tmp). Every benchmark reports "ratio": its pattern's time
// over the bulk call's time, both taken in the same iterations.
//
//   encoder groups: 3-byte reads with position() and size() asked on every group, 4-letter writes
//   encoder lines:  57-byte reads with position() and size() on every line, 76-letter writes
//                   and a CR LF (what kqencode does)
//   decoder groups: 1-byte reads up to a letter, reads of K-1 = 3 letters, a seek back by a few
//                   bytes now and then; 3-byte writes
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kqsys/bulk_writing.h"
#include "kqsys/directory.h"
#include "kqsys/file_stream.h"

namespace {

constexpr std::int64_t fileBytes = 256LL << 20;
constexpr std::size_t writeBufferSize = sys::bulkWriteBufferSize;  // both programs' output streams

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string benchDir() {
    for (const char* name : {"KQ_BENCH_DIR", "TMPDIR"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "/tmp";
}

// The files of the run: a binary source and a text of letter lines, each 256 MiB, made once,
// read once so that they sit in the page cache, removed at exit.
struct Files {
    std::string dir, source, text, output;
    Files() {
        std::string pattern = benchDir() + "/kqbench.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed in " + benchDir());
        dir = pattern;
        source = dir + "/source.bin";
        text = dir + "/text.kqe";
        output = dir + "/output";
        std::vector<std::uint8_t> chunk(1 << 20);
        std::uint32_t x = 12345;
        for (auto& b : chunk) {
            x = x * 1103515245u + 12345u;
            b = static_cast<std::uint8_t>(x >> 24);
        }
        writeWhole(source, chunk);
        // Lines of 76 letters and a CR LF, as a section's data lines stand.
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = (i % 78 == 76) ? '\r' : (i % 78 == 77) ? '\n' : static_cast<std::uint8_t>('A' + chunk[i] % 26);
        writeWhole(text, chunk);
    }
    ~Files() {
        ::unlink(source.c_str());
        ::unlink(text.c_str());
        ::unlink(output.c_str());
        ::rmdir(dir.c_str());
    }
    static void writeWhole(const std::string& path, const std::vector<std::uint8_t>& chunk) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::int64_t done = 0; done < fileBytes; done += static_cast<std::int64_t>(chunk.size()))
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) throw std::runtime_error("write failed");
        ::close(fd);
    }
};

Files& files() {
    static Files f;
    return f;
}

// One bulk buffer for the bulk calls, touched once so that page faults do not count.
std::vector<std::uint8_t>& bulkBuffer(std::size_t size) {
    static std::vector<std::uint8_t> buffer;
    if (buffer.size() < size) buffer.assign(size, 1);
    return buffer;
}

// One read(2) of count bytes of path (the kernel may serve it in a few returns).
double bulkRead(const std::string& path, std::size_t count) {
    std::vector<std::uint8_t>& buffer = bulkBuffer(count);
    const int fd = ::open(path.c_str(), O_RDONLY);
    const auto start = Clock::now();
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, buffer.data() + done, count - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const double seconds = secondsSince(start);
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return seconds;
}

// One write(2) of count bytes into a new file, the create included (as the stream's is).
double bulkWrite(const std::string& path, std::size_t count) {
    std::vector<std::uint8_t>& buffer = bulkBuffer(count);
    ::unlink(path.c_str());
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, buffer.data() + done, count - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return secondsSince(start);
}

// Times pattern beside bulk in every iteration; pattern returns false when its stream failed.
template <typename Bulk, typename Pattern>
void compare(benchmark::State& state, std::int64_t bytesPerIteration, Bulk bulk, Pattern pattern) {
    double patternSeconds = 0, bulkSeconds = 0;
    for (auto _ : state) {
        bulkSeconds += bulk();
        const auto start = Clock::now();
        const bool ok = pattern();
        const double seconds = secondsSince(start);
        if (!ok) state.SkipWithError("stream failed");
        state.SetIterationTime(seconds);
        patternSeconds += seconds;
    }
    state.counters["ratio"] = patternSeconds / bulkSeconds;
    state.counters["bulk_ms"] = benchmark::Counter(bulkSeconds * 1000.0, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(bytesPerIteration * static_cast<std::int64_t>(state.iterations()));
}

// A bulk write of count bytes, its file then removed so that the pattern creates it anew.
double bulkWriteAndRemove(const std::string& path, std::size_t count) {
    const double seconds = bulkWrite(path, count);
    ::unlink(path.c_str());
    return seconds;
}

// kqencode's source, group by group: position and size on every group, 3-byte reads.
void EncoderGroupReads(benchmark::State& state) {
    Files& f = files();
    compare(state, fileBytes, [&] { return bulkRead(f.source, fileBytes); }, [&] {
        sys::FileStream source;
        source.openRead(f.source);
        std::array<std::uint8_t, 3> group{};
        std::uint32_t sum = 0;
        while (source.position() < source.size()) {
            const std::int64_t left = source.size() - source.position();
            source.read(std::span(group.data(), left < 3 ? static_cast<std::size_t>(left) : 3));
            sum += group[0];
        }
        source.close();
        benchmark::DoNotOptimize(sum);
        return true;
    });
}

// kqencode's section file, group by group: 4-letter writes through its 256 KiB buffer.
void EncoderGroupWrites(benchmark::State& state) {
    Files& f = files();
    const std::int64_t letters = fileBytes / 3 * 4;
    compare(state, letters, [&] { return bulkWriteAndRemove(f.output, static_cast<std::size_t>(letters)); }, [&] {
        sys::FileStream section(writeBufferSize);
        section.openWriteIn(sys::Directory().fd(), f.output, sys::FileStream::WriteOpen::replace);
        const std::array<std::uint8_t, 4> group{'A', 'b', 'C', 'd'};
        for (std::int64_t done = 0; done < letters; done += 4) section.write(group);
        section.close();
        return section.ok();
    });
}

// kqencode as it runs: a line at a time, 57 bytes read (position and size asked first),
// 76 letters and a line end written.
void EncoderLines(benchmark::State& state) {
    Files& f = files();
    const std::int64_t lines = fileBytes / 57 + 1;
    const auto bulk = [&] {
        return bulkRead(f.source, fileBytes) + bulkWriteAndRemove(f.output, static_cast<std::size_t>(lines * 78));
    };
    compare(state, fileBytes, bulk, [&] {
        sys::FileStream source;
        source.openRead(f.source);
        sys::FileStream section(writeBufferSize);
        section.openWriteIn(sys::Directory().fd(), f.output, sys::FileStream::WriteOpen::replace);
        std::array<std::uint8_t, 57> bytesOfLine{};
        std::array<std::uint8_t, 76> letters{};
        const std::array<std::uint8_t, 2> lineEnd{'\r', '\n'};
        for (;;) {
            const std::int64_t position = source.position();
            const std::int64_t size = source.size();
            if (position >= size) break;
            const auto count = static_cast<std::size_t>(std::min<std::int64_t>(57, size - position));
            source.read(std::span(bytesOfLine.data(), count));
            letters[0] = bytesOfLine[0];
            section.write(letters);
            section.write(lineEnd);
        }
        source.close();
        section.close();
        return section.ok();
    });
}

// A decoder over data lines: blanks and the first letter one byte a read, then K-1 = 3
// letters in one read; every 4096th group steps back 2 bytes and reads them again.
void DecoderGroupReads(benchmark::State& state) {
    Files& f = files();
    compare(state, fileBytes, [&] { return bulkRead(f.text, fileBytes); }, [&] {
        sys::FileStream input;
        input.openRead(f.text);
        std::array<std::uint8_t, 4> group{};
        std::uint32_t sum = 0;
        for (std::uint32_t n = 0;; ++n) {
            do {
                input.read(std::span(group.data(), 1));
            } while (input.ok() && group[0] <= 32);
            if (!input.ok()) break;
            input.read(std::span(group.data() + 1, 3));
            sum += group[3];
            if ((n & 4095) == 4095) input.seek(std::int64_t{input.position()} - 2);
        }
        benchmark::DoNotOptimize(sum);
        return true;
    });
}

// A decoder's rebuilt file: 3-byte writes through its 256 KiB buffer.
void DecoderGroupWrites(benchmark::State& state) {
    Files& f = files();
    const std::int64_t total = fileBytes / 3 * 3;
    compare(state, total, [&] { return bulkWriteAndRemove(f.output, static_cast<std::size_t>(total)); }, [&] {
        sys::FileStream output(writeBufferSize);
        output.openWriteIn(sys::Directory().fd(), f.output, sys::FileStream::WriteOpen::replace);
        const std::array<std::uint8_t, 3> group{1, 2, 3};
        for (std::int64_t done = 0; done < total; done += 3) output.write(group);
        output.close();
        return output.ok();
    });
}

}  // namespace

BENCHMARK(EncoderGroupReads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(EncoderGroupWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(EncoderLines)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DecoderGroupReads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DecoderGroupWrites)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
