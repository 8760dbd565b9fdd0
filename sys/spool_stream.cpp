// SPDX-License-Identifier: MIT
// The spool as a stream (see spool_stream.h).
#include "sys/spool_stream.h"

namespace sys {

FileStream& SpoolStream::restart() {
    reason_.clear();
    stream_.close();
    if (spool_.isOpen() ? spool_.reset() : spool_.open()) {
        stream_.openUpdateDescriptor(spool_.descriptor(), FileStream::maxReadPosition);
    } else {
        reason_ = spool_.failureReason();
        stream_.openUpdateDescriptor(-1, FileStream::maxReadPosition);
    }
    return stream_;
}

std::string SpoolStream::failureReason() const { return reason_.empty() ? stream_.failureReason() : reason_; }

}  // namespace sys
