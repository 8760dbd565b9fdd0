// Process set-up shared by both programs.
#pragma once

namespace sys {

// Ignores SIGXFSZ, so that a file-size limit shows as a failed write (a stream error) instead
// of killing the program, and SIGPIPE, so that a console nobody reads any more does not end
// the run either.
void ignoreOutputSignals();

}  // namespace sys
