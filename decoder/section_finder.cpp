// The section finder (see section_finder.h).
//
// The input is read in pieces that grow from 8 KiB to 256 KiB: the next marker mostly stands
// soon after a section, and a long text without one costs few reads. Each piece goes to a
// 64-byte boundary of the window buffer and, after the first, starts at a page boundary of the
// input (the kernel copies such pieces about a fifth faster); the last 15 characters of a
// piece stay before the next one, so a marker that straddles two pieces is found and nothing
// is read twice. What follows a marker is read by kq::readSectionStart.
#include "decoder/section_finder.h"

#include <algorithm>
#include <cstring>

#include "decoder/marker_search.h"
#include "sys/console.h"
#include "sys/file_kind.h"

namespace dec {

namespace {

// The markers that share one BEGIN line share the header after it, so a header of a foreign
// format stands for every marker of that line: a line of many markers is then read once, not
// once per marker (which made a long line of them cost its length squared).
struct ForeignLine {
    std::int64_t firstMarkerEnd = -1;
    std::int64_t lineEnd = -1;  // just after the line end
    std::string text;           // the foreign-format line
};

// Three characters shown as "a.b.c".
std::string digitsOf(const std::array<char, 3>& chars) {
    return std::string{chars[0], '.', chars[1], '.', chars[2]};
}

std::string foreignFormatLine(const kq::SectionHeader& h) {
    std::string line = "KQencoded data detected in an unknown format: ";
    line.append(digitsOf(h.formatVersion)).append(" by ").append(h.formatAuthor.data(), h.formatAuthor.size());
    return sys::consoleSafe(line);
}

void showHeader(const CurrentSection& s) {
    const kq::SectionHeader& h = s.header;
    static constexpr const char* methods[] = {"None", "CRC-32", "Unknown", "Unknown"};
    std::string text = "KQencoded data detected:\n\n";
    text.append("File name    : ").append(sys::consoleSafe(s.name)).append(" [");
    text.append(std::to_string(h.sectionNumber)).append("/").append(std::to_string(h.sectionCount)).append("]\n");
    text.append("Section size : ").append(std::to_string(h.sectionSize)).append(" bytes\n");
    text.append("KQE format   : ").append(sys::consoleSafe(digitsOf(h.formatVersion))).append("\n");
    text.append("KQE version  : ").append(sys::consoleSafe(digitsOf(h.encoderVersion))).append(" by ");
    text.append(sys::consoleSafe(std::string_view(h.encoderAuthor.data(), h.encoderAuthor.size()))).append("\n");
    text.append("KQE mode     : ").append(std::to_string(s.mode.groupLetters)).append("/");
    text.append(std::to_string(s.mode.groupBytes)).append(", using ");
    text.append(std::to_string(s.mode.letterCount)).append(" characters\n");
    text.append("CRC method   : ").append(methods[kq::dataCheckMethod(h.flags)]).append("\n\n");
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

enum class Outcome {
    found,     // a section of this format
    foreign,   // a marker of another format: the search goes on after it
    failed,    // the input ended or failed: the search ends
};

// Reads the section that the marker ending at markerEnd begins.
Outcome readSection(DecoderRun& run, std::int64_t markerEnd, ForeignLine& foreign) {
    sys::FileStream& in = run.inputStream;
    CurrentSection& s = run.section;
    if (markerEnd >= foreign.firstMarkerEnd && markerEnd < foreign.lineEnd) {
        sys::consoleLine(foreign.text);
        return Outcome::foreign;
    }
    const kq::SectionStart start = kq::readSectionStart(in, markerEnd, s);
    run.outcome.noDataFound = false;  // every marker counts, whatever follows it
    switch (start) {
        case kq::SectionStart::foreign:
            foreign = ForeignLine{markerEnd, s.beginLineEnd, foreignFormatLine(s.header)};
            sys::consoleLine(foreign.text);
            return in.ok() ? Outcome::foreign : Outcome::failed;
        case kq::SectionStart::failed:
            return Outcome::failed;
        case kq::SectionStart::found:
            break;
    }
    classifyName(run);
    if (!run.quiet) showHeader(s);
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
            switch (readSection(run, windowStart + static_cast<std::int64_t>(p + marker.size()), foreign)) {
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
