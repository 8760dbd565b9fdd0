// SPDX-License-Identifier: MIT
// A file stream's link to its writer thread (write_behind.h): whether its full buffers are
// handed over, from which buffer after an open on, the thread itself (made when first needed),
// and the batches of bytes the stream leaves to it. In builds without threads (the browser
// page) nothing is ever handed over and every batch is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kqsys/write_behind.h"

namespace sys {

class WriteHandOver {
public:
    // Buffers in flight beside the one being filled.
    static constexpr std::size_t spares = 3;
    // The buffers a stream writes itself after each open before its writer thread takes over,
    // unless its owner says otherwise: a section file of a few buffers is done before a
    // hand-over to the thread could pay.
    static constexpr unsigned defaultAfterBuffers = 3;

    // For a stream whose buffers hold pieceSize bytes.
    explicit WriteHandOver(std::size_t pieceSize);
    ~WriteHandOver();  // waits for the pieces handed over
    WriteHandOver(const WriteHandOver&) = delete;
    WriteHandOver& operator=(const WriteHandOver&) = delete;

    // Whether full buffers are handed over, from buffer afterBuffers + 1 after an open on.
    void choose(bool on, unsigned afterBuffers);
    // Whether the next full buffer goes to the thread, when the stream has written
    // buffersWritten itself since its open.
    [[nodiscard]] bool takes(unsigned buffersWritten) const;
    // Hands over the first length bytes of buffer (swapped for a free buffer of its size).
    void submit(int fd, std::vector<std::uint8_t>& buffer, std::size_t length, std::int64_t offset, const std::string& label);
    // Waits for every piece handed over: the errno of the first failure since the last drain, or 0.
    [[nodiscard]] int drain();
    // Whether a piece failed since the last drain.
    [[nodiscard]] bool failed() const;

    // The pieces handed over since the last batch ended, as one batch (WriteBehind::endBatch).
    struct Batch {
        bool behind = false;  // false: nothing was left to the thread
#if KQ_THREADS
        WriteBehind::Ticket ticket;
#endif
    };
    [[nodiscard]] Batch endBatch(std::int64_t heldUntil = -1);
    // Whether the batch's last bytes are still in the stream's buffer.
    [[nodiscard]] bool held(const Batch& batch) const;
    [[nodiscard]] bool done(const Batch& batch) const;
    // Waits for the batch: the errno of its first failure, or 0.
    [[nodiscard]] int wait(const Batch& batch);

private:
#if KQ_THREADS
    WriteBehind& writer();
    std::size_t pieceSize_;
    bool on_ = false;
    unsigned after_ = defaultAfterBuffers;
    std::unique_ptr<WriteBehind> behind_;
#endif
};

}  // namespace sys
