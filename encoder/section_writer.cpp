// The section writer (see section_writer.h). For each section: the BEGIN line, a provisional
// header block with the mode block and "TN", the data lines, then the final header block
// written over the provisional one and the END text.
#include "encoder/section_writer.h"

#include <algorithm>
#include <array>

#include "kq/crc32.h"
#include "kq/group_stream.h"
#include "kq/letter_number.h"
#include "kq/section_text.h"
#include "sys/console.h"
#include "sys/ticks.h"

namespace enc {

namespace {

// The source is read in blocks of whole lines, up to this many bytes: a block of at least the
// source stream's buffer goes straight from the file into the block, and the CRC registers are
// fed once a block, not once a line (a CRC over a long run costs far less a byte).
constexpr std::size_t sourceBlockBytes = 65536;

// The state of the section being written.
struct SectionWriter {
    EncoderRun& run;
    kq::EncodeState codec;
    kq::SectionHeader header{};  // its fields are set as they become known, never reset between sections
    sys::FileStream& stream;
    std::int64_t sectionStart = 0;
    std::int64_t headerPos = 0;
    std::int32_t lineBreaks = 0;
    std::array<std::uint8_t, sourceBlockBytes> block{};  // source bytes of the lines being written
};

void writeHeaderBlock(kq::ByteSink& stream, const kq::SectionHeader& header) {
    const kq::HeaderBlock block = kq::headerBlockOf(header);
    stream.write(std::string_view(block.data(), block.size()));
}

void startSection(SectionWriter& w) {
    EncoderRun& run = w.run;
    const std::string name = sectionFileName(run.baseName, run.sectionNumber, run.sectionCount);
    // Never through a link, never onto anything but a regular file of one name, and cut only
    // once it passed those tests.
    w.stream.openWriteIn(run.directory.fd(), name, sys::FileStream::WriteOpen::replace);
    run.failedSectionName = name;  // until the section is complete
    run.failedSectionIdentity = w.stream.identity();
    std::string begin = kq::beginMarker();
    begin += run.shortName;
    begin += kq::nameSeparator;
    begin += std::to_string(run.sectionNumber) + "/" + std::to_string(run.sectionCount);
    begin += kq::beginTail;
    w.stream.write(begin);

    kq::SectionHeader& h = w.header;
    h.kind = run.sectionCount == 1 ? kq::kindSingle : kq::kindMulti;
    h.lineLength = static_cast<std::uint16_t>(kq::lineLengthFor(run.mode.mode.groupLetters));
    h.sectionNumber = run.sectionNumber;
    h.sectionCount = run.sectionCount;
    w.sectionStart = run.sourceStream.position();
    h.sectionOffset = static_cast<std::uint32_t>(w.sectionStart);
    // A provisional block: size, CRCs and check still hold what the previous section left.
    w.headerPos = w.stream.position();
    writeHeaderBlock(w.stream, h);
    w.stream.write(run.mode.modeBlock);
    w.stream.write(kq::rangeTerminator);
    w.stream.write(kq::lineEnd);
    w.codec.sectionCrc = kq::crcStart;
}

void endSection(SectionWriter& w) {
    EncoderRun& run = w.run;
    kq::SectionHeader& h = w.header;
    h.sectionSize = static_cast<std::uint32_t>(run.sourceStream.position() - w.sectionStart);
    h.sectionCrc = ~w.codec.sectionCrc;
    h.fileCrc = ~w.codec.fileCrc;
    h.headerCheck = 0;  // "AAAA" while the check is worked out
    const kq::HeaderBlock block = kq::headerBlockOf(h);
    std::string checkText(block.data(), block.size());
    checkText += run.mode.modeBlock;
    checkText += kq::rangeTerminator;
    h.headerCheck = kq::computeHeaderCheck(run.shortName, checkText);
    w.stream.seek(w.headerPos);
    writeHeaderBlock(w.stream, h);
    w.stream.seek(w.stream.size());
    w.stream.write(kq::endText);
    w.stream.close();
    if (w.stream.ok()) run.failedSectionName.clear();
    ++run.sectionNumber;
}

// The percentage at position, the start of the line about to be written (on a terminal only:
// elsewhere not even the clock is read).
void showProgress(EncoderRun& run, std::int64_t position) {
    if (run.showProgress && sys::percentDue(run.progressMark)) sys::showPercent("\r", position, run.sourceStream.size());
}

// Writes the data lines of bytes (lines of lineBytes bytes, the last possibly shorter), with
// CR LF between two lines and before the first when breakFirst, straight into the stream's
// buffer: as many lines a call as its room takes, fewer at a buffer's end, and a single line
// that does not fit through a copy that write() places across the buffer's end.
void putLines(sys::FileStream& stream, const kq::GroupEncoder& encoder, std::span<const std::uint8_t> bytes, std::size_t lineBytes,
              bool breakFirst) {
    while (!bytes.empty() && stream.ok()) {
        const std::size_t breakBytes = breakFirst ? kq::lineEnd.size() : 0;
        std::size_t lines = (bytes.size() + lineBytes - 1) / lineBytes;
        for (;; lines = (lines + 1) / 2) {
            const std::span<const std::uint8_t> part = bytes.first(std::min(lines * lineBytes, bytes.size()));
            const std::size_t length = breakBytes + encoder.linesLength(part.size(), lineBytes);
            const std::span<char> room = stream.writeSpace(length);
            if (!room.empty()) {
                std::copy_n(kq::lineEnd.begin(), breakBytes, room.begin());
                stream.commitWrite(breakBytes + encoder.encodeLines(part, lineBytes, room.subspan(breakBytes)));
                bytes = bytes.subspan(part.size());
                break;
            }
            if (lines == 1) {
                std::array<char, kq::longestDataLine> letters{};
                if (breakFirst) stream.write(kq::lineEnd);
                stream.write(std::string_view(letters.data(), encoder.encode(part, letters)));
                bytes = bytes.subspan(part.size());
                break;
            }
        }
        breakFirst = true;
    }
}

// The data lines of one section, a block of whole lines per turn, encoded with their line
// breaks in one call. Each line shows the percentage at its start; a section ends after
// linesPerSection lines. The line break between two lines is written just before the later
// line, so the last line has none. A block never reaches past the section's last line, so
// the source stands at the section's end when the section ends. A failed read ends the run
// after the block's first line, which is encoded from the zero bytes the read gave.
void writeDataLines(SectionWriter& w, std::int32_t linesPerSection) {
    EncoderRun& run = w.run;
    sys::FileStream& source = run.sourceStream;
    const std::size_t groupBytes = run.mode.mode.groupBytes;
    const std::size_t lineBytes = (kq::longestDataLine / run.mode.mode.groupLetters) * groupBytes;
    const std::size_t blockLines = sourceBlockBytes / lineBytes;
    auto& block = w.block;
    std::int64_t position = source.position();  // the start of the next line
    w.lineBreaks = 0;
    for (bool first = true;; first = false) {
        if (!source.ok() || position >= source.size() || !w.stream.ok()) break;
        showProgress(run, position);
        if (!first && ++w.lineBreaks >= linesPerSection) break;
        const std::size_t linesLeft = static_cast<std::size_t>(linesPerSection - w.lineBreaks);
        const std::size_t bytesLeft = static_cast<std::size_t>(source.size() - position);
        std::size_t have = std::min({std::min(blockLines, linesLeft) * lineBytes, bytesLeft, block.size()});
        source.read(std::span(block.data(), have));
        kq::feedEncodeCrc(w.codec, std::span<const std::uint8_t>(block.data(), have));
        if (!source.ok()) have = std::min(have, lineBytes);
        // The block's later lines, each at its start as the loop above would meet it.
        for (std::size_t at = lineBytes; at < have; at += lineBytes) {
            showProgress(run, position + static_cast<std::int64_t>(at));
            ++w.lineBreaks;
        }
        putLines(w.stream, *w.codec.encoder, std::span<const std::uint8_t>(block.data(), have), lineBytes, !first);
        position += static_cast<std::int64_t>(have);
    }
    // Only a failed section file leaves encoded bytes of the block unwritten.
    if (source.ok()) source.seek(position);
}

}  // namespace

std::string sectionFileName(const std::string& baseName, unsigned n, unsigned count) {
    // n as three digits; "KQ" stands for the first two below 10 sections, "K" for the first below 100.
    const char digits[3] = {static_cast<char>('0' + n / 100 % 10), static_cast<char>('0' + n / 10 % 10),
                            static_cast<char>('0' + n % 10)};
    std::string name = baseName;
    name.push_back('.');
    if (count == 1) {
        name.append("KQE");
    } else if (count < 10) {
        name.append("KQ").push_back(digits[2]);
    } else if (count < 100) {
        name.append("K").append(digits + 1, 2);
    } else {
        name.append(digits, 3);
    }
    return name;
}

SectionLayout sectionLayout(const EncoderRun& run, std::int32_t linesPerSection) {
    SectionLayout layout;
    layout.sourceSize = run.sourceStream.sizeAtOpen();
    layout.groupBytes = run.mode.mode.groupBytes;
    layout.groupLetters = run.mode.mode.groupLetters;
    layout.linesPerSection = linesPerSection;
    layout.nameLength = static_cast<std::int64_t>(run.shortName.size());
    layout.modeBlockLength = static_cast<std::int64_t>(run.mode.modeBlock.size());
    layout.sectionCount = run.sectionCount;
    return layout;
}

namespace {

std::int64_t decimalDigits(std::int64_t n) { return static_cast<std::int64_t>(std::to_string(n).size()); }

// The section file's bytes other than its data lines.
std::int64_t fixedBytes(const SectionLayout& layout, std::int64_t n) {
    const auto size = [](std::string_view text) { return static_cast<std::int64_t>(text.size()); };
    const std::int64_t begin = static_cast<std::int64_t>(kq::beginMarkerLength) + layout.nameLength +
                               size(kq::nameSeparator) + decimalDigits(n) + 1 + decimalDigits(layout.sectionCount) +
                               size(kq::beginTail);
    const std::int64_t headerLine = static_cast<std::int64_t>(kq::headerLength) + layout.modeBlockLength +
                                    size(kq::rangeTerminator) + size(kq::lineEnd);
    return begin + headerLine + size(kq::endText);
}

std::int64_t groupsPerLine(const SectionLayout& layout) {
    return static_cast<std::int64_t>(kq::longestDataLine) / layout.groupLetters;
}

}  // namespace

std::int64_t sectionFileBytes(const SectionLayout& layout, std::int64_t n) {
    const std::int64_t perLine = groupsPerLine(layout);
    const std::int64_t totalGroups = (layout.sourceSize + layout.groupBytes - 1) / layout.groupBytes;
    const std::int64_t perSection = layout.linesPerSection * perLine;  // at most 2^31 * 79
    const std::int64_t groups = std::clamp<std::int64_t>(totalGroups - (n - 1) * perSection, 0, perSection);
    const std::int64_t lines = (groups + perLine - 1) / perLine;
    const std::int64_t lineBreaks = lines > 0 ? lines - 1 : 0;
    return fixedBytes(layout, n) + groups * layout.groupLetters + lineBreaks * static_cast<std::int64_t>(kq::lineEnd.size());
}

std::int64_t largestSectionFile(const SectionLayout& layout) {
    return std::max(sectionFileBytes(layout, 1), sectionFileBytes(layout, layout.sectionCount));
}

std::int64_t mostLinesThatFit(const SectionLayout& layout) {
    // L lines take L * (lineLength + 2) - 2 bytes; the longest BEGIN line is the last section's.
    const std::int64_t lineLength = groupsPerLine(layout) * layout.groupLetters;
    const auto lineEnd = static_cast<std::int64_t>(kq::lineEnd.size());
    return (sys::FileStream::maxPosition - fixedBytes(layout, layout.sectionCount) + lineEnd) / (lineLength + lineEnd);
}

bool writeSections(EncoderRun& run, const EncoderOptions& options) {
    // Creating a section file that is the source would cut the source before it is read.
    const sys::FileIdentity source = run.sourceStream.identity();
    for (unsigned n = 1; n <= run.sectionCount; ++n) {
        const std::string name = sectionFileName(run.baseName, n, run.sectionCount);
        if (run.directory.entry(name).identity == source) {
            sys::consoleLine("Unable to write " + name + ": it is the source file");
            return false;
        }
    }

    const kq::GroupEncoder encoder(run.mode.mode, run.mode.letterTable, run.kernels);
    SectionWriter w{run, kq::EncodeState{&encoder, kq::crcStart, kq::crcStart, run.sectionCount == 1}, {}, run.sectionStream};
    if (run.sectionCount == 1) w.header.formatVersion[0] = '1';  // "100": the file in one section
    for (;;) {
        startSection(w);
        writeDataLines(w, options.linesPerSection);
        endSection(w);
        if (!w.stream.ok() || !run.sourceStream.ok() || w.lineBreaks < options.linesPerSection) break;
    }
    if (run.showProgress) sys::consoleWrite("\r");
    return true;
}

sys::ExitStatus finishRun(EncoderRun& run) {
    run.sourceStream.close();
    if (run.sourceStream.ok() && run.sectionStream.ok()) {
        sys::consoleLine("Done!");
        return sys::ExitStatus::success;
    }
    const bool sourceFailed = !run.sourceStream.ok();
    const sys::FileStream& failed = sourceFailed ? run.sourceStream : run.sectionStream;
    std::string line = "An I/O error occured";
    const std::string reason = failed.failureReason();
    if (!reason.empty()) line += ": " + (sourceFailed ? run.sourcePath : run.failedSectionName) + ": " + reason;
    sys::consoleLine(line);
    // The section being written when the run failed is incomplete. It is removed only when the
    // name still stands for the file this run created.
    if (!run.failedSectionName.empty() && run.failedSectionIdentity.valid &&
        run.directory.entry(run.failedSectionName).identity == run.failedSectionIdentity &&
        run.directory.remove(run.failedSectionName)) {
        sys::consoleLine("Removed the incomplete section file " + run.failedSectionName);
    }
    return sys::ExitStatus::failure;
}

}  // namespace enc
