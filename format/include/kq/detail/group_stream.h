// SPDX-License-Identifier: MIT
// The group steps over the programs' streams, with the CRC feeding. decodeNextGroup does one
// group per call; decodeChunk does many groups per call over a buffer and leaves the same
// bytes, registers, stream positions and statuses. (The encoder's groups go many a call
// through GroupEncoder::encodeLines, with feedEncodeCrc.)
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kq/crc32.h"
#include "kq/detail/group_codec.h"
#include "kq/byte_stream.h"

namespace kq {

// The encoder's registers for the group steps. With a single section of the run the file
// register is a copy of the section register: both started at all ones and saw the same bytes.
struct EncodeState {
    const GroupEncoder* encoder = nullptr;
    std::uint32_t sectionCrc = crcStart;
    std::uint32_t fileCrc = crcStart;
    bool singleSection = true;
};

// Feeds bytes to the registers, by the encoder's road.
void feedEncodeCrc(EncodeState& state, std::span<const std::uint8_t> bytes);

// The decoder's registers and the section's end for the group steps. The rebuilt file's
// running register sees the same bytes as the section register, so the steps feed only the
// latter and count the bytes: catchUpRunningCrc brings the running register up to date with
// one product, where joining it at every feed cost one per chunk.
struct DecodeState {
    const GroupDecoder* decoder = nullptr;
    bool crcData = true;                // the section names CRC-32 as its data check
    std::uint32_t sectionCrc = crcStart;
    std::uint32_t* runningCrc = nullptr;  // the rebuilt file's running register, behind by runningLag bytes
    std::int64_t sectionEnd = 0;          // sectionOffset + sectionSize
    // decodeChunk takes no character at or after this input position into its read-ahead (a
    // group that begins before it is still read whole): the section decoder's bound at the
    // next marker in text that may hold false sections.
    std::int64_t inputEnd = INT64_MAX;
    // Bytes the section register has been fed that *runningCrc has not, and the difference of
    // the two registers when they last stood at the same byte.
    std::uint64_t runningLag = 0;
    std::uint32_t runningDifference = 0;
};

// Brings *runningCrc up to the bytes fed so far (nothing to do without one or without a lag).
void catchUpRunningCrc(DecodeState& state);

// The characters decodeChunk reads ahead at most, and its buffers: owned by the caller, made
// once and reused for every call.
inline constexpr std::size_t decodeReadAhead = 32768;
struct DecodeScratch {
    std::vector<std::uint8_t> chars = std::vector<std::uint8_t>(decodeReadAhead);
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(2 * decodeReadAhead);
};

// One group: blanks before it read one byte at a time (an input failure there returns at
// once), the rest of the group in one read; a blank inside the group moves the input back to
// just after it; writes N bytes, or fewer at the section's end; feeds the registers.
void decodeNextGroup(DecodeState& state, ByteSource& input, ByteSink& output);

// As many groups as one read-ahead of the input serves (at most decodeReadAhead characters,
// never more than size minus position, nor much more than the groups left before the
// section's end need), exactly as repeated decodeNextGroup calls would decode them while both
// streams are ok and the output is below the section's end. Precondition: both
// streams ok, output position below the section's end. Each call decodes at least one group or
// leaves a stream in error. The registers are fed by the decoder's road (the running register
// once caught up).
void decodeChunk(DecodeState& state, DecodeScratch& scratch, ByteSource& input, ByteSink& output);

}  // namespace kq
