// SPDX-License-Identifier: MIT
// The recovery code (see kq/detail/recovery.h): making the recovery pieces of a file and rebuilding
// lost data sections, both stripe by stripe across the sections, so that memory stays within
// a budget whatever the file's size and the number of pieces.
#include <algorithm>
#include <vector>

#include "kq/detail/gf16.h"
#include "kq/detail/recovery.h"

namespace kq {

namespace {

// Columns of a stripe worked on as one part: the part's piece of every input stays in the
// first cache level while it is added into each output.
constexpr std::size_t partBytes = 16384;

// The stripe's width: buffers of rows rows fit the budget, in whole parts where the piece
// is that wide, in whole words always.
std::size_t stripeWidth(std::int64_t piece, std::size_t rows, std::size_t budget) {
    std::size_t width = budget / std::max<std::size_t>(rows, 1);
    if (width >= partBytes) width -= width % partBytes;
    width -= width % 2;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(width), 2, piece));
}

// The columns [from, from + w) of data section i's piece that hold its own bytes.
std::size_t realColumns(const RecoveryShape& shape, unsigned i, std::int64_t from, std::size_t w) {
    return static_cast<std::size_t>(std::clamp<std::int64_t>(shape.sizeOf(i) - from, 0, static_cast<std::int64_t>(w)));
}

// The file's CRC-32 (complemented) from the registers of its sections, each from all ones.
std::uint32_t fileCrcOf(const RecoveryShape& shape, const std::vector<std::uint32_t>& sectionCrcs) {
    std::uint32_t crc = crcStart;
    for (unsigned i = 0; i < shape.dataCount; ++i) crc = combineCrc(crc, sectionCrcs[i], static_cast<std::uint64_t>(shape.sizeOf(i)));
    return ~crc;
}

// Reads the bytes of data section i at columns [from, from + row.size()) of its piece, zero
// bytes past its end.
void readDataColumns(ByteSource& file, const RecoveryShape& shape, unsigned i, std::int64_t from, std::span<std::uint8_t> row) {
    const std::size_t real = realColumns(shape, i, from, row.size());
    if (real > 0) {
        file.seek(shape.offsetOf(i) + from);
        file.read(row.first(real));
    }
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(real), row.end(), std::uint8_t{0});
}

// The inverse of the square matrix m (n by n, row-major) over GF(2^16), by Gauss-Jordan
// elimination; false when it has none (a Cauchy matrix always has one).
bool invert(std::vector<std::uint16_t> m, std::size_t n, std::vector<std::uint16_t>& inverse) {
    inverse.assign(n * n, 0);
    for (std::size_t i = 0; i < n; ++i) inverse[i * n + i] = 1;
    for (std::size_t col = 0; col < n; ++col) {
        std::size_t pivot = col;
        while (pivot < n && m[pivot * n + col] == 0) ++pivot;
        if (pivot == n) return false;
        if (pivot != col) {
            for (std::size_t c = 0; c < n; ++c) {
                std::swap(m[pivot * n + c], m[col * n + c]);
                std::swap(inverse[pivot * n + c], inverse[col * n + c]);
            }
        }
        const std::uint16_t scale = gf16::inverse(m[col * n + col]);
        for (std::size_t c = 0; c < n; ++c) {
            m[col * n + c] = gf16::multiply(m[col * n + c], scale);
            inverse[col * n + c] = gf16::multiply(inverse[col * n + c], scale);
        }
        for (std::size_t r = 0; r < n; ++r) {
            const std::uint16_t factor = m[r * n + col];
            if (r == col || factor == 0) continue;
            for (std::size_t c = 0; c < n; ++c) {
                m[r * n + c] ^= gf16::multiply(factor, m[col * n + c]);
                inverse[r * n + c] ^= gf16::multiply(factor, inverse[col * n + c]);
            }
        }
    }
    return true;
}

// Rows of a stripe held in one buffer: row r is width bytes from r * width.
struct Rows {
    Rows(std::size_t count, std::size_t w) : width(w), bytes(count * w) {}
    std::size_t width;
    std::vector<std::uint8_t> bytes;
    [[nodiscard]] std::span<std::uint8_t> row(std::size_t r, std::size_t from = 0, std::size_t n = SIZE_MAX) {
        return std::span(bytes).subspan(r * width + from, std::min(n, width - from));
    }
};

// out[o] = sum over in of factors[o][i] * in[i] over the columns of each part of a stripe w
// bytes wide, the parts shared out by runner.
void combineRows(Rows& in, std::size_t inCount, Rows& out, std::size_t outCount, const std::vector<std::uint16_t>& factors,
                 std::size_t w, PartRunner& runner) {
    const auto parts = static_cast<unsigned>((w + partBytes - 1) / partBytes);
    runner.run(parts, [&](unsigned p) {
        const std::size_t from = std::size_t{p} * partBytes;
        const std::size_t n = std::min(partBytes, w - from);
        for (std::size_t i = 0; i < inCount; ++i) {
            const std::span<const std::uint8_t> src = in.row(i, from, n);
            for (std::size_t o = 0; o < outCount; ++o) {
                const std::uint16_t factor = factors[o * inCount + i];
                if (i == 0) {
                    gf16::multiplyInto(out.row(o, from, n), src, factor);
                } else {
                    gf16::multiplyAdd(out.row(o, from, n), src, factor);
                }
            }
        }
    });
}

}  // namespace

std::uint16_t recoveryCoefficient(unsigned dataCount, unsigned j, unsigned i) {
    return gf16::inverse(static_cast<std::uint16_t>((dataCount + j) ^ i));
}

