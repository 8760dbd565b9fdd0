// SPDX-License-Identifier: MIT
// Mail inputs (see mail_input.h): the messages cut apart, each planned (on the planner
// threads when there are several), and the plans scanned one after another in input order,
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
#include "sys/console.h"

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
    kq::scanInput(run.decode, run.partStream, run.store, run.events);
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

// Looks at and plans messages on threads of their own, ahead of the scanning, which takes
// the plans in the order of the messages. Messages go in batches of neighbours, so that a
// mailbox of a million short messages costs no hand-over a message.
class Planners {
public:
    static constexpr std::size_t batchMessages = 256;
    static constexpr std::int64_t batchBytes = std::int64_t{1} << 20;

    Planners(int input, kq::Kernels kernels, unsigned threads) : ahead_(4 * std::size_t{threads}) {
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
    void add(std::vector<MailMessage> batch) {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::make_unique<Job>(std::move(batch)));
        }
        wanted_.notify_one();
    }
    // The plans of the first batch given and not yet taken, once they are made.
    std::vector<MessagePlan> takeFirst() {
        std::unique_lock lock(mutex_);
        made_.wait(lock, [&] { return jobs_.front()->made; });
        std::vector<MessagePlan> plans = std::move(jobs_.front()->plans);
        jobs_.pop_front();
        --next_;
        return plans;
    }

private:
    struct Job {
        explicit Job(std::vector<MailMessage> batch) : messages(std::move(batch)) {}
        std::vector<MailMessage> messages;
        std::vector<MessagePlan> plans;  // of the messages worth planning, in their order
        bool made = false;
    };

    void work(MessageReader& reader) {
        std::unique_lock lock(mutex_);
        for (;;) {
            wanted_.wait(lock, [&] { return closing_ || next_ < jobs_.size(); });
            if (next_ >= jobs_.size()) return;  // closing, and nothing left to plan
            Job& job = *jobs_[next_++];
            lock.unlock();
            std::vector<MessagePlan> plans;
            reader.look(job.messages);
            for (const MailMessage& message : job.messages) {
                if (worthPlanning(message)) plans.push_back(reader.plan(message));
            }
            lock.lock();
            job.plans = std::move(plans);
            job.made = true;
            made_.notify_all();
        }
    }

    std::size_t ahead_;
    std::vector<std::unique_ptr<MessageReader>> readers_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wanted_;
    std::condition_variable made_;
    std::deque<std::unique_ptr<Job>> jobs_;  // in the order of the messages
    std::size_t next_ = 0;                   // the first job not yet taken by a planner
    bool closing_ = false;
};

// Every message of the mail, looked at and planned on threads (when threads > 1), and
// scanned in order.
void scanMessages(DecoderRun& run, MailKind kind) {
    const int fd = run.inputStream.descriptor();
    const kq::Kernels kernels = run.decode.kernels;
    const bool inMailbox = kind == MailKind::mailbox;
    MessageReader reader(fd, kernels);
    if (!reader.ok()) return unreadable(run, {});
    const bool threaded = run.mailThreads > 1;
    MailSplitter splitter(run.inputStream, kind, kernels, !threaded);
    MailMessage message;
    bool reading = true;
    if (!threaded) {
        while (reading && splitter.next(message)) {
            if (worthPlanning(message)) reading = scanPlan(run, reader, reader.plan(message), inMailbox);
        }
    } else {
        Planners planners(fd, kernels, run.mailThreads);
        if (!planners.ok()) return unreadable(run, {});
        bool more = true;
        while (reading && (more || !planners.empty())) {
            while (more && !planners.full()) {
                std::vector<MailMessage> batch;
                std::int64_t bytes = 0;
                while (batch.size() < Planners::batchMessages && bytes < Planners::batchBytes && (more = splitter.next(message))) {
                    batch.push_back(message);
                    bytes += message.end - message.begin;
                }
                if (!batch.empty()) planners.add(std::move(batch));
            }
            if (planners.empty()) continue;
            for (const MessagePlan& plan : planners.takeFirst()) {
                if (reading) reading = scanPlan(run, reader, plan, inMailbox);
            }
        }
    }
    if (reading && splitter.failed()) unreadable(run, run.inputStream.failureReason());
}

}  // namespace

bool scanAsMail(DecoderRun& run) {
    sys::FileStream& in = run.inputStream;
    if (!in.ok() || in.descriptor() < 0 || in.size() <= 0) return false;
    std::vector<std::uint8_t>& window = run.decode.searchWindow;
    const auto startLength = static_cast<std::size_t>(std::min<std::int64_t>(in.size(), std::int64_t{mailKindWindow}));
    in.seek(0);
    in.read(std::span(window.data(), startLength));
    if (!in.ok()) return false;  // the plain scan meets the failure and reports it
    const MailKind kind = mailKindOf(std::span<const std::uint8_t>(window.data(), startLength));
    if (kind == MailKind::notMail) return false;
    if (!mailMayHoldSections(in, window, run.decode.kernels)) return true;
    in.resetStatus();
    if (!run.mailSpool.isOpen() && !run.mailSpool.open()) {
        unreadable(run, run.mailSpool.failureReason());
        return true;
    }
    scanMessages(run, kind);
    return true;
}

}  // namespace dec
