// SPDX-License-Identifier: MIT
// The group steps over real files: decodeChunk leaves the same bytes, registers, input position
// and statuses as decodeNextGroup called group by group, whatever the text between and inside
// the groups; encodeLines over blocks of lines gives what one group at a time gives,
// with the line ends between the lines.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernels_under_test.h"
#include "kq/crc32.h"
#include "kq/detail/group_stream.h"
#include "kq/detail/section_text.h"
#include "range_tables.h"
#include "kqsys/file_stream.h"
#include "test_support.h"
#include "stream_files.h"

namespace {

using fmttest::digitsOf;

using Bytes = std::vector<std::uint8_t>;

struct NamedMode {
    const char* name;
    kq::Mode mode;
    std::string_view rangeText;
    bool lossless = true;  // decoding gives the source back
};

const NamedMode modes[] = {
    {"default", {3, 4, 64}, "AZaz09++--"},
    {"hex", {1, 2, 16}, "09AF"},
    {"base85", {4, 5, 85}, "!u"},
    {"alnum", {32, 43, 62}, "AZaz09"},
    {"ascii94", {9, 11, 94}, "!~"},
    {"77 to 79", {77, 79, 223}, "!\xFF"},
    {"single letters", {1, 1, 200}, "!\xE8", false},
    {"long groups", {5, 79, 3}, "xz"},
};


std::uint32_t byteWiseCrc(std::uint32_t crc, const Bytes& bytes) {
    for (const std::uint8_t b : bytes) crc = (crc >> 8) ^ kq::crcTable[(crc ^ b) & 0xFFu];
    return crc;
}

Bytes asBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

class GroupStream : public ::testing::Test {
protected:
    kqtest::ScratchDir dir;
};

// The data lines of a section for bytes: groups of K letters, lines of 79 / K groups.
std::string dataLines(const NamedMode& m, const Bytes& bytes, std::string_view lineEnd) {
    kq::LetterTable letters;
    (void)kq::buildLetterTable(m.rangeText, letters);
    const kq::GroupEncoder encoder(m.mode, letters, fmttest::kernelsUnderTest());
    const std::size_t lineBytes = (79u / m.mode.groupLetters) * std::size_t{m.mode.groupBytes};
    std::string text;
    std::vector<char> line(79);
    for (std::size_t at = 0; at < bytes.size(); at += lineBytes) {
        if (at > 0) text += lineEnd;
        const std::size_t count = std::min(lineBytes, bytes.size() - at);
        const std::size_t written = encoder.encode(std::span(bytes.data() + at, count), line);
        text.append(line.data(), written);
    }
    return text;
}

struct DecodeOutcome {
    std::string output;
    std::uint32_t sectionCrc = 0;
    std::uint32_t runningCrc = 0;
    sys::StreamStatus inputStatus = sys::StreamStatus::ok;
    sys::StreamStatus outputStatus = sys::StreamStatus::ok;
    std::int64_t inputPosition = 0;
    std::int64_t outputPosition = 0;
};

struct DecodeSetup {
    std::string text;                 // the input file
    std::int32_t inputStart = 0;      // where the data begins in it
    std::int32_t sectionOffset = 0;   // where the section's bytes go in the rebuilt file
    std::int32_t sectionSize = 0;
};

// Runs the section decoder's loop with one of the two steps, as the section decoder will.
DecodeOutcome decodeWith(bool chunked, const NamedMode& m, const DecodeSetup& s, const kqtest::ScratchDir& dir) {
    kqtest::writeFile(dir / "input.txt", s.text);
    const kq::GroupDecoder decoder(m.mode, digitsOf(m.rangeText), fmttest::kernelsUnderTest());
    std::uint32_t running = 0x5A5A5A5Au;  // a file register that has seen other sections
    kq::DecodeState state{&decoder, true, 0xFFFFFFFFu, &running, std::int64_t{s.sectionOffset} + s.sectionSize};
    kq::DecodeScratch scratch;
    sys::FileStream input;
    sys::FileStream output;
    input.openRead(dir / "input.txt");
    input.seek(s.inputStart);
    kqtest::createFile(output, dir / (chunked ? "chunked.bin" : "single.bin"));
    output.seek(s.sectionOffset);
    while (input.ok() && output.ok() && output.position() < state.sectionEnd) {
        const std::int64_t before = output.position();
        if (chunked) {
            kq::decodeChunk(state, scratch, input, output);
        } else {
            kq::decodeNextGroup(state, input, output);
        }
        // Each call writes at least one byte or leaves a stream in error.
        EXPECT_TRUE(!input.ok() || !output.ok() || output.position() > before) << (chunked ? "decodeChunk" : "decodeNextGroup");
    }
    kq::catchUpRunningCrc(state);
    DecodeOutcome o;
    o.sectionCrc = state.sectionCrc;
    o.runningCrc = running;
    o.inputStatus = input.status();
    o.outputStatus = output.status();
    o.inputPosition = input.position();
    o.outputPosition = output.position();
    output.close();
    o.output = kqtest::readFile(dir / (chunked ? "chunked.bin" : "single.bin"));
    return o;
}

void expectSameOutcome(const DecodeOutcome& single, const DecodeOutcome& chunked, const std::string& what) {
    EXPECT_TRUE(chunked.output == single.output) << what << ": " << chunked.output.size() << " and " << single.output.size() << " bytes";
    EXPECT_EQ(chunked.sectionCrc, single.sectionCrc) << what;
    EXPECT_EQ(chunked.runningCrc, single.runningCrc) << what;
    EXPECT_EQ(chunked.inputStatus, single.inputStatus) << what;
    EXPECT_EQ(chunked.outputStatus, single.outputStatus) << what;
    EXPECT_EQ(chunked.inputPosition, single.inputPosition) << what;
    EXPECT_EQ(chunked.outputPosition, single.outputPosition) << what;
}

Bytes randomBytes(std::size_t count, unsigned seed) {
    const std::string s = kqtest::randomBytes(count, seed);
    return Bytes(s.begin(), s.end());
}

// Scatters blanks (spaces, TABs, CRs, NULs) into text, one per `every` characters on average.
std::string withBlanks(std::string text, std::mt19937& rng, unsigned every) {
    std::string out;
    const char blanks[] = {' ', '\t', '\r', '\0', '\x1F'};
    for (const char c : text) {
        if (rng() % every == 0) out.push_back(blanks[rng() % sizeof blanks]);
        out.push_back(c);
    }
    return out;
}

TEST_F(GroupStream, ChunksDecodeAsGroupByGroup) {
    std::mt19937 rng(21);
    unsigned seed = 100;
    for (const NamedMode& m : modes) {
        const std::size_t n = m.mode.groupBytes;
        const Bytes source = randomBytes(3000 + rng() % 40, ++seed);
        const auto size = static_cast<std::int32_t>(source.size());
        const std::string crlf = dataLines(m, source, "\r\n");
        const std::string lf = dataLines(m, source, "\n");
        const std::string endText = "\r\nEND of a section\r\n";
        struct Case {
            std::string what;
            DecodeSetup setup;
            std::size_t dataLength;  // when not 0: the rebuilt bytes are the source's, and the
                                     // input stands after this many characters of data
        } cases[] = {
            {"CR LF line ends", {crlf + endText, 0, 0, size}, crlf.size()},
            {"LF line ends", {lf + "\nEND\n", 0, 0, size}, lf.size()},
            {"after a header line, at an offset", {"BEGIN header\r\n" + crlf + endText, 14, 1000, size}, crlf.size()},
            {"blanks inside groups", {withBlanks(crlf, rng, 37) + endText, 0, 0, size}, 0},
            {"data short of the section end", {crlf + endText, 0, 0, size + 500}, 0},
            {"input ends inside a group", {crlf.substr(0, crlf.size() - m.mode.groupLetters / 2 - 1), 0, 0, size + 10}, 0},
            {"section end clips the last group", {crlf + endText, 0, 0, size - static_cast<std::int32_t>(n / 2) - 1}, 0},
            {"only blanks left", {crlf + std::string(40000, ' ') + "\r\n", 0, 0, size + 3}, 0},
        };
        for (const Case& c : cases) {
            const std::string what = std::string(m.name) + ", " + c.what;
            const DecodeOutcome single = decodeWith(false, m, c.setup, dir);
            const DecodeOutcome chunked = decodeWith(true, m, c.setup, dir);
            expectSameOutcome(single, chunked, what);
            if (c.dataLength != 0) {
                const std::string rebuilt = chunked.output.substr(static_cast<std::size_t>(c.setup.sectionOffset));
                if (m.lossless) {
                    EXPECT_TRUE(rebuilt == std::string(source.begin(), source.end())) << what;
                }
                const Bytes rebuiltBytes = asBytes(rebuilt);
                EXPECT_EQ(chunked.sectionCrc, byteWiseCrc(0xFFFFFFFFu, rebuiltBytes)) << what;
                EXPECT_EQ(chunked.runningCrc, byteWiseCrc(0x5A5A5A5Au, rebuiltBytes)) << what;
                EXPECT_EQ(chunked.inputPosition, c.setup.inputStart + static_cast<std::int32_t>(c.dataLength)) << what;
            }
        }
    }
}

// Long lines of groups and long runs of blanks, so that groups straddle read-aheads.
TEST_F(GroupStream, ChunksAcrossReadAheads) {
    std::mt19937 rng(22);
    for (const NamedMode& m : modes) {
        const Bytes source = randomBytes(70000, 200);
        std::string text = dataLines(m, source, " ");  // one long line, groups split by spaces
        text.insert(text.size() / 2, std::string(33000, '\n'));
        text = withBlanks(text, rng, 5000);
        const DecodeSetup setup{text, 0, 0, static_cast<std::int32_t>(source.size())};
        expectSameOutcome(decodeWith(false, m, setup, dir), decodeWith(true, m, setup, dir), m.name);
    }
}

// N 4, K 5, M 85: "+] S9" is one group of the four letters around the space; the next group
// starts again at "S" and ends at the LF, its last blank.
TEST_F(GroupStream, BlankInsideAGroupRepositionsTheInput) {
    const NamedMode& m = modes[2];
    const DecodeSetup setup{"+] S9\"\r\n", 0, 0, 8};
    for (const bool chunked : {false, true}) {
        const DecodeOutcome o = decodeWith(chunked, m, setup, dir);
        EXPECT_EQ(asBytes(o.output), (Bytes{0x50, 0x7D, 0xE6, 0x00, 0x63, 0x24, 0x00, 0x00})) << chunked;
        EXPECT_EQ(o.inputPosition, 8) << chunked;
        EXPECT_EQ(o.inputStatus, sys::StreamStatus::ok) << chunked;
    }
}

// The short last group: 01 .. 06 in base85 are two groups, the second carrying 05 06 only;
// the section's 6 bytes come back and the register has seen exactly those.
TEST_F(GroupStream, ShortLastGroupWritesOnlyItsBytes) {
    const NamedMode& m = modes[2];
    const Bytes source = {1, 2, 3, 4, 5, 6};
    const DecodeSetup setup{dataLines(m, source, "\r\n") + "\r\nEND\r\n", 0, 0, 6};
    for (const bool chunked : {false, true}) {
        const DecodeOutcome o = decodeWith(chunked, m, setup, dir);
        EXPECT_EQ(asBytes(o.output), source) << chunked;
        EXPECT_EQ(o.sectionCrc, byteWiseCrc(0xFFFFFFFFu, source)) << chunked;
        EXPECT_EQ(o.inputPosition, 10) << chunked;
    }
}

struct EncodeOutcome {
    std::string section;
    std::uint32_t sectionCrc = 0;
    std::uint32_t fileCrc = 0;
    std::int64_t sourcePosition = 0;
};

EncodeOutcome encodeWith(bool byLines, const NamedMode& m, bool singleSection, const kqtest::ScratchDir& dir) {
    kq::LetterTable letters;
    (void)kq::buildLetterTable(m.rangeText, letters);
    const kq::GroupEncoder encoder(m.mode, letters, fmttest::kernelsUnderTest());
    kq::EncodeState state{&encoder, kq::crcStart, singleSection ? kq::crcStart : 0x12345678u, singleSection};
    sys::FileStream source;
    sys::FileStream section;
    source.openRead(dir / "source.bin");
    kqtest::createFile(section, dir / (byLines ? "lines.txt" : "groups.txt"));
    if (byLines) {
        // As the section writer does: blocks of whole lines (three here), the registers fed
        // once a block, each block's lines encoded with their line ends in one call.
        const std::size_t lineBytes = (79u / m.mode.groupLetters) * std::size_t{m.mode.groupBytes};
        Bytes bytes(3 * lineBytes);
        std::vector<char> text(3 * (79 + 2));
        for (bool first = true; source.position() < source.size(); first = false) {
            const std::size_t count = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(source.size() - source.position()));
            source.read(std::span(bytes.data(), count));
            kq::feedEncodeCrc(state, std::span(bytes.data(), count));
            if (!first) section.write(kq::lineEnd);
            const std::size_t written = encoder.encodeLines(std::span(bytes.data(), count), lineBytes, text);
            EXPECT_EQ(written, encoder.linesLength(count, lineBytes));
            section.write(std::string_view(text.data(), written));
        }
    } else {
        // The reference: one group at a time, read, fed to the registers and written alone.
        std::array<std::uint8_t, kq::maxGroupBytes> group{};
        std::array<char, kq::maxGroupLetters> groupLetters{};
        while (source.position() < source.size()) {
            const auto count = static_cast<std::size_t>(
                std::min<std::int64_t>(m.mode.groupBytes, source.size() - source.position()));
            source.read(std::span(group.data(), count));
            kq::feedEncodeCrc(state, std::span(group.data(), count));
            section.write(std::string_view(groupLetters.data(), encoder.encode(std::span(group.data(), count), groupLetters)));
        }
    }
    EncodeOutcome o{{}, state.sectionCrc, state.fileCrc, source.position()};
    section.close();
    o.section = kqtest::readFile(dir / (byLines ? "lines.txt" : "groups.txt"));
    return o;
}

