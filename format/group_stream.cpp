// The group steps over streams (see group_stream.h).
#include "kq/group_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kq/crc32.h"

namespace kq {

namespace {

constexpr std::size_t readAhead = 32768;

// Scratch for the chunked decoder: allocated once, reused, never grown per group.
struct ChunkBuffers {
    std::vector<std::uint8_t> chars = std::vector<std::uint8_t>(readAhead);
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(2 * readAhead);
};

ChunkBuffers& chunkBuffers() {
    static ChunkBuffers buffers;
    return buffers;
}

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

void feedDecodeCrc(DecodeState& state, std::span<const std::uint8_t> bytes) {
    if (!state.crcData || bytes.empty()) return;
    if (state.runningCrc != nullptr) {
        updateCrcPair(state.sectionCrc, *state.runningCrc, bytes);
    } else {
        state.sectionCrc = updateCrc(state.sectionCrc, bytes);
    }
}

}  // namespace

void feedEncodeCrc(EncodeState& state, std::span<const std::uint8_t> bytes) {
    state.sectionCrc = updateCrc(state.sectionCrc, bytes);
    state.fileCrc = state.singleSection ? state.sectionCrc : updateCrc(state.fileCrc, bytes);
}

void encodeNextGroup(EncodeState& state, ByteSource& source, ByteSink& section) {
    const std::size_t n = state.encoder->groupBytes();
    std::array<std::uint8_t, maxGroupBytes> group{};
    std::array<char, maxGroupLetters> letters{};
    const std::int64_t left = std::int64_t{source.size()} - source.position();
    const std::size_t count = left > static_cast<std::int64_t>(n) ? n : static_cast<std::size_t>(std::max<std::int64_t>(left, 0));
    source.read(std::span(group.data(), count));
    feedEncodeCrc(state, std::span(group.data(), count));
    const std::size_t written = state.encoder->encode(std::span(group.data(), count == 0 ? n : count), letters);
    section.write(std::string_view(letters.data(), written));
}

std::size_t encodeBytes(EncodeState& state, std::span<const std::uint8_t> bytes, std::span<char> letters) {
    feedEncodeCrc(state, bytes);
    return state.encoder->encode(bytes, letters);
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

void decodeChunk(DecodeState& state, ByteSource& input, ByteSink& output) {
    const GroupDecoder& decoder = *state.decoder;
    const std::size_t k = decoder.groupLetters();
    const std::size_t n = decoder.groupBytes();
    const std::int64_t inputStart = input.position();
    const std::int64_t available = std::min<std::int64_t>(input.size(), state.inputEnd) - inputStart;
    if (available <= 0) return decodeNextGroup(state, input, output);  // fails as one group would

    ChunkBuffers& buffers = chunkBuffers();
    const std::size_t length = static_cast<std::size_t>(std::min<std::int64_t>(available, readAhead));
    const bool reachesEnd = static_cast<std::int64_t>(length) == available;
    input.read(std::span(buffers.chars.data(), length));
    if (!input.ok()) return;

    const std::uint8_t* chars = buffers.chars.data();
    std::uint8_t* bytes = buffers.bytes.data();
    std::int64_t outPos = output.position();
    std::size_t cursor = 0;
    std::size_t produced = 0;
    bool groupRunsPastEnd = false;
    // A group with a blank may use as few as two characters and still give N bytes, so the
    // byte buffer, not the characters, can be what ends the chunk.
    while (outPos < state.sectionEnd && produced + maxGroupBytes <= buffers.bytes.size() / 2) {
        while (cursor < length && isBlank(chars[cursor])) ++cursor;
        if (cursor == length) break;
        if (cursor + k > length) {
            groupRunsPastEnd = reachesEnd;
            break;
        }
        // A run of whole groups before the next blank decodes without any test per character.
        std::size_t groups = (findBlank(chars, cursor, length) - cursor) / k;
        if (groups > 0) {
            const std::int64_t room = state.sectionEnd - outPos;
            if (static_cast<std::int64_t>(groups * n) > room) {
                groups = static_cast<std::size_t>((room + static_cast<std::int64_t>(n) - 1) / static_cast<std::int64_t>(n));
            }
            decoder.decodeRun(chars + cursor, groups, bytes + produced);
            cursor += groups * k;
            const std::int64_t take = std::min(static_cast<std::int64_t>(groups * n), room);
            produced += static_cast<std::size_t>(take);
            outPos += take;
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
