// SPDX-License-Identifier: MIT
// The group steps over streams (see group_stream.h).
#include "kq/detail/group_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kq/crc32.h"

namespace kq {

namespace {

// The index of the first blank in chars[from, length), or length.
std::size_t findBlank(const std::uint8_t* chars, std::size_t from, std::size_t length) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(32);
    for (; from + 16 <= length; from += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + from));
        // c <= 32 exactly when min(c, 32) == c, unsigned.
        const auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, space), v)));
        if (blanks != 0) return from + static_cast<std::size_t>(std::countr_zero(blanks));
    }
#endif
    while (from < length && !isBlank(chars[from])) ++from;
    return from;
}

// Decodes the lines after a run of lineGroups groups that ended at cursor, a blank, for as
// long as they have its layout: the same groups, then the same run of blanks as follows it.
// Only whole lines (with their blanks) that the characters read hold, and whose bytes the
// section and the chunk's buffer take.
void decodeLinesAfter(const GroupDecoder& decoder, std::size_t lineGroups, const std::uint8_t* chars, std::size_t& cursor,
                      std::size_t length, std::uint8_t* bytes, std::size_t& produced, std::size_t byteRoom, std::int64_t& outPos,
                      std::int64_t sectionEnd) {
    std::size_t next = cursor;
    while (next < length && isBlank(chars[next])) ++next;
    const std::size_t gap = next - cursor;
    const std::size_t stride = lineGroups * decoder.groupLetters() + gap;
    const std::size_t lineBytes = lineGroups * decoder.groupBytes();
    std::size_t lines = (length - next) / stride;
    lines = std::min(lines, static_cast<std::size_t>((sectionEnd - outPos) / static_cast<std::int64_t>(lineBytes)));
    lines = std::min(lines, produced < byteRoom ? (byteRoom - produced) / lineBytes : 0);
    const std::size_t done = lines == 0 ? 0 : decoder.decodeLines(chars + next, lines, lineGroups, gap, bytes + produced);
    // The input stands just after the last group decoded, as after any run: the blanks after
    // it are skipped only if another group follows.
    if (done > 0) cursor = next + done * stride - gap;
    produced += done * lineBytes;
    outPos += static_cast<std::int64_t>(done * lineBytes);
}

void feedDecodeCrc(DecodeState& state, std::span<const std::uint8_t> bytes) {
    if (!state.crcData || bytes.empty()) return;
    if (state.runningCrc != nullptr) {
        if (state.runningLag == 0) state.runningDifference = *state.runningCrc ^ state.sectionCrc;
        state.runningLag += bytes.size();
    }
    state.sectionCrc = updateCrc(state.sectionCrc, bytes, state.decoder->kernels());
}

}  // namespace

void feedEncodeCrc(EncodeState& state, std::span<const std::uint8_t> bytes) {
    const Kernels kernels = state.encoder->kernels();
    state.sectionCrc = updateCrc(state.sectionCrc, bytes, kernels);
    state.fileCrc = state.singleSection ? state.sectionCrc : updateCrc(state.fileCrc, bytes, kernels);
}

void catchUpRunningCrc(DecodeState& state) {
    if (state.runningCrc == nullptr || state.runningLag == 0) return;
    *state.runningCrc = state.sectionCrc ^ shiftCrcDifference(state.runningDifference, state.runningLag);
    state.runningLag = 0;
}

void decodeNextGroup(DecodeState& state, ByteSource& input, ByteSink& output) {
    const GroupDecoder& decoder = *state.decoder;
    const std::size_t k = decoder.groupLetters();
    std::array<std::uint8_t, maxGroupLetters> letters{};
    do {
        input.read(std::span(letters.data(), 1));
        if (!input.ok()) return;
    } while (isBlank(letters[0]));
    input.read(std::span(letters.data() + 1, k - 1));
    std::array<std::uint8_t, maxGroupBytes> value{};
    const std::size_t lastBlank = decoder.decodeGroup(letters.data(), value.data());
    if (lastBlank != 0) input.seek(std::int64_t{input.position()} - static_cast<std::int64_t>(k) + static_cast<std::int64_t>(lastBlank) + 1);
    const std::int64_t room = state.sectionEnd - output.position();
    const std::size_t count = static_cast<std::size_t>(std::clamp<std::int64_t>(room, 0, static_cast<std::int64_t>(decoder.groupBytes())));
    output.write(std::span<const std::uint8_t>(value.data(), count));
    feedDecodeCrc(state, std::span(value.data(), count));
}

