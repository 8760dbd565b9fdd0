// The encoder's start-up: banner, command line, mode, source, names and the section count.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "encoder/encoder_run.h"
#include "encoder/options.h"
#include "sys/process.h"

namespace enc {

inline constexpr std::int64_t maxSections = 999;

// Writes the banner, loads the modes the options name (or "default"), opens the source and
// works out the names and the section count, refusing a run whose section files the streams
// could not hold. Returns nothing when the run is ready, else the exit status it ends with
// (the reason is on the console by then).
[[nodiscard]] std::optional<sys::ExitStatus> startUp(EncoderRun& run, const CommandLine& commandLine);

// Sections a source of size bytes needs: groups of N bytes, 79 / K groups a line, lines of
// linesPerSection a section; at least 1. Kept in 64 bits (the caller refuses above 999).
[[nodiscard]] std::int64_t sectionsFor(std::int64_t size, const kq::Mode& mode, std::int32_t linesPerSection);

}  // namespace enc
