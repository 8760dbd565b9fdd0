// SPDX-License-Identifier: MIT
// A quick look at mail, before it is parsed: whether reading it as mail could find a section.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kq/byte_stream.h"
#include "kq/detail/kernels.h"

namespace dec {

// What a look at some text of mail found.
struct MailSignals {
    bool marker = false;  // a BEGIN or recovery marker stands in it as it is
    // A part's text must be decoded or unflowed before it can be searched: a Content-Transfer-
    // Encoding field other than 7bit, 8bit, binary and base64, or a Content-Type field that
    // names format=flowed.
    bool mustDecode = false;
    bool base64 = false;   // a Content-Transfer-Encoding field of base64
    bool message = false;  // a Content-Type field of message/*: a message that may be encoded
    [[nodiscard]] bool any() const { return marker || mustDecode || base64; }
    void add(const MailSignals& other) {
        marker = marker || other.marker;
        mustDecode = mustDecode || other.mustDecode;
        base64 = base64 || other.base64;
        message = message || other.message;
    }
};

// The look at text that lies whole in memory (the text of a field cut by its end counts as a
// reason to decode). Fields are seen at line starts only; the text's start counts as one.
[[nodiscard]] MailSignals mailSignalsIn(std::span<const std::uint8_t> text, kq::Kernels kernels);

// The same look at the bytes begin to end of input, in pieces read into window: a field whose
// text is cut by a piece is seen whole in the next. A failed read gives
// mustDecode, so that the reading that follows meets the failure and reports it. Ends once
// both a marker and a reason to decode are found, or with firstOnly at the first finding.
[[nodiscard]] MailSignals mailSignalsOf(kq::ByteSource& input, std::int64_t begin, std::int64_t end,
                                        std::vector<std::uint8_t>& window, kq::Kernels kernels, bool firstOnly = false);

// Whether mail could hold a section at all: some signal anywhere in the whole input, from
// position 0. Mail with none holds no section however it is read, so it need not be split
// or parsed.
[[nodiscard]] bool mailMayHoldSections(kq::ByteSource& input, std::vector<std::uint8_t>& window, kq::Kernels kernels);

// Whether a BEGIN or recovery marker stands base64-encoded in text, at any of the three alignments of its
// bytes and wherever a line break cuts its letters (at most one break within it).
[[nodiscard]] bool holdsEncodedMarker(std::span<const std::uint8_t> text, kq::Kernels kernels);

}  // namespace dec
