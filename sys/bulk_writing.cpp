// SPDX-License-Identifier: MIT
// The bulk files' way of writing (see bulk_writing.h): the defaults unless a switch chose.
#include "kqsys/bulk_writing.h"

namespace sys {

namespace {

// Constant-initialised, so that the bench switches' start-up code may set it in any order.
constinit BulkWriting chosenWriting{};

}  // namespace

const BulkWriting& bulkWriting() { return chosenWriting; }

void chooseBulkWriting(const BulkWriting& chosen) { chosenWriting = chosen; }

}  // namespace sys
