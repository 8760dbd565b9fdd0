// SPDX-License-Identifier: MIT
// Mail inputs: a mailbox or a message is read as mail (a mailbox cut into its messages, each
// message read as far as it needs, see mail_walk.h), so that a section found there is decoded
// as if it had been sent as a plain text file, and the console can name its message.
#pragma once

#include "decoder/decoder_run.h"

namespace dec {

// Scans the input open in run.inputStream (positions from the start of its file) as mail, when
// it is mail: returns false, having read nothing for good, when it is not (the caller then
// scans it as plain text). Mail that holds no BEGIN marker and no part to decode or unflow is
// not cut or parsed (it holds no section). A message that the parser cannot read, or that
// goes past a limit, is scanned as plain text (from the limit on) after a line that says so.
// With run.mailThreads above 1 a mailbox is cut and planned on that many threads; what is
// said and written is the same.
[[nodiscard]] bool scanAsMail(DecoderRun& run);

}  // namespace dec
