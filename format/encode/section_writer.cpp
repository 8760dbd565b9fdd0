// SPDX-License-Identifier: MIT
// The section writer (see kq/detail/section_plan.h): for each section the name lines of a long name, the
// BEGIN line, a provisional header block with the mode block and "TN", the data lines and the
// END text, then the final header block written over the provisional one once the file
// register of the sections before it is known.
#include <algorithm>
#include <array>
#include <vector>

#include "kq/crc32.h"
#include "kq/detail/group_stream.h"
#include "kq/detail/long_name.h"
#include "kq/detail/section_plan.h"
#include "kq/detail/section_header.h"
#include "kq/detail/section_text.h"

namespace kq {

namespace {

// The source is read in blocks of whole lines, up to this many bytes: a block of at least a
// file stream's buffer goes straight from the file into the block, and the CRC registers are
// fed once a block, not once a line (a CRC over a long run costs far less a byte).
constexpr std::size_t sourceBlockBytes = 65536;

// The state of the section being written.
struct SectionWriter {
    const SectionPlan& plan;
    ByteSource& source;
    EncodeEvents* events;
    unsigned sectionCount;
    unsigned sectionNumber = 1;
    EncodeState codec;
    SectionHeader header{};  // its fields are set as they become known, never reset between sections
    std::int64_t sectionStart = 0;
    std::int64_t headerPos = 0;
    std::int32_t lineBreaks = 0;
    std::vector<std::uint8_t> block = std::vector<std::uint8_t>(sourceBlockBytes);  // source bytes of the lines being written
};

void writeHeaderBlock(ByteSink& sink, const SectionHeader& header) {
    const HeaderBlock block = headerBlockOf(header);
    sink.write(std::string_view(block.data(), block.size()));
}

void startSection(SectionWriter& w, ByteSink& sink) {
    if (!w.plan.longName.empty()) sink.write(nameLines(w.plan.longName));  // before the BEGIN line, outside the section
    std::string begin = beginMarker();
    begin += w.plan.shortName;
    begin += nameSeparator;
    begin += std::to_string(w.sectionNumber) + "/" + std::to_string(w.sectionCount);
    begin += beginTail;
    sink.write(begin);

    SectionHeader& h = w.header;
    h.kind = w.sectionCount == 1 ? kindSingle : kindMulti;
    h.lineLength = static_cast<std::uint16_t>(lineLengthFor(w.plan.mode.mode.groupLetters));
    h.sectionNumber = static_cast<std::uint16_t>(w.sectionNumber);
    h.sectionCount = static_cast<std::uint16_t>(w.sectionCount);
    w.sectionStart = w.source.position();
    h.sectionOffset = static_cast<std::uint32_t>(w.sectionStart);
    // A provisional block: size, CRCs and check still hold what the previous section left.
    w.headerPos = sink.position();
    writeHeaderBlock(sink, h);
    sink.write(w.plan.mode.modeBlock);
    sink.write(rangeTerminator);
    sink.write(lineEnd);
    w.codec.sectionCrc = crcStart;
}

// The END text after the data lines; the header block stays provisional until finishSection.
void endSection(SectionWriter& w, ByteSink& sink, SectionDraft& draft) {
    draft.headerPos = w.headerPos;
    draft.sourceStart = w.sectionStart;
    draft.sourceBytes = w.source.position() - w.sectionStart;
    draft.sectionCrc = w.codec.sectionCrc;
    draft.lastSection = w.lineBreaks < w.plan.linesPerSection;
    sink.write(endText);
}

// Writes the data lines of bytes (lines of lineBytes bytes, the last possibly shorter), with
// CR LF between two lines and before the first when breakFirst, straight into the sink's
// buffer where it has one: as many lines a call as its room takes, fewer at a buffer's end,
// and a single line that does not fit through a copy that write() places across the end.
void putLines(ByteSink& sink, const GroupEncoder& encoder, std::span<const std::uint8_t> bytes, std::size_t lineBytes,
              bool breakFirst) {
    while (!bytes.empty() && sink.ok()) {
        const std::size_t breakBytes = breakFirst ? lineEnd.size() : 0;
        std::size_t lines = (bytes.size() + lineBytes - 1) / lineBytes;
        for (;; lines = (lines + 1) / 2) {
            const std::span<const std::uint8_t> part = bytes.first(std::min(lines * lineBytes, bytes.size()));
            const std::size_t length = breakBytes + encoder.linesLength(part.size(), lineBytes);
            const std::span<char> room = sink.writeSpace(length);
            if (!room.empty()) {
                std::copy_n(lineEnd.begin(), breakBytes, room.begin());
                sink.commitWrite(breakBytes + encoder.encodeLines(part, lineBytes, room.subspan(breakBytes)));
                bytes = bytes.subspan(part.size());
                break;
            }
            if (lines == 1) {
                std::array<char, longestDataLine> letters{};
                if (breakFirst) sink.write(lineEnd);
                sink.write(std::string_view(letters.data(), encoder.encode(part, letters)));
                bytes = bytes.subspan(part.size());
                break;
            }
        }
        breakFirst = true;
    }
}

// The data lines of one section, a block of whole lines per turn, encoded with their line
// breaks in one call. The events hear of each block at its start; a section ends after
// linesPerSection lines. The line break between two lines is written just before the later
// line, so the last line has none. A block never reaches past the section's last line, so
// the source stands at the section's end when the section ends. A failed read ends the run
// after the block's first line, which is encoded from the zero bytes the read gave.
void writeDataLines(SectionWriter& w, ByteSink& sink) {
    ByteSource& source = w.source;
    const std::int32_t linesPerSection = w.plan.linesPerSection;
    const std::size_t groupBytes = w.plan.mode.mode.groupBytes;
    const std::size_t lineBytes = (longestDataLine / w.plan.mode.mode.groupLetters) * groupBytes;
    const std::size_t blockLines = sourceBlockBytes / lineBytes;
    std::vector<std::uint8_t>& block = w.block;
    std::int64_t position = source.position();  // the start of the next line
    w.lineBreaks = 0;
    for (bool first = true;; first = false) {
        if (!source.ok() || position >= source.size() || !sink.ok()) break;
        if (!first && ++w.lineBreaks >= linesPerSection) break;
        if (w.events != nullptr) w.events->linesStarting(position, source.size());
        const std::size_t linesLeft = static_cast<std::size_t>(linesPerSection - w.lineBreaks);
        const std::size_t bytesLeft = static_cast<std::size_t>(source.size() - position);
        std::size_t have = std::min({std::min(blockLines, linesLeft) * lineBytes, bytesLeft, block.size()});
        source.read(std::span(block.data(), have));
        feedEncodeCrc(w.codec, std::span<const std::uint8_t>(block.data(), have));
        if (!source.ok()) have = std::min(have, lineBytes);
        // The line breaks between the block's lines.
        w.lineBreaks += static_cast<std::int32_t>((have - 1) / lineBytes);
        putLines(sink, *w.codec.encoder, std::span<const std::uint8_t>(block.data(), have), lineBytes, !first);
        position += static_cast<std::int64_t>(have);
    }
    // Only a failed sink leaves encoded bytes of the block unwritten.
    if (source.ok()) source.seek(position);
}

}  // namespace

SectionDraft draftSection(ByteSource& source, const SectionPlan& plan, unsigned n, unsigned count,
                          const GroupEncoder& encoder, ByteSink& sink, EncodeEvents* events) {
    SectionWriter w{plan, source, events, count, n, EncodeState{&encoder, crcStart, crcStart, true}};
    if (count == 1) w.header.formatVersion[0] = '1';  // "100": the file in one section
    SectionDraft draft;
    draft.number = n;
    const auto lineBytes = static_cast<std::int64_t>((longestDataLine / plan.mode.mode.groupLetters) * plan.mode.mode.groupBytes);
    source.seek(std::int64_t{n - 1} * plan.linesPerSection * lineBytes);
    if (sink.ok()) {
        startSection(w, sink);
        writeDataLines(w, sink);
        endSection(w, sink, draft);
    }
    return draft;
}

void finishSection(ByteSink& sink, const SectionPlan& plan, const SectionDraft& draft, unsigned count, std::uint32_t& fileCrc) {
    fileCrc = combineCrc(fileCrc, draft.sectionCrc, static_cast<std::uint64_t>(draft.sourceBytes));
    SectionHeader h;
    if (count == 1) h.formatVersion[0] = '1';  // "100": the file in one section
    h.kind = count == 1 ? kindSingle : kindMulti;
    h.lineLength = static_cast<std::uint16_t>(lineLengthFor(plan.mode.mode.groupLetters));
    h.sectionNumber = static_cast<std::uint16_t>(draft.number);
    h.sectionCount = static_cast<std::uint16_t>(count);
    h.sectionOffset = static_cast<std::uint32_t>(draft.sourceStart);
    h.sectionSize = static_cast<std::uint32_t>(draft.sourceBytes);
    h.sectionCrc = ~draft.sectionCrc;
    h.fileCrc = ~fileCrc;
    h.headerCheck = 0;  // "AAAA" while the check is worked out
    const HeaderBlock block = headerBlockOf(h);
    std::string checkText(block.data(), block.size());
    checkText += plan.mode.modeBlock;
    checkText += rangeTerminator;
    h.headerCheck = computeHeaderCheck(plan.shortName, checkText);
    const std::int64_t end = sink.position();
    sink.seek(draft.headerPos);
    writeHeaderBlock(sink, h);
    sink.seek(end);
}

}  // namespace kq
