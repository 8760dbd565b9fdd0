// SPDX-License-Identifier: MIT
// Sections quoted in a reply. A quoting prefix is what a mail program puts before each line
// it quotes: a run of ">", "|", spaces and tabs that holds at least one ">" or "|" ("> ",
// ">> ", "> > ", "| "). When one stands before the BEGIN marker on its line, the lines of the
// section after it that carry the same prefix are read without it; a line that is the prefix
// without its trailing spaces and tabs (mail programs strip them, so "> " quotes an empty
// line as ">") counts as an empty line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kq {

// True when text is a quoting prefix.
[[nodiscard]] bool isQuotingPrefix(std::string_view text);

// Sections quoted deeper than this (quote marks in their prefix) are read as they stand.
inline constexpr std::size_t maxQuoteDepth = 16;

// The quote marks (">" and "|") in a quoting prefix.
[[nodiscard]] std::size_t quoteDepth(std::string_view prefix);

// The quoting prefix before the marker that stands at markerAt in text: the bytes from the
// start of the marker's line (just after the last CR or LF before markerAt, else the start of
// text, which the caller makes the start of a line) up to the marker, when they are a quoting
// prefix. None when they are not, or when the marker begins its line.
[[nodiscard]] std::optional<std::string_view> quotingPrefixBefore(std::string_view text, std::size_t markerAt);

// A line of a quoted section (its line end taken off) read against the section's prefix:
// the rest of the line when it begins with the prefix; empty when the line is the prefix
// with some or all of its trailing spaces and tabs missing; none when it does not carry the
// prefix, which ends the quoted text.
[[nodiscard]] std::optional<std::string_view> unquotedLine(std::string_view line, std::string_view prefix);

struct UnquoteProgress {
    std::size_t consumed = 0;  // bytes of text taken, always whole lines
    bool ended = false;        // a line that does not carry the prefix stands at consumed
};

// Copies whole lines of text, each without the prefix, to the end of out, with their line
// ends as they stand (LF, CR LF, or a CR alone); stops before the first line that does not
// carry the prefix. A line not yet ended (or a CR that may begin a CR LF) at the end of text
// is left for the next call, unless atEnd says that text ends the input: it is then a last
// line without a line end. Text goes in pieces of any size: consumed says where the next
// piece begins.
[[nodiscard]] UnquoteProgress unquoteLines(std::string_view text, std::string_view prefix, bool atEnd, std::string& out);

}  // namespace kq
