// SPDX-License-Identifier: MIT
// The mode definitions file KQENCODE.CFG, next to the encoder's program file.
#pragma once

#include <string>

#include "encoder/encoder_run.h"

namespace enc {

// Loads the mode of that name into run.plan.mode. On failure writes its one line and returns
// false (the program then ends):
//   "Unable to read <path>: <reason>"  the file cannot be opened or read (the system's reason,
//                                      or "not a regular file"), or a number is not one
//                                      ("invalid number in the definition on line #<n>")
//   "No definition for "<name>" found in <path>"
//   "Error in <path>, line #<n>: invalid characters count"
//   "Error in <path>, line #<n>: invalid characters"
//   "Error in <path>, line #<n>: invalid mode"
//                                      the faults of kq::makeEncodeMode
// The last two are skipped for a count of 0, which loads as "no mode" - except for the name
// "default", which must give a usable mode.
[[nodiscard]] bool loadMode(EncoderRun& run, const std::string& name);

}  // namespace enc
