// SPDX-License-Identifier: MIT
// Unflowing text/plain; format=flowed (RFC 3676): the text as its writer typed it, with the
// soft line breaks that the mail program added taken out again.
//
// A line (up to LF, or CR LF) is read as: its quote marks (a run of ">" at its start, the
// quote depth), one space after them that was stuffed in (dropped at depth 0, where it only
// protects a line that began with a space, ">" or "From "), and its content. A content that
// ends in a space is flowed: the next line of the same quote depth continues it, and the
// line break between them goes. With DelSp=yes the trailing space goes too (it was added
// with the break). The signature separator "-- " is never flowed, and a change of quote
// depth ends a paragraph whatever the space says. Each paragraph is written as one line: the
// quote marks and stuffed space of its first line, its contents, then the line end of its
// last line, so that text without soft breaks comes out as it went in (less depth-0 stuffing).
//
// The text arrives in pieces of any size; the state carries a line across them. Memory does
// not grow with the text: only a space and a CR are ever held back.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace dec {

// The line being read.
struct FlowedLine {
    enum class At { quotes, content } at = At::quotes;
    bool begun = false;           // a byte of it has been read
    std::size_t depth = 0;        // quote marks seen so far
    std::size_t quotesShown = 0;  // of those, written out already
    bool contentBegun = false;    // its prefix is settled (joined, or written)
    std::size_t contentLength = 0;
    std::array<char, 3> contentHead{};  // its first three content bytes, for "-- "
    bool heldSpace = false;       // a space not yet written: it may be the soft break's
    bool heldCr = false;          // a CR not yet written: it may begin a CR LF
};

struct FlowedState {
    bool delSp = false;  // the part's DelSp=yes parameter
    FlowedLine line;
    // The paragraph that a flowed line left open.
    bool joining = false;
    std::size_t joinDepth = 0;
    std::string_view pendingEnd;  // the flowed line's own line end, written if no line joins it
};

// Unflows the next piece of text, appending the result to out.
void unflow(FlowedState& state, std::string_view text, std::string& out);

// Ends the text: a last line without a line end, and a paragraph still open.
void finishUnflow(FlowedState& state, std::string& out);

}  // namespace dec
