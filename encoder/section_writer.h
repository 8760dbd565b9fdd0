// The section writer: one section file after another, then the run's outcome.
#pragma once

#include <string>

#include "encoder/encoder_run.h"

namespace enc {

// Name of section n of a run of count sections: baseName, ".", and KQE (one section),
// KQ1-KQ9 (2 to 9), K01-K99 (10 to 99) or 001-999 (100 or more).
[[nodiscard]] std::string sectionFileName(const std::string& baseName, unsigned n, unsigned count);

// Writes the sections. Returns false, after its one line, when a section file of the run
// would be the source itself (nothing is written then); true otherwise, also after an I/O
// error, which finishRun reports.
[[nodiscard]] bool writeSections(EncoderRun& run);

// Closes the source and writes "Done!" or "An I/O error occured".
void finishRun(EncoderRun& run);

}  // namespace enc
