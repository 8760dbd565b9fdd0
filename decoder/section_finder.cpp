// The section finder (see section_finder.h).
//
// The input is read in pieces that grow from 8 KiB to 256 KiB: the next marker mostly stands
// soon after a section, and a long text without one costs few reads. Each piece goes to a
// 64-byte boundary of the window buffer and, after the first, starts at a page boundary of the
// input (the kernel copies such pieces about a fifth faster); the last 15 characters of a
// piece stay before the next one, so a marker that straddles two pieces is found and nothing
// is read twice. After a marker:
//   - 13 characters give the name (up to the first "]"; 12 characters when there is none);
//   - the rest of the BEGIN line is passed over, up to a CR or an LF;
//   - blanks are passed over, then 35 header characters are read and the format tested
//     ("TN", a format version not above "2", kind "F" or "S");
//   - kind "S" reads 25 more characters; two skip letters follow, each passing over
//     (its code - 65) characters (a letter below "A" makes the header one of a foreign format);
//   - blanks are passed over, then the mode block: N and K as 2-letter numbers, then pairs up
//     to the first descending one, fed to the digit table and the header check as they come,
//     so that no mode block can make the decoder hold more memory;
//   - the rest of the header line is passed over, up to a CR or an LF.
#include "decoder/section_finder.h"

#include <algorithm>
#include <cstring>

#include "decoder/marker_search.h"
#include "kq/crc32.h"
#include "kq/letter_number.h"
#include "sys/console.h"
#include "sys/file_kind.h"

