// SPDX-License-Identifier: MIT
// Writing behind the caller: a thread that writes a stream's full buffers to their file while
// the caller fills the next one, from a small ring of buffers of one size. Pieces reach the
// file in the order they were handed over, each with one pwrite loop, exactly as the caller
// would have written them itself; after a failure the later pieces are dropped, as a caller
// that stops at its first failed write never writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace sys {

// Writes bytes to fd at offset, looping on short writes and EINTR. Returns 0, or the errno of
// the failure; written (when given) gets the bytes that went in before it. label names the
// file for the write-failure test hook (fault_injection.h).
[[nodiscard]] int writePiece(int fd, std::span<const std::uint8_t> bytes, std::int64_t offset, const std::string& label,
                             std::size_t* written = nullptr);

#if KQ_THREADS

class WriteBehind {
public:
    // Spare buffers of pieceSize bytes each, beside the one the caller holds.
    WriteBehind(std::size_t pieceSize, std::size_t spares);
    ~WriteBehind();  // waits for the pieces handed over, then ends the thread
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Hands over the first length bytes of piece, for fd at offset, and gives the caller a
    // free buffer of the same size in its place (waiting for one when all are in flight).
    // fd and label must stay valid until drain() returns.
    void submit(int fd, std::vector<std::uint8_t>& piece, std::size_t length, std::int64_t offset, const std::string& label);
    // Waits until every piece handed over is written or dropped; returns the errno of the
    // first failure of the current batch since the last drain (0 when none) and forgets it.
    [[nodiscard]] int drain();
    // Whether a piece of the current batch failed since the last drain (the caller may stop early).
    [[nodiscard]] bool failed() const;

    // Batches: the pieces handed over between two endBatch() calls, whose outcome is told
    // apart from the pieces after them (a file's bytes, left to be written while the caller
    // goes on with the next file or section). A failure drops the later pieces of its batch
    // only. endBatch() returns the batch's ticket; batchDone(ticket) tells without waiting
    // whether its pieces are out; waitBatch(ticket) waits for them and returns the errno of
    // the batch's first failure (0 when none), which drain() never reports.
    //
    // A batch may end inside the caller's buffer (heldUntil >= 0: the file position where its
    // bytes there end): the next piece handed over holds its last bytes and the first ones of
    // the next batch, so that a file written on across batches still goes out in aligned whole
    // pieces. A failure in that piece is each batch's whose bytes it did not write: the earlier
    // batch's when it failed before heldUntil, the later batch's when the piece has any of its
    // bytes. Until that piece is handed over (batchHeld), the batch is not done.
    struct Ticket {
        std::size_t pieces = 0;  // handed over before the batch ended (counting a held piece)
        std::uint64_t batch = 0;
    };
    [[nodiscard]] Ticket endBatch(std::int64_t heldUntil = -1);
    [[nodiscard]] bool batchHeld(const Ticket& ticket) const;
    [[nodiscard]] bool batchDone(const Ticket& ticket) const;
    [[nodiscard]] int waitBatch(const Ticket& ticket);

private:
    struct State;
    std::unique_ptr<State> state_;
};

#endif

}  // namespace sys
