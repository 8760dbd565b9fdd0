// SPDX-License-Identifier: MIT
// The writer thread and its ring of buffers (see write_behind.h).
#include "kqsys/write_behind.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "kqsys/fault_injection.h"

#if KQ_THREADS
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#endif

namespace sys {

int writePiece(int fd, std::span<const std::uint8_t> bytes, std::int64_t offset, const std::string& label, std::size_t* written) {
    // A full disk, for tests: the bytes before the limit go in, then the write fails.
    const std::int64_t limit = injectedWriteLimit(label);
    const bool full = limit >= 0 && offset + static_cast<std::int64_t>(bytes.size()) > limit;
    if (full) bytes = bytes.first(static_cast<std::size_t>(std::max<std::int64_t>(limit - offset, 0)));
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (n == 0) {
            error = EIO;  // a write that takes nothing would never end
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written != nullptr) *written = done;
    return error != 0 ? error : full ? ENOSPC : 0;
}

#if KQ_THREADS

struct WriteBehind::State {
    struct Piece {
        std::vector<std::uint8_t> bytes;
        std::size_t length;
        std::int64_t offset;
        int fd;
        const std::string* label;
        std::uint64_t batch;
        // The bytes before splitAt are the last of batch splitBatch (see endBatch); none when
        // splitAt is offset.
        std::int64_t splitAt;
        std::uint64_t splitBatch;
    };
    std::mutex lock;
    std::condition_variable work;  // the thread waits here for pieces
    std::condition_variable done;  // the caller waits here for a free buffer or the end
    bool writerWaits = false;
    bool callerWaits = false;
    std::deque<Piece> queue;                     // handed over, not yet written
    std::vector<std::vector<std::uint8_t>> free;  // buffers ready for the caller
    // Pieces done so far, for batchDone() without the lock.
    std::atomic<std::size_t> piecesDone{0};
    bool stopping = false;
    // The first failure of each batch not yet told (at most the batches left behind and the
    // current one), and the batch of the latest failure plus one, for failed() without the lock.
    std::map<std::uint64_t, int> errors;
    std::atomic<std::uint64_t> failedBatchPlusOne{0};
    std::atomic<bool> everFailed{false};  // for waitBatch() without the lock
    std::uint64_t batch = 0;      // the caller's current batch: batches ended so far
    std::size_t submitted = 0;    // pieces handed over so far (the caller's count)
    std::int64_t heldUntil = -1;  // the last batch ended inside the caller's buffer, up to here
    std::thread thread;

    // Sleeps, the lock held, until the thread has written (or dropped) the first pieces
    // handed over. Neither side ever spins or looks at a clock: a wait costs no processor time.
    void waitForPieces(std::unique_lock<std::mutex>& held, std::size_t pieces) {
        if (piecesDone.load(std::memory_order_acquire) >= pieces) return;
        callerWaits = true;
        done.wait(held, [this, pieces] { return piecesDone.load(std::memory_order_acquire) >= pieces; });
        callerWaits = false;
    }

    // The batch's first failure not yet told (0 when none), forgotten once told.
    int takeFailure(std::uint64_t ofBatch) {
        const auto found = errors.find(ofBatch);
        if (found == errors.end()) return 0;
        const int error = found->second;
        errors.erase(found);
        return error;
    }

    void noteFailure(std::uint64_t failedBatch, int error) {
        if (errors.contains(failedBatch)) return;
        errors[failedBatch] = error;
        failedBatchPlusOne.store(failedBatch + 1, std::memory_order_release);
        everFailed.store(true, std::memory_order_release);
    }

