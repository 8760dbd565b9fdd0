// SPDX-License-Identifier: MIT
// The section finder (see decode.h).
//
// The input is read in pieces that grow from 8 KiB to 256 KiB: the next marker mostly stands
// soon after a section, and a long text without one costs few reads. Each piece goes to a
// 64-byte boundary of the window buffer and, after the first, starts at a page boundary of the
// input (the kernel copies such pieces faster: see bench/RESULTS.md for the numbers); the
// last 15 characters of a piece stay before the next one, so a marker that straddles two
// pieces is found and nothing is read twice. What follows a marker is read by readSectionStart.
//
// The name lines of a long name stand directly before the BEGIN line, with the same quoting
// prefix as it: they are read back from the marker (see long_name.h).
//
// A marker after a quoting prefix ("> " and the like) whose next line carries the same prefix
// begins a quoted section: its lines are copied without the prefix into the run's unquoted
// text, up to the first line that does not carry it or the END line, and the section is read
// from there, as if it had been sent as it stands.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "kq/detail/decode_run.h"
#include "kq/detail/long_name.h"
#include "kq/memory_stream.h"
#include "kq/detail/quoted_text.h"
#include "kq/detail/section_text.h"
#include "kq/detail/text_search.h"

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

void nameTheFile(FoundSection& s, LongName&& longName) {
    s.shortName = s.nameAsRead;
    for (char& c : s.shortName) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    s.longName = std::move(longName);
    s.nameIsLong = s.longName.status == LongNameStatus::ok;
    s.name = s.nameIsLong ? s.longName.name : s.shortName;
}

// The library's own room for quoted sections.
class UnquotedInMemory final : public UnquotedText {
public:
    ByteSink& restart() override {
        stream_ = MemoryStream();
        return stream_;
    }
    ByteSource& text() override {
        stream_.seek(0);
        return stream_;
    }

private:
    MemoryStream stream_;
};

// A quoting prefix is short: a line whose marker stands further in is no quoted line.
constexpr std::size_t longestPrefix = 256;

// The quoting prefix of the line of the marker that begins at markerStart, when it has one.
// The window (which starts at windowStart of the input) mostly holds the line's start;
// otherwise the bytes before the marker are read again.
std::optional<std::string> quotingPrefixOf(ByteSource& in, std::span<const std::uint8_t> window, std::int64_t windowStart,
                                           std::int64_t markerStart) {
    if (markerStart == 0) return std::nullopt;
    const std::int64_t from = std::max<std::int64_t>(0, markerStart - std::int64_t{longestPrefix + 1});
    const auto length = static_cast<std::size_t>(markerStart - from);
    std::array<char, longestPrefix + 1> before{};
    if (from >= windowStart) {
        std::memcpy(before.data(), window.data() + (from - windowStart), length);
    } else {
        in.seek(from);
        in.read(std::span(reinterpret_cast<std::uint8_t*>(before.data()), length));
        if (!in.ok()) return std::nullopt;
    }
    const std::string_view text(before.data(), length);
    // The line begins before (find_first_of of a set would look up each character in turn).
    if (from > 0 && text.find('\n') == std::string_view::npos && text.find('\r') == std::string_view::npos) return std::nullopt;
    const std::optional<std::string_view> prefix = quotingPrefixBefore(text, length);
    if (!prefix) return std::nullopt;
    return std::string(*prefix);
}

// The name lines directly before the BEGIN line whose marker begins at markerStart, with the
// line's quoting prefix (none: the marker begins its line; text before the marker that is no
// quoting prefix: the line has no name lines). They are looked for between searchStart, where
// this search began (what lies before belongs to text already read: an earlier section), and
// the BEGIN line; the window mostly holds them, else they are read again.
LongName nameLinesOf(ByteSource& in, std::span<const std::uint8_t> window, std::int64_t windowStart, std::int64_t searchStart,
                     std::int64_t markerStart, const std::optional<std::string>& prefix) {
    const std::int64_t lineStart = markerStart - static_cast<std::int64_t>(prefix ? prefix->size() : 0);
    if (lineStart <= searchStart) return {};
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    // Without a prefix, the marker must begin its line (the window mostly shows what stands before it).
    if (!prefix && lineStart - 1 >= windowStart &&
        !isLineEnd(static_cast<char>(window[static_cast<std::size_t>(lineStart - 1 - windowStart)]))) {
        return {};
    }
    const std::int64_t from = std::max<std::int64_t>(searchStart, lineStart - std::int64_t{nameLookBack});
    const auto length = static_cast<std::size_t>(lineStart - from);
    std::string copy;  // only where the window does not reach back far enough
    std::string_view text;
    if (from >= windowStart) {
        text = std::string_view(reinterpret_cast<const char*>(window.data()) + (from - windowStart), length);
    } else {
        copy.resize(length);
        in.seek(from);
        in.read(std::span(reinterpret_cast<std::uint8_t*>(copy.data()), length));
        if (!in.ok()) {
            in.resetStatus();
            return {};
        }
        text = copy;
        if (!prefix && !isLineEnd(text.back())) return {};
    }
    return nameLinesBefore(text, prefix ? std::string_view(*prefix) : std::string_view(), from == 0);
}

