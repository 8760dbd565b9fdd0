// SPDX-License-Identifier: MIT
// Fuzz target: letter numbers, digit tables and group decoding, each against a plain reference
// or against another path through the library that must agree with it.
//
// Input: byte 0 and 1 choose N and K (1 <= N <= K <= 80, the decoder's limits); byte 2 holds
// switches; then range pairs up to the first descending one (at most 40), as in a mode block;
// the rest is text. Checks:
//   - readLetterNumber of widths 2, 3, 4, 8 equals the reference (last letter first, shift 4,
//     OR (code - 65) mod 256 into the low byte); writing then reading gives the value's low bits;
//     letters "A" to "P" read and written again give the same text;
//   - the digit table equals the reference expansion of the pairs;
//   - decodeGroup equals W = sum digit(c) * M^r over the group's non-blank characters, low N bytes,
//     and returns the index of its last blank; decodeRun equals decodeGroup group by group;
//   - for an alphabet of distinct non-blank characters with M^K >= 256^N, decoding what the
//     encoder wrote gives the bytes back;
//   - decodeChunk over file streams leaves the same output file, registers, input position and
//     statuses as repeated decodeNextGroup calls; given an end of the input (inputEnd), it writes
//     a prefix of those bytes, feeds the registers with just them and stops only at that end.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <array>
#include <string>
#include <vector>

#include "kq/alphabet.h"
#include "kq/crc32.h"
#include "kq/detail/group_codec.h"
#include "kq/detail/group_stream.h"
#include "kq/detail/letter_number.h"
#include "fuzz_support.h"
#include "kqsys/directory.h"
#include "kqsys/file_stream.h"

namespace {

using kqfuzz::check;
using Bytes = std::vector<std::uint8_t>;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t next() { return at < size ? data[at++] : 0; }
    [[nodiscard]] std::size_t left() const { return size - at; }
};

std::uint32_t referenceLetterNumber(const std::uint8_t* chars, std::size_t width) {
    std::uint32_t acc = 0;
    for (std::size_t i = width; i-- > 0;) acc = (acc << 4) | static_cast<std::uint8_t>(chars[i] - 65u);
    return acc;
}

void checkLetterNumbers(const Bytes& text) {
    std::array<std::uint8_t, 8> chars{};
    std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 8), chars.begin());
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{chars[i]} << (8 * i);
    for (const std::size_t width : {2u, 3u, 4u, 8u}) {
        const std::span<const char> source(reinterpret_cast<const char*>(chars.data()), width);
        const std::uint32_t read = kq::readLetterNumber(source);
        check(read == referenceLetterNumber(chars.data(), width), "readLetterNumber differs from the reference");
        std::array<char, 8> written{};
        kq::writeLetterNumber(std::span(written.data(), width), value);
        const std::uint32_t mask = width == 8 ? 0xFFFFFFFFu : (1u << (4 * width)) - 1;
        check(kq::readLetterNumber(std::span<const char>(written.data(), width)) == (value & mask), "write then read lost bits");
        const bool letters = std::all_of(source.begin(), source.end(), [](char c) { return c >= 'A' && c <= 'P'; });
        if (letters) {
            kq::writeLetterNumber(std::span(written.data(), width), read);
            check(std::equal(source.begin(), source.end(), written.begin()), "letters A-P did not read back");
        }
    }
}

// Low n bytes of sum digit * m^r over the digits, little-endian.
Bytes referenceGroup(const std::vector<unsigned>& digits, unsigned m, std::size_t n) {
    Bytes value(n, 0);
    for (std::size_t j = digits.size(); j-- > 0;) {
        unsigned carry = digits[j];
        for (std::uint8_t& b : value) {
            const unsigned t = unsigned{b} * m + carry;
            b = static_cast<std::uint8_t>(t);
            carry = t >> 8;
        }
    }
    return value;
}

// M^K >= 256^N, exactly.
bool isLossless(unsigned m, std::size_t k, std::size_t n) {
    Bytes power{1};
    for (std::size_t i = 0; i < k; ++i) {
        unsigned carry = 0;
        for (std::uint8_t& b : power) {
            const unsigned t = unsigned{b} * m + carry;
            b = static_cast<std::uint8_t>(t);
            carry = t >> 8;
        }
        while (carry != 0) {
            power.push_back(static_cast<std::uint8_t>(carry));
            carry >>= 8;
        }
    }
    return power.size() > n;  // more than n bytes, no leading zero: at least 256^n
}