namespace dec {

namespace {

enum class Outcome {
    found,     // a section of this format
    foreign,   // a marker of another format: the search goes on after it
    failed,    // the input ended or failed: the search ends
};

// Longest header block the skip letters can make: 35 + 25 + 2 skips of up to 190 characters.
constexpr std::size_t maxHeaderText = 512;

std::uint8_t readByte(sys::FileStream& in) {
    std::uint8_t c = 0;
    in.read(std::span(&c, 1));
    return c;
}

void passLineEnd(sys::FileStream& in) {
    for (;;) {
        const std::uint8_t c = readByte(in);
        if (!in.ok() || c == '\r' || c == '\n') return;
    }
}

// The first character above code 32, or 0 when the input failed first.
std::uint8_t firstNonBlank(sys::FileStream& in) {
    for (;;) {
        const std::uint8_t c = readByte(in);
        if (!in.ok()) return 0;
        if (c > 32) return c;
    }
}

std::uint32_t field(const CurrentSection& s, kq::Field f) {
    return kq::readLetterNumber(kq::fieldOf(std::span<const char>(s.header), f));
}

// The markers that share one BEGIN line share the header after it, so a header of a foreign
// format stands for every marker of that line: a line of many markers is then read once, not
// once per marker (which made a long line of them cost its length squared).
struct ForeignLine {
    std::int64_t firstMarkerEnd = -1;
    std::int64_t lineEnd = -1;  // just after the line end
    std::string text;           // the foreign-format line
};

bool isOwnFormat(const CurrentSection& s) {
    const auto& h = s.header;
    return h[0] == 'T' && h[1] == 'N' && static_cast<unsigned char>(h[2]) <= '2' &&
           (h[10] == kq::kindSingle || h[10] == kq::kindMulti);
}

std::string digitsOf(const CurrentSection& s, std::size_t at) {
    std::string text;
    text.push_back(s.header[at]);
    text.push_back('.');
    text.push_back(s.header[at + 1]);
    text.push_back('.');
    text.push_back(s.header[at + 2]);
    return text;
}

std::string foreignFormatLine(const CurrentSection& s) {
    std::string line = "KQencoded data detected in an unknown format: ";
    line.append(digitsOf(s, 2)).append(" by ").append(s.header.data(), 2);
    return sys::consoleSafe(line);
}

void showHeader(const CurrentSection& s) {
    const auto& h = s.header;
    static constexpr const char* methods[] = {"None", "CRC-32", "Unknown", "Unknown"};
    std::string text = "KQencoded data detected:\r\n\r\n";
    text.append("File name    : ").append(sys::consoleSafe(s.name)).append(" [");
    text.append(std::to_string(s.sectionNumber)).append("/").append(std::to_string(s.sectionCount)).append("]\r\n");
    text.append("Section size : ").append(std::to_string(s.sectionSize)).append(" bytes\r\n");
    text.append("KQE format   : ").append(sys::consoleSafe(digitsOf(s, 2))).append("\r\n");
    text.append("KQE version  : ").append(sys::consoleSafe(digitsOf(s, 7))).append(" by ");
    text.append(sys::consoleSafe(std::string_view(h.data() + 5, 2))).append("\r\n");
    text.append("KQE mode     : ").append(std::to_string(s.mode.groupLetters)).append("/");
    text.append(std::to_string(s.mode.groupBytes)).append(", using ");
    text.append(std::to_string(s.mode.letterCount)).append(" characters\r\n");
    text.append("CRC method   : ").append(methods[kq::dataCheckMethod(s.flags)]).append("\r\n\r\n");
    sys::consoleWrite(text);
}

void classifyName(DecoderRun& run) {
    CurrentSection& s = run.section;
    s.name = s.nameAsRead;
    for (char& c : s.name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    s.nameHasPath = s.name.find_first_of("\\/:") != std::string::npos;
    s.nameHasControl = std::any_of(s.name.begin(), s.name.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code < 32 || code == 127;
    });
    s.nameIsCharDevice = !s.nameHasPath && !s.nameHasControl && !s.name.empty() && sys::isSpecialEntry(s.name);
    s.nameIsInput = !s.nameHasPath && !s.nameHasControl && !s.name.empty() &&
                    sys::entryIdentity(s.name) == run.inputStream.identity();
}

// Reads the header block and mode block of the marker that ends at markerEnd.
Outcome readSection(DecoderRun& run, std::int64_t markerEnd, std::int64_t inputSize, ForeignLine& foreign) {
    sys::FileStream& in = run.inputStream;
    CurrentSection& s = run.section;
    if (markerEnd >= foreign.firstMarkerEnd && markerEnd < foreign.lineEnd) {
        sys::consoleLine(foreign.text);
        return Outcome::foreign;
    }
    const auto isForeign = [&](std::int64_t lineEnd) {
        foreign = ForeignLine{markerEnd, lineEnd, foreignFormatLine(s)};
        sys::consoleLine(foreign.text);
        return in.ok() ? Outcome::foreign : Outcome::failed;
    };

    std::array<char, 13> nameText{};
    in.seek(markerEnd);
    in.read(std::span(reinterpret_cast<std::uint8_t*>(nameText.data()), nameText.size()));
    const auto close = std::find(nameText.begin(), nameText.end(), ']');
    s.nameAsRead.assign(nameText.begin(), close == nameText.end() ? nameText.begin() + 12 : close);
    in.seek(markerEnd);
    passLineEnd(in);
    const std::int64_t lineEnd = in.ok() ? std::int64_t{in.position()} : -1;

    s.header.fill('\0');
    s.header[0] = static_cast<char>(firstNonBlank(in));
    const std::int64_t headerStart = std::int64_t{in.position()} - 1;
    in.read(std::span(reinterpret_cast<std::uint8_t*>(s.header.data()) + 1, kq::commonHeaderLength - 1));
    run.noDataFound = false;
    if (!isOwnFormat(s)) return isForeign(lineEnd);

    s.flags = static_cast<std::uint16_t>(field(s, kq::flagsField));
    s.sectionCrc = field(s, kq::sectionCrcField);
    s.sectionSize = field(s, kq::sectionSizeField);
    if (s.header[kq::kindField.at] == kq::kindMulti) {
        in.read(std::span(reinterpret_cast<std::uint8_t*>(s.header.data()) + kq::commonHeaderLength, kq::multiSectionPartLength));
        s.sectionNumber = static_cast<std::uint16_t>(field(s, kq::sectionNumberField));
        s.sectionCount = static_cast<std::uint16_t>(field(s, kq::sectionCountField));
        s.sectionOffset = field(s, kq::sectionOffsetField);
        s.fileCrc = field(s, kq::fileCrcField);
    } else {
        s.sectionNumber = 1;
        s.sectionCount = 1;
        s.sectionOffset = 0;
        s.fileCrc = s.sectionCrc;
    }
    for (int skip = 0; skip < 2; ++skip) {
        // A failed read delivers code 0, a skip backwards like any letter below "A": either
        // way the header is not one of this format.
        const int count = int{readByte(in)} - 65;
        if (count < 0) return isForeign(lineEnd);
        in.seek(std::int64_t{in.position()} + count);
    }
    const std::int64_t headerEnd = in.position();
    if (!in.ok() || headerEnd > inputSize) return Outcome::failed;

    // The header check: the name as read, the header block (with "AAAA" for the check itself),
    // then the mode block with its terminating pair, fed as it is read.
    std::array<char, maxHeaderText> checkText{};
    const auto headerLength = static_cast<std::size_t>(headerEnd - headerStart);
    in.seek(headerStart);
    in.read(std::span(reinterpret_cast<std::uint8_t*>(checkText.data()), headerLength));
    if (!in.ok()) return Outcome::failed;
    s.headerCheck = static_cast<std::uint16_t>(kq::readLetterNumber(kq::fieldOf(std::span<const char>(checkText), kq::headerCheckField)));
    std::copy(kq::checkPlaceholder.begin(), kq::checkPlaceholder.end(), checkText.begin() + kq::headerCheckField.at);
    std::uint32_t crc = kq::updateCrc(0xFFFFFFFFu, std::span(s.nameAsRead.data(), s.nameAsRead.size()));
    crc = kq::updateCrc(crc, std::span(checkText.data(), headerLength));
    in.seek(headerEnd);

    std::array<std::uint8_t, kq::modeBlockPrefixLength> mode{};
    mode[0] = firstNonBlank(in);
    in.read(std::span(mode.data() + 1, mode.size() - 1));
    if (!in.ok()) return Outcome::failed;
    crc = kq::updateCrc(crc, std::span<const std::uint8_t>(mode));
    const auto modeChars = std::span<const char>(reinterpret_cast<const char*>(mode.data()), mode.size());
    s.mode.groupBytes = static_cast<std::uint16_t>(kq::readLetterNumber(kq::fieldOf(modeChars, kq::groupBytesField)));
    s.mode.groupLetters = static_cast<std::uint16_t>(kq::readLetterNumber(kq::fieldOf(modeChars, kq::groupLettersField)));
    kq::clearDigitTable(s.digitTable);
    for (;;) {
        std::array<std::uint8_t, 2> pair{};
        in.read(std::span(pair));
        if (!in.ok()) return Outcome::failed;
        crc = kq::updateCrc(crc, std::span<const std::uint8_t>(pair));
        if (!kq::addDigitPair(s.digitTable, pair[0], pair[1])) break;
    }
    s.mode.letterCount = s.digitTable.letterCount;
    s.computedHeaderCheck = static_cast<std::uint16_t>(crc);

    passLineEnd(in);
    s.putBackPoint = in.ok() ? std::int64_t{in.position()} : inputSize;
    classifyName(run);
    showHeader(s);
    return Outcome::found;
}

}  // namespace

bool findNextSection(DecoderRun& run) {
    sys::FileStream& in = run.inputStream;
    if (!in.ok()) return false;
    const std::string& marker = kq::beginMarker();
    const std::size_t keep = marker.size() - 1;  // a marker cut by a piece's end begins in its last 15 characters
    constexpr std::size_t alignment = 64;
    constexpr std::size_t pageSize = 4096;
    std::uint8_t* const buffer = run.searchWindow.data();
    const std::size_t lead = keep + (alignment - reinterpret_cast<std::uintptr_t>(buffer + keep) % alignment) % alignment;
    const std::size_t room = (run.searchWindow.size() - lead) / pageSize * pageSize;
    ForeignLine foreign;
    std::int64_t readAt = in.position();
    std::size_t kept = 0;  // characters of the last piece before buffer + lead
    std::size_t pieceSize = std::min<std::size_t>(8192, room);
    // The first piece ends at the second page boundary after the start, so that the others
    // start at page boundaries.
    std::size_t piece = pieceSize - static_cast<std::size_t>(readAt % std::int64_t{pageSize});
    for (;;) {
        const std::int64_t inputSize = in.size();
        const std::int64_t remaining = inputSize - readAt;
        if (!in.ok() || remaining <= 0) return false;
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(remaining, std::int64_t(piece)));
        in.seek(readAt);
        in.read(std::span(buffer + lead, length));
        if (!in.ok()) return false;
        const std::int64_t windowStart = readAt - static_cast<std::int64_t>(kept);
        const std::span<const std::uint8_t> window(buffer + lead - kept, kept + length);
        for (std::size_t from = 0;;) {
            const std::size_t p = findMarker(window, from, marker);
            if (p == noMarker) break;
            switch (readSection(run, windowStart + static_cast<std::int64_t>(p + marker.size()), inputSize, foreign)) {
                case Outcome::found:
                    return true;
                case Outcome::failed:
                    return false;
                case Outcome::foreign:
                    break;
            }
            from = p + marker.size();
        }
        if (static_cast<std::int64_t>(length) == remaining) return false;  // this piece reached the end
        // A piece that is not the last is longer than keep (a piece is at least 4097 characters).
        std::memmove(buffer + lead - keep, buffer + lead + length - keep, keep);
        kept = keep;
        readAt += static_cast<std::int64_t>(length);
        pieceSize = std::min(2 * pieceSize, room);
        piece = pieceSize;
    }
}

}  // namespace dec
