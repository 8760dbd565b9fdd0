// The registry of rebuilt files and the final report.
#pragma once

#include "decoder/decoder_run.h"

namespace dec {

struct Registration {
    FileRecord* file;
    std::size_t section;  // index into file->sections
};

// Finds or creates the record of the section's file and adds a SectionRecord (crcOk false).
// A section whose header check failed may carry any damaged field, so it never names the
// file's last section nor its expected CRC, and its section count stands only until a section
// with an intact header arrives.
[[nodiscard]] Registration registerSection(FileRegistry& registry, const CurrentSection& section, bool headerOk);

// One verdict per rebuilt file, newest first: "OK" when the running CRC proves it, else the
// file is read back where that can prove it, else the reason and the lists of missing and
// corrupted sections. The verdicts are kept in run.outcome.files as they are printed.
void printReport(DecoderRun& run);

// The verdict of one file, reading it back from disk where its running CRC cannot prove it.
// lineStart is the report line's start ("File: NAME      - "): on a terminal it is written
// before a read-back, whose percentage stands on that line.
[[nodiscard]] FileVerdict judgeFile(DecoderRun& run, FileRecord& file, std::string_view lineStart);

// The rest of the report line after "- " (with the lists where the verdict has them), as a
// terminal or as a pipe shows it.
[[nodiscard]] std::string verdictText(const FileVerdict& verdict, bool onTerminal);

// Sets file.runningCrc to the register over the whole rebuilt file as it is on disk, showing
// (on a terminal) " 0%" and then the percentage read so far, stepped back over with three
// backspaces.
void verifyRebuiltFile(DecoderRun& run, FileRecord& file);

}  // namespace dec
