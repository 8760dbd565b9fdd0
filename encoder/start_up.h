// SPDX-License-Identifier: MIT
// The encoder's start-up: banner, command line, mode, source, names, the section count and
// the place the sections go.
#pragma once

#include <optional>

#include "encoder/encoder_run.h"
#include "encoder/options.h"
#include "kqsys/process.h"

namespace enc {

// Writes the banner, loads the modes the options name (or "default"), opens the source (a
// file, or standard input), works out the names and the cut (-s, or from -b the most lines
// that keep each section file within its bytes) and opens the directory, refusing a run whose
// section files the streams could not hold. Returns nothing when the run is ready, else the
// exit status it ends with (the reason is on the console by then).
[[nodiscard]] std::optional<sys::ExitStatus> startUp(EncoderRun& run, const CommandLine& commandLine);

}  // namespace enc
