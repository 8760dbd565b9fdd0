// SPDX-License-Identifier: MIT
// Mail inputs with the mail walk (see mail_input.h).
#include "decoder/mail_input.h"

#include <algorithm>

#include "decoder/mail_kind.h"
#include "decoder/mail_signals.h"
#include "decoder/mail_walk.h"
#include "sys/console.h"

namespace dec {

namespace {

// The part's text in run.partStream: its range of the input, or the spool.
void openPart(DecoderRun& run, const MailPart& part) {
    if (part.source == MailPart::Source::input) {
        run.partStream.openReadRange(run.inputStream.descriptor(), part.begin, part.end);
    } else {
        // The walk resets the spool before each part it decodes, so the spool holds this part
        // alone and needs no range.
        run.partStream.openReadDescriptor(run.mailSpool.descriptor());
    }
}

// Scans stream as plain text from position from, as a part of the input with no message.
void scanRest(DecoderRun& run, std::int64_t from) {
    // INT64_MAX sets no real end: the scan takes in all that follows from.
    run.partStream.openReadRange(run.inputStream.descriptor(), from, INT64_MAX);
    run.mailPlace.reset();
    kq::scanInput(run.decode, run.partStream, run.store, run.events);
}

}  // namespace

// True means the input is dealt with, even when reading it failed and it was put in unreadInputs;
// false hands it to the plain scan.
bool scanAsMail(DecoderRun& run) {
    sys::FileStream& in = run.inputStream;
    // The walk works on a descriptor, so an input without one cannot be read as mail; an empty one
    // has no header to judge.
    if (!in.ok() || in.descriptor() < 0 || in.size() <= 0) return false;
    std::vector<std::uint8_t>& window = run.decode.searchWindow;
    // An input of 300 bytes is read whole, a larger one up to 65536 bytes, so window must have
    // room for that many.
    const auto startLength = static_cast<std::size_t>(std::min<std::int64_t>(in.size(), std::int64_t{mailKindWindow}));
    in.seek(0);
    in.read(std::span(window.data(), startLength));
    if (!in.ok()) return false;  // the plain scan meets the failure and reports it
    const MailKind kind = mailKindOf(std::span<const std::uint8_t>(window.data(), startLength));
    if (kind == MailKind::notMail) return false;
    if (!mailMayHoldSections(in, window, run.decode.kernels)) return true;
    // The quick look also returns true when a read fails. That status is cleared here because the
    // walk reads through a stream of its own and reports the failure itself.
    in.resetStatus();

    if (!run.mailSpool.isOpen() && !run.mailSpool.open()) {
        sys::consoleLine("Unable to read " + sys::consoleSafe(run.inputPath) + ": " + run.mailSpool.failureReason());
        run.outcome.unreadInputs.push_back(run.inputPath);
        return true;
    }
    // The stopped status carries no reason, so the handler leaves the stream's reason here for the
    // message below.
    std::string partFailure;
    const MailWalkOutcome walked = walkMail(in.descriptor(), kind, run.mailSpool, [&](const MailPart& part) {
        openPart(run, part);
        run.mailPlace = MailPlace{part.messageNumber, part.subject, kind == MailKind::mailbox};
        kq::scanInput(run.decode, run.partStream, run.store, run.events);
        const sys::StreamStatus status = run.partStream.status();
        run.partStream.close();
        // Reading past the end does not stop the walk. After any other failure the false makes
        // walkMail return at once, and later parts and messages stay unscanned.
        if (status == sys::StreamStatus::ok || status == sys::StreamStatus::readPastEnd) return true;
        partFailure = run.partStream.failureReason();
        return false;
    });
    // Whatever ended the walk, the last part's message must not be named for text scanned later.
    run.mailPlace.reset();
    switch (walked.status) {
        case MailWalkStatus::done:
            break;
        case MailWalkStatus::stopped:
            sys::consoleLine("Unable to read " + sys::consoleSafe(run.inputPath) + (partFailure.empty() ? "" : ": " + partFailure));
            run.outcome.unreadInputs.push_back(run.inputPath);
            break;
        case MailWalkStatus::inputFailure:
            sys::consoleLine("Unable to read " + sys::consoleSafe(run.inputPath));
            run.outcome.unreadInputs.push_back(run.inputPath);
            break;
        case MailWalkStatus::spoolFailure:
            sys::consoleLine("Unable to read " + sys::consoleSafe(run.inputPath) + ": " + run.mailSpool.failureReason());
            run.outcome.unreadInputs.push_back(run.inputPath);
            break;
        // With two messages walked and the third failing at its "From " line at byte 5000, the
        // plain scan starts at 5000, so the first two are not scanned twice. If the first message
        // fails, it starts at 0. The rest is still read, so the input is not listed as unread.
        case MailWalkStatus::unparsable:
            sys::consoleLine(sys::consoleSafe(run.inputPath) + ": not readable as mail from byte " +
                             std::to_string(walked.unparsedFrom) + " on, read as plain text");
            scanRest(run, walked.unparsedFrom);
            break;
    }
    return true;
}

}  // namespace dec
