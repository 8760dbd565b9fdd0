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
// the failure. label names the file for the write-failure test hook (fault_injection.h).
[[nodiscard]] int writePiece(int fd, std::span<const std::uint8_t> bytes, std::int64_t offset, const std::string& label);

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
    // first failure since the last drain (0 when none) and forgets it.
    [[nodiscard]] int drain();
    // Whether a piece failed since the last drain (the caller may stop early).
    [[nodiscard]] bool failed() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

#endif

}  // namespace sys
