// The section finder (see decode.h).
//
// The input is read in pieces that grow from 8 KiB to 256 KiB: the next marker mostly stands
// soon after a section, and a long text without one costs few reads. Each piece goes to a
// 64-byte boundary of the window buffer and, after the first, starts at a page boundary of the
// input (the kernel copies such pieces about a fifth faster); the last 15 characters of a
// piece stay before the next one, so a marker that straddles two pieces is found and nothing
// is read twice. What follows a marker is read by readSectionStart.
#include <algorithm>
#include <cstring>

#include "kq/decode.h"
#include "kq/section_text.h"
#include "marker_search.h"

namespace kq {

namespace {

// The markers that share one BEGIN line share the header after it, so a header of a foreign
// format stands for every marker of that line: a line of many markers is then read once, not
// once per marker (which made a long line of them cost its length squared).
struct ForeignLine {
    std::int64_t firstMarkerEnd = -1;
    std::int64_t lineEnd = -1;  // just after the line end
    SectionHeader header;       // the foreign header's characters
};

enum class Outcome {
    found,     // a section of this format
    foreign,   // a marker of another format: the search goes on after it
    failed,    // the input ended or failed: the search ends
};

void nameTheFile(FoundSection& s) {
    s.name = s.nameAsRead;
    for (char& c : s.name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
}

// Reads the section that the marker ending at markerEnd begins.
Outcome readSection(DecodeRun& run, ByteSource& in, DecodeEvents& events, std::int64_t markerEnd, ForeignLine& foreign) {
    if (markerEnd >= foreign.firstMarkerEnd && markerEnd < foreign.lineEnd) {
        events.foreignFormat(foreign.header);
        return Outcome::foreign;
    }
    FoundSection& s = run.section;
    const SectionStart start = readSectionStart(in, markerEnd, s);
    run.noDataFound = false;  // every marker counts, whatever follows it
    switch (start) {
        case SectionStart::foreign:
            foreign = ForeignLine{markerEnd, s.beginLineEnd, s.header};
            events.foreignFormat(s.header);
            return in.ok() ? Outcome::foreign : Outcome::failed;
        case SectionStart::failed:
            return Outcome::failed;
        case SectionStart::found:
            break;
    }
    nameTheFile(s);
    events.sectionFound(s);
    return Outcome::found;
}

}  // namespace

bool findNextSection(DecodeRun& run, ByteSource& in, DecodeEvents& events) {
    if (!in.ok()) return false;
    const std::string& marker = beginMarker();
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
            const std::size_t p = findMarker(window, from, marker, run.kernels);
            if (p == noMarker) break;
            switch (readSection(run, in, events, windowStart + static_cast<std::int64_t>(p + marker.size()), foreign)) {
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

}  // namespace kq
