// SPDX-License-Identifier: MIT
// The decoder's driver: banner, the arguments and the files they name, the end message and
// the report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "decoder/decoder_run.h"
#include "decoder/options.h"
#include "kqsys/dir_search.h"

namespace dec {

inline constexpr std::string_view versionLine = "KQdecode  Version 2.0.0  (C) 2026 The KQencode Project";

// The whole run: matches every argument first (in order), reads each input, then gives the
// report. Returns what happened; its exitStatus() is the program's.
[[nodiscard]] RunOutcome runDecoder(DecoderRun& run, const CommandLine& commandLine);

// Scans one input file for sections and decodes each; reports an input that could not be read.
void scanInputFile(DecoderRun& run, const sys::DirectoryMatch& match);
// After an input shown as run.inputPath was scanned: a read that failed (other than at its end)
// gets its "Unable to read" line and counts as an input left unread.
void noteFailedRead(DecoderRun& run, const kq::ByteSource& input);

// One verdict per rebuilt file, newest first, each printed as it is reached, all kept in
// run.outcome.files, with the decoder's counts of sections refused, skipped and failed.
void printReport(DecoderRun& run);

}  // namespace dec
