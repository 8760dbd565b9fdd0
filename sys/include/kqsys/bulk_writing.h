// SPDX-License-Identifier: MIT
// How the programs write their bulk files (section files, rebuilt files): the buffer sizes and
// whether a writer thread writes full buffers. The shipped programs keep the defaults; a build
// with the bench switches (the bench preset's programs, and the test suite's builds of them)
// links sys/hooks/bench_switches.cpp, which reads the choices from the environment before
// main, for measuring them side by side (bench/whole_program.sh): KQ_WRITE_PIECE_KIB (both
// buffers in KiB, 64 to 8192) and KQ_WRITE_BEHIND ("0": no writer thread); anything else
// keeps the defaults.
#pragma once

#include <cstddef>

namespace sys {

// For files written in bulk (the programs' section and rebuilt files): 256 KiB writes cost
// the kernel less than 32 KiB ones, while writes of 1 MiB and more now and then cost it far
// more (see bench/RESULTS.md for the numbers).
inline constexpr std::size_t bulkWriteBufferSize = 1 << 18;
// For the decoder's rebuilt files: a section's bytes must be out before its result line,
// so at the end of each section the decoder waits for the piece the thread writes last.
// Pieces of 64 KiB, all handed to the thread, keep that wait short where one input holds
// many sections of a few hundred KB; one large section takes as long as with 256 KiB.
inline constexpr std::size_t rebuiltWriteBufferSize = 1 << 16;

struct BulkWriting {
    std::size_t bufferSize = bulkWriteBufferSize;
    std::size_t rebuiltBufferSize = rebuiltWriteBufferSize;
    bool writeBehind = true;
};
[[nodiscard]] const BulkWriting& bulkWriting();
// For the bench switches, before main.
void chooseBulkWriting(const BulkWriting& chosen);

}  // namespace sys
