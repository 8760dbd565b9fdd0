// SPDX-License-Identifier: MIT
// Mail inputs (see mail_input.h): the messages cut apart, each planned (on the planner
// threads when there are several, in pieces of the mailbox side by side), and the plans
// scanned one after another in input order,
// so that what the console says, the files and the exit status do not depend on the threads.
#include "decoder/mail_input.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "decoder/mail_kind.h"
#include "decoder/mail_signals.h"
#include "decoder/mail_split.h"
#include "decoder/mail_walk.h"
#include "kqsys/console.h"

namespace dec {

namespace {

// Whether a message needs a plan at all: one with nothing to find is passed over.
bool worthPlanning(const MailMessage& message) {
    return message.hasMarker || message.mustDecode || message.base64 || message.headerTooLong;
}

std::string noteText(MailNote note, std::int64_t from) {
    switch (note) {
        case MailNote::unreadable:
            return "not readable as mail, read as plain text";
        case MailNote::tooDeep:
            return "parts nested deeper than " + std::to_string(maxMailDepth) + " levels, read as plain text from byte " +
                   std::to_string(from);
        case MailNote::tooManyParts:
            return "more than " + std::to_string(maxMailParts) + " parts, read as plain text from byte " + std::to_string(from);
        case MailNote::headerTooLong:
            return "a header block over 1 MiB, read as plain text";
        case MailNote::partHeaderTooLong:
            return "a part's header block over 1 MiB, read as plain text from byte " + std::to_string(from);
    }
    return {};
}

void unreadable(DecoderRun& run, const std::string& reason) {
    sys::consoleLine("Unable to read " + sys::consoleSafe(run.inputPath) + (reason.empty() ? "" : ": " + reason));
    run.outcome.unreadInputs.push_back(run.inputPath);
}

// Scans what partStream holds, as the text of the message at place; false when it failed.
bool scanPart(DecoderRun& run, const MailPlace& place) {
    run.mailPlace = place;
    decoderOf(run).feed(run.partStream);
    run.mailPlace.reset();
    const sys::StreamStatus status = run.partStream.status();
    const std::string reason = run.partStream.failureReason();
    run.partStream.close();
    if (status == sys::StreamStatus::ok || status == sys::StreamStatus::readPastEnd) return true;
    unreadable(run, reason);
    return false;
}

// Scans one message's plan; false when reading failed (the input's line has been said).
bool scanPlan(DecoderRun& run, MessageReader& reader, const MessagePlan& plan, bool inMailbox) {
    const MailPlace place{plan.message.number, plan.subject, inMailbox};
    for (const MailPiece& piece : plan.pieces) {
        switch (piece.kind) {
            case MailPiece::Kind::note:
                sys::consoleLine(sys::consoleSafe(run.inputPath) +
                                 (inMailbox ? ", message #" + std::to_string(plan.message.number) : std::string()) + ": " +
                                 noteText(piece.note, piece.begin));
                continue;
            case MailPiece::Kind::input:
                run.partStream.openReadRange(run.inputStream.descriptor(), piece.begin, piece.end);
                break;
            case MailPiece::Kind::decode:
            case MailPiece::Kind::text:
                switch (reader.spoolPiece(piece, run.mailSpool)) {
                    case PieceOutcome::ok:
                        break;
                    case PieceOutcome::inputFailure:
                        unreadable(run, {});
                        return false;
                    case PieceOutcome::spoolFailure:
                        unreadable(run, run.mailSpool.failureReason());
                        return false;
                }
                if (run.mailSpool.size() == 0) continue;
                run.partStream.openReadDescriptor(run.mailSpool.descriptor());
                break;
        }
        if (!scanPart(run, place)) return false;
    }
    if (plan.inputFailed) unreadable(run, {});
    return !plan.inputFailed;
}

// Cuts the mailbox in pieces side by side, one piece a job: each planner thread cuts its
// piece into messages from the first line that can begin one, looks at them and plans those
// worth it. The scanning takes the pieces in their order and joins them where the messages
// meet (see JoinedMessages).
class Planners {
public:
    // Pieces of an eighth of a thread's share, between 64 KiB and 8 MiB.
    static std::int64_t pieceSize(std::int64_t size, unsigned threads) {
        return std::clamp<std::int64_t>(size / (8 * std::int64_t{threads}), std::int64_t{1} << 16, std::int64_t{1} << 23);
    }