TEST_F(GroupStream, LinesEncodeAsGroupByGroup) {
    unsigned seed = 300;
    for (const NamedMode& m : modes) {
        for (const std::size_t size : {std::size_t{1}, std::size_t{m.mode.groupBytes} * 19 + 1, std::size_t{5000}}) {
            const Bytes source = randomBytes(size, ++seed);
            kqtest::writeFile(dir / "source.bin", std::string(source.begin(), source.end()));
            for (const bool singleSection : {true, false}) {
                const std::string what = std::string(m.name) + ", " + std::to_string(size) + " bytes" + (singleSection ? "" : ", several sections");
                const EncodeOutcome groups = encodeWith(false, m, singleSection, dir);
                const EncodeOutcome lines = encodeWith(true, m, singleSection, dir);
                const std::size_t lineLetters = kq::lineLengthFor(m.mode.groupLetters);
                std::string broken;  // the groups' letters with a line end after every lineLetters
                for (std::size_t at = 0; at < groups.section.size(); at += lineLetters) {
                    if (at > 0) broken += kq::lineEnd;
                    broken += groups.section.substr(at, lineLetters);
                }
                EXPECT_TRUE(lines.section == broken) << what;
                EXPECT_EQ(lines.sectionCrc, groups.sectionCrc) << what;
                EXPECT_EQ(lines.fileCrc, groups.fileCrc) << what;
                EXPECT_EQ(lines.sourcePosition, groups.sourcePosition) << what;
                const std::size_t groupCount = (size + m.mode.groupBytes - 1) / m.mode.groupBytes;
                EXPECT_EQ(groups.section.size(), groupCount * m.mode.groupLetters) << what;
                // The registers saw the source bytes only, not the padding of the last group.
                EXPECT_EQ(groups.sectionCrc, byteWiseCrc(0xFFFFFFFFu, source)) << what;
                EXPECT_EQ(groups.fileCrc, singleSection ? groups.sectionCrc : byteWiseCrc(0x12345678u, source)) << what;
            }
        }
    }
}

}  // namespace
