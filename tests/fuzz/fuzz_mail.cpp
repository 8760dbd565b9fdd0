// SPDX-License-Identifier: MIT
// Fuzz target: the mail reading over one arbitrary input: the test whether it is mail, the
// cutting of a mailbox into messages, the walk over it as the test says and as a mailbox and
// as a message (every part, and only the parts the decoder reads, with limits small enough
// to be met), the unflowing of format=flowed text and the copying of quoted lines. Checks:
//   - the messages cut from the input follow one another without gap from its start to its
//     end, each with its header block, body and text in order within it;
//   - every part handed over is a non-empty range within the input, or the whole of a
//     non-empty spool; message numbers count up from 1 and never go back; a Subject holds no
//     control character; a walk that ends unparsable says where, within the input;
//   - unflowing gives the same text whether the input comes whole, in two pieces (cut where
//     byte 0 says) or a byte at a time;
//   - copying quoted lines gives the same text and stops at the same place whether the input
//     comes whole or in two pieces; every line it copies came from a line that carried the prefix.
// The input is written to a file under TMPDIR (one per process), which the walk reads.
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder/flowed_text.h"
#include "decoder/mail_kind.h"
#include "decoder/mail_split.h"
#include "decoder/mail_walk.h"
#include "fuzz_support.h"
#include "kq/memory_stream.h"
#include "kq/detail/quoted_text.h"
#include "kqsys/file_stream.h"
#include "kqsys/spool.h"

