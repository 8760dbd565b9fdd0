// SPDX-License-Identifier: MIT
// The encoder's recovery sections (-r): made from the source once its data sections are
// written, and written after them, as files of their own or to standard output.
#pragma once

#include "encoder/encoder_run.h"

namespace enc {

// Writes run.recoveryCount recovery sections (none when it is 0), each file under its name
// only once complete; a failure is kept in run.failure for finishRun, as the data sections'.
void writeRecoverySections(EncoderRun& run);

}  // namespace enc
