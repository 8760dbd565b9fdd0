// SPDX-License-Identifier: MIT
// Quoting prefixes and quoted lines (see quoted_text.h).
#include "kq/detail/quoted_text.h"

#include <algorithm>

namespace kq {

namespace {

bool isPrefixBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Blanks alone are no prefix: "> | " passes, while "  " and an empty text leave mark false.
bool isQuotingPrefix(std::string_view text) {
    bool mark = false;
    for (const char c : text) {
        if (c == '>' || c == '|') {
            mark = true;
        } else if (!isPrefixBlank(c)) {
            return false;
        }
    }
    return mark;
}

// Blanks add nothing, so "> >| " and ">>|" both have depth 3.
std::size_t quoteDepth(std::string_view prefix) {
    return static_cast<std::size_t>(std::count_if(prefix.begin(), prefix.end(), [](char c) { return c == '>' || c == '|'; }));
}

std::optional<std::string_view> quotingPrefixBefore(std::string_view text, std::size_t markerAt) {
    if (markerAt > text.size()) return std::nullopt;
    // In "a\n> K" with markerAt 4, lastEnd is 1, lineStart 2 and the prefix "> ". A markerAt of 0
    // is kept apart because 0 - 1 would wrap round.
    const std::size_t lastEnd = text.find_last_of("\r\n", markerAt == 0 ? 0 : markerAt - 1);
    const std::size_t lineStart = markerAt == 0 || lastEnd == std::string_view::npos ? 0 : lastEnd + 1;
    const std::string_view prefix = text.substr(lineStart, markerAt - lineStart);
    if (markerAt == 0 || !isQuotingPrefix(prefix)) return std::nullopt;
    return prefix;
}

std::optional<std::string_view> unquotedLine(std::string_view line, std::string_view prefix) {
    if (line.starts_with(prefix)) return line.substr(prefix.size());
    // A line may have lost its trailing blanks: for the prefix "> " core is 1, so the bare line
    // ">" counts as a quoted empty line.
    std::size_t core = prefix.size();
    while (core > 0 && isPrefixBlank(prefix[core - 1])) --core;
    if (line.size() >= core && line.size() < prefix.size() && prefix.starts_with(line)) return std::string_view{};
    return std::nullopt;
}

// Appends to out without clearing it and keeps each line end as it stands. The count in consumed
// is of bytes of text, prefixes included, so the next piece must begin with the bytes left over.
UnquoteProgress unquoteLines(std::string_view text, std::string_view prefix, bool atEnd, std::string& out) {
    UnquoteProgress progress;
    while (progress.consumed < text.size()) {
        const std::string_view rest = text.substr(progress.consumed);
        std::size_t end = rest.find_first_of("\r\n");
        std::size_t endLength = 1;
        if (end == std::string_view::npos) {
            // An unfinished line stays unconsumed, since its rest may come with the next piece.
            if (!atEnd) break;
            end = rest.size();
            endLength = 0;
        } else if (rest[end] == '\r') {
            if (end + 1 == rest.size() && !atEnd) break;  // a CR LF may be cut between pieces
            if (end + 1 < rest.size() && rest[end + 1] == '\n') endLength = 2;
        }
        const std::optional<std::string_view> line = unquotedLine(rest.substr(0, end), prefix);
        if (!line) {
            // The line without the prefix is not consumed, so consumed points at its start.
            progress.ended = true;
            break;
        }
        out.append(*line).append(rest.substr(end, endLength));
        progress.consumed += end + endLength;
    }
    return progress;
}

}  // namespace kq
