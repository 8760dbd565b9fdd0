// SPDX-License-Identifier: MIT
// The spool as a stream (see spool_stream.h).
#include "kqsys/spool_stream.h"

namespace sys {

// Empties the spool, opening it first if needed, and puts the stream on its descriptor, or on -1
// when that failed.
bool restartSpool(Spool& spool, FileStream& stream) {
    const bool ready = spool.isOpen() ? spool.reset() : spool.open();
    stream.openUpdateDescriptor(ready ? spool.descriptor() : -1, FileStream::maxReadPosition);
    return ready;
}

FileStream& SpoolStream::restart() {
    stream_.close();
    reason_ = restartSpool(spool_, stream_) ? std::string() : spool_.failureReason();
    return stream_;
}

// A spool that could not start explains more than the stream on -1.
std::string SpoolStream::failureReason() const { return reason_.empty() ? stream_.failureReason() : reason_; }

}  // namespace sys
