// SPDX-License-Identifier: MIT
// Recovery sections: spare sections of a file from which any of its sections that are lost
// or damaged, as many as there are spares, are rebuilt without asking the sender again.
//
// The code. A file of k data sections (piece i, from 0, is the bytes of section i + 1, filled
// up with zero bytes to P, the full-section size rounded up to an even count) is read as k
// runs of 16-bit little-endian words. Recovery piece j (from 0) is, word by word over GF(2^16)
// (polynomial 0x1100B, see gf16.h),
//
//   R_j = sum over i of C(j, i) * D_i,   C(j, i) = 1 / (x_j + y_i),   x_j = k + j, y_i = i,
//
// a Cauchy matrix under the identity: every square part of it is invertible, so any k of the
// k + R pieces (data or recovery) give back the others. R is at most k, k at most 999.
//
// The text. A recovery section stands beside the data sections, in the file's mode and
// alphabet, with a marker line of its own, so that a reader that knows only BEGIN lines
// passes over all of it as text:
//
//   KQencode SPARE [NAME.EXT] [j/R] KQE 2.0.0 by Kestrelwinding            (marker line)
//   <71-character recovery header block><mode block>TN                      (header line)
//   <data lines: the P bytes of R_j, as a data section's>
//   KQencode END
//
// Recovery header block, chars from 0 (letter numbers least significant letter first):
//    0-1  "TN"   2-4 "100" (recovery format)   5-6 "TN"   7-9 "200" (encoder)
//   10    kind   "R"
//   11-18 headerCrc     CRC-32 (complemented) of the name as in the marker line, this block
//                       with "AAAAAAAA" in place of headerCrc, and the mode block with "TN"
//   19-26 dataCrc       CRC-32 (complemented) of the P bytes of the recovery piece
//   27-29 sectionCount  k, the file's data sections
//   30-32 index         j + 1, this recovery section's number
//   33-35 recoveryCount R, the recovery sections written
//   36-43 fullSize      bytes of a full data section (every one but the last)
//   44-51 fileSize      bytes of the file
//   52-59 fileCrc       CRC-32 (complemented) of the whole file, as its last section carries
//   60    code          "C": the Cauchy code above
//   61-68 polynomial    0x1100B
//   69-70 lineLength    letters of a full data line
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kq/alphabet.h"
#include "kq/byte_stream.h"
#include "kq/crc32.h"
#include "kq/mode.h"