// Copies the quoted section whose marker begins at markerStart, from the marker on, without
// the prefix into the run's unquoted text: the BEGIN line's rest, then every following line
// that carries the prefix, up to the END line. False, with nothing to read there, when the
// line after the BEGIN line does not carry the prefix: such a section is read as it stands.
bool unquoteSection(DecodeRun& run, ByteSource& in, std::int64_t markerStart, std::string_view prefix) {
    if (run.unquoted == nullptr) {
        if (!run.unquotedInMemory) run.unquotedInMemory = std::make_unique<UnquotedInMemory>();
        run.unquoted = run.unquotedInMemory.get();
    }
    ByteSink& out = run.unquoted->restart();
    const std::string_view endLine = endText.substr(lineEnd.size(), endText.size() - 2 * lineEnd.size());
    std::array<char, 8192> piece{};
    // The BEGIN line is read from its marker on: its prefix is put back before it, so that
    // every line goes through the same rule.
    std::string pending(prefix);
    std::string text;
    std::int64_t at = markerStart;
    const std::int64_t size = in.size();
    std::size_t lines = 0;
    for (bool ended = false; !ended && in.ok() && at < size;) {
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size - at, std::int64_t{piece.size()}));
        in.seek(at);
        in.read(std::span(reinterpret_cast<std::uint8_t*>(piece.data()), length));
        if (!in.ok()) break;
        at += static_cast<std::int64_t>(length);
        pending.append(piece.data(), length);
        text.clear();
        const UnquoteProgress progress = unquoteLines(pending, prefix, at >= size, text);
        pending.erase(0, progress.consumed);
        // Line by line through what came out, to count the lines and to stop after the END line.
        std::size_t taken = 0;
        bool endLineSeen = false;
        while (taken < text.size() && !endLineSeen) {
            const std::size_t stop = text.find_first_of("\r\n", taken);
            const std::string_view line = std::string_view(text).substr(taken, (stop == std::string::npos ? text.size() : stop) - taken);
            std::size_t next = stop == std::string::npos ? text.size() : stop + 1;
            if (stop != std::string::npos && text[stop] == '\r' && next < text.size() && text[next] == '\n') ++next;
            ++lines;
            taken = next;
            endLineSeen = line == endLine;
        }
        out.write(std::string_view(text).substr(0, taken));
        ended = progress.ended || endLineSeen;
    }
    in.resetStatus();
    // The BEGIN line alone came through: the section's next line is not quoted alike.
    return lines >= 2 && out.ok();
}

// Reads the section that the marker ending at markerEnd begins.
Outcome readSection(DecodeRun& run, ByteSource& in, DecodeEvents& events, std::int64_t markerEnd, ForeignLine& foreign,
                    LongName&& longName) {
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
    nameTheFile(s, std::move(longName));
    events.sectionFound(s);
    return Outcome::found;
}

