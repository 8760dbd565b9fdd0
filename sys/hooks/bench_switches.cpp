// SPDX-License-Identifier: MIT
// The bench switches read from the environment (see kqsys/bulk_writing.h and
// kqsys/kernel_choice.h), set before main.
// Linked only into the bench and test builds of the programs, never into the shipped ones.
#include "kqsys/bulk_writing.h"
#include "kqsys/kernel_choice.h"

#include <cstdlib>
#include <string_view>

namespace {

sys::BulkWriting fromEnvironment() {
    sys::BulkWriting c;
    if (const char* kib = std::getenv("KQ_WRITE_PIECE_KIB"); kib != nullptr) {
        const long value = std::strtol(kib, nullptr, 10);
        if (value >= 64 && value <= 8192) c.bufferSize = c.rebuiltBufferSize = static_cast<std::size_t>(value) << 10;
    }
    if (const char* behind = std::getenv("KQ_WRITE_BEHIND"); behind != nullptr && std::string_view(behind) == "0") {
        c.writeBehind = false;
    }
    return c;
}

[[maybe_unused]] const bool chosen = (sys::chooseBulkWriting(fromEnvironment()), sys::chooseKernels(std::getenv("KQ_KERNELS")), true);

}  // namespace
