// SPDX-License-Identifier: MIT
// A spool read and written as a file stream: text that is put together, or written over, before
// it is read or sent on (a quoted section without its quoting, a section on its way to standard
// output), in an unnamed temporary file so that memory stays flat whatever its size; its
// positions reach past 2 GiB, as those of the inputs do.
#pragma once

#include <string>

#include "kqsys/file_stream.h"
#include "kqsys/spool.h"

namespace sys {

// Empties spool (making it on the first call) and opens stream on it at position 0, for
// positions past 2 GiB. False, with the stream in openFailure, when the spool cannot be made or
// cut (spool.failureReason() says why).
[[nodiscard]] bool restartSpool(Spool& spool, FileStream& stream);

class SpoolStream {
public:
    explicit SpoolStream(std::size_t bufferSize = FileStream::defaultBufferSize) : stream_(bufferSize) {}

    // Empties the spool (making it on the first call) and returns the stream on it, at
    // position 0. When the spool cannot be made or cut, the stream is in openFailure and
    // failureReason() says why.
    FileStream& restart();
    [[nodiscard]] FileStream& stream() { return stream_; }
    [[nodiscard]] const FileStream& stream() const { return stream_; }
    // The spool's descriptor, for copying its bytes on (copyOut).
    [[nodiscard]] int descriptor() const { return spool_.descriptor(); }
    [[nodiscard]] std::string failureReason() const;

private:
    Spool spool_;
    FileStream stream_;
    std::string reason_;
};

}  // namespace sys
