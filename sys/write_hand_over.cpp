// SPDX-License-Identifier: MIT
// A file stream's link to its writer thread (see write_hand_over.h).
#include "kqsys/write_hand_over.h"

namespace sys {

#if KQ_THREADS

// Forwards a stream's buffers to a background writer that is created at the first submit() or
// endBatch(), so a stream that hands nothing over starts no thread. A batch whose behind flag is
// false counts as finished without error. Without KQ_THREADS, takes() answers false and the other
// calls do nothing.
WriteHandOver::WriteHandOver(std::size_t pieceSize) : pieceSize_(pieceSize) {}

WriteHandOver::~WriteHandOver() = default;

void WriteHandOver::choose(bool on, unsigned afterBuffers) {
    on_ = on;
    after_ = afterBuffers;
}

// With after_ at 2, counts 0 and 1 are refused and 2 is taken.
bool WriteHandOver::takes(unsigned buffersWritten) const { return on_ && buffersWritten >= after_; }

WriteBehind& WriteHandOver::writer() {
    if (!behind_) behind_ = std::make_unique<WriteBehind>(pieceSize_, spares);
    return *behind_;
}

void WriteHandOver::submit(int fd, std::vector<std::uint8_t>& buffer, std::size_t length, std::int64_t offset, const std::string& label) {
    writer().submit(fd, buffer, length, offset, label);
}

int WriteHandOver::drain() { return behind_ ? behind_->drain() : 0; }

bool WriteHandOver::failed() const { return behind_ && behind_->failed(); }

WriteHandOver::Batch WriteHandOver::endBatch(std::int64_t heldUntil) {
    Batch batch;
    batch.behind = true;
    batch.ticket = writer().endBatch(heldUntil);
    return batch;
}

// endBatch() sets the flag only after writer() has created behind_, so a batch must be asked about
// on the object that made it.
bool WriteHandOver::held(const Batch& batch) const { return batch.behind && behind_->batchHeld(batch.ticket); }

bool WriteHandOver::done(const Batch& batch) const { return !batch.behind || behind_->batchDone(batch.ticket); }

int WriteHandOver::wait(const Batch& batch) { return batch.behind ? behind_->waitBatch(batch.ticket) : 0; }

#else

WriteHandOver::WriteHandOver(std::size_t) {}
WriteHandOver::~WriteHandOver() = default;
void WriteHandOver::choose(bool, unsigned) {}
bool WriteHandOver::takes(unsigned) const { return false; }
// The buffer is left unwritten here, so a caller has to ask takes() first.
void WriteHandOver::submit(int, std::vector<std::uint8_t>&, std::size_t, std::int64_t, const std::string&) {}
int WriteHandOver::drain() { return 0; }
bool WriteHandOver::failed() const { return false; }
WriteHandOver::Batch WriteHandOver::endBatch(std::int64_t) { return {}; }
bool WriteHandOver::held(const Batch&) const { return false; }
bool WriteHandOver::done(const Batch&) const { return true; }
int WriteHandOver::wait(const Batch&) { return 0; }

#endif

}  // namespace sys