// One search from the input's position, up to the next section, or the next recovery
// section: that one is read and kept, and recoveryRead tells the caller to search on from
// where it left the input.
ByteSource* searchOnce(DecodeRun& run, ByteSource& in, DecodeEvents& events, bool& recoveryRead) {
    if (!in.ok()) return nullptr;
    const std::string& marker = beginMarker();
    const std::string& spare = recoveryMarker();
    static_assert(recoveryMarkerTail.size() == beginMarkerTail.size() && recoveryMarkerTail.back() == beginMarkerTail.back());
    const std::size_t keep = marker.size() - 1;  // a marker cut by a piece's end begins in its last 15 characters
    constexpr std::size_t alignment = 64;
    constexpr std::size_t pageSize = 4096;
    std::uint8_t* const buffer = run.searchWindow.data();
    const std::size_t lead = keep + (alignment - reinterpret_cast<std::uintptr_t>(buffer + keep) % alignment) % alignment;
    const std::size_t room = (run.searchWindow.size() - lead) / pageSize * pageSize;
    ForeignLine foreign;
    const std::int64_t searchStart = in.position();
    std::int64_t readAt = searchStart;
    std::size_t kept = 0;  // characters of the last piece before buffer + lead
    std::size_t pieceSize = std::min<std::size_t>(8192, room);
    // The first piece ends at the first page boundary after the start (the second where the
    // first is too near to hold more than keep), so that the others start at page boundaries:
    // a search that finds the next section right away (one after another, each of a few
    // hundred bytes) reads no more than the input's buffer holds.
    const auto intoPage = static_cast<std::size_t>(readAt % std::int64_t{pageSize});
    std::size_t piece = pageSize - intoPage > keep ? pageSize - intoPage : pieceSize - intoPage;
    for (;;) {
        const std::int64_t inputSize = in.size();
        const std::int64_t remaining = inputSize - readAt;
        if (!in.ok() || remaining <= 0) return nullptr;
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(remaining, std::int64_t(piece)));
        in.seek(readAt);
        in.read(std::span(buffer + lead, length));
        if (!in.ok()) return nullptr;
        const std::int64_t windowStart = readAt - static_cast<std::int64_t>(kept);
        const std::span<const std::uint8_t> window(buffer + lead - kept, kept + length);
        for (std::size_t from = 0;;) {
            const std::size_t p = findEitherText(window, from, marker, spare, run.kernels);
            if (p == textNotFound) break;
            from = p + marker.size();
            const std::int64_t markerStart = windowStart + static_cast<std::int64_t>(p);
            const std::int64_t markerEnd = markerStart + static_cast<std::int64_t>(marker.size());
            std::optional<std::string> prefix = quotingPrefixOf(in, window, windowStart, markerStart);
            if (prefix && quoteDepth(*prefix) > maxQuoteDepth) {
                events.quotedTooDeep(markerStart);
                prefix.reset();
            }
            if (std::memcmp(window.data() + p, spare.data(), spare.size()) == 0) {
                // A recovery section: read (a quoted one from its unquoted text) and kept, and the
                // search goes on after it.
                run.noDataFound = false;
                if (prefix && unquoteSection(run, in, markerStart, *prefix)) {
                    readRecoverySection(run, run.unquoted->text(), static_cast<std::int64_t>(spare.size()), events);
                    in.seek(markerEnd);
                } else {
                    readRecoverySection(run, in, markerEnd, events);
                }
                recoveryRead = in.ok();
                return nullptr;
            }
            // Markers after the first of a line have no name lines (the line does not begin
            // with them), and a line of a foreign header is passed over whole.
            const bool inForeignLine = markerEnd >= foreign.firstMarkerEnd && markerEnd < foreign.lineEnd;
            LongName longName = inForeignLine ? LongName{} : nameLinesOf(in, window, windowStart, searchStart, markerStart, prefix);
            if (prefix && unquoteSection(run, in, markerStart, *prefix)) {
                ByteSource& text = run.unquoted->text();
                ForeignLine quotedForeign;
                if (readSection(run, text, events, static_cast<std::int64_t>(marker.size()), quotedForeign, std::move(longName)) ==
                    Outcome::found) {
                    in.seek(markerEnd);
                    return &text;
                }
                continue;  // not a section of this format, or cut short: the search goes on after it
            }
            switch (readSection(run, in, events, markerEnd, foreign, std::move(longName))) {
                case Outcome::found:
                    return &in;
                case Outcome::failed:
                    return nullptr;
                case Outcome::foreign:
                    break;
            }
        }
        if (static_cast<std::int64_t>(length) == remaining) return nullptr;  // this piece reached the end
        // A piece that is not the last is longer than keep (see the first piece; the others are pages).
        std::memmove(buffer + lead - keep, buffer + lead + length - keep, keep);
        kept = keep;
        readAt += static_cast<std::int64_t>(length);
        pieceSize = std::min(2 * pieceSize, room);
        piece = pieceSize;
    }
}

}  // namespace

ByteSource* findNextSection(DecodeRun& run, ByteSource& in, DecodeEvents& events) {
    for (;;) {
        bool recoveryRead = false;
        ByteSource* found = searchOnce(run, in, events, recoveryRead);
        if (!recoveryRead) return found;
    }
}

}  // namespace kq