void checkGroups(const kq::Mode& mode, const kq::DigitTable& table, const Bytes& text) {
    const std::size_t n = mode.groupBytes;
    const std::size_t k = mode.groupLetters;
    const kq::GroupDecoder decoder(mode, table, kqfuzz::kernels());
    std::array<std::uint8_t, kq::maxGroupBytes> bytes{};
    for (std::size_t at = 0; at + k <= text.size(); at += k) {
        std::vector<unsigned> digits;
        std::size_t lastBlank = 0;
        for (std::size_t i = 0; i < k; ++i) {
            if (kq::isBlank(text[at + i])) {
                lastBlank = i;
            } else {
                digits.push_back(table.digits[text[at + i]]);
            }
        }
        check(decoder.decodeGroup(text.data() + at, bytes.data()) == lastBlank, "decodeGroup: wrong last blank");
        check(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), referenceGroup(digits, mode.letterCount, n).begin()),
              "decodeGroup differs from the reference");
    }

    Bytes solid(text);  // the same text without blanks
    for (std::uint8_t& c : solid) {
        if (kq::isBlank(c)) c = static_cast<std::uint8_t>(c + 33);
    }
    const std::size_t groups = solid.size() / k;
    Bytes run(groups * n);
    decoder.decodeRun(solid.data(), groups, run.data());
    for (std::size_t g = 0; g < groups; ++g) {
        decoder.decodeGroup(solid.data() + g * k, bytes.data());
        check(std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), run.begin() + static_cast<std::ptrdiff_t>(g * n)),
              "decodeRun differs from decodeGroup");
    }
}

void checkRoundTrip(const kq::Mode& mode, const kq::DigitTable& table, const std::string& rangeText, const Bytes& text) {
    std::array<int, 256> named{};
    for (std::size_t i = 0; i + 1 < rangeText.size(); i += 2) {
        for (unsigned c = static_cast<unsigned char>(rangeText[i]); c <= static_cast<unsigned char>(rangeText[i + 1]); ++c) ++named[c];
    }
    for (unsigned c = 0; c < 256; ++c) {
        if (named[c] > 1 || (named[c] == 1 && c <= 32)) return;  // not an alphabet the encoder accepts
    }
    if (!isLossless(mode.letterCount, mode.groupLetters, mode.groupBytes)) return;
    kq::LetterTable letters;
    check(kq::buildLetterTable(rangeText, letters) == mode.letterCount, "letter and digit tables disagree on the count");
    const kq::GroupEncoder encoder(mode, letters, kqfuzz::kernels());
    const std::size_t n = mode.groupBytes;
    const std::size_t groups = (text.size() + n - 1) / n;
    std::string encoded(groups * mode.groupLetters, '\0');
    check(encoder.encode(text, encoded) == encoded.size(), "encode: wrong letter count");
    Bytes decoded(groups * n);
    const kq::GroupDecoder decoder(mode, table, kqfuzz::kernels());
    decoder.decodeRun(reinterpret_cast<const std::uint8_t*>(encoded.data()), groups, decoded.data());
    check(std::equal(text.begin(), text.end(), decoded.begin()), "a lossless mode did not give the bytes back");
    check(std::all_of(decoded.begin() + static_cast<std::ptrdiff_t>(text.size()), decoded.end(), [](std::uint8_t b) { return b == 0; }),
          "the padding of a short last group did not decode to zero bytes");
}

struct ChunkOutcome {
    std::string output;
    std::uint32_t sectionCrc;
    std::uint32_t runningCrc;
    std::int64_t inputPosition, outputPosition;
    sys::StreamStatus inputStatus, outputStatus;
    friend bool operator==(const ChunkOutcome&, const ChunkOutcome&) = default;
};

// Decodes the file "input" into a file of its own, as the section decoder does: group by group,
// or in chunks (which, given inputEnd, stop before it as the section decoder's loop does).
ChunkOutcome decodeStreams(const std::string& dir, const kq::GroupDecoder& decoder, bool crcData, std::int64_t offset,
                           std::int64_t end, bool chunked, std::int64_t inputEnd = INT64_MAX) {
    const std::string outPath = dir + (chunked ? (inputEnd == INT64_MAX ? "/chunked" : "/limited") : "/grouped");
    std::uint32_t running = 0xFFFFFFFFu;
    kq::DecodeState state{&decoder, crcData, 0xFFFFFFFFu, &running, end};
    state.inputEnd = inputEnd;
    kq::DecodeScratch scratch;
    sys::FileStream input(4096);
    input.openRead(dir + "/input");
    sys::FileStream output(32768);
    output.openWriteIn(sys::Directory().fd(), outPath, sys::FileStream::WriteOpen::replace);
    output.seek(offset);
    while (input.ok() && output.ok() && output.position() < end && input.position() < inputEnd) {
        if (chunked) {
            kq::decodeChunk(state, scratch, input, output);
        } else {
            kq::decodeNextGroup(state, input, output);
        }
    }
    kq::catchUpRunningCrc(state);
    const std::int64_t inputPosition = input.position();
    const std::int64_t outputPosition = output.position();
    output.close();
    input.close();
    return ChunkOutcome{kqfuzz::readFile(outPath), state.sectionCrc, running, inputPosition, outputPosition, input.status(), output.status()};
}

