// The console: standard output, written at once (no buffering in the process), so that a
// percentage shows while work goes on. Message lines end with CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sys {

// Writes text to standard output as it stands (CR and backspace included) in one system call.
void consoleWrite(std::string_view text);

// Writes text followed by CR LF.
void consoleLine(std::string_view text);

// Text taken from an input file made safe for a terminal: bytes 0-31 and 127-159 become "?",
// so that no input can send control sequences.
[[nodiscard]] std::string consoleSafe(std::string_view text);

// Writes prefix (a carriage return, or backspaces), then the integer part of
// 100 * position / size right-aligned in two columns, then "%" (position clamped to 0..size).
void showPercent(std::string_view prefix, std::int64_t position, std::int64_t size);

}  // namespace sys
