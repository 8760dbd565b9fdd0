// SPDX-License-Identifier: MIT
// The page's decoding run: the decoder program's work and console over the page's inputs (see
// web/page_input.h), with the rebuilt files kept where the page's store puts them (see
// web/page_store.h) for the page to offer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/decoder_run.h"
#include "web/page_store.h"

namespace web {

struct PageInputInfo {
    std::string name;  // as the console shows it
    std::int64_t size = 0;
};

// Decodes the inputs in order as "kqdecode NAME..." does on a terminal: the banner, each
// section's display and result, "No KQencoded data found", the report; the rebuilt files go
// into store. Returns what the run did: each file's verdict, the inputs it could not read.
[[nodiscard]] dec::RunOutcome decodePageInputs(const std::vector<PageInputInfo>& inputs, PageStore& store);

}  // namespace web
