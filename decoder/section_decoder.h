// The section decoder: writes one found section's bytes into place in its rebuilt file.
#pragma once

#include "decoder/decoder_run.h"

namespace dec {

// The decoder's limits on a section's mode: 1 <= N <= K <= 80, 2 <= M <= 223.
[[nodiscard]] bool isModeValid(const kq::Mode& mode);

// Refuses unsafe names, registers the section, warns about a failed header check, refuses
// invalid modes, else decodes the section into the rebuilt file at its offset and reports
// "Done!", "CRC check failed" or "An I/O error occured". After a section whose header check and
// data CRC did not both pass, the input goes back to the end of the header line, so that no
// section is hidden by a short or damaged one.
void decodeSection(DecoderRun& run);

}  // namespace dec
