// The decoder's driver: banner, the arguments and the files they name, the end message and
// the report.
#pragma once

#include <string>
#include <vector>

#include "decoder/decoder_run.h"
#include "decoder/options.h"
#include "sys/dir_search.h"

namespace dec {

// The whole run: matches every argument first (in order), reads each input, then gives the
// report. Returns what happened; its exitStatus() is the program's.
[[nodiscard]] RunOutcome runDecoder(DecoderRun& run, const CommandLine& commandLine);

// Scans one input file for sections and decodes each; reports an input that could not be read.
void scanInputFile(DecoderRun& run, const sys::DirectoryMatch& match);

// One verdict per rebuilt file, newest first, each kept in run.outcome.files as it is printed.
void printReport(DecoderRun& run);

}  // namespace dec
