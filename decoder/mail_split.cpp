// SPDX-License-Identifier: MIT
// Cutting a mailbox into messages (see mail_split.h). The window holds a whole header block
// (up to its limit) and the piece of body being searched; a message that lies whole in it is
// looked at there, a longer one in pieces of its own.
#include "decoder/mail_split.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "decoder/mail_signals.h"
#include "kq/text_search.h"

namespace dec {

namespace {

// Room beyond a header block for the body search's pieces.
constexpr std::size_t pieceRoom = std::size_t{1} << 18;
// What a candidate "From " line needs after it to be judged: itself and the line after.
constexpr std::size_t lineRoom = 2048;

bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t'; }

// Whether text (a line and what follows) begins with a header field: a name of printable
// characters other than ":", blanks allowed before the ":".
bool beginsField(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] != ':' && static_cast<unsigned char>(text[n]) > 32 && static_cast<unsigned char>(text[n]) < 127) ++n;
    std::size_t colon = n;
    while (colon < text.size() && isBlank(static_cast<std::uint8_t>(text[colon]))) ++colon;
    return n > 0 && colon < text.size() && text[colon] == ':';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The value of a Content-Length field of the header block, when it is a plain count.
std::int64_t contentLength(std::string_view block, kq::Kernels kernels) {
    static constexpr std::string_view name = "content-length:";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(block.data()), block.size());
    if (kq::findText(bytes, 0, "ength:", kernels) == kq::textNotFound && kq::findText(bytes, 0, "ENGTH:", kernels) == kq::textNotFound) {
        return -1;  // the field's name in its usual cases, else none
    }
    for (std::size_t at = 0; at < block.size();) {
        std::size_t end = block.find('\n', at);
        if (end == std::string_view::npos) end = block.size();
        const std::string_view line = block.substr(at, end - at);
        at = end + 1;
        if (line.size() <= name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = lower(line[i]) == name[i];
        if (!same) continue;
        std::string_view value = line.substr(name.size());
        while (!value.empty() && isBlank(static_cast<std::uint8_t>(value.front()))) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || isBlank(static_cast<std::uint8_t>(value.back())))) value.remove_suffix(1);
        if (value.empty() || value.size() > 15) return -1;
        std::int64_t count = 0;
        for (const char c : value) {
            if (c < '0' || c > '9') return -1;
            count = count * 10 + (c - '0');
        }
        return count;
    }
    return -1;
}

}  // namespace

MailSplitter::MailSplitter(kq::ByteSource& input, MailKind kind, kq::Kernels kernels, bool looking, std::int64_t headerLimit)
    : input_(input), kind_(kind), kernels_(kernels), headerLimit_(std::clamp<std::int64_t>(headerLimit, 1, headerBlockLimit)),
      size_(std::max<std::int64_t>(input.size(), 0)), window_(static_cast<std::size_t>(headerBlockLimit) + pieceRoom + lineRoom),
      looking_(looking) {}

namespace {

void setFindings(MailMessage& message, const MailSignals& found) {
    message.hasMarker = found.marker;
    message.mustDecode = found.mustDecode;
    message.base64 = found.base64;
    message.embedded = found.message;
}

}  // namespace

bool lookAtMessage(kq::ByteSource& input, MailMessage& message, std::vector<std::uint8_t>& window, kq::Kernels kernels) {
    setFindings(message, mailSignalsOf(input, message.headerBegin, message.end, window, kernels));
    return input.ok() || input.status() == kq::StreamStatus::readPastEnd;
}

bool MailSplitter::fill(std::int64_t at, std::size_t count) {
    const std::int64_t wanted = std::min<std::int64_t>(size_, at + static_cast<std::int64_t>(count));
    if (at >= windowStart_ && wanted <= windowEnd()) return true;
    std::size_t kept = 0;
    if (at >= windowStart_ && at < windowEnd()) {
        kept = static_cast<std::size_t>(windowEnd() - at);
        std::memmove(window_.data(), window_.data() + (at - windowStart_), kept);
    }
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size_ - at, static_cast<std::int64_t>(window_.size())));
    windowStart_ = at;
    length_ = kept;
    if (length > kept) {
        input_.seek(at + static_cast<std::int64_t>(kept));
        input_.read(std::span(window_.data() + kept, length - kept));
        if (!input_.ok()) {
            failed_ = true;
            length_ = 0;
            return false;
        }
        length_ = length;
    }
    return true;
}