    struct Piece {
        std::int64_t begin = 0;
        std::int64_t end = 0;
        std::vector<MailMessage> messages;  // those that begin in the piece, as cut from its first
        std::vector<std::pair<std::size_t, MessagePlan>> plans;  // of the messages worth it
        bool failed = false;  // reading the input failed
    };

    Planners(int input, MailKind kind, kq::Kernels kernels, unsigned threads)
        : input_(input), kind_(kind), kernels_(kernels), ahead_(2 * std::size_t{threads}) {
        for (unsigned i = 0; i < threads; ++i) readers_.push_back(std::make_unique<MessageReader>(input, kernels));
        for (auto& reader : readers_) threads_.emplace_back([this, r = reader.get()] { work(*r); });
    }
    ~Planners() {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wanted_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    Planners(const Planners&) = delete;
    Planners& operator=(const Planners&) = delete;

    [[nodiscard]] bool ok() const {
        return std::all_of(readers_.begin(), readers_.end(), [](const auto& r) { return r->ok(); });
    }
    [[nodiscard]] bool full() {
        const std::lock_guard lock(mutex_);
        return jobs_.size() >= ahead_;
    }
    [[nodiscard]] bool empty() {
        const std::lock_guard lock(mutex_);
        return jobs_.empty();
    }
    void add(std::int64_t begin, std::int64_t end) {
        {
            const std::lock_guard lock(mutex_);
            auto job = std::make_unique<Job>();
            job->piece.begin = begin;
            job->piece.end = end;
            jobs_.push_back(std::move(job));
        }
        wanted_.notify_one();
    }
    // The first piece given and not yet taken, once it is done.
    Piece takeFirst() {
        std::unique_lock lock(mutex_);
        made_.wait(lock, [&] { return jobs_.front()->made; });
        Piece piece = std::move(jobs_.front()->piece);
        jobs_.pop_front();
        --next_;
        return piece;
    }

private:
    struct Job {
        Piece piece;
        bool made = false;
    };

    void cut(MessageReader& reader, Piece& piece) const {
        sys::FileStream in(16);
        in.openReadDescriptor(input_);
        MailSplitter splitter(in, kind_, kernels_);
        if (!in.ok() || (piece.begin > 0 && !splitter.startAt(piece.begin, piece.end))) {
            piece.failed = true;
            return;
        }
        MailMessage message;
        while (splitter.nextBegin() < piece.end && splitter.next(message)) {
            if (worthPlanning(message)) piece.plans.emplace_back(piece.messages.size(), reader.plan(message));
            piece.messages.push_back(message);
        }
        piece.failed = splitter.failed();
    }

    void work(MessageReader& reader) {
        std::unique_lock lock(mutex_);
        for (;;) {
            wanted_.wait(lock, [&] { return closing_ || next_ < jobs_.size(); });
            if (next_ >= jobs_.size()) return;  // closing, and nothing left to do
            Job& job = *jobs_[next_++];
            Piece piece;
            piece.begin = job.piece.begin;
            piece.end = job.piece.end;
            lock.unlock();
            cut(reader, piece);
            lock.lock();
            job.piece = std::move(piece);
            job.made = true;
            made_.notify_all();
        }
    }

    int input_;
    MailKind kind_;
    kq::Kernels kernels_;
    std::size_t ahead_;
    std::vector<std::unique_ptr<MessageReader>> readers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::condition_variable made_;
    std::deque<std::unique_ptr<Job>> jobs_;  // in the order of the pieces
    std::size_t next_ = 0;                   // the first job not yet taken by a planner
    bool closing_ = false;
};

// The messages of a mailbox in order, numbered, with their plans: from the pieces cut side
// by side where they agree with the cutting in order, else cut here in order. A piece's first
// lines can seem to begin a message that a Content-Length before them says is body: such
// messages begin before the end of the message before them, and are passed over.
class JoinedMessages {
public:
    JoinedMessages(DecoderRun& run, MessageReader& reader, MailKind kind)
        : run_(run), reader_(reader), inMailbox_(kind == MailKind::mailbox),
          inOrder_(run.inputStream, kind, run.kernels) {}

