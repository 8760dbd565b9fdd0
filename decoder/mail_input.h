// SPDX-License-Identifier: MIT
// Mail inputs: a mailbox or a message is read as mail (every message parsed, each leaf part's
// text searched with its transfer encoding undone), so that a section found there is decoded
// as if it had been sent as a plain text file, and the console can name its message.
#pragma once

#include "decoder/decoder_run.h"

namespace dec {

// Scans the input open in run.inputStream (positions from the start of its file) as mail, when
// it is mail: returns false, having read nothing for good, when it is not (the caller then
// scans it as plain text). Mail that holds no BEGIN marker and no part to decode or unflow is
// not parsed (it holds no section); mail that the parser cannot read is scanned as plain text
// from where it failed, after a line that says so.
[[nodiscard]] bool scanAsMail(DecoderRun& run);

}  // namespace dec