    void run() {
        std::unique_lock<std::mutex> held(lock);
        // A caller that waits is woken once the lock is let go, so that it does not wake only
        // to wait for the lock.
        bool wakeCaller = false;
        for (;;) {
            if (queue.empty()) {
                if (wakeCaller) {
                    wakeCaller = false;
                    held.unlock();
                    done.notify_one();
                    held.lock();
                    continue;
                }
                if (stopping) return;  // everything handed over is written
                writerWaits = true;
                work.wait(held, [this] { return stopping || !queue.empty(); });
                writerWaits = false;
                continue;
            }
            Piece piece = std::move(queue.front());
            queue.pop_front();
            // A batch that failed writes nothing more: of a piece it shares, the later batch's bytes.
            const std::int64_t end = piece.offset + static_cast<std::int64_t>(piece.length);
            const std::int64_t from = errors.contains(piece.splitBatch) ? piece.splitAt : piece.offset;
            const bool drop = errors.contains(piece.batch) || from == end;
            held.unlock();
            if (std::exchange(wakeCaller, false)) done.notify_one();
            std::size_t written = 0;
            const auto bytes = std::span(piece.bytes.data(), piece.length).subspan(static_cast<std::size_t>(from - piece.offset));
            const int result = drop ? 0 : writePiece(piece.fd, bytes, from, *piece.label, &written);
            held.lock();
            if (result != 0) {
                if (from + static_cast<std::int64_t>(written) < piece.splitAt) noteFailure(piece.splitBatch, result);
                if (piece.splitAt < end) noteFailure(piece.batch, result);
            }
            free.push_back(std::move(piece.bytes));
            piecesDone.fetch_add(1, std::memory_order_release);
            // Woken only when waiting: a wake-up costs the caller more than most pieces.
            wakeCaller = callerWaits;
        }
    }
};

WriteBehind::WriteBehind(std::size_t pieceSize, std::size_t spares) : state_(std::make_unique<State>()) {
    for (std::size_t i = 0; i < spares; ++i) state_->free.emplace_back(pieceSize);
    state_->thread = std::thread([s = state_.get()] { s->run(); });
}

WriteBehind::~WriteBehind() {
    {
        std::lock_guard<std::mutex> held(state_->lock);
        state_->stopping = true;
    }
    state_->work.notify_one();
    state_->thread.join();
}

void WriteBehind::submit(int fd, std::vector<std::uint8_t>& piece, std::size_t length, std::int64_t offset,
                         const std::string& label) {
    State& s = *state_;
    std::unique_lock<std::mutex> held(s.lock);
    if (s.free.empty()) {
        s.callerWaits = true;
        s.done.wait(held, [&s] { return !s.free.empty(); });
        s.callerWaits = false;
    }
    std::vector<std::uint8_t> spare = std::move(s.free.back());
    s.free.pop_back();
    const bool split = s.heldUntil > offset;
    s.queue.push_back(State::Piece{std::move(piece), length, offset, fd, &label, s.batch, split ? s.heldUntil : offset,
                                   split ? s.batch - 1 : s.batch});
    s.heldUntil = -1;
    ++s.submitted;
    piece = std::move(spare);
    const bool wakeWriter = s.writerWaits;
    held.unlock();
    if (wakeWriter) s.work.notify_one();
}

int WriteBehind::drain() {
    State& s = *state_;
    std::unique_lock<std::mutex> held(s.lock);
    s.waitForPieces(held, s.submitted);
    if (s.failedBatchPlusOne.load(std::memory_order_relaxed) == s.batch + 1) s.failedBatchPlusOne.store(0, std::memory_order_release);
    return s.takeFailure(s.batch);
}

bool WriteBehind::failed() const {
    // Set by the thread, under the lock, for the batch of its latest failure; batch is the
    // caller's own.
    return state_->failedBatchPlusOne.load(std::memory_order_acquire) == state_->batch + 1;
}

WriteBehind::Ticket WriteBehind::endBatch(std::int64_t heldUntil) {
    // The batch count, the pieces handed over and the held end are the caller's own: the
    // thread never reads them.
    State& s = *state_;
    s.heldUntil = heldUntil;
    return Ticket{s.submitted + (heldUntil >= 0 ? 1 : 0), s.batch++};
}

bool WriteBehind::batchHeld(const Ticket& ticket) const {
    return state_->submitted < ticket.pieces;
}

bool WriteBehind::batchDone(const Ticket& ticket) const {
    return state_->piecesDone.load(std::memory_order_acquire) >= ticket.pieces;
}

int WriteBehind::waitBatch(const Ticket& ticket) {
    State& s = *state_;
    // Done, and no piece ever failed (noted before its count went up): nothing to wait for or
    // to tell, without the lock the thread takes for every piece.
    if (s.piecesDone.load(std::memory_order_acquire) >= ticket.pieces && !s.everFailed.load(std::memory_order_acquire)) return 0;
    std::unique_lock<std::mutex> held(s.lock);
    s.waitForPieces(held, ticket.pieces);
    return s.takeFailure(ticket.batch);
}

#endif

}  // namespace sys
