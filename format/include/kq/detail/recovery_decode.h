// SPDX-License-Identifier: MIT
// The decoder's side of recovery sections: reading one where the finder meets its marker,
// keeping its data aside, and, when the report finds a file that is not whole, rebuilding the
// lost sections from the ones kept (see kq/detail/recovery.h for the code and the text).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kq/alphabet.h"
#include "kq/byte_stream.h"
#include "kq/detail/file_shape.h"
#include "kq/mode.h"
#include "kq/detail/recovery.h"

namespace kq {

// A recovery section as the finder read its start.
struct FoundRecovery {
    std::string nameAsRead;  // as it stands in the marker line (its header CRC covers this)
    std::string shortName;   // upper-cased
    RecoveryHeader header;
    std::uint32_t computedHeaderCrc = 0;
    Mode mode;
    DigitTable digitTable;
    std::string modeBlock;          // as read: N, K and the pairs, without the closing "TN"
    std::int64_t putBackPoint = 0;  // just after the header line: where a search goes on after it failed
};

enum class RecoveryResult {
    kept,           // its data matched their CRC-32: kept for a rebuild
    alreadyKept,    // a copy of the same section was kept before
    damagedHeader,  // its header CRC failed, or it holds what no encoder writes: skipped
    invalidMode,    // its mode is outside the decoder's limits
    crcFailed,      // its data did not match (or the input ended inside them)
};

// Room for the data of the recovery sections kept: written at its end, read back at the report.
class RecoveryRoom {
public:
    virtual ~RecoveryRoom() = default;
    // The stream to write and read (the same one, at any position); its status tells of failures.
    virtual ByteSource& reader() = 0;
    virtual ByteSink& writer() = 0;
};

// A recovery section kept: of which file and where its P bytes stand in the room.
struct KeptRecovery {
    std::string shortName;
    RecoveryHeader header;
    std::int64_t at = 0;
    FileShape file;  // what its header says of its file (count, mode, alphabet, sizes, CRC)
    Mode mode;              // its mode and alphabet, to write it again (see keepRecovery)
    std::string modeBlock;
};

struct RecoveryStore {
    std::vector<KeptRecovery> kept;
    std::int64_t end = 0;           // the room's bytes in use
    RecoveryRoom* room = nullptr;   // the caller's (a temporary file); none: the library's, in memory
    std::unique_ptr<RecoveryRoom> inMemory;
    [[nodiscard]] RecoveryRoom& roomToUse();
};

// The first bytes of a file of recovery sections kept for a later run (see decode.h,
// keepRecovery): its line of the sections written intact so far, "kqdecode intact 1-2,5".
inline constexpr std::string_view keptIntactPrefix = "kqdecode intact ";

// What the report adds to a file's verdict from its recovery sections.
struct RepairOutcome {
    bool recoverySeen = false;           // recovery sections of the file's name were kept
    std::vector<unsigned> rebuilt;       // section numbers rebuilt and written, ascending
    std::vector<unsigned> rebuildable;   // without repairing: the sections that could be rebuilt
    unsigned needed = 0;                 // too few: the sections still wanting
};

}  // namespace kq
