// The decoder's driver: banner, the walk over the arguments and their matching files, the
// end message and the report.
#pragma once

#include <string>
#include <vector>

#include "decoder/decoder_run.h"
#include "sys/dir_search.h"

namespace dec {

inline constexpr std::string_view usageLine = "Usage: KQDECODE.EXE <encoded files>";

void runDecoder(DecoderRun& run, const std::vector<std::string>& arguments);

// Scans one matched file for sections and decodes each; reports an input that could not be read.
void scanInputFile(DecoderRun& run, const sys::DirectoryMatch& match);

}  // namespace dec