    // Takes the messages of piece from where the last one ended; false when reading failed.
    bool take(Planners::Piece& piece) {
        if (piece.failed) return fail();
        std::size_t i = 0;
        for (;;) {
            while (i < piece.messages.size() && piece.messages[i].begin < expected_) ++i;
            if (i < piece.messages.size() && piece.messages[i].begin == expected_) break;
            // No message of the piece begins where the last one ended: cut in order from there.
            if (expected_ >= piece.end || expected_ >= run_.inputStream.size()) return true;
            if (!oneInOrder()) return false;
        }
        std::size_t plan = 0;
        for (; i < piece.messages.size(); ++i) {
            while (plan < piece.plans.size() && piece.plans[plan].first < i) ++plan;
            ++number_;
            expected_ = piece.messages[i].end;
            if (plan < piece.plans.size() && piece.plans[plan].first == i) {
                MessagePlan& made = piece.plans[plan].second;
                made.message.number = number_;
                if (!scanPlan(run_, reader_, made, inMailbox_)) return false;
            }
        }
        return true;
    }
    // The messages after the last piece, if its last message did not reach the input's end.
    bool finish() {
        while (expected_ < run_.inputStream.size()) {
            if (!oneInOrder()) return false;
        }
        return true;
    }

private:
    bool oneInOrder() {
        inOrder_.resumeAt(expected_);
        MailMessage message;
        if (!inOrder_.next(message)) return fail();
        message.number = ++number_;
        expected_ = message.end;
        return !worthPlanning(message) || scanPlan(run_, reader_, reader_.plan(message), inMailbox_);
    }
    bool fail() {
        unreadable(run_, run_.inputStream.failureReason());
        return false;
    }

    DecoderRun& run_;
    MessageReader& reader_;
    bool inMailbox_;
    MailSplitter inOrder_;
    std::int64_t expected_ = 0;  // where the next message begins
    std::uint32_t number_ = 0;
};

// Every message of the mail, planned and scanned in order; with threads, the mailbox is cut,
// looked at and planned in pieces side by side, and scanned in order.
void scanMessages(DecoderRun& run, MailKind kind) {
    const int fd = run.inputStream.descriptor();
    const kq::Kernels kernels = run.kernels;
    const bool inMailbox = kind == MailKind::mailbox;
    MessageReader reader(fd, kernels);
    if (!reader.ok()) return unreadable(run, {});
    const std::int64_t size = run.inputStream.size();
    const std::int64_t pieceSize = Planners::pieceSize(size, run.mailThreads);
    if (run.mailThreads <= 1 || !inMailbox || size <= pieceSize) {
        MailSplitter splitter(run.inputStream, kind, kernels);
        MailMessage message;
        bool reading = true;
        while (reading && splitter.next(message)) {
            if (worthPlanning(message)) reading = scanPlan(run, reader, reader.plan(message), inMailbox);
        }
        if (reading && splitter.failed()) unreadable(run, run.inputStream.failureReason());
        return;
    }
    Planners planners(fd, kind, kernels, run.mailThreads);
    if (!planners.ok()) return unreadable(run, {});
    JoinedMessages joined(run, reader, kind);
    std::int64_t cutAt = 0;
    bool reading = true;
    while (reading && (cutAt < size || !planners.empty())) {
        while (cutAt < size && !planners.full()) {
            planners.add(cutAt, std::min(size, cutAt + pieceSize));
            cutAt += pieceSize;
        }
        Planners::Piece piece = planners.takeFirst();
        reading = joined.take(piece);
    }
    if (reading) (void)joined.finish();
}

}  // namespace

bool scanAsMail(DecoderRun& run) {
    sys::FileStream& in = run.inputStream;
    if (!in.ok() || in.descriptor() < 0 || in.size() <= 0) return false;
    std::vector<std::uint8_t>& window = run.mailWindow;
    if (window.empty()) window.resize((std::size_t{1} << 18) + 128);  // as large as the finder's window
    const auto startLength = static_cast<std::size_t>(std::min<std::int64_t>(in.size(), std::int64_t{mailKindWindow}));
    in.seek(0);
    in.read(std::span(window.data(), startLength));
    if (!in.ok()) return false;  // the plain scan meets the failure and reports it
    const MailKind kind = mailKindOf(std::span<const std::uint8_t>(window.data(), startLength));
    if (kind == MailKind::notMail) return false;
    if (!mailMayHoldSections(in, window, run.kernels)) return true;
    in.resetStatus();
    if (!run.mailSpool.isOpen() && !run.mailSpool.open()) {
        unreadable(run, run.mailSpool.failureReason());
        return true;
    }
    scanMessages(run, kind);
    return true;
}

}  // namespace dec
