// The section finder: the next BEGIN marker of the input, its name, header block and mode
// block, the header check, and the display of the header.
#pragma once

#include "decoder/decoder_run.h"

namespace dec {

// Searches the input from its position. Returns true with run.section filled, the header
// shown and the input just after the header line's line end; false when the input holds no
// further section of this format (or failed). Markers of foreign formats are reported here
// with their one line and passed over.
[[nodiscard]] bool findNextSection(DecoderRun& run);

}  // namespace dec
