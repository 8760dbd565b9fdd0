// SPDX-License-Identifier: MIT
// The mode definitions file KQENCODE.CFG: where it is looked for, and loading a mode from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "encoder/encoder_run.h"

namespace enc {

inline constexpr std::string_view modeFileName = "KQENCODE.CFG";
// The file of the system's administrator (a conffile of the Debian package).
inline constexpr std::string_view systemModeFile = "/etc/kqencode/KQENCODE.CFG";

// The places of the definitions file, in the order they are tried: the user's own
// (configHome/kqencode/, configHome being $XDG_CONFIG_HOME when it is an absolute path, else
// home/.config; left out when neither is known), the system's, and the one beside the program
// (programDir ends with "/"), for a tree installed into one directory or a build tree.
[[nodiscard]] std::vector<std::string> modeFilePlaces(std::string_view configHome, std::string_view home,
                                                      std::string_view programDir);

// The places for this process: its environment and its program file.
[[nodiscard]] std::vector<std::string> modeFilePlaces();

// The first of the places at which something is, readable or not (the file used: a file that
// cannot be read is said so, and the places after it are not tried); the last place when there
// is nothing at any of them.
[[nodiscard]] std::string chooseModeFile(const std::vector<std::string>& places);

// Loads the mode of that name into run.plan.mode, from the definitions file chooseModeFile
// picks (chosen at the first load, and kept in run.definitionsPath). On failure writes its one line and returns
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
