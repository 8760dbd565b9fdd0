// The section writer: one section file after another, then the run's outcome.
#pragma once

#include <cstdint>
#include <string>

#include "encoder/encoder_run.h"
#include "encoder/options.h"
#include "kq/section_text.h"
#include "sys/process.h"

namespace enc {

// Name of section n of a run of count sections: baseName, ".", and KQE (one section),
// KQ1-KQ9 (2 to 9), K01-K99 (10 to 99) or 001-999 (100 or more).
[[nodiscard]] std::string sectionFileName(const std::string& baseName, unsigned n, unsigned count);

// What fixes the length of a run's section files.
struct SectionLayout {
    std::int64_t sourceSize = 0;
    std::int64_t groupBytes = 1;
    std::int64_t groupLetters = 1;
    std::int64_t linesPerSection = 1;
    std::int64_t nameLength = 0;       // shortName
    std::int64_t modeBlockLength = 0;  // without its "TN"
    std::int64_t sectionCount = 1;
};
[[nodiscard]] SectionLayout sectionLayout(const EncoderRun& run, std::int32_t linesPerSection);

// Bytes of section file n: the BEGIN line, the header line, the data lines and the END text.
[[nodiscard]] std::int64_t sectionFileBytes(const SectionLayout& layout, std::int64_t n);
// The longest section file of the run (the first or the last).
[[nodiscard]] std::int64_t largestSectionFile(const SectionLayout& layout);
// The largest lines-per-section count whose section files stay within 2147483647 bytes.
[[nodiscard]] std::int64_t mostLinesThatFit(const SectionLayout& layout);

// Writes the sections. Returns false, after its one line, when a section file of the run
// would be the source itself (nothing is written then); true otherwise, also after an I/O
// error, which finishRun reports.
[[nodiscard]] bool writeSections(EncoderRun& run, const EncoderOptions& options);

// Closes the source and writes "Done!", or "An I/O error occured" with the file and the reason;
// a section file that failed is incomplete and is removed (earlier ones stay), with a line
// that says so. Returns the run's exit status.
[[nodiscard]] sys::ExitStatus finishRun(EncoderRun& run);

}  // namespace enc
