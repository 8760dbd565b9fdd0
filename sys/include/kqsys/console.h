// SPDX-License-Identifier: MIT
// The console: the programs' messages, written at once (no buffering in the process), so that
// a percentage shows while work goes on. Lines end with a line feed. Percentages, and the
// carriage returns and backspaces that redraw them, go only to a terminal: in a pipe or a log
// the text that would overwrite a percentage is written as it stands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

// Writes text to the console as it stands (CR and backspace included) in one system call.
void consoleWrite(std::string_view text);

// Writes text followed by a line feed.
void consoleLine(std::string_view text);

// Sends the console's messages to standard error from now on (standard output then carries
// data alone). Standard output is the console otherwise.
void consoleToStandardError();

// True when the console is a terminal (isatty of its descriptor, asked once): only then are
// percentages shown and redrawn.
//
// Test hook (fault_injection.h): KQ_TEST_TERMINAL, when it is "1" or "0" at the first call,
// answers in place of isatty, so that tests can drive both forms through a pipe.
[[nodiscard]] bool consoleIsTerminal();

// Text taken from an input file (or a path, an argument) made safe for a terminal, so that no
// input can send control sequences or make its text read as other text: valid UTF-8 stands as
// it is, but for the C1 controls U+0080 to U+009F and the characters that reorder or hide text
// (kq::hidesText), which become "?"; of the other bytes, 0-31 and 127-159 become "?" and the
// rest stand (old code pages).
[[nodiscard]] std::string consoleSafe(std::string_view text);

// The line "Unable to read PATH: REASON" (without ": REASON" when reason is empty), with the
// path shown safely: an input, a source or a definitions file that could not be read.
void unableToRead(std::string_view path, std::string_view reason);

// Writes prefix (a carriage return, or backspaces), then the integer part of
// 100 * position / size right-aligned in two columns, then "%" (position clamped to 0..size).
// Callers show percentages only when consoleIsTerminal().
void showPercent(std::string_view prefix, std::int64_t position, std::int64_t size);

}  // namespace sys