bool makeRecoveryData(ByteSource& file, const RecoveryShape& shape, ByteSink& out, RecoveryCrcs& crcs, PartRunner& runner,
                      std::size_t budget) {
    const unsigned k = shape.dataCount;
    const unsigned r = shape.recoveryCount;
    const std::int64_t piece = shape.piece();
    std::vector<std::uint32_t>& dataCrcs = crcs.data;
    dataCrcs.assign(r, crcStart);
    std::vector<std::uint32_t> sectionCrcs(k, crcStart);
    if (piece > 0) {
        const std::size_t width = stripeWidth(piece, std::size_t{k} + r, budget);
        Rows data(k, width);
        Rows spare(r, width);
        std::vector<std::uint16_t> factors(std::size_t{k} * r);
        for (unsigned j = 0; j < r; ++j) {
            for (unsigned i = 0; i < k; ++i) factors[std::size_t{j} * k + i] = recoveryCoefficient(k, j, i);
        }
        for (std::int64_t from = 0; from < piece && file.ok() && out.ok(); from += static_cast<std::int64_t>(width)) {
            const auto w = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(width), piece - from));
            for (unsigned i = 0; i < k; ++i) {
                const std::span<std::uint8_t> row = data.row(i, 0, w);
                readDataColumns(file, shape, i, from, row);
                sectionCrcs[i] = updateCrc(sectionCrcs[i], std::span<const std::uint8_t>(row.first(realColumns(shape, i, from, w))));
            }
            combineRows(data, k, spare, r, factors, w, runner);
            for (unsigned j = 0; j < r; ++j) {
                const std::span<const std::uint8_t> bytes = spare.row(j, 0, w);
                dataCrcs[j] = updateCrc(dataCrcs[j], bytes);
                out.seek(std::int64_t{j} * piece + from);
                out.write(bytes);
            }
        }
    }
    for (std::uint32_t& crc : dataCrcs) crc = ~crc;
    crcs.file = fileCrcOf(shape, sectionCrcs);
    return file.ok() && out.ok();
}

RebuildOutcome rebuildData(ByteSource& file, const RecoveryShape& shape, std::span<const unsigned> lost,
                           std::span<const RecoveryPiece> pieces, ByteSink& out, std::int64_t base, PartRunner& runner,
                           std::size_t budget) {
    RebuildOutcome outcome;
    const unsigned k = shape.dataCount;
    const std::size_t e = lost.size();
    if (e > pieces.size()) return outcome;
    std::vector<bool> isLost(k, false);
    for (const unsigned i : lost) {
        if (i >= k || isLost[i]) return outcome;
        isLost[i] = true;
    }
    std::vector<unsigned> intact;
    for (unsigned i = 0; i < k; ++i) {
        if (!isLost[i]) intact.push_back(i);
    }
    // The syndromes: each recovery piece less what the intact sections give it, which leaves
    // sum over the lost b of C(j_a, lost[b]) * D_lost[b]; the inverse of that square matrix
    // gives the lost sections back.
    std::vector<std::uint16_t> square(e * e);
    for (std::size_t a = 0; a < e; ++a) {
        for (std::size_t b = 0; b < e; ++b) square[a * e + b] = recoveryCoefficient(k, pieces[a].index, lost[b]);
    }
    std::vector<std::uint16_t> solve;
    if (!invert(square, e, solve)) return outcome;
    // Inputs of the syndromes: the recovery pieces (factor 1) and the intact sections.
    const std::size_t inputs = e + intact.size();
    std::vector<std::uint16_t> toSyndromes(e * inputs, 0);
    for (std::size_t a = 0; a < e; ++a) {
        toSyndromes[a * inputs + a] = 1;
        for (std::size_t t = 0; t < intact.size(); ++t) toSyndromes[a * inputs + e + t] = recoveryCoefficient(k, pieces[a].index, intact[t]);
    }

    const std::int64_t piece = shape.piece();
    std::vector<std::uint32_t> crcs(k, crcStart);
    bool ok = true;
    if (piece > 0) {
        const std::size_t width = stripeWidth(piece, inputs + 2 * e, budget);
        Rows in(inputs, width);
        Rows syndromes(e, width);
        Rows rebuilt(e, width);
        for (std::int64_t from = 0; from < piece && ok; from += static_cast<std::int64_t>(width)) {
            const auto w = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(width), piece - from));
            for (std::size_t a = 0; a < e; ++a) {
                ByteSource& source = *pieces[a].source;
                source.seek(pieces[a].at + from);
                source.read(in.row(a, 0, w));
                ok = ok && source.ok();
            }
            for (std::size_t t = 0; t < intact.size(); ++t) {
                const std::span<std::uint8_t> row = in.row(e + t, 0, w);
                readDataColumns(file, shape, intact[t], from, row);
                crcs[intact[t]] = updateCrc(crcs[intact[t]], std::span<const std::uint8_t>(row.first(realColumns(shape, intact[t], from, w))));
            }
            ok = ok && file.ok();
            if (e == 0) continue;
            combineRows(in, inputs, syndromes, e, toSyndromes, w, runner);
            combineRows(syndromes, e, rebuilt, e, solve, w, runner);
            for (std::size_t b = 0; b < e; ++b) {
                const std::span<const std::uint8_t> bytes = rebuilt.row(b, 0, realColumns(shape, lost[b], from, w));
                crcs[lost[b]] = updateCrc(crcs[lost[b]], bytes);
                if (bytes.empty()) continue;
                out.seek(base + static_cast<std::int64_t>(b) * piece + from);
                out.write(bytes);
            }
            ok = ok && out.ok();
        }
    }
    outcome.read = ok;
    outcome.fileCrc = fileCrcOf(shape, crcs);
    return outcome;
}

}  // namespace kq