bool MailSplitter::beginsMessage(std::int64_t position) {
    if (!fill(position, lineRoom)) return false;
    const std::string_view text(reinterpret_cast<const char*>(at(position)), static_cast<std::size_t>(windowEnd() - position));
    if (!text.starts_with("From ")) return false;
    const std::size_t lineEnd = text.find('\n');
    return lineEnd != std::string_view::npos && beginsField(text.substr(lineEnd + 1));
}

// Where the header block from from ends (after its empty line), or -1 (tooLong set when no
// empty line comes within the limit; else the input ends first).
std::int64_t MailSplitter::headerEnd(std::int64_t from, bool& tooLong) {
    // What the window holds already is looked at first; it is read again from from on only
    // when the block may go on past it.
    for (bool refilled = false;; refilled = true) {
        if (!fill(from, refilled ? static_cast<std::size_t>(headerLimit_) + 2 : lineRoom)) return -1;
        const std::span<const std::uint8_t> text(at(from), static_cast<std::size_t>(windowEnd() - from));
        if (!text.empty() && text[0] == '\n') return from + 1;
        if (text.size() >= 2 && text[0] == '\r' && text[1] == '\n') return from + 2;
        const std::size_t limit = std::min<std::size_t>(text.size(), static_cast<std::size_t>(headerLimit_));
        const std::span<const std::uint8_t> block = text.first(std::min(text.size(), limit + 2));
        const std::size_t lf = kq::findText(block, 0, "\n\n", kernels_);
        const std::size_t crlf = kq::findText(block.first(lf == kq::textNotFound ? block.size() : lf + 2), 0, "\n\r\n", kernels_);
        if (crlf != kq::textNotFound) return from + static_cast<std::int64_t>(crlf + 3);
        if (lf != kq::textNotFound) return from + static_cast<std::int64_t>(lf + 2);
        const bool whole = windowEnd() >= size_ || text.size() > static_cast<std::size_t>(headerLimit_) + 2;
        if (whole || refilled) {
            tooLong = text.size() > limit;
            return -1;
        }
    }
}

