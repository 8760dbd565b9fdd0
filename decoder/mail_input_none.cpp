// SPDX-License-Identifier: MIT
// Mail inputs where the build has no mail parser (the browser page): every input is plain text.
#include "decoder/mail_input.h"

namespace dec {

bool scanAsMail(DecoderRun& /*run*/) { return false; }

}  // namespace dec