namespace kq {

class GroupEncoder;

// The marker is kept without its first character, as the BEGIN marker is: it has the BEGIN
// marker's length, first and last characters, so that one search finds both.
inline constexpr std::string_view recoveryMarkerTail = "Qencode SPARE [";
[[nodiscard]] const std::string& recoveryMarker();

inline constexpr std::size_t recoveryHeaderLength = 71;
inline constexpr std::uint32_t recoveryPolynomial = 0x1100B;
inline constexpr char recoveryKind = 'R';
inline constexpr char cauchyCode = 'C';
inline constexpr std::size_t maxRecoveryData = 999;  // data sections a code takes at most

using RecoveryBlock = std::array<char, recoveryHeaderLength>;

struct RecoveryHeader {
    std::uint32_t headerCrc = 0;
    std::uint32_t dataCrc = 0;
    std::uint16_t sectionCount = 1;
    std::uint16_t index = 1;  // from 1
    std::uint16_t recoveryCount = 1;
    std::uint32_t fullSize = 0;
    std::uint32_t fileSize = 0;
    std::uint32_t fileCrc = 0;
    char code = cauchyCode;
    std::uint32_t polynomial = recoveryPolynomial;
    std::uint16_t lineLength = 0;
};

// The bytes of a recovery piece: the full-section size rounded up to whole 16-bit words.
[[nodiscard]] constexpr std::int64_t pieceBytes(std::int64_t fullSize) { return fullSize + (fullSize & 1); }

// The shape of a file's code: what a recovery header says of the file.
struct RecoveryShape {
    unsigned dataCount = 1;      // k
    unsigned recoveryCount = 1;  // R
    std::int64_t fullSize = 0;
    std::int64_t fileSize = 0;
    [[nodiscard]] std::int64_t piece() const { return pieceBytes(fullSize); }
    // Data section i (from 0): where it starts in the file and its bytes.
    [[nodiscard]] std::int64_t offsetOf(unsigned i) const { return std::int64_t{i} * fullSize; }
    [[nodiscard]] std::int64_t sizeOf(unsigned i) const;
};

// Whether the header could come from an encoder: counts of 1 to 999 with R at most k, an
// index within R, sizes that cut fileSize into k sections (each but an empty file's holding a
// byte), fileSize within 2147483647, the Cauchy code over 0x1100B. Its CRC is not looked at.
[[nodiscard]] bool recoveryHeaderPlausible(const RecoveryHeader& h);
[[nodiscard]] RecoveryShape shapeOf(const RecoveryHeader& h);

// The block of a header, and the CRC the header's headerCrc must hold (over name, the block
// with "AAAAAAAA" at 11-18, modeBlock and "TN").
[[nodiscard]] RecoveryBlock recoveryBlockOf(const RecoveryHeader& h);
[[nodiscard]] std::uint32_t recoveryHeaderCrc(std::string_view name, const RecoveryHeader& h, std::string_view modeBlock);
// Reads a block as written: false when it is no recovery header block of this format, or a
// field holds a letter outside "A" to "P".
[[nodiscard]] bool readRecoveryBlock(std::span<const char, recoveryHeaderLength> chars, RecoveryHeader& h);

// The coefficient C(j, i) of the code of k data sections.
[[nodiscard]] std::uint16_t recoveryCoefficient(unsigned dataCount, unsigned j, unsigned i);

// Runs parts of a stripe's work, each part(p) for p from 0 to parts - 1, on threads of the
// caller's where it has them; by default one after another.
class PartRunner {
public:
    virtual ~PartRunner() = default;
    virtual void run(unsigned parts, const std::function<void(unsigned)>& part) {
        for (unsigned p = 0; p < parts; ++p) part(p);
    }
};

// Memory the stripes of making or rebuilding take at most: whatever the file and R, the
// stripe across the pieces is cut narrower.
inline constexpr std::size_t recoveryStripeBudget = std::size_t{64} << 20;

// Makes the R recovery pieces of a file, read from file (positions are the file's offsets),
// into out at j * P, stripe by stripe across the sections; dataCrcs gets each piece's CRC-32
// and fileCrc the file's (complemented, as the header carries them). False when file or out
// failed.
struct RecoveryCrcs {
    std::vector<std::uint32_t> data;
    std::uint32_t file = 0;
};
[[nodiscard]] bool makeRecoveryData(ByteSource& file, const RecoveryShape& shape, ByteSink& out, RecoveryCrcs& crcs, PartRunner& runner,
                                    std::size_t budget = recoveryStripeBudget);

// A recovery piece at hand for a rebuild: its index j (from 0) and where its P bytes stand.
struct RecoveryPiece {
    unsigned index = 0;
    ByteSource* source = nullptr;
    std::int64_t at = 0;
};

struct RebuildOutcome {
    bool read = false;             // every piece could be read and out written
    std::uint32_t fileCrc = 0;     // CRC-32 (complemented) of the file with the lost sections rebuilt
};

// Rebuilds the data sections lost (indices from 0, at most as many as pieces) from the other
// data sections, read from file at their offsets, and from pieces (the first lost.size() of
// them are used): section lost[r] is written to out at base + r * P, its own bytes only. The
// CRC of the whole file, worked out from the sections read and rebuilt, lets the caller prove
// the rebuild before a byte of it goes into the file.
[[nodiscard]] RebuildOutcome rebuildData(ByteSource& file, const RecoveryShape& shape, std::span<const unsigned> lost,
                                         std::span<const RecoveryPiece> pieces, ByteSink& out, std::int64_t base, PartRunner& runner,
                                         std::size_t budget = recoveryStripeBudget);

// The text of recovery section j + 1 of R: marker line, header line and data lines from the
// piece's P bytes (read from piece at its position), END text; header carries every field but
// headerCrc, which is worked out here. The sink's and the piece's statuses tell whether it worked.
void writeRecoverySection(ByteSink& sink, std::string_view shortName, RecoveryHeader header, std::string_view modeBlock,
                          const GroupEncoder& encoder, ByteSource& piece);

// Name of recovery section j (from 1) of R: baseName, ".R", and j as two digits (R up to 99)
// or three: after every data section file of the run in byte order.
[[nodiscard]] std::string recoveryFileName(std::string_view baseName, unsigned j, unsigned count);

}  // namespace kq
