// The section finder (see section_finder.h).
//
// The input is searched in windows of up to 32768 characters; consecutive windows overlap by
// 15 characters, so a marker that straddles two of them is found. What follows a marker is
// read by kq::readSectionStart.
#include "decoder/section_finder.h"

#include <algorithm>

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
    const std::string& marker = kq::beginMarker();
    ForeignLine foreign;
    for (;;) {
        const std::int64_t windowStart = in.position();
        const std::int64_t inputSize = in.size();
        const std::int64_t remaining = inputSize - windowStart;
        if (!in.ok() || remaining <= 0) return false;
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(remaining, std::int64_t(run.searchWindow.size())));
        in.read(std::span(run.searchWindow.data(), length));
        if (!in.ok()) return false;
        const std::span<const std::uint8_t> window(run.searchWindow.data(), length);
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
        if (static_cast<std::int64_t>(length) == remaining) return false;  // this window reached the end
        in.seek(windowStart + static_cast<std::int64_t>(length) - static_cast<std::int64_t>(marker.size() - 1));
    }
}

}  // namespace dec
