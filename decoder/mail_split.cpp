// SPDX-License-Identifier: MIT
// Cutting a mailbox into messages (see mail_split.h). The window holds a whole header block
// (up to its limit) and the piece of body being searched; a message that lies whole in it is
// looked at there, a longer one in pieces of its own.
#include "decoder/mail_split.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "decoder/mail_signals.h"
#include "kq/detail/text_search.h"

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

// The value of a Content-Length field, when line is one and its value a plain count; else -1.
std::int64_t contentLength(std::string_view line) {
    static constexpr std::string_view name = "content-length:";
    if (line.size() <= name.size()) return -1;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (lower(line[i]) != name[i]) return -1;
    }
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

}  // namespace

MailSplitter::MailSplitter(kq::ByteSource& input, MailKind kind, kq::Kernels kernels, bool looking, std::int64_t headerLimit)
    : input_(input), kind_(kind), kernels_(kernels), headerLimit_(std::clamp<std::int64_t>(headerLimit, 1, headerBlockLimit)),
      size_(std::max<std::int64_t>(input.size(), 0)),
      // No larger than the input needs: a short message costs no window of the full size.
      window_(static_cast<std::size_t>(std::min<std::int64_t>(size_ + 16, headerBlockLimit + std::int64_t{pieceRoom + lineRoom}))),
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
    // Pieces of pieceRoom (or what count asks for) stay in the processor's cache while they
    // are searched; the whole window is read only for a long header block.
    const std::size_t wantedLength = std::min(window_.size(), std::max(count, pieceRoom + lineRoom));
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(size_ - at, static_cast<std::int64_t>(wantedLength)));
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
// empty line comes within the limit; else the input ends first). Its lines are read one by
// one (a header block is short), and its Content-Length is kept on the way.
std::int64_t MailSplitter::headerEnd(std::int64_t from, bool& tooLong) {
    contentLength_ = -1;
    // What the window holds already is looked at first; it is read again from from on only
    // when the block may go on past it.
    for (bool refilled = false;; refilled = true) {
        if (!fill(from, refilled ? static_cast<std::size_t>(headerLimit_) + 2 : lineRoom)) return -1;
        const auto available = static_cast<std::size_t>(windowEnd() - from);
        const char* text = reinterpret_cast<const char*>(at(from));
        const std::size_t limit = std::min<std::size_t>(available, static_cast<std::size_t>(headerLimit_) + 2);
        std::size_t at = 0;
        while (at < limit) {
            const void* found = std::memchr(text + at, '\n', limit - at);
            if (found == nullptr) break;
            const auto lineEnd = static_cast<std::size_t>(static_cast<const char*>(found) - text);
            const std::string_view line(text + at, lineEnd - at);
            if (line.empty() || line == "\r") return from + static_cast<std::int64_t>(lineEnd + 1);
            if (line.size() > 15 && (line[0] == 'C' || line[0] == 'c')) {
                const std::int64_t length = contentLength(line);
                if (length >= 0) contentLength_ = length;
            }
            at = lineEnd + 1;
        }
        contentLength_ = -1;
        const bool whole = windowEnd() >= size_ || available > static_cast<std::size_t>(headerLimit_) + 2;
        if (whole || refilled) {
            tooLong = available > static_cast<std::size_t>(headerLimit_);
            return -1;
        }
    }
}

// Where the message's body ends: at its Content-Length where that is consistent, else at the
// next "From " line that can begin a message.
std::int64_t MailSplitter::bodyEnd(const MailMessage& message) {
    if (kind_ != MailKind::mailbox) return size_;
    const std::int64_t from = message.bodyBegin >= 0 ? message.bodyBegin : message.headerBegin;
    if (message.bodyBegin >= 0) {
        const std::int64_t length = contentLength_;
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
    return nextStart(from, message.bodyBegin >= 0);
}

// The first line at or after from that can begin a message: a "From " line after an empty
// line (a line at from counts as after one when fromAfterEmpty, else as its bytes say),
// followed by a header field; the input's end when there is none, or until when the search
// passes it. Each piece is read from two bytes before where the search goes on, for that test.
std::int64_t MailSplitter::nextStart(std::int64_t from, std::optional<bool> fromAfterEmpty, std::int64_t until) {
    for (std::int64_t searchFrom = from;;) {
        if (searchFrom >= until) return until;
        const std::int64_t base = std::max<std::int64_t>(searchFrom - 2, 0);
        if (!fill(base, 2 * lineRoom)) return -1;
        const std::string_view text(reinterpret_cast<const char*>(at(base)), static_cast<std::size_t>(windowEnd() - base));
        const std::span<const std::uint8_t> bytes(at(base), text.size());
        const bool last = windowEnd() >= size_;
        const std::size_t limit = last ? text.size() : text.size() - lineRoom;
        const auto first = static_cast<std::size_t>(searchFrom - base);
        // "From" is searched (its capital F is rare in text), the line feed before it and the
        // space after it tested then. A line at the input's start has no line feed before it.
        for (std::size_t f = kq::findText(bytes, first, "From", kernels_); f != kq::textNotFound && f < limit + 1;
             f = kq::findText(bytes, f + 1, "From", kernels_)) {
            const std::int64_t line = base + static_cast<std::int64_t>(f);
            if (f + 4 >= text.size() || text[f + 4] != ' ' || (line > 0 && text[f - 1] != '\n')) continue;
            const bool afterEmpty = line == from && fromAfterEmpty ? *fromAfterEmpty
                                    : line == 0 || (f >= 2 && text[f - 2] == '\n') ||
                                          (f >= 3 && text[f - 2] == '\r' && text[f - 3] == '\n');
            if (!afterEmpty) continue;
            const std::size_t lineEnd = text.find('\n', f);
            if (lineEnd != std::string_view::npos && beginsField(text.substr(lineEnd + 1))) return line;
        }
        if (last) return size_;
        searchFrom = base + static_cast<std::int64_t>(limit);
    }
}

bool MailSplitter::startAt(std::int64_t position, std::int64_t until) {
    const std::int64_t start = nextStart(position, std::nullopt, until);
    if (start < 0) return false;
    resumeAt(start);
    return true;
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