void decodeChunk(DecodeState& state, DecodeScratch& scratch, ByteSource& input, ByteSink& output) {
    const GroupDecoder& decoder = *state.decoder;
    const std::size_t k = decoder.groupLetters();
    const std::size_t n = decoder.groupBytes();
    const std::int64_t inputStart = input.position();
    const std::int64_t available = std::min<std::int64_t>(input.size(), state.inputEnd) - inputStart;
    if (available <= 0) return decodeNextGroup(state, input, output);  // fails as one group would

    // No more than the groups the section still needs (and room for their line ends and then
    // some): a small section's read-ahead stays within the input's buffer, instead of a read of
    // the next sections' text for every one of them.
    const auto groupBytes = static_cast<std::int64_t>(n);
    const std::int64_t groupsLeft = (state.sectionEnd - output.position() + groupBytes - 1) / groupBytes;
    const std::int64_t needed = groupsLeft * static_cast<std::int64_t>(k) * 9 / 8 + 256;
    const std::size_t length = static_cast<std::size_t>(std::min({available, std::int64_t{decodeReadAhead}, needed}));
    const bool reachesEnd = static_cast<std::int64_t>(length) == available;
    input.read(std::span(scratch.chars.data(), length));
    if (!input.ok()) return;

    const std::uint8_t* chars = scratch.chars.data();
    std::uint8_t* bytes = scratch.bytes.data();
    const std::size_t byteRoom = decodeReadAhead;  // bytes a chunk may gather; the buffer holds twice that
    std::int64_t outPos = output.position();
    std::size_t cursor = 0;
    std::size_t produced = 0;
    bool groupRunsPastEnd = false;
    // A group with a blank may use as few as two characters and still give N bytes, so the
    // byte buffer, not the characters, can be what ends the chunk.
    while (outPos < state.sectionEnd && produced + maxGroupBytes <= byteRoom) {
        while (cursor < length && isBlank(chars[cursor])) ++cursor;
        if (cursor == length) break;
        if (cursor + k > length) {
            groupRunsPastEnd = reachesEnd;
            break;
        }
        // A run of whole groups before the next blank decodes without any test per character.
        const std::size_t blank = findBlank(chars, cursor, length);
        std::size_t groups = (blank - cursor) / k;
        if (groups > 0) {
            const std::int64_t room = state.sectionEnd - outPos;
            const bool clipped = static_cast<std::int64_t>(groups * n) > room;
            if (clipped) groups = static_cast<std::size_t>((room + static_cast<std::int64_t>(n) - 1) / static_cast<std::int64_t>(n));
            decoder.decodeRun(chars + cursor, groups, bytes + produced);
            cursor += groups * k;
            const std::int64_t take = std::min(static_cast<std::int64_t>(groups * n), room);
            produced += static_cast<std::size_t>(take);
            outPos += take;
            // A run that ends right at a blank is mostly a data line: where the decoder has a
            // kernel of lines, the lines after it that have its layout (as many groups, then
            // as many blanks) decode in one call.
            if (!clipped && cursor == blank && decoder.decodesLinesWhole()) {
                decodeLinesAfter(decoder, groups, chars, cursor, length, bytes, produced, byteRoom, outPos, state.sectionEnd);
            }
            continue;
        }
        // The group holds a blank: it is decoded without the blanks, and the next group
        // starts right after its last blank.
        std::array<std::uint8_t, maxGroupBytes> value{};
        const std::size_t lastBlank = decoder.decodeGroup(chars + cursor, value.data());
        cursor += lastBlank != 0 ? lastBlank + 1 : k;
        const std::size_t take = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n), state.sectionEnd - outPos));
        std::memcpy(bytes + produced, value.data(), take);
        produced += take;
        outPos += static_cast<std::int64_t>(take);
    }
    input.seek(inputStart + static_cast<std::int64_t>(cursor));
    output.write(std::span<const std::uint8_t>(bytes, produced));
    feedDecodeCrc(state, std::span<const std::uint8_t>(bytes, produced));
    // What the read-ahead could not settle is left to one group step: a group that runs past
    // the end of the input, or a read-ahead of blanks (or of blanks and the start of a group)
    // that gave no group at all.
    if ((groupRunsPastEnd || produced == 0) && input.ok() && output.ok() && outPos < state.sectionEnd) {
        decodeNextGroup(state, input, output);
    }
}

}  // namespace kq
