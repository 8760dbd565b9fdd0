// SPDX-License-Identifier: MIT
// The encoder's recovery sections (-r): made from the source once its data sections are
// written, and written after them, as files of their own, to standard output or into memory.
#pragma once

#include <vector>

#include "encoder/encoder_run.h"
#include "kq/encode.h"

namespace enc {

// Writes run.recoveryCount recovery sections (none when it is 0), each file under its name
// only once complete; a failure is kept in run.failure for finishRun, as the data sections'.
// With inMemory, each is added to it instead (the browser page's sections).
void writeRecoverySections(EncoderRun& run, std::vector<kq::EncodedSection>* inMemory = nullptr);

}  // namespace enc