const std::string& scratchDir() {
    static const std::string dir = kqfuzz::makeTempDir("format");
    return dir;
}

void checkChunks(const kq::Mode& mode, const kq::DigitTable& table, Input& in, const Bytes& text) {
    const std::string& dir = scratchDir();
    const unsigned repeat = 1 + in.next() % 16;  // up to 16 copies, to cross the 32768-character read-ahead
    const bool crcData = (in.next() & 1) != 0;
    const std::int64_t offset = in.next();
    const std::int64_t size = in.next() | (std::int64_t{in.next()} << 8) | (std::int64_t{in.next() & 7} << 16);
    const std::int64_t inputEnd = in.next() | (std::int64_t{in.next()} << 8) | (std::int64_t{in.next() & 1} << 16);
    std::string file;
    for (unsigned r = 0; r < repeat; ++r) file.append(text.begin(), text.end());
    kqfuzz::writeFile(dir + "/input", reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    const kq::GroupDecoder decoder(mode, table, kqfuzz::kernels());
    const ChunkOutcome grouped = decodeStreams(dir, decoder, crcData, offset, offset + size, false);
    const ChunkOutcome chunked = decodeStreams(dir, decoder, crcData, offset, offset + size, true);
    check(grouped.output == chunked.output, "decodeChunk wrote other bytes than decodeNextGroup");
    check(grouped == chunked, "decodeChunk left other registers, positions or statuses than decodeNextGroup");

    // With an end of the input for the read-ahead: the same bytes as far as they go, registers
    // over just those bytes, and a stop only at that end, the section's end or a failure.
    const ChunkOutcome limited = decodeStreams(dir, decoder, crcData, offset, offset + size, true, inputEnd);
    check(chunked.output.compare(0, limited.output.size(), limited.output) == 0 && limited.output.size() <= chunked.output.size(),
          "decodeChunk before inputEnd wrote other bytes");
    const std::string decoded = limited.output.size() > static_cast<std::size_t>(offset) ? limited.output.substr(static_cast<std::size_t>(offset)) : "";
    const std::uint32_t crc = crcData ? kq::updateCrc(0xFFFFFFFFu, std::span(decoded.data(), decoded.size())) : 0xFFFFFFFFu;
    check(limited.sectionCrc == crc && limited.runningCrc == crc, "decodeChunk before inputEnd: registers not over the bytes written");
    const bool stoppedWell = limited.inputStatus != sys::StreamStatus::ok || limited.outputStatus != sys::StreamStatus::ok ||
                             limited.inputPosition >= inputEnd || limited.outputPosition >= offset + size;
    check(stoppedWell, "decodeChunk before inputEnd stopped early");
}

}  // namespace

KQ_FUZZ_EXPORT {
    Input in{data, size};
    kq::Mode mode;
    mode.groupBytes = static_cast<std::uint16_t>(1 + in.next() % kq::maxGroupBytes);
    mode.groupLetters = static_cast<std::uint16_t>(mode.groupBytes + in.next() % (kq::maxGroupLetters + 1 - mode.groupBytes));
    const std::uint8_t switches = in.next();

    kq::DigitTable table;
    kq::clearDigitTable(table);
    std::array<unsigned, 256> digits{};
    unsigned count = 0;
    std::string rangeText;
    for (std::size_t pair = 0; pair < 40 && in.left() >= 2; ++pair) {
        const std::uint8_t first = in.next();
        const std::uint8_t last = in.next();
        const bool added = kq::addDigitPair(table, first, last);
        check(added == (last >= first), "addDigitPair: wrong end of the list");
        if (!added) break;
        rangeText.push_back(static_cast<char>(first));
        rangeText.push_back(static_cast<char>(last));
        for (unsigned c = first; c <= last; ++c) digits[c] = count++ % 256;
    }
    check(table.letterCount == count, "digit table: wrong letter count");
    for (unsigned c = 0; c < 256; ++c) check(table.digits[c] == digits[c], "digit table differs from the reference");
    mode.letterCount = table.letterCount;

    const Bytes text(data + in.at, data + size);
    checkLetterNumbers(text);
    if (mode.letterCount < 2 || mode.letterCount > 223) return 0;  // the decoder refuses such modes
    checkGroups(mode, table, text);
    checkRoundTrip(mode, table, rangeText, text);
    if ((switches & 1) != 0) {
        Input tail{data, size, size >= 9 ? size - 9 : 0};
        checkChunks(mode, table, tail, text);
    }
    return 0;
}