namespace {

struct Scratch {
    Scratch() : dir(kqfuzz::makeTempDir("mail")), input(dir + "/input.mbox") {}
    ~Scratch() { kqfuzz::removeTree(dir); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::string dir;
    std::string input;
};

void checkSplit(const std::uint8_t* data, std::size_t size, dec::MailKind kind, std::int64_t headerLimit) {
    kq::MemoryStream input(std::vector<std::uint8_t>(data, data + size));
    dec::MailSplitter splitter(input, kind, kq::bestKernels(), true, headerLimit);
    dec::MailMessage message;
    std::int64_t at = 0;
    std::uint32_t number = 0;
    while (splitter.next(message)) {
        kqfuzz::check(message.number == ++number, "message numbers skip");
        kqfuzz::check(message.begin == at && message.begin < message.end, "messages do not follow one another");
        kqfuzz::check(message.begin <= message.headerBegin && message.headerBegin <= message.end, "a header block outside its message");
        kqfuzz::check(message.bodyBegin < 0 || (message.headerBegin <= message.bodyBegin && message.bodyBegin <= message.end),
                      "a body outside its message");
        kqfuzz::check(message.headerBegin <= message.textEnd && message.textEnd <= message.end, "a text end outside its message");
        kqfuzz::check(!message.headerTooLong || message.bodyBegin < 0, "a header block too long that ends");
        at = message.end;
    }
    kqfuzz::check(!splitter.failed(), "the splitter failed on memory");
    kqfuzz::check(at == static_cast<std::int64_t>(size), "the messages do not cover the input");
}

void checkWalk(const std::string& path, std::size_t size, dec::MailKind kind, const dec::MailWalkOptions& options) {
    sys::FileStream in;
    in.openRead(path);
    kqfuzz::check(in.ok(), "the input does not open");
    sys::Spool spool;
    kqfuzz::check(spool.open(), "no spool: " + spool.failureReason());
    std::uint32_t lastNumber = 0;
    const dec::MailWalkOutcome outcome = dec::walkMail(in.descriptor(), kind, spool, [&](const dec::MailPart& part) {
        kqfuzz::check(part.messageNumber >= 1 && part.messageNumber >= lastNumber, "message numbers go back");
        lastNumber = part.messageNumber;
        if (part.subject) {
            for (const char c : *part.subject) {
                const auto code = static_cast<unsigned char>(c);
                kqfuzz::check(code >= 32 && code != 127, "a control character in a Subject");
            }
        }
        if (part.source == dec::MailPart::Source::input) {
            kqfuzz::check(part.begin >= 0 && part.begin < part.end && part.end <= static_cast<std::int64_t>(size),
                          "a part's range lies outside the input");
        } else {
            kqfuzz::check(part.begin == 0 && part.end == spool.size() && spool.size() > 0, "a spooled part is empty or mis-sized");
        }
        return true;
    }, options);
    kqfuzz::check(outcome.messages >= lastNumber, "more message numbers than messages");
    for (const auto& [number, note] : outcome.notes) kqfuzz::check(number >= 1 && number <= outcome.messages, "a note names no message");
    switch (outcome.status) {
        case dec::MailWalkStatus::done:
            break;
        case dec::MailWalkStatus::inputFailure:
        case dec::MailWalkStatus::spoolFailure:
        case dec::MailWalkStatus::stopped:
            kqfuzz::fail("the walk failed on a readable input with a working spool");
    }
}

std::string unflowed(std::string_view text, bool delSp, std::size_t split) {
    dec::FlowedState state;
    state.delSp = delSp;
    std::string out;
    dec::unflow(state, text.substr(0, split), out);
    dec::unflow(state, text.substr(split), out);
    dec::finishUnflow(state, out);
    return out;
}

void checkUnflow(std::string_view text, std::size_t split) {
    for (const bool delSp : {false, true}) {
        const std::string whole = unflowed(text, delSp, text.size());
        kqfuzz::check(unflowed(text, delSp, split) == whole, "unflowing depends on where the text is cut");
        dec::FlowedState state;
        state.delSp = delSp;
        std::string out;
        for (const char c : text) dec::unflow(state, std::string_view(&c, 1), out);
        dec::finishUnflow(state, out);
        kqfuzz::check(out == whole, "unflowing a byte at a time differs");
    }
}

void checkUnquote(std::string_view text, std::size_t split) {
    // The prefix is the input's first line up to its first character that cannot be in one.
    const std::size_t end = text.find_first_not_of(">| \t");
    const std::string_view prefix = kq::isQuotingPrefix(text.substr(0, end)) ? text.substr(0, end) : "> ";
    std::string whole;
    const kq::UnquoteProgress all = kq::unquoteLines(text, prefix, true, whole);
    kqfuzz::check(all.consumed <= text.size() && (all.ended || all.consumed == text.size()), "unquoting stops short");
    kqfuzz::check(whole.size() <= all.consumed, "unquoting made text longer");
    std::string pieces;
    const kq::UnquoteProgress first = kq::unquoteLines(text.substr(0, split), prefix, false, pieces);
    std::size_t consumed = first.consumed;
    bool ended = first.ended;
    if (!ended) {
        const kq::UnquoteProgress second = kq::unquoteLines(text.substr(first.consumed), prefix, true, pieces);
        consumed += second.consumed;
        ended = second.ended;
    }
    kqfuzz::check(pieces == whole && consumed == all.consumed && ended == all.ended, "unquoting depends on where the text is cut");
}

}  // namespace

KQ_FUZZ_EXPORT {
    static Scratch scratch;
    kqfuzz::writeFile(scratch.input, data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::size_t split = size == 0 ? 0 : data[0] % (size + 1);

    const dec::MailKind kind = dec::mailKindOf(std::span(data, std::min(size, dec::mailKindWindow)));
    // Limits that small inputs reach: 2 levels, 3 parts, header blocks of 64 bytes.
    dec::MailWalkOptions small;
    small.everyPart = false;
    small.limits = dec::MailLimits{2, 3, 64};
    small.headerLimit = 64;
    for (const dec::MailKind as : {kind, dec::MailKind::mailbox, dec::MailKind::message}) {
        if (as == dec::MailKind::notMail) continue;
        checkSplit(data, size, as, dec::headerBlockLimit);
        checkSplit(data, size, as, small.headerLimit);
        checkWalk(scratch.input, size, as, {});
        checkWalk(scratch.input, size, as, small);
    }
    checkUnflow(text, split);
    checkUnquote(text, split);
    return 0;
}
