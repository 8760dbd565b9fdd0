// SPDX-License-Identifier: MIT
// Where the encoder's sections go, and the run's outcome: section files in the directory, or
// standard output with -o -.
#pragma once

#include "encoder/encoder_run.h"
#include "kqsys/process.h"

namespace enc {

// Writes the sections, on run.jobs threads at most: each section into a temporary file that
// takes the section file's name once the section and every one before it are complete, so
// that no half-written section file is ever seen and a failed run leaves the files of later
// sections as they were; with -o -, to standard output in section order. Returns false, after its one line, when a section file of the run
// would be the source itself (nothing is written then); true otherwise, also after an I/O
// error, which finishRun reports.
[[nodiscard]] bool writeSections(EncoderRun& run);

// Closes the source and writes "Done!" (then a line for each leftover: a section file of the
// same name from an earlier run), or "An I/O error occured" with the file and the reason; a
// section file that failed is incomplete and is removed (earlier ones stay), with a line that
// says so. Returns the run's exit status.
[[nodiscard]] sys::ExitStatus finishRun(EncoderRun& run);

// The entries of the run's directory, other than the ones it wrote, that are named like a
// section file of this run's base name in any naming form (.KQE, .KQn, .Knn, .nnn) and whose
// BEGIN line names the run's file: sending them with the new ones spoils the rebuilt file.
// In byte order of name.
[[nodiscard]] std::vector<std::string> leftoverSections(const EncoderRun& run);

}  // namespace enc
