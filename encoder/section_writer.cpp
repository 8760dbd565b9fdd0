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

using Header = std::array<char, kq::headerLength>;

// The source is read in blocks of whole lines, up to this many bytes: a block of at least the
// source stream's buffer goes straight from the file into the block, and the CRC registers are
// fed once a block, not once a line (a CRC over a long run costs far less a byte).
constexpr std::size_t sourceBlockBytes = 65536;

// The state of the section being written.
struct SectionWriter {
    EncoderRun& run;
    kq::EncodeState codec;
    Header header{};  // patched in place, never reset between sections
    sys::FileStream& stream;
    std::int32_t sectionStart = 0;
    std::int32_t headerPos = 0;
    std::int32_t lineBreaks = 0;
    std::array<std::uint8_t, sourceBlockBytes> block{};  // source bytes of the lines being written
};

void putField(Header& header, kq::Field field, std::uint32_t value) {
    kq::writeLetterNumber(kq::fieldOf(std::span<char>(header), field), value);
}

void startSection(SectionWriter& w) {
    EncoderRun& run = w.run;
    w.stream.create(sectionFileName(run.baseName, run.sectionNumber, run.sectionCount));
    std::string begin = kq::beginMarker();
    begin += run.shortName;
    begin += kq::nameSeparator;
    begin += std::to_string(run.sectionNumber) + "/" + std::to_string(run.sectionCount);
    begin += kq::beginTail;
    w.stream.write(begin);

    w.header[kq::kindField.at] = run.sectionCount == 1 ? kq::kindSingle : kq::kindMulti;
    putField(w.header, kq::lineLengthField, static_cast<std::uint32_t>(kq::lineLengthFor(run.mode.mode.groupLetters)));
    putField(w.header, kq::sectionNumberField, run.sectionNumber);
    putField(w.header, kq::sectionCountField, run.sectionCount);
    w.sectionStart = run.sourceStream.position();
    putField(w.header, kq::sectionOffsetField, static_cast<std::uint32_t>(w.sectionStart));
    w.headerPos = w.stream.position();
    w.stream.write(std::string_view(w.header.data(), w.header.size()));
    w.stream.write(run.mode.modeBlock);
    w.stream.write(kq::rangeTerminator);
    w.stream.write(kq::lineEnd);
    w.codec.sectionCrc = 0xFFFFFFFFu;
}

void endSection(SectionWriter& w) {
    EncoderRun& run = w.run;
    putField(w.header, kq::sectionSizeField, static_cast<std::uint32_t>(run.sourceStream.position() - w.sectionStart));
    putField(w.header, kq::sectionCrcField, ~w.codec.sectionCrc);
    putField(w.header, kq::fileCrcField, ~w.codec.fileCrc);
    putField(w.header, kq::headerCheckField, 0);
    std::string checkText(w.header.data(), w.header.size());
    checkText += run.mode.modeBlock;
    checkText += kq::rangeTerminator;
    putField(w.header, kq::headerCheckField, kq::computeHeaderCheck(run.shortName, checkText));
    w.stream.seek(w.headerPos);
    w.stream.write(std::string_view(w.header.data(), w.header.size()));
    w.stream.seek(w.stream.size());
    w.stream.write(kq::endText);
    w.stream.close();
    ++run.sectionNumber;
}

// The percentage at position, the start of the line about to be written.
void showProgress(EncoderRun& run, std::int64_t position) {
    if (sys::percentDue(run.progressMark)) sys::showPercent("\r", position, run.sourceStream.size());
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
void writeDataLines(SectionWriter& w) {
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
        if (!first && ++w.lineBreaks >= run.linesPerSection) break;
        const std::size_t linesLeft = static_cast<std::size_t>(run.linesPerSection - w.lineBreaks);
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

bool writeSections(EncoderRun& run) {
    // Creating a section file that is the source would cut the source before it is read.
    const sys::FileIdentity source = run.sourceStream.identity();
    for (unsigned n = 1; n <= run.sectionCount; ++n) {
        const std::string name = sectionFileName(run.baseName, n, run.sectionCount);
        if (sys::entryIdentity(name) == source) {
            sys::consoleLine("Unable to write " + name + ": it is the source file");
            return false;
        }
    }

    const kq::GroupEncoder encoder(run.mode.mode, run.mode.letterTable, run.kernels);
    SectionWriter w{run, kq::EncodeState{&encoder, 0xFFFFFFFFu, 0xFFFFFFFFu, run.sectionCount == 1}, {}, run.sectionStream};
    std::copy(kq::headerTemplate.begin(), kq::headerTemplate.end(), w.header.begin());
    if (run.sectionCount == 1) w.header[kq::formatVersionField.at] = '1';
    for (;;) {
        startSection(w);
        writeDataLines(w);
        endSection(w);
        if (!w.stream.ok() || w.lineBreaks < run.linesPerSection) break;
    }
    sys::consoleWrite("\r");
    return true;
}

void finishRun(EncoderRun& run) {
    run.sourceStream.close();
    const bool failed = !run.sourceStream.ok() || !run.sectionStream.ok();
    sys::consoleLine(failed ? "An I/O error occured" : "Done!");
}

}  // namespace enc