// Where the message's body ends: at its Content-Length where that is consistent, else at the
// next "From " line that can begin a message.
std::int64_t MailSplitter::bodyEnd(const MailMessage& message) {
    if (kind_ != MailKind::mailbox) return size_;
    const std::int64_t from = message.bodyBegin >= 0 ? message.bodyBegin : message.headerBegin;
    if (message.bodyBegin >= 0 && fill(message.headerBegin, static_cast<std::size_t>(message.bodyBegin - message.headerBegin))) {
        const std::string_view block(reinterpret_cast<const char*>(at(message.headerBegin)),
                                     static_cast<std::size_t>(message.bodyBegin - message.headerBegin));
        const std::int64_t length = contentLength(block, kernels_);
        if (length >= 0 && length <= size_ - message.bodyBegin) {
            const std::int64_t end = message.bodyBegin + length;
            if (end == size_) return end;
            if (!fill(end - 1, lineRoom + 3)) return -1;
            const bool atLineStart = at(end)[-1] == '\n';
            const std::uint8_t* p = at(end);
            const std::int64_t left = windowEnd() - end;
            std::int64_t next = end;
            if (p[0] == '\n') {
                next = end + 1;
            } else if (left >= 2 && p[0] == '\r' && p[1] == '\n') {
                next = end + 2;
            }
            if (next == size_) return next;
            if (atLineStart && beginsMessage(next)) return next;
        }
    }
    // A "From " line counts after an empty line: the header block's own, or one in the body.
    // Each piece is read from two bytes before where the search goes on, for that test.
    for (std::int64_t searchFrom = from;;) {
        const std::int64_t base = std::max<std::int64_t>(searchFrom - 2, 0);
        if (!fill(base, pieceRoom + lineRoom)) return -1;
        const std::string_view text(reinterpret_cast<const char*>(at(base)), static_cast<std::size_t>(windowEnd() - base));
        const std::span<const std::uint8_t> bytes(at(base), text.size());
        const bool last = windowEnd() >= size_;
        const std::size_t limit = last ? text.size() : text.size() - lineRoom;
        const auto first = static_cast<std::size_t>(searchFrom - base);
        // A line that begins the piece: the search looks for the line feed before it. "\nFrom"
        // (its last letter rare at that place) is searched, its space tested after.
        for (std::size_t p = kq::findText(bytes, first - 1, "\nFrom", kernels_); p != kq::textNotFound && p < limit;
             p = kq::findText(bytes, p + 1, "\nFrom", kernels_)) {
            if (p + 5 >= text.size() || text[p + 5] != ' ') continue;
            const std::int64_t line = base + static_cast<std::int64_t>(p) + 1;
            const bool afterEmpty = line == from ? message.bodyBegin >= 0
                                                 : (p >= 1 && text[p - 1] == '\n') || (p >= 2 && text[p - 1] == '\r' && text[p - 2] == '\n');
            if (!afterEmpty) continue;
            const std::size_t lineEnd = text.find('\n', p + 1);
            if (lineEnd != std::string_view::npos && beginsField(text.substr(lineEnd + 1))) return line;
        }
        if (last) return size_;
        searchFrom = base + static_cast<std::int64_t>(limit);
    }
}

bool MailSplitter::look(MailMessage& message) {
    if (!looking_) return true;
    const std::int64_t length = message.end - message.headerBegin;
    if (message.headerBegin >= windowStart_ && message.end <= windowEnd()) {
        setFindings(message, mailSignalsIn(std::span(at(message.headerBegin), static_cast<std::size_t>(length)), kernels_));
        return true;
    }
    if (piece_.empty()) piece_.resize(std::size_t{1} << 18);
    if (lookAtMessage(input_, message, piece_, kernels_)) return true;
    failed_ = true;
    return false;
}

bool MailSplitter::next(MailMessage& message) {
    if (failed_ || next_ >= size_) return false;
    message = MailMessage{};
    message.number = ++count_;
    message.begin = next_;
    message.headerBegin = next_;
    if (kind_ == MailKind::mailbox) {
        if (!fill(next_, lineRoom)) return false;
        const std::string_view text(reinterpret_cast<const char*>(at(next_)), static_cast<std::size_t>(windowEnd() - next_));
        const std::size_t lineEnd = text.find('\n');
        message.headerBegin = lineEnd == std::string_view::npos ? size_ : next_ + static_cast<std::int64_t>(lineEnd + 1);
    }
    if (message.headerBegin < size_) message.bodyBegin = headerEnd(message.headerBegin, message.headerTooLong);
    if (failed_) return false;
    message.end = bodyEnd(message);
    if (failed_) return false;
    if (message.bodyBegin > message.end) message.bodyBegin = -1;
    message.textEnd = message.end;
    if (kind_ == MailKind::mailbox && fill(std::max(message.end - 4, message.headerBegin), 4)) {
        // The empty line that ends a message belongs to the mailbox, not to the message.
        const std::string_view tail(reinterpret_cast<const char*>(at(std::max(message.end - 4, message.headerBegin))),
                                    static_cast<std::size_t>(message.end - std::max(message.end - 4, message.headerBegin)));
        if (tail.ends_with("\r\n\r\n")) {
            message.textEnd -= 2;
        } else if (tail.ends_with("\n\n")) {
            message.textEnd -= 1;
        }
    }
    next_ = message.end;
    return look(message);
}

}  // namespace dec
