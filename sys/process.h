// Process set-up shared by both programs.
#pragma once

namespace sys {

// Ignores SIGXFSZ, so that a file-size limit shows as a failed write (a stream error) instead
// of killing the program.
void ignoreFileSizeSignal();

}  // namespace sys
