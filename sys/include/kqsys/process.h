// SPDX-License-Identifier: MIT
// Process set-up and the exit statuses shared by both programs.
#pragma once

namespace sys {

// What a run tells the shell: success, a failure of the run, or a command line that could not
// be used (the run ended on the usage line).
enum class ExitStatus { success = 0, failure = 1, usage = 2 };

[[nodiscard]] constexpr int exitCode(ExitStatus status) { return static_cast<int>(status); }

// The descriptors of standard input and output, for the calls of sys/ that take one.
inline constexpr int standardInput = 0;
inline constexpr int standardOutput = 1;

// Ignores SIGXFSZ, so that a file-size limit shows as a failed write (a stream error) instead
// of killing the program, and SIGPIPE, so that a console nobody reads any more does not end
// the run either.
void ignoreOutputSignals();

// The processors online (at least 1).
[[nodiscard]] unsigned processorCount();

}  // namespace sys
