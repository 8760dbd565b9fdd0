// The encoder's start-up: banner, command line, mode, source, names and the section count.
#pragma once

#include <string>
#include <vector>

#include "encoder/encoder_run.h"

namespace enc {

inline constexpr std::string_view usageLine = "Usage: KQENCODE.EXE [-s lines/section] [-c mode] <source file>";
inline constexpr std::int64_t maxSections = 999;

// Writes the banner, walks the arguments (options begin with "-"; -s and -c take the rest of
// the argument or the next one), loads the mode, opens the source and works out the names
// and the section count. Returns false when the program is to end; the reason is on the
// console by then.
[[nodiscard]] bool startUp(EncoderRun& run, const std::vector<std::string>& arguments);

// Sections a source of size bytes needs: groups of N bytes, 79 / K groups a line, lines of
// linesPerSection a section; at least 1. Kept in 64 bits (the caller refuses above 999).
[[nodiscard]] std::int64_t sectionsFor(std::int64_t size, const kq::Mode& mode, std::int32_t linesPerSection);

}  // namespace enc
