// SPDX-License-Identifier: MIT
// The mail walk's cost, for bench/mail_scan.sh: walks a mailbox with walkMail and searches
// every part's bytes for the BEGIN marker as the finder does (windows of 32768 bytes that
// overlap by 15, kq::findText), or only one of the two steps, to show where the time goes.
//
//   mail_scan walk FILE    the walk, and the search over every part handed out
//   mail_scan parse FILE   the walk alone (the parts' bytes are not read)
//   mail_scan plain FILE   the search over the whole file as plain text, without the walk
//   mail_scan split FILE   the mailbox cut into messages, without looking at them
//   mail_scan look FILE    the mailbox cut into messages, each looked at (marker, encodings)
//
// Prints the number of messages, parts, bytes searched and markers found.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/mail_kind.h"
#include "decoder/mail_split.h"
#include "decoder/mail_walk.h"
#include "kq/detail/text_search.h"
#include "kq/detail/section_text.h"
#include "kqsys/file_stream.h"
#include "kqsys/spool.h"

namespace {

struct Counts {
    std::uint64_t parts = 0;
    std::uint64_t bytes = 0;
    std::uint64_t markers = 0;
};

// Searches [begin, end) of the stream for the marker, window by window.
bool search(sys::FileStream& in, std::int64_t begin, std::int64_t end, std::vector<std::uint8_t>& window, Counts& counts) {
    const std::string& marker = kq::beginMarker();
    const auto overlap = static_cast<std::int64_t>(marker.size() - 1);
    for (std::int64_t at = begin; at < end;) {
        const auto length = static_cast<std::size_t>(std::min<std::int64_t>(end - at, std::int64_t(window.size())));
        in.seek(at);
        in.read(std::span(window.data(), length));
        if (!in.ok()) return false;
        const std::span<const std::uint8_t> text(window.data(), length);
        for (std::size_t p = kq::findText(text, 0, marker); p != kq::textNotFound; p = kq::findText(text, p + 1, marker)) {
            ++counts.markers;
        }
        counts.bytes += length;
        if (at + static_cast<std::int64_t>(length) >= end) break;
        at += static_cast<std::int64_t>(length) - overlap;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "walk") != 0 && std::strcmp(argv[1], "parse") != 0 &&
                      std::strcmp(argv[1], "plain") != 0 && std::strcmp(argv[1], "split") != 0 &&
                      std::strcmp(argv[1], "look") != 0)) {
        std::fputs("usage: mail_scan walk|parse|plain|split|look FILE\n", stderr);
        return 2;
    }
    const std::string mode = argv[1];
    sys::FileStream input(16);
    input.openRead(argv[2]);
    if (!input.ok()) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 1;
    }
    std::vector<std::uint8_t> window(32768);
    Counts counts;
    if (mode == "plain") {
        counts.parts = 1;
        if (!search(input, 0, input.size(), window, counts)) return 1;
        std::printf("messages 0 parts %llu bytes %llu markers %llu\n", static_cast<unsigned long long>(counts.parts),
                    static_cast<unsigned long long>(counts.bytes), static_cast<unsigned long long>(counts.markers));
        return 0;
    }

    std::vector<std::uint8_t> start(static_cast<std::size_t>(std::min<std::int64_t>(input.size(), dec::mailKindWindow)));
    input.read(start);
    const dec::MailKind kind = dec::mailKindOf(start);
    if (kind == dec::MailKind::notMail) {
        std::fprintf(stderr, "%s is not mail\n", argv[2]);
        return 1;
    }
    if (mode == "split" || mode == "look") {
        dec::MailSplitter splitter(input, kind, kq::bestKernels(), mode == "look");
        dec::MailMessage message;
        std::uint64_t messages = 0;
        while (splitter.next(message)) {
            ++messages;
            counts.markers += message.hasMarker ? 1 : 0;
            counts.parts += message.mustDecode || message.base64 ? 1 : 0;
        }
        std::printf("messages %llu to-decode %llu markers %llu\n", static_cast<unsigned long long>(messages),
                    static_cast<unsigned long long>(counts.parts), static_cast<unsigned long long>(counts.markers));
        return splitter.failed() ? 1 : 0;
    }
    sys::Spool spool;
    if (!spool.open()) {
        std::fprintf(stderr, "no spool: %s\n", spool.failureReason().c_str());
        return 1;
    }
    sys::FileStream spoolIn(16);
    const bool searchParts = mode == "walk";
    const dec::MailWalkOutcome outcome = dec::walkMail(input.descriptor(), kind, spool, [&](const dec::MailPart& part) {
        ++counts.parts;
        if (!searchParts) return true;
        if (part.source == dec::MailPart::Source::input) return search(input, part.begin, part.end, window, counts);
        spoolIn.openReadDescriptor(spool.descriptor());
        return search(spoolIn, 0, spool.size(), window, counts);
    });
    if (outcome.status != dec::MailWalkStatus::done) {
        std::fprintf(stderr, "the walk ended early (status %d)\n", static_cast<int>(outcome.status));
        return 1;
    }
    std::printf("messages %u parts %llu bytes %llu markers %llu\n", outcome.messages,
                static_cast<unsigned long long>(counts.parts), static_cast<unsigned long long>(counts.bytes),
                static_cast<unsigned long long>(counts.markers));
    return 0;
}
