// SPDX-License-Identifier: MIT
// Unflowing format=flowed text (see flowed_text.h), one byte at a time: flowed parts are
// short mail bodies, and the rules turn on single bytes at both ends of each line.
#include "decoder/flowed_text.h"

namespace dec {

namespace {

constexpr std::string_view lf = "\n";
constexpr std::string_view crLf = "\r\n";
constexpr std::string_view noEnd = "";

// Quote marks of this line that are not written yet, now that it cannot join the open
// paragraph: that paragraph ends first.
void leaveParagraph(FlowedState& s, std::string& out) {
    if (s.joining) {
        out.append(s.pendingEnd);
        s.joining = false;
    }
    out.append(s.line.depth - s.line.quotesShown, '>');
    s.line.quotesShown = s.line.depth;
}

// The quote marks have ended (stuffed says whether a space followed them): the line either
// continues the open paragraph or begins a new one with its own prefix.
void beginContent(FlowedState& s, bool stuffed, std::string& out) {
    s.line.at = FlowedLine::At::content;
    s.line.contentBegun = true;
    if (s.joining && s.line.depth == s.joinDepth) {
        s.joining = false;  // joined: no prefix, no line break
        return;
    }
    leaveParagraph(s, out);
    if (stuffed && s.line.depth > 0) out.push_back(' ');
}

void endLine(FlowedState& s, std::string_view ending, std::string& out) {
    if (!s.line.contentBegun) beginContent(s, false, out);
    const bool signature = s.line.contentLength == 3 && std::string_view(s.line.contentHead.data(), 3) == "-- ";
    if (s.line.heldSpace && !signature) {
        if (!s.delSp) out.push_back(' ');
        s.joining = true;
        s.joinDepth = s.line.depth;
        s.pendingEnd = ending;
    } else {
        if (s.line.heldSpace) out.push_back(' ');
        out.append(ending);
    }
    s.line = FlowedLine{};
}

void countContent(FlowedState& s, char c) {
    if (s.line.contentLength < s.line.contentHead.size()) s.line.contentHead[s.line.contentLength] = c;
    ++s.line.contentLength;
}

// A held CR that no LF followed is content, after the space held before it.
void releaseCr(FlowedState& s, std::string& out) {
    if (s.line.heldSpace) out.push_back(' ');
    out.push_back('\r');
    s.line.heldSpace = false;
    s.line.heldCr = false;
    countContent(s, '\r');
}

void contentByte(FlowedState& s, char c, std::string& out) {
    if (s.line.heldCr) {
        if (c == '\n') return endLine(s, crLf, out);
        releaseCr(s, out);
    }
    if (c == '\n') return endLine(s, lf, out);
    if (c == '\r') {
        s.line.heldCr = true;
        return;
    }
    countContent(s, c);
    if (c == ' ') {
        if (s.line.heldSpace) out.push_back(' ');
        s.line.heldSpace = true;
    } else {
        if (s.line.heldSpace) out.push_back(' ');
        s.line.heldSpace = false;
        out.push_back(c);
    }
}

}  // namespace

void unflow(FlowedState& s, std::string_view text, std::string& out) {
    for (const char c : text) {
        s.line.begun = true;
        if (s.line.at == FlowedLine::At::content) {
            contentByte(s, c, out);
            continue;
        }
        if (c == '>') {
            ++s.line.depth;
            // Once deeper than the open paragraph, the line cannot join it: its marks go out
            // as they come, so no run of them is held.
            if (!s.joining || s.line.depth > s.joinDepth) leaveParagraph(s, out);
            continue;
        }
        if (c == ' ') {
            beginContent(s, true, out);
            continue;
        }
        beginContent(s, false, out);
        contentByte(s, c, out);
    }
}

void finishUnflow(FlowedState& s, std::string& out) {
    if (s.line.begun) {
        if (s.line.heldCr) releaseCr(s, out);
        endLine(s, noEnd, out);
    }
    if (s.joining) out.append(s.pendingEnd);
    s.line = FlowedLine{};
    s.joining = false;
}

}  // namespace dec
