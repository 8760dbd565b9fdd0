// SPDX-License-Identifier: MIT
// A quick look at mail, before it is parsed: whether reading it as mail could find a section.
#pragma once

#include <cstdint>
#include <vector>

#include "kq/byte_stream.h"
#include "kq/kernels.h"

namespace dec {

// Whether mail could hold a section: a BEGIN marker stands anywhere in it (in a part as it
// stands), or a part's text must be decoded before it can be searched (a Content-Transfer-
// Encoding field other than 7bit, 8bit or binary) or unflowed (a Content-Type field that
// names format=flowed). Mail with neither holds no section however it is read, so it need not
// be parsed. Looks at the whole input, from position 0, in pieces read into window; a field
// that cannot be told apart (cut, or longer than it looks at) counts as a reason to parse.
[[nodiscard]] bool mailMayHoldSections(kq::ByteSource& input, std::vector<std::uint8_t>& window, kq::Kernels kernels);

}  // namespace dec
